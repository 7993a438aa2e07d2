function err = expect_rejected(message, nout, name, varargin)
% EXPECT_REJECTED  Calls module NAME with the given inputs and NOUT outputs and
% expects it to fail with MESSAGE and an identifier mextoolbox:NAME:REASON, REASON
% from the toolbox's fixed list. Octave puts "NAME: " in front of a module's message
% and drops its closing line feed. What the call prints is swallowed. Returns the
% error, for callers that check its exact identifier.
  failed = false;
  out = cell(1, nout);
  try
    if nout == 0
      evalc('feval(name, varargin{:});');
    else
      evalc('[out{:}] = feval(name, varargin{:});');
    end
  catch err
    failed = true;
    assert(strcmp(err.message, [name ': ' message]), 'got "%s"', err.message);
    reasons = {'nargin', 'nargout', 'class', 'size', 'value', 'memory'};
    known = strcat(['mextoolbox:' name ':'], reasons);
    assert(any(strcmp(err.identifier, known)), 'identifier "%s" for "%s"', err.identifier, message);
  end
  assert(failed, '%s accepted input that should fail with "%s"', name, message);
end
