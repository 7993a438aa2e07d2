% Sizes near 2^31, memory refusals and the environment's values, in the real host.
1;

% The call must fail with reason `memory` and a message matching PATTERN.
function expect_memory(pattern, nout, name, varargin)
  err = expect_rejected_any(nout, name, varargin{:});
  assert(strcmp(err.identifier, ['mextoolbox:' name ':memory']), 'identifier %s', err.identifier);
  assert(~isempty(regexp(err.message, ['^' name ': ' pattern '$'], 'once')), 'message "%s" for "%s"', ...
         err.message, pattern);
end

function err = expect_rejected_any(nout, name, varargin)
  out = cell(1, nout);
  failed = false;
  try
    evalc('[out{:}] = feval(name, varargin{:});');
  catch err
    failed = true;
  end
  assert(failed, '%s accepted input it should refuse', name);
end

% A size in MB as the modules write it: one decimal below 100, none from there on.
function text = megabytes(bytes)
  tenths = round(bytes / 1e5);
  if tenths < 1000
    text = sprintf('%d.%d MB', floor(tenths / 10), mod(tenths, 10));
  else
    text = sprintf('%d MB', round(bytes / 1e6));
  end
end

function write_file(path, text)
  [folder, ~, ~] = fileparts(path);
  if ~exist(folder, 'dir')
    mkdir(folder);
  end
  fid = fopen(path, 'w');
  fprintf(fid, '%s', text);
  fclose(fid);
end

% The shapes whose loops overflowed near 2^31 (the first never returned): each
% returns at once; the test's timeout guards them.
assert(isequal(size(hist_kernel(zeros(0, 2147450881), 1, zeros(0, 0))), [2147450881 0]));
assert(isequal(size(hist_kernel(zeros(0, 2^31 - 1), 1, zeros(0, 0))), [2^31 - 1, 0]));
assert(isequal(size(hist_kernel(zeros(0, 0), 1, zeros(0, 2^31 - 1))), [0, 2^31 - 1]));
[i, j, w] = pixelAffinity(zeros(0, 2^31 - 1), 1);
assert(isequal(size(i), [0 1]) && isequal(size(j), [0 1]) && isequal(size(w), [0 1]));
assert(isequal(size(l2unit(zeros(0, 2^31 - 1))), [0, 2^31 - 1]));
A = zeros(0, 2^31 - 1, 'single');
ipOuterPlus(A, single(1));
ipOuterMinus(A, zeros(0, 1, 'single'));
assert(isequal(size(A), [0, 2^31 - 1]));

% Outputs past any machine's memory are refused, sizes past 2^64 bytes plainly.
% Octave's MEX interface holds each output twice, its native interface once.
[~, ~, extension] = fileparts(which('hist_kernel'));
copies = 1 + strcmp(extension, '.mex');
expect_memory(sprintf('the output and work space need %.1f TB; about .* are available\\.', 8 * copies), 1, ...
              'hist_kernel', zeros(0, 1e6), 1, zeros(0, 1e6));
expect_memory('the output and work space need more than 18.4 EB; about .* are available\.', 1, ...
              'hist_kernel', zeros(0, 2^31 - 1), 1, zeros(0, 2^31 - 1));

% A memory state laid out in a folder: 105 MB available, then a cgroup (v2) with 50 MB
% of room.
root = tempname();
write_file(fullfile(root, 'proc', 'meminfo'), sprintf('MemTotal: 999999999 kB\nMemAvailable: 102400 kB\n'));
setenv('MEXTOOLBOX_TEST_SYSROOT', root);
unwind_protect
  % 4000^2 doubles (128 MB) and the distance code's work space (2.1 MB: the larger of
  % its two paths' tiles, the groups' sizes and the samples' marks).
  expect_memory(sprintf('the output and work space need %s; about 105 MB are available\\.', ...
                        megabytes(copies * 128e6 + 2147212)), 1, 'hist_kernel', rand(2, 4000), 1);
  assert(isequal(size(hist_kernel(rand(2, 1000), 1)), [1000 1000]));
  expect_memory(sprintf('the output needs %s; about 105 MB are available\\.', megabytes(copies * 112e6)), 1, ...
                'l2unit', zeros(1.4e7, 1));
  write_file(fullfile(root, 'proc', 'self', 'cgroup'), sprintf('0::/job\n'));
  write_file(fullfile(root, 'sys', 'fs', 'cgroup', 'job', 'memory.max'), sprintf('200000000\n'));
  write_file(fullfile(root, 'sys', 'fs', 'cgroup', 'job', 'memory.current'), sprintf('150000000\n'));
  expect_memory('the output needs .* MB; about 50.0 MB are available\.', 1, 'l2unit', zeros(7e6, 1));
  assert(isequal(size(l2unit(zeros(2e6, 1))), [2e6 1]));
unwind_protect_cleanup
  unsetenv('MEXTOOLBOX_TEST_SYSROOT');
  confirm_recursive_rmdir(false, 'local');
  rmdir(root, 's');
end_unwind_protect

% The tuning variables take their words in any case; other values are ignored.
X = rand(8, 40);
plain = hist_kernel(X, 1);
for value = {'PLAIN', 'Avx2', 'AVX512', 'nonsense', ''}
  setenv('MEXTOOLBOX_SIMD', value{1});
  assert(same_bits(plain, hist_kernel(X, 1)), value{1});
end
unsetenv('MEXTOOLBOX_SIMD');
setenv('MEXTOOLBOX_HUGEPAGES', 'OFF');
assert(same_bits(plain, hist_kernel(X, 1)));
unsetenv('MEXTOOLBOX_HUGEPAGES');

disp('test_limits: all checks passed');
