#!/usr/bin/python3
"""Accuracy of a linear SVM (scikit-learn's LinearSVC, default settings) on the
toolbox's features against scikit-learn's own: the exact chi-square kernel (SVC on the
kernels hist_kernel gave), low-rank features (greedy and random pivots) beside
Nystroem(kernel='chi2') with random landmarks (mean of 3 seeds), and hist_feature_map
beside AdditiveChi2Sampler. Reads FOLDER/features_NAME.mat of bench/workflow_features.m
and FOLDER/NAME.mat of bench/make_workflow_data.py.

Usage: bench/workflow_accuracy.py [FOLDER] [SETS...]
"""
import sys
import time

import numpy as np
import scipy.io
import scipy.sparse
from sklearn.kernel_approximation import AdditiveChi2Sampler, Nystroem
from sklearn.svm import SVC, LinearSVC


def accuracy(F, T, y, t):
    svm = LinearSVC(dual=True, max_iter=20000).fit(F, y)
    return 100.0 * np.mean(svm.predict(T) == t)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else 'build/workflow-data'
    sets = sys.argv[2:] or ['digits', 'patches', 'manpages']
    for name in sets:
        f = scipy.io.loadmat('%s/features_%s.mat' % (folder, name), squeeze_me=True, struct_as_record=False)
        y, t = f['train_labels'], f['test_labels']
        if 'Xtrain' in f:
            Xtrain = scipy.sparse.csr_matrix(f['Xtrain'].T)
            Xtest = scipy.sparse.csr_matrix(f['Xtest'].T)
        else:
            data = scipy.io.loadmat('%s/%s.mat' % (folder, name))
            X = data['X'].T
            test = (np.arange(1, X.shape[0] + 1) % 4) == 0
            Xtrain, Xtest = X[~test], X[test]
        g = float(f['gamma'])
        exact = SVC(kernel='precomputed').fit(f['K'], y)
        print('%s: exact kernel SVC %.1f%% (gamma %.4g)' % (name, 100.0 * np.mean(exact.predict(f['Kt']) == t), g))
        print('  rank | greedy | random pivots (3 seeds: mean, each) | Nystroem chi2 (3 seeds: mean, each)')
        dense_train = Xtrain.toarray() if scipy.sparse.issparse(Xtrain) else Xtrain
        dense_test = Xtest.toarray() if scipy.sparse.issparse(Xtest) else Xtest
        for r in (8, 32, 128, 256):
            greedy = f['greedy_%d' % r]
            a_greedy = accuracy(greedy.F, greedy.T, y, t)
            randoms = []
            for seed in (1, 2, 3):
                key = 'random_%d_%d' % (r, seed)
                if key in f:
                    randoms.append(accuracy(f[key].F, f[key].T, y, t))
            nys = []
            for seed in (0, 1, 2):
                m = Nystroem(kernel='chi2', gamma=g, n_components=r, random_state=seed).fit(dense_train)
                nys.append(accuracy(m.transform(dense_train), m.transform(dense_test), y, t))
            rtext = ('%.1f (%s)' % (np.mean(randoms), ', '.join('%.1f' % a for a in randoms))) if randoms else '-'
            print('  %4d | %.1f | %s | %.1f (%s)' % (r, a_greedy, rtext, np.mean(nys), ', '.join('%.1f' % a for a in nys)))
        a_map = accuracy(f['map_F'].T, f['map_T'].T, y, t)
        sampler = AdditiveChi2Sampler()
        start = time.perf_counter()
        S = sampler.fit_transform(Xtrain)
        St = sampler.transform(Xtest)
        peer_time = time.perf_counter() - start
        a_peer = accuracy(S, St, y, t)
        print('  feature map: hist_feature_map %.1f%% (%.3f s in Octave), AdditiveChi2Sampler %.1f%% (%.3f s)' %
              (a_map, float(f['map_time']), a_peer, peer_time))


if __name__ == '__main__':
    main()
