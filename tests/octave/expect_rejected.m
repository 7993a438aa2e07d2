function expect_rejected(message, nout, name, varargin)
% EXPECT_REJECTED  Calls module NAME with the given inputs and NOUT outputs and
% expects it to fail with MESSAGE. Octave puts "NAME: " in front of a module's message
% and drops its closing line feed. What the call prints is swallowed.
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
  end
  assert(failed, '%s accepted input that should fail with "%s"', name, message);
end
