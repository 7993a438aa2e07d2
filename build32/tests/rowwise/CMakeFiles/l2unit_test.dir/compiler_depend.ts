# CMAKE generated file: DO NOT EDIT!
# Timestamp file for compiler generated dependencies management for l2unit_test.
