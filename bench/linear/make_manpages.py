#!/usr/bin/python3
"""Bag-of-words histograms of this system's manual pages, labelled by section, for the
linear benchmark: manpages.mat (-v6 format) in the folder given (default:
build/bench/linear).

The pages are the compressed files in the folders manN (N = 1..9) of every path that
`man -w` lists (English pages only: the language subfolders are skipped), at most
PER_SECTION of a section (every k-th in name order), sections with fewer than 20 pages
left out. Each is read with zcat and stripped of roff simply: .TH lines and comments
(.\\") are dropped, a request line keeps the words after its name (.SH NAME -> NAME),
escapes (\\fB, \\-, \\(em, \\*(xx) are removed. Words are runs of 3 or more letters,
lower-cased; the VOCABULARY words found in the most pages are the bins. Samples are
columns (sparse): Xtrain, ytrain, Xtest, ytest; a stratified half of each section
trains, drawn with numpy's seed 0."""
import os, re, subprocess, sys
from collections import Counter
import numpy as np
import scipy.sparse as sp
from stratified import save_split

PER_SECTION, VOCABULARY = 1000, 10000
out = sys.argv[1] if len(sys.argv) > 1 else "build/bench/linear"
os.makedirs(out, exist_ok=True)

roots = subprocess.run(["man", "-w"], capture_output=True, text=True).stdout.strip().split(":")
pages = {}
for section in range(1, 10):
    files = []
    for root in roots:
        folder = os.path.join(root, "man%d" % section)
        if os.path.isdir(folder):
            files += [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.endswith(".gz")]
    if len(files) >= 20:
        step = max(1, -(-len(files) // PER_SECTION))
        pages[section] = files[::step][:PER_SECTION]

escape = re.compile(r"\\(f[BIRP]|f\(..|\(..|\*\(..|\*.|s[-+]?\d|.)")
word = re.compile(r"[a-z]{3,}")

def words_of(path):
    text = subprocess.run(["zcat", path], capture_output=True).stdout.decode("utf-8", "replace")
    kept = []
    for line in text.splitlines():
        if line.startswith(".TH") or line.startswith('.\\"') or line.startswith("'\\\""):
            continue
        if line.startswith(".") or line.startswith("'"):
            line = line[1:].split(None, 1)[1] if len(line[1:].split(None, 1)) > 1 else ""
        kept.append(escape.sub(" ", line))
    return Counter(word.findall(" ".join(kept).lower()))

documents, labels = [], []
for section, files in sorted(pages.items()):
    for path in files:
        counts = words_of(path)
        if counts:
            documents.append(counts)
            labels.append(section)
frequency = Counter()
for counts in documents:
    frequency.update(counts.keys())
vocabulary = {w: k for k, (w, _) in enumerate(frequency.most_common(VOCABULARY))}
rows, cols, values = [], [], []
for j, counts in enumerate(documents):
    for w, c in counts.items():
        if w in vocabulary:
            rows.append(vocabulary[w]); cols.append(j); values.append(float(c))
X = sp.csc_matrix((values, (rows, cols)), shape=(len(vocabulary), len(documents)))
y = np.array(labels, float)
train = save_split(out, "manpages", X, y)
print("manpages: %d pages in sections %s, %d words; %d train, %d test"
      % (len(y), sorted(pages), len(vocabulary), train.sum(), (~train).sum()))
