function octave_linear(data_file, features_file, results_file, rank)
% OCTAVE_LINEAR  One round of the linear benchmark in octave-cli, on DATA_FILE (made
% by make_digits.py, make_manpages.py or make_patches.py): the whole job, histograms
% to predicted labels, each step timed once:
%   hist_gamma, lrk_hist_fit (rank RANK, default 256), lrk_hist_transform of the test
%   samples, then for each loss linear_fit with C by 5-fold cross-validation over
%   10.^(-2:2), linear_fit at the chosen C alone and linear_predict (3 times each,
%   the median noted; the job adds up the first of each).
% The features, labels and chosen C go to FEATURES_FILE (save -v6, timed: the step the
% old workflow took to reach Python) for peer_linear.py. One line per measurement is
% appended to RESULTS_FILE: "data system step seconds [accuracy]".
  if nargin < 4
    rank = 256;
  end
  [~, data] = fileparts(data_file);
  S = load(data_file);
  out = fopen(results_file, 'a');
  note = @(step, seconds, accuracy) fprintf(out, '%s octave %s %.6f %.4f\n', data, step, seconds, accuracy);

  started = tic();
  t = tic(); gamma = hist_gamma(S.Xtrain); note('hist_gamma', toc(t), NaN);
  t = tic(); [model, Ftrain] = lrk_hist_fit(S.Xtrain, gamma, 0, rank); note('lrk_hist_fit', toc(t), NaN);
  t = tic(); Ftest = lrk_hist_transform(model, S.Xtest); note('lrk_hist_transform', toc(t), NaN);
  features_time = toc(started);
  ytrain = S.ytrain(:); ytest = S.ytest(:);
  chosen = zeros(1, 2);
  losses = {'hinge2', 'logistic'};
  for k = 1:2
    loss = losses{k};
    warning('off', 'mextoolbox:linear_fit:maxIterations');
    t = tic();
    cv = linear_fit(Ftrain, ytrain, 'ObservationsIn', 'rows', 'Loss', loss, 'C', 10 .^ (-2:2), 'KFold', 5);
    cv_time = toc(t);
    note([loss '_cv'], cv_time, max(cv.cv.accuracy));
    chosen(k) = cv.C;
    fit_times = zeros(1, 3); predict_times = zeros(1, 3);
    for r = 1:3
      t = tic();
      fitted = linear_fit(Ftrain, ytrain, 'ObservationsIn', 'rows', 'Loss', loss, 'C', cv.C);
      fit_times(r) = toc(t);
      t = tic(); predicted = linear_predict(fitted, Ftest); predict_times(r) = toc(t);
    end
    warning('on', 'mextoolbox:linear_fit:maxIterations');
    fit_time = fit_times(1); predict_time = predict_times(1);
    accuracy = mean(predicted == ytest);
    note([loss '_fit'], median(fit_times), accuracy);
    note([loss '_predict'], median(predict_times), accuracy);
    if ~all(fitted.converged)
      note([loss '_unconverged'], 0, sum(~fitted.converged));
    end
    if k == 1
      note('job_hinge2', features_time + fit_time + predict_time, accuracy);
      note('job_hinge2_with_cv', features_time + cv_time + fit_time + predict_time, accuracy);
    end
  end
  C_hinge2 = chosen(1); C_logistic = chosen(2);
  t = tic();
  save('-v6', features_file, 'Ftrain', 'Ftest', 'ytrain', 'ytest', 'C_hinge2', 'C_logistic');
  note('save_v6', toc(t), NaN);
  fclose(out);
end
