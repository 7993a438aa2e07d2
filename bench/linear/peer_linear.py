#!/usr/bin/python3
"""One round of the linear benchmark's peers: scikit-learn (liblinear inside) on the
features and C that octave_linear.m saved (FEATURES_FILE, -v6), fit and predict 3 times
each (the median noted; the job adds up the first of each);
appends "data system step seconds accuracy" lines to RESULTS_FILE.
  LinearSVC (L2 loss, dual, tol 1e-4, max_iter 1000, intercept as a constant feature 1)
  LogisticRegression(solver='liblinear'), dual and primal, the same tolerance and limit.
The job line adds the load (scipy.io.loadmat), the fit and the predictions: with the
features' computation and save -v6 in Octave, the job as it ran before linear_fit."""
import sys, time, warnings
import numpy as np
from scipy.io import loadmat
from sklearn.svm import LinearSVC
from sklearn.linear_model import LogisticRegression
from sklearn.exceptions import ConvergenceWarning

features_file, results_file, data = sys.argv[1], sys.argv[2], sys.argv[3]
warnings.simplefilter("ignore", ConvergenceWarning)
out = open(results_file, "a")
def note(step, seconds, accuracy=float("nan")):
    out.write("%s sklearn %s %.6f %.4f\n" % (data, step, seconds, accuracy))

t = time.perf_counter(); S = loadmat(features_file); load_time = time.perf_counter() - t
note("loadmat", load_time)
Ftrain, Ftest = np.ascontiguousarray(S["Ftrain"]), np.ascontiguousarray(S["Ftest"])
ytrain, ytest = S["ytrain"].ravel(), S["ytest"].ravel()
peers = [("hinge2", lambda C: LinearSVC(C=C, tol=1e-4, max_iter=1000), float(S["C_hinge2"])),
         ("logistic", lambda C: LogisticRegression(solver="liblinear", dual=True, C=C, tol=1e-4, max_iter=1000),
          float(S["C_logistic"])),
         ("logistic_primal", lambda C: LogisticRegression(solver="liblinear", C=C, tol=1e-4, max_iter=1000),
          float(S["C_logistic"]))]
for name, make, C in peers:
    fit_times, predict_times = [], []
    for r in range(3):
        model = make(C)
        t = time.perf_counter(); model.fit(Ftrain, ytrain); fit_times.append(time.perf_counter() - t)
        t = time.perf_counter(); predicted = model.predict(Ftest); predict_times.append(time.perf_counter() - t)
    fit_time, predict_time = fit_times[0], predict_times[0]
    accuracy = float(np.mean(predicted == ytest))
    note(name + "_fit", float(np.median(fit_times)), accuracy)
    note(name + "_predict", float(np.median(predict_times)), accuracy)
    if name == "hinge2":
        note("job_hinge2_from_load", load_time + fit_time + predict_time, accuracy)
out.close()
