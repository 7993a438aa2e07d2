#!/usr/bin/python3
"""scikit-learn's AdditiveChi2Sampler.transform on the man pages' training pages (the
scaled sparse samples bench/workflow_features.m saved), sample_steps 2 (3 numbers per
value, its default) and 3 (5 numbers, as hist_feature_map's default order 2): medians
of ROUNDS runs. bench/workflow_feature_map.m times hist_feature_map on the same matrix.
Usage: bench/workflow_feature_map.py [FOLDER] [ROUNDS]"""
import sys
import time

import numpy as np
import scipy.io
import scipy.sparse
from sklearn.kernel_approximation import AdditiveChi2Sampler

folder = sys.argv[1] if len(sys.argv) > 1 else 'build/workflow-data'
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
f = scipy.io.loadmat('%s/features_manpages.mat' % folder, variable_names=['Xtrain'])
X = scipy.sparse.csr_matrix(f['Xtrain'].T)
for steps in (2, 3):
    sampler = AdditiveChi2Sampler(sample_steps=steps).fit(X)
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        sampler.transform(X)
        times.append(time.perf_counter() - start)
    print('AdditiveChi2Sampler(sample_steps=%d).transform, %d x %d sparse, %d stored: %.1f ms' %
          (steps, X.shape[0], X.shape[1], X.nnz, 1000 * np.median(times)))
