#!/usr/bin/python3
"""Makes the data sets of the workflow measurements (bench/workflow_accuracy.py,
bench/workflow_timing.m) into a folder outside the repository's tracked files:

  digits.mat    scikit-learn's digits: X 64 x 1797 (pixel counts 0..16), labels 1 x 1797
  manpages.mat  bag-of-words histograms of this machine's man pages in sections 1, 2, 3
                and 8: X sparse, vocabulary x pages (word counts), labels (the section)
  patches.mat   colour + texture histograms of 32 x 32 patches of scikit-image's bundled
                photos: X 72 x n (64 joint RGB bins, then 8 gradient orientation bins,
                each block summing to 1), split 64, labels (the photo)

Usage: bench/make_workflow_data.py [FOLDER]   (default build/workflow-data)
Man pages: the folders `man -w` names, man1/2/3/8 there, read with zcat; a simple roff
strip (requests and escapes dropped, the .TH line dropped, since it names the section);
words of 2-20 letters, lower case; the 20000 words found in the most pages. At most
MAX_PER_SECTION pages per section, evenly spaced in name order, so the set stays near
the size of the one the measurements were first made on.
"""
import gzip
import os
import re
import subprocess
import sys
from collections import Counter

import numpy as np
import scipy.io
import scipy.sparse

MAX_PER_SECTION = 900
VOCABULARY = 20000


def digits(folder):
    from sklearn.datasets import load_digits
    data = load_digits()
    scipy.io.savemat(os.path.join(folder, 'digits.mat'),
                     {'X': data.data.T.astype(float), 'labels': data.target.astype(float)[None, :] + 1})


ESCAPE = re.compile(r'\\(\(..|\[[^\]]*\]|\*\(..|\*\[[^\]]*\]|\*.|f\(..|f\[[^\]]*\]|f.|s[-+]?\d+|[a-zA-Z](\'[^\']*\')?|.)')
WORD = re.compile(r'[a-z]{2,20}')


def page_words(path):
    try:
        if path.endswith('.gz'):
            text = gzip.open(path, 'rt', errors='replace').read()
        else:
            text = open(path, errors='replace').read()
    except OSError:
        return None
    words = []
    for line in text.splitlines():
        if line.startswith('.TH') or line.startswith('.\\"') or line.startswith("'\\\""):
            continue
        if line.startswith('.so '):
            return None  # a page that only points to another one
        if line.startswith('.') or line.startswith("'"):
            parts = line.split(None, 1)
            line = parts[1] if len(parts) > 1 else ''
        line = ESCAPE.sub(' ', line)
        words.extend(WORD.findall(line.lower()))
    return words


def manpages(folder):
    roots = subprocess.run(['man', '-w'], capture_output=True, text=True).stdout.strip().split(':')
    pages, labels = [], []
    for section in (1, 2, 3, 8):
        files = []
        for root in roots:
            d = os.path.join(root, 'man%d' % section)
            if os.path.isdir(d):
                files += sorted(os.path.join(d, f) for f in os.listdir(d))
        counted = []
        for path in files:
            words = page_words(path)
            if words and len(words) >= 20:
                counted.append(Counter(words))
        if len(counted) > MAX_PER_SECTION:
            step = len(counted) / MAX_PER_SECTION
            counted = [counted[int(t * step)] for t in range(MAX_PER_SECTION)]
        pages += counted
        labels += [section] * len(counted)
    df = Counter()
    for c in pages:
        df.update(c.keys())
    vocab = [w for w, _ in sorted(df.items(), key=lambda item: (-item[1], item[0]))[:VOCABULARY]]
    index = {w: i for i, w in enumerate(vocab)}
    rows, cols, vals = [], [], []
    for j, c in enumerate(pages):
        for w, k in c.items():
            if w in index:
                rows.append(index[w]); cols.append(j); vals.append(float(k))
    X = scipy.sparse.csc_matrix((vals, (rows, cols)), shape=(len(vocab), len(pages)))
    scipy.io.savemat(os.path.join(folder, 'manpages.mat'),
                     {'X': X, 'labels': np.array(labels, dtype=float)[None, :]})
    print('manpages: %d pages, %d words, density %.2f%%' % (X.shape[1], X.shape[0],
                                                           100.0 * X.nnz / (X.shape[0] * X.shape[1])))


def patches(folder):
    from skimage import data
    names = ['astronaut', 'coffee', 'chelsea', 'rocket', 'retina', 'immunohistochemistry']
    columns, labels = [], []
    for label, name in enumerate(names, 1):
        image = getattr(data, name)()[:, :, :3].astype(float)
        grey = image.mean(axis=2)
        gy, gx = np.gradient(grey)
        magnitude = np.hypot(gx, gy)
        angle = np.floor((np.arctan2(gy, gx) + np.pi) / (2 * np.pi) * 8).astype(int) % 8
        bins = np.minimum(image // 64, 3).astype(int)
        joint = bins[:, :, 0] * 16 + bins[:, :, 1] * 4 + bins[:, :, 2]
        h, w = grey.shape
        for top in range(0, h - 31, 24):
            for left in range(0, w - 31, 24):
                window = (slice(top, top + 32), slice(left, left + 32))
                colour = np.bincount(joint[window].ravel(), minlength=64).astype(float)
                texture = np.bincount(angle[window].ravel(), weights=magnitude[window].ravel(), minlength=8)
                texture = texture + 1e-3
                columns.append(np.concatenate([colour / colour.sum(), texture / texture.sum()]))
                labels.append(label)
    X = np.array(columns).T
    scipy.io.savemat(os.path.join(folder, 'patches.mat'),
                     {'X': X, 'labels': np.array(labels, dtype=float)[None, :], 'split': 64.0})
    print('patches: %d patches of %d photos' % (X.shape[1], len(names)))


if __name__ == '__main__':
    folder = sys.argv[1] if len(sys.argv) > 1 else 'build/workflow-data'
    os.makedirs(folder, exist_ok=True)
    digits(folder)
    patches(folder)
    manpages(folder)
