#!/usr/bin/python3
"""The medians of bench/linear/run's rounds as a Markdown table: each step's time
(and accuracy where there is one), octave beside sklearn."""
import sys
from collections import defaultdict
import numpy as np

times, accuracy = defaultdict(list), {}
for line in open(sys.argv[1]):
    data, system, step, seconds, acc = line.split()
    times[(data, system, step)].append(float(seconds))
    if acc.lower() != "nan":
        accuracy[(data, system, step)] = float(acc)
print("| data | system | step | median time | rounds | accuracy |")
print("|---|---|---|---|---|---|")
for key in sorted(times):
    data, system, step = key
    value = np.median(times[key])
    shown = "%.1f ms" % (1000 * value) if value < 1 else "%.2f s" % value
    if step.endswith("_unconverged"):
        shown = "-"
    acc = "%.2f%%" % (100 * accuracy[key]) if key in accuracy and not step.endswith("_unconverged") else ""
    if step.endswith("_unconverged"):
        acc = "%d problems stopped at MaxIterations" % accuracy[key]
    print("| %s | %s | %s | %s | %d | %s |" % (data, system, step, shown, len(times[key]), acc))
