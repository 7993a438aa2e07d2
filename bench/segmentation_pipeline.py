"""The segmentation job with numpy, scipy and scikit-learn, as a Python user runs it:
the pixel graph (the toolbox's weights: features 0.05 * colour and 0.001 * row and
column, windows of half-width RADIUS), D^-1/2 W D^-1/2, eigsh for the K leading
eigenvectors from the start vector ones/sqrt(n), row-normalised, then KMeans.

usage: segmentation_pipeline.py SIDE TOLERANCE   (SIDE 256 or 512: scikit-image's
astronaut, halved for 256). Prints one line: milliseconds of each step, the whole
job, and the largest relative residual |N v - lambda v| of the eigenpairs."""
import sys
import time

import numpy as np
import scipy.sparse as sp
import scipy.sparse.linalg as sla
from skimage import data
from sklearn.cluster import KMeans

side, tolerance = int(sys.argv[1]), float(sys.argv[2])
radius, k = 3, 6
image = data.astronaut()
if side == 256:
    image = image[::2, ::2]
H, W, _ = image.shape
n = H * W

t0 = time.perf_counter()
rows, cols = np.meshgrid(np.arange(H), np.arange(W), indexing="ij")
features = np.concatenate([0.05 * image.astype(float), 0.001 * rows[..., None], 0.001 * cols[..., None]], axis=2)
index = rows + cols * H  # column-major pixel index, as the toolbox numbers pixels
first, second, weight = [], [], []
for dr in range(-radius, radius + 1):
    for dc in range(-radius, radius + 1):
        if dr == 0 and dc == 0:
            continue
        r0, r1 = max(0, -dr), min(H, H - dr)
        c0, c1 = max(0, -dc), min(W, W - dc)
        a = features[r0:r1, c0:c1]
        b = features[r0 + dr:r1 + dr, c0 + dc:c1 + dc]
        first.append(index[r0:r1, c0:c1].ravel())
        second.append(index[r0 + dr:r1 + dr, c0 + dc:c1 + dc].ravel())
        weight.append(np.exp(-((a - b) ** 2).sum(axis=2)).ravel())
first, second, weight = np.concatenate(first), np.concatenate(second), np.concatenate(weight)
t1 = time.perf_counter()
Wm = sp.csr_matrix((weight, (first, second)), shape=(n, n))
t2 = time.perf_counter()
d = np.asarray(Wm.sum(axis=0)).ravel()
s = 1.0 / np.sqrt(d)
N = sp.diags(s) @ Wm @ sp.diags(s)
t3 = time.perf_counter()
lam, V = sla.eigsh(N, k=k, which="LA", tol=tolerance, v0=np.ones(n) / np.sqrt(n))
t4 = time.perf_counter()
U = V / np.maximum(np.linalg.norm(V, axis=1, keepdims=True), 1e-300)
labels = KMeans(n_clusters=k, n_init=1, random_state=0).fit_predict(U)
t5 = time.perf_counter()
residual = max(np.linalg.norm(N @ V[:, q] - lam[q] * V[:, q]) for q in range(k))
ms = lambda a, b: 1000 * (b - a)
print("python %dx%d graph %.0f csr %.0f normalise %.0f eigsh %.0f kmeans %.0f whole %.0f residual %.2e"
      % (H, W, ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t3, t4), ms(t4, t5), ms(t0, t5), residual))
