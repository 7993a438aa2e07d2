"""scikit-learn's Nystroem.transform on the data of bench/peer_lrk_extend.m: 2000
training and 2000 new histograms of 256 bins from the same integer formula, at ranks 8
to 256 (fit outside the timing; medians of 5 runs). Run with Debian's python3."""
import statistics
import time

import numpy as np
from sklearn.kernel_approximation import Nystroem


def formula_histograms(d, n, offset):
    f, i = np.meshgrid(np.arange(d), offset + np.arange(n), indexing="ij")
    X = np.mod(f * 7919 + i * 104729 + np.mod(f * i, 977) * 31, 10007) / 10007
    return (X / X.sum(axis=0)).T.copy()   # one sample per row


def main():
    d, n, m = 256, 2000, 2000
    X = formula_histograms(d, n, 0)
    Y = formula_histograms(d, m, n)
    print(f"scikit-learn Nystroem(kernel='chi2').transform, {n} training and {m} new histograms of {d} bins")
    for r in (8, 16, 32, 64, 128, 256):
        nystroem = Nystroem(kernel="chi2", gamma=1.0, n_components=r, random_state=0).fit(X)
        times = []
        for _ in range(5):
            begin = time.perf_counter()
            nystroem.transform(Y)
            times.append(time.perf_counter() - begin)
        print(f"  rank {r:4d}: {1000 * statistics.median(times):8.1f} ms")


if __name__ == "__main__":
    main()
