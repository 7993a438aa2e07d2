#!/usr/bin/python3
"""scikit-learn's digits (1797 images of 8x8 pixels, 64 bins of ink each) as
histograms for the linear benchmark: digits.mat (-v6 format) in the folder given
(default: build/bench/linear). Samples are columns: Xtrain (64 x n), ytrain, Xtest,
ytest; a stratified half of each digit trains, drawn with numpy's seed 0."""
import os, sys
import numpy as np
from scipy.io import savemat
from sklearn.datasets import load_digits

out = sys.argv[1] if len(sys.argv) > 1 else "build/bench/linear"
os.makedirs(out, exist_ok=True)
digits = load_digits()
X, y = digits.data.astype(float), digits.target + 1
rng = np.random.RandomState(0)
train = np.zeros(len(y), bool)
for c in np.unique(y):
    members = np.flatnonzero(y == c)
    train[rng.permutation(members)[: len(members) // 2]] = True
savemat(os.path.join(out, "digits.mat"), {"Xtrain": X[train].T, "ytrain": y[train].astype(float),
        "Xtest": X[~train].T, "ytest": y[~train].astype(float)}, format="5")
print("digits: %d training and %d test samples of %d bins" % (train.sum(), (~train).sum(), X.shape[1]))
