function gamma = check_gamma(name, gamma, label)
% CHECK_GAMMA  A kernel parameter: a real double, positive and finite (its first
% element, as the compiled modules read it).
  if ~isa(gamma, 'double') || ~isreal(gamma) || issparse(gamma) || isempty(gamma) ...
     || ~(gamma(1) > 0 && gamma(1) < Inf)
    error(['mextoolbox:' name ':value'], '%s: %s should be a positive finite double.', name, label);
  end
  gamma = gamma(1);
end
