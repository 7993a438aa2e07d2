#!/usr/bin/python3
"""scikit-learn's digits (1797 images of 8x8 pixels, 64 bins of ink each) as
histograms for the linear benchmark: digits.mat (-v6 format) in the folder given
(default: build/bench/linear). Samples are columns: Xtrain (64 x n), ytrain, Xtest,
ytest; a stratified half of each digit trains, drawn with numpy's seed 0."""
import os, sys
from sklearn.datasets import load_digits
from stratified import save_split

out = sys.argv[1] if len(sys.argv) > 1 else "build/bench/linear"
os.makedirs(out, exist_ok=True)
digits = load_digits()
X, y = digits.data.astype(float), digits.target + 1
train = save_split(out, "digits", X.T, y)
print("digits: %d training and %d test samples of %d bins" % (train.sum(), (~train).sum(), X.shape[1]))
