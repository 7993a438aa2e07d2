function v = mextoolbox_version()
%MEXTOOLBOX_VERSION  Version of the toolbox.
%   V = MEXTOOLBOX_VERSION returns the toolbox's version as text, such as
%   '1.0.0'. It is read from the 'Version' line of Contents.m in this
%   folder, the line that HELP and VER show, so the two cannot disagree.
%
%   See also BUILD_TOOLBOX.

  contents = fileread(fullfile(fileparts(mfilename('fullpath')), 'Contents.m'));
  v = regexp(contents, '% Version (\S+)', 'tokens', 'once');
  if isempty(v)
    error('mextoolbox:mextoolbox_version:noVersion', ...
          'mextoolbox_version: Contents.m has no Version line.');
  end
  v = v{1};
end

%!test
%! v = mextoolbox_version();
%! assert(ischar(v) && ~isempty(regexp(v, '^\d+\.\d+\.\d+$', 'once')));
