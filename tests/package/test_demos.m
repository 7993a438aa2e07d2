% The demos leave Octave as they found it: the random generators' states, the current
% folder's files and the graphics toolkit are unchanged, and pictures go to the
% temporary folder (TMPDIR here, so that the test sees exactly what was written) or
% to the file the caller names.
1;

function names = files_in(folder)
  listing = dir(folder);
  names = sort({listing.name});
end

work = tempname(); mkdir(work);
pictures = tempname(); mkdir(pictures);
previous_tmpdir = getenv('TMPDIR');
previous_folder = pwd;
cd(work);
setenv('TMPDIR', pictures);
assert(strcmp(tempdir, pictures) || strcmp(tempdir, [pictures filesep]));

% Some state of the caller's: its own seeds, and a variable in the workspace.
rand('state', 42); randn('state', 43);
rand(5, 1); randn(3, 1);
before_rand = rand('state'); before_randn = randn('state');
toolkit = graphics_toolkit();
marker = 'untouched';
folder_before = files_in(work);

toolbox_demo();

failures = {};
if ~isequal(rand('state'), before_rand), failures{end + 1} = 'rand''s state changed'; end
if ~isequal(randn('state'), before_randn), failures{end + 1} = 'randn''s state changed'; end
if ~isequal(files_in(work), folder_before), failures{end + 1} = 'files were written into the current folder'; end
if ~strcmp(pwd, work), failures{end + 1} = 'the current folder changed'; end
if ~strcmp(graphics_toolkit(), toolkit), failures{end + 1} = 'the graphics toolkit changed'; end
if ~strcmp(marker, 'untouched') || exist('demos', 'var') || exist('k', 'var')
  failures{end + 1} = 'the workspace changed';
end
written = setdiff(files_in(pictures), {'.', '..'});
if ~any(strcmp(written, 'demo_affinity.png'))
  failures{end + 1} = sprintf('no demo_affinity.png in the temporary folder (it holds: %s)', strjoin(written, ' '));
end

% A file the caller names is the one written, wherever the current folder is.
named = fullfile(pictures, 'named.png');
evalc('demo_affinity(named)');
picture = imread(named);
if ~isequal(size(picture), [200, 2 * (3 * 150 + 4), 3])
  failures{end + 1} = sprintf('demo_affinity wrote a %s picture', mat2str(size(picture)));
end
if ~isequal(files_in(work), folder_before), failures{end + 1} = 'demo_affinity(FILE) wrote into the current folder'; end

cd(previous_folder);
setenv('TMPDIR', previous_tmpdir);
confirm_recursive_rmdir(false);
rmdir(work, 's'); rmdir(pictures, 's');
if ~isempty(failures)
  error('test_demos: %s\n', strjoin(failures, '; '));
end
disp('test_demos: the demos left rand, randn, the folder, the toolkit and the workspace as they were');
