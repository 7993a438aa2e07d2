% Run under an address-space limit of 3 GB (prlimit --as): what cannot fit is refused
% with reason `memory` before anything is allocated; what fits is computed.
1;

function expect_memory(pattern, name, varargin)
  failed = false;
  try
    evalc('out = feval(name, varargin{:});');
  catch err
    failed = true;
    assert(strcmp(err.identifier, ['mextoolbox:' name ':memory']), 'identifier %s: %s', err.identifier, err.message);
    assert(~isempty(regexp(err.message, ['^' name ': ' pattern '$'], 'once')), 'message "%s"', err.message);
  end
  assert(failed, '%s accepted input it should refuse', name);
end

[~, limit] = system('ulimit -v');
assert(str2double(limit) <= 3e9 / 1024, 'not run under the address-space limit');
expect_memory('the output and work space need \d.* GB; about [0-2]\.\d+ GB are available\.', ...
              'hist_kernel', rand(2, 20000), 1);
expect_memory('the output and work space need \d.* GB; about [0-2]\.\d+ GB are available\.', ...
              'lrk_hist', rand(2, 1e6), 1, 0, 2000);
% zeros(2e8, 1) itself takes 1.6 GB of the limit: what is left may be under 1 GB.
expect_memory('the output needs \d.* GB; about [\d.]+ [MG]B are available\.', 'l2unit', zeros(2e8, 1));
assert(isequal(size(hist_kernel(rand(2, 2000), 1)), [2000 2000]));
% F of 1e8 x 20 (16 GB) for samples without features.
[G, P] = lrk_hist(zeros(0, 5), 1, -1, 20);
expect_memory('.*', 'lrk_hist_extend', zeros(0, 1e8), zeros(0, 5), 1, G, P);
disp('test_address_limit: all checks passed');
