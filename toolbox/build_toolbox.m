function build_toolbox(build_dir)
% BUILD_TOOLBOX  Builds the toolbox's modules for the running host.
%   BUILD_TOOLBOX builds every module with CMake into the folder 'build' of the
%   toolbox's source tree; BUILD_TOOLBOX(DIR) builds into DIR. In GNU Octave it
%   builds the .mex files (needs mkoctfile); in MATLAB it links the .mexa64 files
%   against this MATLAB's own libraries. Afterwards, put DIR/toolbox on the path.
%   Call it from the toolbox folder of the source tree.
%
%   Needs cmake and a C++17 compiler on the system path.

  % This file lives in the source tree's toolbox folder (the build copies it too,
  % but a copy cannot know where the sources are).
  source = fileparts(fileparts(mfilename('fullpath')));
  if ~exist(fullfile(source, 'CMakeLists.txt'), 'file')
    error('build_toolbox: run the copy in the toolbox folder of the source tree');
  end
  if nargin < 1
    build_dir = fullfile(source, 'build');
  end

  options = '-DCMAKE_BUILD_TYPE=Release -DMEX_TESTS=OFF -DMEX_BENCH=OFF';
  if exist('OCTAVE_VERSION', 'builtin')
    options = [options ' -DMEX_OCTAVE=ON'];
  else
    options = sprintf('%s -DMEX_OCTAVE=OFF -DMatlab_ROOT_DIR="%s"', options, matlabroot);
  end

  run_command(sprintf('cmake -S "%s" -B "%s" %s', source, build_dir, options));
  run_command(sprintf('cmake --build "%s" --parallel', build_dir));
  fprintf('Modules built in %s\n', fullfile(build_dir, 'toolbox'));
end

function run_command(command)
  fprintf('%s\n', command);
  [status, output] = system(command);
  fprintf('%s', output);
  if status ~= 0
    error('build_toolbox: command failed with status %d', status);
  end
end
