function check = linear_checksum(model)
% LINEAR_CHECKSUM  A 32-bit check of a linear model's numbers (weights, intercept,
% classes, loss, bias), so that LINEAR_PREDICT refuses an edited model: Adler-32 over
% the 16-bit words of their doubles, every sum exact (integers below 2^53), so the same
% on every machine.
  classes = model.classes;
  if iscellstr(classes)
    lengths = cellfun('length', classes);
    labels = [double(numel(classes)); lengths(:); double([classes{:}])'];
  else
    labels = double(classes(:));
  end
  values = [double(model.weights(:)); double(model.intercept(:)); double(size(model.weights))'; ...
            labels; double(class(classes))'; double(model.loss)'; double(model.bias(1))];
  words = double(typecast(values, 'uint16'));
  count = numel(words);
  a = mod(1 + sum(words), 65521);
  b = mod(count, 65521);
  chunk = 2^20;                               % keeps each sum of products below 2^53
  for first = 1:chunk:count
    last = min(first + chunk - 1, count);
    weights = mod(count - (first:last)' + 1, 65521);
    b = mod(b + sum(words(first:last) .* weights), 65521);
  end
  check = a + 65536 * b;
end
