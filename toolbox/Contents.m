% mextoolbox  Compiled chi-square kernels, pixel affinity graphs and array operations.
% Version 1.0.0
%
% Chi-square kernels of histograms
%   hist_kernel          - Chi-square kernel matrix of a set of samples, or between two sets.
%   hist_distance        - Chi-square distance matrix of a set of samples, or between two sets.
%   hist_gamma           - Kernel parameter from the data: 1 / the mean chi-square distance.
%   hist_feature_map     - Explicit feature map of the additive chi-square kernel.
%   lrk_hist             - Low-rank factor of a chi-square kernel matrix.
%   lrk_hist_pair        - Low-rank factor of the mean of two block chi-square kernels.
%   lrk_hist_extend      - Low-rank factor rows of new samples for an lrk_hist factor.
%   lrk_hist_pair_extend - Low-rank factor rows of new samples for an lrk_hist_pair factor.
%   lrk_hist_fit         - Low-rank chi-square features of training samples, and what new ones need.
%   lrk_hist_pair_fit    - Low-rank two-block chi-square features of training samples.
%   lrk_hist_transform   - Low-rank chi-square features of new samples.
%
% Linear classifiers
%   linear_fit           - Linear SVM or logistic regression on feature vectors, C by cross-validation.
%   linear_predict       - Classify samples with a model of LINEAR_FIT.
%   linear_train         - Linear SVM or logistic regression by dual coordinate descent.
%
% Pixel affinity graph
%   pixelAffinity        - Affinity graph of a colour image as sparse triplets.
%   spectralEmbedding    - Leading eigenpairs of a sparse symmetric matrix, fast for pixel graphs.
%   pixelSegments        - Segments of an image by the spectral method, in one call.
%   pixelGraph           - Affinity graph of a colour image as a sparse matrix.
%
% In-place updates of single arrays
%   ipOuterPlus          - Add the outer product x*x' to a single matrix in place.
%   ipOuterMinus         - Subtract the outer product x*x' from a single matrix in place.
%   ipArrayPlus          - Add a single array to another in place.
%   ipScalarPlus         - Add a scalar to every element of a single array in place.
%
% Row-wise operations
%   l2unit               - Scales every row of a matrix to unit Euclidean norm.
%   l2unit_typed         - Row L2 normalisation in the precision of the input.
%   dotscale             - Scales the rows of a matrix by row-wise dot products.
%   dotscale_typed       - Row-dot scaling in the precision of the inputs.
%   dotprobe             - Scales the rows of a matrix by row-wise dot products (32-bit Windows).
%
% Demos
%   toolbox_demo         - Runs the demo of every part of the toolbox that is built.
%   demo_chisq           - Chi-square kernels of histograms.
%   demo_lrk_extend      - Train and test a classifier with chi-square kernels.
%   demo_workflow        - Three ways to a chi-square classifier, on one set of documents.
%   demo_affinity        - Segments a photo through its pixel affinity graph.
%   demo_inplace         - In-place updates of single-precision arrays.
%   demo_rowwise         - Row-wise operations: unit-norm rows and row-dot scaling.
%   demo_linear          - From histograms to predicted labels without leaving the host.
%
% Building and version
%   build_toolbox        - Builds every module of the toolbox with this host's mex command.
%   mextoolbox_version   - Version of the toolbox.
%   mextoolbox_threads   - Worker threads the toolbox's modules may use per call.
%
% Copyright (c) 2026, the mextoolbox developers. BSD 3-clause licence (see LICENSE).
