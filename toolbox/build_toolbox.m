function build_toolbox(out_dir, flavour, names)
%BUILD_TOOLBOX  Builds every module of the toolbox with this host's mex command.
%   BUILD_TOOLBOX compiles the C++ sources of every module with the mex
%   command of the running MATLAB, or with mkoctfile in GNU Octave, and puts
%   the module files in the folder of this file, beside their help texts.
%   Put that folder on the path and the modules are ready:
%
%       cd mextoolbox/toolbox
%       build_toolbox
%       addpath(pwd)
%
%   BUILD_TOOLBOX(DIR) puts the module files in the folder DIR instead, each
%   with a copy of its help text, and creates DIR if needed. The modules and
%   their sources are listed in modules.txt beside the source folders;
%   dotprobe is built for 32-bit Windows MATLAB only (mexext 'mexw32').
%
%   In Octave the modules are built natively (NAME.oct, over Octave's own
%   arrays: no copy of inputs or outputs). BUILD_TOOLBOX(DIR, 'mex') builds
%   them through Octave's MEX interface instead (NAME.mex, as MATLAB loads
%   them); Octave prefers a .oct file to a .mex file in the same folder, so
%   that removes the module's .oct file from DIR. In MATLAB the flavour is
%   always 'mex'.
%
%   BUILD_TOOLBOX(DIR, FLAVOUR, NAMES) builds only the modules named in NAMES
%   (a name or a cell array of names), with their help texts; the Octave
%   package builds each module this way, as a target of its own.
%
%   Needs a C++17 compiler set up for mex (in MATLAB: mex -setup C++), and
%   MATLAB R2018a or newer, whose mex builds with the separate-complex 64-bit
%   API (-R2017b) that the modules are written for. The flags keep the
%   results exact to the bit on every platform: GCC and Clang get -std=c++17
%   -ffp-contract=off (no fused multiply-add), Microsoft C++ gets /std:c++17
%   /fp:precise. GCC and Clang optimise at -O3, as the CMake build does. On
%   Linux an export map leaves the module's entry points (and the API version
%   that mex adds) the only exported symbols, and MATLAB's modules carry their
%   own C++ runtime. CMake is not needed.
%
%   See also MEXTOOLBOX_VERSION.

  here = fileparts(mfilename('fullpath'));
  source = fileparts(here);
  % The host layer and its adapters, the helpers every module shares, the link artefacts.
  layer = fullfile(source, 'mexlayer');
  common = fullfile(source, 'common');
  link = fullfile(source, 'link');
  if ~exist(fullfile(layer, 'mexhost.h'), 'file')
    error('mextoolbox:build_toolbox:noSources', ...
          'build_toolbox: the source files of the modules are not beside this file''s folder (%s).', layer);
  end
  if nargin < 1 || isempty(out_dir)
    out_dir = here;
  end
  in_octave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if nargin < 2
    if in_octave
      flavour = 'oct';
    else
      flavour = 'mex';
    end
  end
  if ~any(strcmp(flavour, {'oct', 'mex'})) || (~in_octave && ~strcmp(flavour, 'mex'))
    error('mextoolbox:build_toolbox:flavour', ...
          'build_toolbox: FLAVOUR should be ''oct'' or ''mex'' in Octave, ''mex'' in MATLAB.');
  end
  native = strcmp(flavour, 'oct');
  if ~exist(out_dir, 'dir')
    mkdir(out_dir);
  end
  % Several builds of one package may make the folder at once: only its absence
  % afterwards is an error.
  if ~exist(out_dir, 'dir')
    error('mextoolbox:build_toolbox:outDir', 'build_toolbox: cannot create the folder %s.', out_dir);
  end
  % Each module file is written into the current folder under its bare name:
  % Octave's mkoctfile hands the output path to the linker unquoted, so a path with
  % spaces would break the link. The other paths reach the compiler quoted.
  previous = pwd;
  cd(out_dir);
  back = onCleanup(@() cd(previous));
  if nargin >= 1
    out_dir = pwd;
  end

  % The modules, their folders and sources: the manifest beside the source folders.
  modules = read_manifest(fullfile(source, 'modules.txt'));
  if nargin >= 3
    if ischar(names)
      names = {names};
    end
    unknown = setdiff(names, {modules.name});
    if ~isempty(unknown)
      error('mextoolbox:build_toolbox:unknownModule', ...
            'build_toolbox: modules.txt lists no module %s.', strjoin(unknown, ', '));
    end
    modules = modules(ismember({modules.name}, names));
  end

  flags = compiler_flags(in_octave, link);
  if in_octave
    % mkoctfile takes extra compiler flags from the environment only.
    saved = getenv('CXXFLAGS');
    setenv('CXXFLAGS', [mkoctfile('-p', 'CXXFLAGS') ' ' flags.cxx]);
    restore = onCleanup(@() setenv('CXXFLAGS', saved));
  end

  built = 0;
  for k = 1:numel(modules)
    module = modules(k);
    name = module.name;
    help_text = fullfile(here, [name '.m']);
    if ~strcmp(fullfile(out_dir, [name '.m']), help_text)
      copy_text(help_text, fullfile(out_dir, [name '.m']));
    end
    if ~builds_here(module.flavours, in_octave, flavour)
      continue;
    end
    folder = fullfile(source, module.family);
    sources = cellfun(@(p) fullfile(source, strrep(p, '/', filesep)), module.sources, 'UniformOutput', false);
    if native
      % The adapter over Octave's arrays; the module file exports its installer only.
      sources{end + 1} = fullfile(layer, 'octaveHost.cpp');
      map = fullfile(link, 'exports-oct.map');
    elseif strcmp(module.exports, 'entry')
      map = fullfile(link, 'exports-entry-only.map');
    else
      sources{end + 1} = fullfile(link, 'mexVersion.cpp');
      map = fullfile(link, 'exports.map');
    end
    sources = [sources, flags.sources];
    if native
      file = [name '.oct'];
    else
      file = [name '.' mexext];
    end
    target = fullfile(out_dir, file);
    fprintf('building %s\n', target);
    if in_octave
      if native
        args = {'-DMEX_HOST_OCTAVE_NATIVE', ['-DMEX_MODULE_NAME=' name]};
      else
        args = {'--mex', '-DMEX_HOST_OCTAVE'};
        shadowing = fullfile(out_dir, [name '.oct']);
        if exist(shadowing, 'file')
          delete(shadowing);
        end
      end
      args = [args, {['-I' layer], ['-I' common], ['-I' link], ['-I' folder], '-o', file}, sources];
      if isunix && ~ismac
        args{end + 1} = ['-Wl,--version-script=' map];
      end
    else
      % Folders in double quotes, so that a path with spaces stays one argument.
      args = [{'-silent', '-R2017b', ['-I"' layer '"'], ['-I"' common '"'], ['-I"' link '"'], ...
               ['-I"' folder '"'], ...
               '-output', name}, flags.matlab, sources];
      if isunix && ~ismac
        % Replaces MATLAB's own export map: one version script per link.
        export = ['-Wl,--version-script,"' map '"'];
        args = [args, {['LINKEXPORT=' export], ['LINKEXPORTVER=' export]}];
      end
    end
    if in_octave
      mkoctfile(args{:});
    else
      mex(args{:});
    end
    built = built + 1;
  end
  if ~isempty(flags.temporary)
    rmdir(flags.temporary, 's');
  end
  rehash;   % so that a folder already on the path shows its new module files
  if nargin < 3
    fprintf('%d modules built in %s\n', built, out_dir);
  end
end

% Copies the text file FROM to the file TO. Read and written here rather than with
% copyfile, which globs its source and runs a shell command per file: any failure
% names the file and the system's reason.
function copy_text(from, to)
  [fid, message] = fopen(from, 'r');
  if fid < 0
    error('mextoolbox:build_toolbox:copy', 'build_toolbox: cannot read %s: %s', from, message);
  end
  bytes = fread(fid, Inf, '*uint8');
  fclose(fid);
  [fid, message] = fopen(to, 'w');
  if fid < 0
    error('mextoolbox:build_toolbox:copy', 'build_toolbox: cannot write %s: %s', to, message);
  end
  fwrite(fid, bytes, 'uint8');
  fclose(fid);
end

% Whether this host builds a module of these flavours (modules.txt): Octave builds
% those with the flavour asked for (oct or mex); MATLAB those with a mexa64 flavour
% (its 64-bit module, on any platform), and in 32-bit Windows MATLAB also those with
% a mexw32 flavour.
function yes = builds_here(flavours, in_octave, flavour)
  if in_octave
    yes = any(strcmp(flavours, flavour));
  else
    yes = any(strcmp(flavours, 'mexa64')) || (strcmp(mexext, 'mexw32') && any(strcmp(flavours, 'mexw32')));
  end
end

% The modules listed in FILE, one line each: name, family, flavours, exports,
% sources and the package's category, separated by spaces; lists within a column
% are separated by commas.
function modules = read_manifest(file)
  fid = fopen(file, 'r');
  if fid < 0
    error('mextoolbox:build_toolbox:noSources', 'build_toolbox: cannot read the module list %s.', file);
  end
  closer = onCleanup(@() fclose(fid));
  modules = struct('name', {}, 'family', {}, 'flavours', {}, 'exports', {}, 'sources', {});
  line = fgetl(fid);
  while ischar(line)
    line = strtrim(line);
    if ~isempty(line) && line(1) ~= '#'
      fields = regexp(line, '\s+', 'split');
      if numel(fields) ~= 6
        error('mextoolbox:build_toolbox:manifest', 'build_toolbox: %s: not six columns: %s', file, line);
      end
      modules(end + 1) = struct('name', fields{1}, 'family', fields{2}, ...
                                'flavours', {regexp(fields{3}, ',', 'split')}, 'exports', fields{4}, ...
                                'sources', {regexp(fields{5}, ',', 'split')});
    end
    line = fgetl(fid);
  end
end

% Flags that keep every floating-point operation and its order, in C++17, at the
% optimisation level of the CMake build (-O3; the hosts' own default is -O2).
function flags = compiler_flags(in_octave, link)
  gnu = '-std=c++17 -ffp-contract=off -fno-fast-math';
  flags.cxx = [gnu ' -O3 -DNDEBUG'];
  flags.matlab = {};
  flags.sources = {};
  flags.temporary = '';
  if in_octave
    % GCC notes that passing AVX vectors changed ABI in GCC 4.6 (-Wpsabi); the vector
    % helpers are inline within one module, so the notes only look like warnings.
    compiler = mkoctfile('-p', 'CXX');
    if isempty(strfind(compiler, 'clang'))
      flags.cxx = [flags.cxx ' -Wno-psabi'];
    end
    return;
  end
  compiler = mex.getCompilerConfigurations('C++', 'Selected');
  if ispc && ~isempty(compiler) && strncmpi(compiler(1).ShortName, 'MSVC', 4)
    flags.matlab = {'COMPFLAGS=$COMPFLAGS /std:c++17 /fp:precise'};
  else
    flags.matlab = {['CXXFLAGS=$CXXFLAGS ' gnu], 'CXXOPTIMFLAGS=$CXXOPTIMFLAGS -O3'};
    if isunix && ~ismac
      flags.matlab{1} = [flags.matlab{1} ' -Wno-psabi'];   % GCC's notes, as in Octave
      flags = runtime_inside(flags, compiler, link);
    end
  end
end

% MATLAB on Linux loads its own libstdc++ first, often older than the compiler's: as
% in the CMake build, the module takes the C++ runtime along (hidden by the export
% map), defines the few newer glibc functions that runtime imports
% (glibcCompat.cpp), and imports the unwinder from the process without symbol
% versions, through a link-time stand-in for libgcc_s.so.1 (unwindImports.cpp),
% built here with mex's compiler. If that stand-in cannot be built, the module
% links the C++ runtime as the compiler does by default.
function flags = runtime_inside(flags, compiler, link)
  stand_in = tempname;
  mkdir(stand_in);
  try
    command = sprintf('"%s" -shared -fPIC -nostdlib -Wl,-soname,libgcc_s.so.1 -o "%s" "%s"', ...
                      compiler(1).Details.CompilerExecutable, fullfile(stand_in, 'libmexunwind.so'), ...
                      fullfile(link, 'unwindImports.cpp'));
    status = system(command);
  catch
    status = 1;
  end
  if status ~= 0
    rmdir(stand_in, 's');
    warning('mextoolbox:build_toolbox:runtime', ...
            'build_toolbox: the modules link the compiler''s C++ runtime; MATLAB may need its own to be as new.');
    return;
  end
  flags.matlab = [flags.matlab, {'LDFLAGS=$LDFLAGS -static-libstdc++', ['-L"' stand_in '"'], '-lmexunwind'}];
  flags.sources = {fullfile(link, 'glibcCompat.cpp')};
  flags.temporary = stand_in;
end
