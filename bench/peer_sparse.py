"""scikit-learn's chi2_kernel, the peer of hist_kernel on sparse histograms: it
rejects sparse matrices, so it gets the densified ones (d = 10000, n = 2000, the
densities of bench/peer_hist_kernel_sparse.m). One run per density: each takes a
minute or more, so the denser ones are left out once one run has taken 200 s. Writes a JSON list of {work, peer, seconds} to the file named by the
first argument, if any. Run with Debian's python3 (python3-sklearn, python3-scipy)."""
import json
import sys
import time

import scipy.sparse
from sklearn.metrics.pairwise import chi2_kernel


def main():
    record = []
    for density in [0.002, 0.01, 0.05, 0.2, 0.5]:
        S = scipy.sparse.random(2000, 10000, density=density, format="csr", random_state=19)
        X = S.toarray()
        begin = time.perf_counter()
        chi2_kernel(X, gamma=0.5)
        seconds = time.perf_counter() - begin
        work = f"hist_kernel {100 * density:g}%"
        record.append({"work": work, "peer": "scikit-learn chi2_kernel (full)", "seconds": seconds})
        print(f"{work:18s} scikit-learn chi2_kernel on the densified input {1000 * seconds:9.0f} ms", flush=True)
        if seconds > 200:
            print("  (denser inputs left out: they take longer still)")
            break
    if len(sys.argv) > 1:
        with open(sys.argv[1], "w") as out:
            json.dump(record, out, indent=1)


if __name__ == "__main__":
    main()
