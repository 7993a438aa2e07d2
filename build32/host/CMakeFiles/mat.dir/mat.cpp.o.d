host/CMakeFiles/mat.dir/mat.cpp.o: /work/wt/sparse/host/mat.cpp \
 /usr/include/stdc-predef.h
