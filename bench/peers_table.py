"""The peers of the speed table in Python: scikit-learn (chi2_kernel, Nystroem) and
vectorised numpy code, for the record that bench/plot_results.m draws. Writes a JSON
list of {work, peer, seconds} (medians) to the file named by the first argument.
Run with Debian's python3 (python3-sklearn, python3-numpy)."""
import json
import statistics
import sys
import time

import numpy as np
from sklearn.kernel_approximation import Nystroem
from sklearn.metrics.pairwise import chi2_kernel


def median_time(fn, repeats, budget=20.0):
    times = []
    started = time.perf_counter()
    while len(times) < repeats and (not times or time.perf_counter() - started < budget):
        begin = time.perf_counter()
        fn()
        times.append(time.perf_counter() - begin)
    return statistics.median(times)


def numpy_affinity(image, radius):
    """The graph of pixelAffinity: one array operation per window offset into an
    L x M x offsets block, whose C-order flattening is the module's order (first pixel
    by grid row, then column; its neighbours by offset, which is grid row then column)."""
    M = image.shape[0]
    L = image.size // M // 3
    planes = image.reshape(-1, order="F")[: 3 * L * M].reshape((L, M, 3), order="F")
    I, J = np.meshgrid(np.arange(L), np.arange(M), indexing="ij")
    features = np.concatenate(
        [0.05 * planes, (I * 0.001)[..., None], (J * 0.001)[..., None]], axis=2)
    offsets = [(di, dj) for di in range(-radius, radius + 1) for dj in range(-radius, radius + 1)
               if (di, dj) != (0, 0)]
    s = np.full((L, M, len(offsets)), np.inf)
    second = np.empty((L, M, len(offsets)))
    for o, (di, dj) in enumerate(offsets):
        rows = slice(max(0, -di), min(L, L - di))
        cols = slice(max(0, -dj), min(M, M - dj))
        rows2 = slice(rows.start + di, rows.stop + di)
        cols2 = slice(cols.start + dj, cols.stop + dj)
        block = np.zeros((rows.stop - rows.start, cols.stop - cols.start))
        for t in range(5):
            d = features[rows, cols, t] - features[rows2, cols2, t]
            block = block + d * d
        s[rows, cols, o] = block
        second[:, :, o] = (I + di) + (J + dj) * L
    weight = np.exp(-s)
    keep = weight > 0
    first = np.broadcast_to((I + J * L)[..., None].astype(float), s.shape)
    return first[keep], second[keep], weight[keep]


def main():
    record = []

    def add(work, peer, seconds):
        record.append({"work": work, "peer": peer, "seconds": seconds})
        print(f"{work:14s} {peer:24s} {1000 * seconds:9.1f} ms")

    generator = np.random.default_rng(11)
    X = generator.random((2000, 256))
    add("hist_kernel", "scikit-learn chi2_kernel", median_time(lambda: chi2_kernel(X, gamma=0.5), 3))

    X = generator.random((20000, 128))
    X /= X.sum(axis=1, keepdims=True)
    nystroem = Nystroem(kernel="chi2", gamma=1.0, n_components=300, random_state=0)
    add("lrk_hist", "scikit-learn Nystroem", median_time(lambda: nystroem.fit_transform(X), 3))

    image = 255 * generator.random((512, 512, 3))
    add("pixelAffinity", "numpy", median_time(lambda: numpy_affinity(image, 3), 3))

    X = generator.random((20000, 500))
    add("l2unit", "numpy", median_time(lambda: X * (1 / np.sqrt((X * X).sum(axis=1)))[:, None], 7))

    with open(sys.argv[1], "w") as out:
        json.dump(record, out, indent=1)


if __name__ == "__main__":
    main()
