function n = mextoolbox_threads(count)
%MEXTOOLBOX_THREADS  Worker threads the toolbox's modules may use per call.
%   N = MEXTOOLBOX_THREADS returns the count the modules read at each call
%   from the environment variable MEXTOOLBOX_THREADS: 1 when it is unset,
%   empty, 1 or not understood (the default: no thread is started), a count,
%   or for 'auto' every processor this process may use.
%
%   MEXTOOLBOX_THREADS(N) sets it, through SETENV, for the calls that follow
%   in this session: N a whole number from 1 to 256, or 'auto'. The modules
%   keep no state between calls, so the next call sees the new setting.
%
%   The results are the same, bit for bit, at any count. Threads are started
%   and joined within each call; only the calling thread talks to MATLAB or
%   Octave, so Ctrl-C and errors behave as with one thread. Small calls stay
%   on the calling thread: threads pay only from a few milliseconds of work
%   (see doc/THREADS.md for each module's threshold).
%
%   Modules that use threads: hist_kernel, hist_distance, hist_gamma,
%   lrk_hist, lrk_hist_pair, lrk_hist_extend and lrk_hist_pair_extend (the
%   low-rank fit and transform functions through them). The row-wise and
%   in-place modules (l2unit, dotscale, ipArrayPlus, ...) ignore the setting
%   unless their help says otherwise; 32-bit Windows modules always run on one
%   thread.
%
%   In PARFOR or PARCELLFUN workers set 1 (MEXTOOLBOX_THREADS(1) in each
%   worker, or leave it unset there): every worker already takes a processor,
%   and threads inside them would only compete for the same ones.
%
%   Example:
%     mextoolbox_threads('auto');
%     X = rand(64, 3000);
%     K = hist_kernel(X, 0.5);
%     mextoolbox_threads(1);
%     isequal(K, hist_kernel(X, 0.5))   % the same bits
%
%   See also HIST_KERNEL, LRK_HIST, SETENV, GETENV.

  if nargin >= 1
    if ischar(count) && strcmpi(count, 'auto')
      setenv('MEXTOOLBOX_THREADS', 'auto');
    elseif isnumeric(count) && isscalar(count) && isreal(count) && count == round(count) ...
        && count >= 1 && count <= 256
      setenv('MEXTOOLBOX_THREADS', sprintf('%d', double(count)));
    else
      error('mextoolbox:mextoolbox_threads:value', ...
            'mextoolbox_threads: the count should be a whole number from 1 to 256, or ''auto''.');
    end
  end
  n = readSetting(getenv('MEXTOOLBOX_THREADS'));
end

function n = readSetting(value)
  n = 1;
  if strcmpi(value, 'auto')
    n = processors();
    return;
  end
  if ~isempty(regexp(value, '^[0-9]+$', 'once'))
    n = min(max(str2double(value), 1), 256);
  end
end

% The processors this process may use, as the host reports them (the modules
% themselves also honour the process's CPU affinity and cgroup quota).
function n = processors()
  if exist('OCTAVE_VERSION', 'builtin')
    n = nproc();
  else
    n = feature('numcores');
  end
end

%!test
%! before = getenv('MEXTOOLBOX_THREADS');
%! unwind_protect
%!   setenv('MEXTOOLBOX_THREADS', '');
%!   assert(mextoolbox_threads(), 1);
%!   assert(mextoolbox_threads(3), 3);
%!   assert(getenv('MEXTOOLBOX_THREADS'), '3');
%!   assert(mextoolbox_threads('auto'), nproc());
%!   assert(getenv('MEXTOOLBOX_THREADS'), 'auto');
%!   setenv('MEXTOOLBOX_THREADS', 'many');
%!   assert(mextoolbox_threads(), 1);
%! unwind_protect_cleanup
%!   setenv('MEXTOOLBOX_THREADS', before);
%! end_unwind_protect
%!error <whole number from 1 to 256> mextoolbox_threads(0)
%!error <whole number from 1 to 256> mextoolbox_threads(2.5)
%!error <whole number from 1 to 256> mextoolbox_threads('all')
