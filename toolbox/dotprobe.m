function varargout = dotprobe(varargin)
%DOTPROBE  Scales the rows of a matrix by row-wise dot products (32-bit Windows).
%   D = DOTPROBE(A, B, C) is DOTSCALE(A, B, C) under another name, shipped as
%   the 32-bit Windows module dotprobe.mexw32 only:
%
%       D(i,j) = C(i,j) * s(i),   s(i) = sum_k A(i,k) * B(i,k),
%
%   with M-by-N the shape of C and A, B read in storage order with that shape.
%   It is built with SSE2 double arithmetic, so its results are those of
%   DOTSCALE on 64-bit Linux, bit for bit. On other platforms use DOTSCALE.
%
%   See also DOTSCALE, DOTSCALE_TYPED.

%   Compiled module: this file holds its help text; the module file built
%   beside it takes its place on the path.
error('mextoolbox:dotprobe:notBuilt', ...
      'dotprobe is built for 32-bit Windows MATLAB only: run build_toolbox there (dotprobe.mexw32); use dotscale here.');
