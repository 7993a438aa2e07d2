function same = same_bits(expected, actual)
% SAME_BITS  True when two arrays have one size and class and every element the same
% bits; any NaN matches any NaN (which NaN an operation passes on is the compiler's
% choice, and the host does not tell them apart).
  same = isequal(size(expected), size(actual)) && strcmp(class(expected), class(actual));
  if same
    e = expected(:); a = actual(:);
    both_nan = isnan(e) & isnan(a);
    if isa(e, 'single'), bits = 'uint32'; else, bits = 'uint64'; end
    same = all(both_nan | typecast(e, bits) == typecast(a, bits));
  end
end
