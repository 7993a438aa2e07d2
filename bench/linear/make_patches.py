#!/usr/bin/python3
"""Colour and texture histograms of 16x16 patches of scikit-image's sample photos,
labelled by photo, for the linear benchmark: patches.mat (-v6 format) in the folder
given (default: build/bench/linear).

Photos: astronaut, coffee, chelsea, rocket, immunohistochemistry, hubble_deep_field,
retina; the patches tile each photo without overlap, at most PER_PHOTO of a photo
(every k-th in row-major order). A patch's histogram has 82 bins: 64 of colour (4
levels of each of red, green and blue), 10 of local binary patterns (uniform, 8
neighbours at radius 1, of the grey levels) and 8 of gradient direction weighted by
the gradient's size; each of the three parts sums to 1. Samples are columns: Xtrain,
ytrain, Xtest, ytest; a stratified half of each photo trains, drawn with numpy's
seed 0."""
import os, sys, warnings
import numpy as np
from skimage import data
from skimage.color import rgb2gray
from skimage.feature import local_binary_pattern
from stratified import save_split

warnings.simplefilter("ignore")
SIZE, PER_PHOTO = 16, 1500
out = sys.argv[1] if len(sys.argv) > 1 else "build/bench/linear"
os.makedirs(out, exist_ok=True)
photos = ["astronaut", "coffee", "chelsea", "rocket", "immunohistochemistry", "hubble_deep_field", "retina"]

def histogram(patch, lbp, gy, gx):
    levels = (patch // 64).reshape(-1, 3)
    colour = np.bincount(levels[:, 0] * 16 + levels[:, 1] * 4 + levels[:, 2], minlength=64).astype(float)
    texture = np.bincount(lbp.ravel().astype(int), minlength=10).astype(float)
    angle = ((np.arctan2(gy, gx) + np.pi) / (2 * np.pi) * 8).astype(int) % 8
    direction = np.bincount(angle.ravel(), weights=np.hypot(gy, gx).ravel(), minlength=8)
    parts = [colour, texture, direction]
    return np.concatenate([p / p.sum() if p.sum() > 0 else p for p in parts])

samples, labels = [], []
for label, name in enumerate(photos, 1):
    image = getattr(data, name)()
    grey = rgb2gray(image)
    lbp = local_binary_pattern(grey, 8, 1, "uniform")
    gy, gx = np.gradient(grey)
    corners = [(r, c) for r in range(0, image.shape[0] - SIZE + 1, SIZE)
               for c in range(0, image.shape[1] - SIZE + 1, SIZE)]
    corners = corners[:: max(1, -(-len(corners) // PER_PHOTO))][:PER_PHOTO]
    for r, c in corners:
        window = (slice(r, r + SIZE), slice(c, c + SIZE))
        samples.append(histogram(image[window], lbp[window], gy[window], gx[window]))
        labels.append(label)
X = np.array(samples).T
y = np.array(labels, float)
train = save_split(out, "patches", X, y)
print("patches: %d patches of %d photos, %d bins; %d train, %d test"
      % (len(y), len(photos), X.shape[0], train.sum(), (~train).sum()))
