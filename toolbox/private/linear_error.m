function err = linear_error(err, from, name)
% LINEAR_ERROR  An error of the module FROM as the caller NAME's: identifier
% mextoolbox:NAME:REASON, message without Octave's "FROM: " prefix, led by "NAME: ".
  prefix = ['mextoolbox:' from ':'];
  if strncmp(err.identifier, prefix, numel(prefix))
    message = err.message;
    if strncmp(message, [from ': '], numel(from) + 2)
      message = message(numel(from) + 3:end);
    end
    err = struct('identifier', ['mextoolbox:' name ':' err.identifier(numel(prefix) + 1:end)], ...
                 'message', [name ': ' strtrim(message)]);
  end
end
