function build_toolbox(out_dir)
%BUILD_TOOLBOX  Builds every module of the toolbox with this host's mex command.
%   BUILD_TOOLBOX compiles the C++ sources of every module with the mex
%   command of the running MATLAB or GNU Octave (in Octave, mkoctfile --mex)
%   and puts the module files in the folder of this file, beside their help
%   texts. Put that folder on the path and the modules are ready:
%
%       cd mextoolbox/toolbox
%       build_toolbox
%       addpath(pwd)
%
%   BUILD_TOOLBOX(DIR) puts the module files in the folder DIR instead, each
%   with a copy of its help text, and creates DIR if needed. dotprobe is
%   built for 32-bit Windows MATLAB only (mexext 'mexw32').
%
%   Needs a C++17 compiler set up for mex (in MATLAB: mex -setup C++). The
%   flags keep the results exact to the bit on every platform: GCC and Clang
%   get -std=c++17 -ffp-contract=off (no fused multiply-add), Microsoft C++
%   gets /std:c++17 /fp:precise. On Linux an export map leaves the module's
%   entry points the only exported symbols. CMake is not needed.
%
%   See also MEXTOOLBOX_VERSION.

  here = fileparts(mfilename('fullpath'));
  source = fileparts(here);
  frame = fullfile(source, 'frame');
  if ~exist(fullfile(frame, 'mexhost.h'), 'file')
    error('mextoolbox:build_toolbox:noSources', ...
          'build_toolbox: the source files of the modules are not beside this file''s folder (%s).', frame);
  end
  if nargin < 1
    out_dir = here;
  end
  if ~exist(out_dir, 'dir')
    mkdir(out_dir);
  end

  % Module name, its subsystem folder, and whether it links the in-place modules'
  % argument validation. Every module but pixelAffinity also exports mexVersion.
  modules = {
    'hist_kernel',    'chisq',    false
    'lrk_hist',       'chisq',    false
    'lrk_hist_pair',  'chisq',    false
    'lrk_hist_extend',      'chisq',  false
    'lrk_hist_pair_extend', 'chisq',  false
    'hist_distance',  'chisq',    false
    'hist_gamma',     'chisq',    false
    'pixelAffinity',  'affinity', false
    'ipOuterPlus',    'inplace',  true
    'ipOuterMinus',   'inplace',  true
    'ipArrayPlus',    'inplace',  true
    'ipScalarPlus',   'inplace',  true
    'l2unit',         'rowwise',  false
    'l2unit_typed',   'rowwise',  false
    'dotscale',       'rowwise',  false
    'dotscale_typed', 'rowwise',  false
    'dotprobe',       'rowwise',  false
  };

  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  flags = compiler_flags(in_octave);
  if in_octave
    % mkoctfile takes extra compiler flags from the environment only.
    saved = getenv('CXXFLAGS');
    setenv('CXXFLAGS', [mkoctfile('-p', 'CXXFLAGS') ' ' flags.cxx]);
    restore = onCleanup(@() setenv('CXXFLAGS', saved));
  end

  built = 0;
  for k = 1:size(modules, 1)
    name = modules{k, 1};
    help_text = fullfile(here, [name '.m']);
    if ~strcmp(fullfile(out_dir, [name '.m']), help_text)
      copyfile(help_text, out_dir);
    end
    % dotprobe is a 32-bit Windows module only; elsewhere dotscale does its work.
    if strcmp(name, 'dotprobe') && ~strcmp(mexext, 'mexw32')
      continue;
    end
    folder = fullfile(source, modules{k, 2});
    sources = {fullfile(folder, [name '.cpp'])};
    if modules{k, 3}
      sources{end + 1} = fullfile(frame, 'druCheck.cpp');
    end
    if strcmp(name, 'pixelAffinity')
      map = fullfile(frame, 'exports-entry-only.map');
    else
      sources{end + 1} = fullfile(frame, 'mexVersion.cpp');
      map = fullfile(frame, 'exports.map');
    end
    target = fullfile(out_dir, [name '.' mexext]);
    fprintf('building %s\n', target);
    if in_octave
      args = {'-DMEX_HOST_OCTAVE', ['-I' frame], ['-I' folder], '-o', target, sources{:}};
      if isunix && ~ismac
        args{end + 1} = ['-Wl,--version-script=' map];
      end
    else
      args = [{'-silent', '-compatibleArrayDims', ['-I' frame], ['-I' folder], ...
               '-outdir', out_dir, '-output', name}, flags.matlab, sources];
      if isunix && ~ismac
        % Replaces MATLAB's own export map: one version script per link.
        export = ['-Wl,--version-script,"' map '"'];
        args = [args, {['LINKEXPORT=' export], ['LINKEXPORTVER=' export]}];
      end
    end
    mex(args{:});
    built = built + 1;
  end
  rehash;   % so that a folder already on the path shows its new module files
  fprintf('%d modules built in %s\n', built, out_dir);
end

% Flags that keep every floating-point operation and its order, in C++17.
function flags = compiler_flags(in_octave)
  gnu = '-std=c++17 -ffp-contract=off -fno-fast-math';
  flags.cxx = gnu;
  flags.matlab = {};
  if in_octave
    return;
  end
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if ispc && ~isempty(compiler) && strncmpi(compiler(1).ShortName, 'MSVC', 4)
    flags.matlab = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise'};
  else
    flags.matlab = {['CXXFLAGS=$CXXFLAGS ' gnu]};
  end
end
