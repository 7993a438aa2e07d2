function check_shipped_mfiles(source)
% CHECK_SHIPPED_MFILES  Checks the m-files users get (SOURCE/toolbox/*.m, and
% private/*.m there):
%   - the version in Contents.m and every version the README names is the one in VERSION;
%   - every help text starts with an H1 line "NAME  One sentence." and Contents.m
%     lists every file with that sentence, and nothing else;
%   - they parse with Octave's language extensions turned into errors, and use none
%     of the syntax and functions that MATLAB lacks (the parser does not flag them all).
  toolbox = fullfile(source, 'toolbox');
  files = dir(fullfile(toolbox, '*.m'));
  names = sort(strrep({files.name}, '.m', ''));
  failures = {};

  version = strtrim(fileread(fullfile(source, 'VERSION')));
  contents = fileread(fullfile(toolbox, 'Contents.m'));
  listed = regexp(contents, '% Version (\S+)', 'tokens', 'once');
  if isempty(listed) || ~strcmp(listed{1}, version)
    failures{end + 1} = sprintf('Contents.m: no "%% Version %s" line', version);
  end
  mentioned = regexp(fileread(fullfile(source, 'README.md')), '\d+\.\d+\.\d+', 'match');
  if isempty(mentioned) || ~all(strcmp(mentioned, version))
    failures{end + 1} = sprintf('README.md: versions %s, not %s', strjoin(unique(mentioned), ' '), version);
  end

  addpath(toolbox);   % get_first_help_sentence reads a help text by name
  entries = regexp(contents, '\n%   (\w+) +- ([^\n]+)', 'tokens');
  entries = vertcat(entries{:});
  for k = 1:numel(names)
    name = names{k};
    if strcmp(name, 'Contents'), continue; end
    [h1, problem] = h1_line(fullfile(toolbox, [name '.m']), name);
    if ~isempty(problem)
      failures{end + 1} = problem;
    elseif ~any(strcmp(entries(:, 1), name) & strcmp(entries(:, 2), h1))
      failures{end + 1} = sprintf('Contents.m: no line "%%   %s - %s"', name, h1);
    end
  end
  for name = setdiff(entries(:, 1)', names)
    failures{end + 1} = sprintf('Contents.m lists %s, which has no m-file', name{1});
  end

  % Only while our files are parsed: Octave's own m-files use its extensions.
  private = dir(fullfile(toolbox, 'private', '*.m'));
  shipped = [strcat(toolbox, filesep, names, '.m'), ...
             strcat(toolbox, filesep, 'private', filesep, {private.name})];
  for k = 1:numel(shipped)
    file = shipped{k};
    warning('error', 'Octave:language-extension');
    try
      __parse_file__(file);
    catch err
      failures{end + 1} = sprintf('%s: %s', file, err.message);
    end
    warning('off', 'Octave:language-extension');
    failures = [failures, octave_only(file)];
  end

  if ~isempty(failures)
    error('check_shipped_mfiles:failed', '%s\n', failures{:});
  end
  fprintf('%d shipped m-files checked\n', numel(shipped));
end

% The first help line of FILE: "%NAME  Sentence." (or "% NAME  Sentence."), the first
% comment line of the file, or the first after its function line.
function [sentence, problem] = h1_line(file, name)
  sentence = ''; problem = '';
  lines = strsplit(fileread(file), "\n", "CollapseDelimiters", false);
  k = 1;
  if ~isempty(regexp(lines{1}, '^\s*function\>', 'once')), k = 2; end
  found = regexp(lines{k}, ['^% ?' upper(name) '  (\S.*\.)$'], 'tokens', 'once');
  if isempty(found)
    problem = sprintf('%s: help does not start with "%%%s  One sentence.": %s', file, upper(name), lines{k});
    return;
  end
  sentence = found{1};
  % What lookfor shows: Octave ends the first sentence at a period followed by a
  % capital letter or at an empty line; otherwise it runs on into the next lines.
  shown = strtrim(get_first_help_sentence(name, 1000));
  if ~strcmp(shown, [upper(name) '  ' sentence])
    problem = sprintf('%s: lookfor shows "%s"; the line after the H1 line should be empty or start a sentence', file, shown);
  end
end

% Syntax and functions of Octave that MATLAB lacks, outside strings and comments.
% Octave's test blocks (%! lines) are comments in MATLAB.
function found = octave_only(file)
  words = {'printf', 'puts', 'fputs', 'fdisp', 'fflush', 'stdout', 'stderr', 'columns', ...
           'rows', 'numfields', 'endfunction', 'endif', 'endfor', 'endwhile', ...
           'endswitch', 'end_try_catch', 'unwind_protect', 'end_unwind_protect', ...
           'do', 'until', 'print_usage', 'nthargout', 'ostrsplit', 'postpad', 'prepad'};
  operators = {'!', '#', '"', '++', '+=', '-=', '*=', '/=', '^=', '**'};
  found = {};
  lines = strsplit(fileread(file), "\n", "CollapseDelimiters", false);
  for k = 1:numel(lines)
    code = regexprep(lines{k}, '(?<![\w)\]}.''])''([^'']|'''')*''', '''''');
    code = regexprep(code, '(%|\.\.\.).*$', '');
    bad = [words(~cellfun(@isempty, regexp(code, strcat('\<', words, '\>'), 'once'))), ...
           operators(~cellfun(@isempty, strfind(code, operators)))];
    if ~isempty(bad)
      found{end + 1} = sprintf('%s:%d: %s in: %s', file, k, strjoin(bad, ', '), strtrim(lines{k}));
    end
  end
end
