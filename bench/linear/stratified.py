"""The split and the file that the linear benchmark's data scripts share: a stratified
half of each class trains, drawn with numpy's seed 0, and NAME.mat (-v6 format) holds
Xtrain, ytrain, Xtest and ytest, samples as columns."""
import os
import numpy as np
from scipy.io import savemat


def save_split(out, name, X, y):
    """Splits the samples (the columns of X, dense or scipy sparse; labels y) and saves
    them as out/NAME.mat; returns the mask of the training samples."""
    y = np.asarray(y, float)
    rng = np.random.RandomState(0)
    train = np.zeros(len(y), bool)
    for c in np.unique(y):
        members = np.flatnonzero(y == c)
        train[rng.permutation(members)[: len(members) // 2]] = True
    savemat(os.path.join(out, name + ".mat"), {"Xtrain": X[:, train], "ytrain": y[train],
            "Xtest": X[:, ~train], "ytest": y[~train]}, format="5")
    return train
