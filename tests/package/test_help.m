function test_help(folder, modules)
% TEST_HELP  Runs the help texts of the toolbox's m-files in FOLDER: every Example
% block, as a user would paste it, and every file's own tests (the %! lines, through
% Octave's test). MODULES (a cell array of names) must each have both. The modules
% are whichever the path finds first, so the caller picks the flavour.
  listing = dir(fullfile(folder, '*.m'));
  names = strrep({listing.name}, '.m', '');
  examples = {};
  tested = {};
  for k = 1:numel(names)
    name = names{k};
    text = fileread(fullfile(folder, [name '.m']));
    code = example_of(text);
    if ~isempty(code)
      try
        run_example(code);
      catch failure
        error('test_help:example', 'the example of %s fails: %s\n%s', name, failure.message, code);
      end
      examples{end + 1} = name;
    end
    if ~isempty(regexp(text, '^%!(test|error|assert|shared)', 'once', 'lineanchors'))
      [passed, total] = test(name, 'quiet', stdout);
      assert(total > 0 && passed == total, 'test %s: %d of %d passed', name, passed, total);
      tested{end + 1} = name;
    end
  end
  without_example = setdiff(modules, examples);
  assert(isempty(without_example), 'no Example block in the help of %s', strjoin(without_example, ', '));
  untested = setdiff(modules, tested);
  assert(isempty(untested), 'no %%! tests in %s', strjoin(untested, ', '));
  fprintf('%d examples ran, %d files passed their tests\n', numel(examples), numel(tested));
end

% The lines after "Example:" (or "Example (...):") in the help comment, up to a blank
% comment line, "See also" or the comment's end, without their '%'.
function code = example_of(text)
  code = '';
  lines = regexp(text, '\r?\n', 'split');
  first = find(~cellfun(@isempty, regexp(lines, '^%\s+Examples?\>[^:]*:\s*$', 'once')), 1);
  if isempty(first)
    return;
  end
  for k = first + 1:numel(lines)
    line = lines{k};
    if isempty(regexp(line, '^%', 'once')) || ~isempty(regexp(line, '^%\s*$', 'once')) || ...
       ~isempty(regexp(line, '^%\s+See also', 'once'))
      break;
    end
    code = [code line(2:end) sprintf('\n')];
  end
end

% In a workspace of its own; whatever it prints is kept from the log.
function run_example(code)
  evalc(code);
end
