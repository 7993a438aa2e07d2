function [W, iterations, converged] = reference_linear(F, labels, C, settings)
% REFERENCE_LINEAR  Plain m-code of linear_train's fit (no cross-validation), one
% coordinate at a time in the same order, for bit comparisons on small sets. F is
% d-by-n (samples are columns), labels 1..k, settings as linear_train's (folds 0).
% SplitMix64 runs on four 16-bit limbs held in doubles, so every step is exact.
  loss = settings(1); bias = settings(2); tolerance = settings(3);
  most = settings(4); seed = settings(5);
  F = full(F);
  [d, n] = size(F);
  classes = max(labels);
  problems = classes;
  if classes == 2
    problems = 1;
  end
  width = d + (bias > 0);
  norms = zeros(1, n);
  for i = 1:n
    norms(i) = lane_dot(F(:, i), F(:, i), bias, bias);
  end
  master = limbs_of(seed);
  seeds = cell(1, problems);
  for p = 1:problems
    [seeds{p}, master] = next_value(master);
  end
  W = zeros(width, problems); iterations = zeros(1, problems); converged = zeros(1, problems);
  for p = 1:problems
    positive = p;
    if classes == 2
      positive = 2;
    end
    y = 2 * (labels(:)' == positive) - 1;
    if loss == 0
      [W(:, p), iterations(p), converged(p)] = squared_hinge(F, y, norms, C, bias, tolerance, most, seeds{p});
    else
      [W(:, p), iterations(p), converged(p)] = logistic(F, y, norms, C, bias, tolerance, most, seeds{p});
    end
  end
end

function [w, t, done] = squared_hinge(F, y, norms, C, bias, tolerance, most, state)
  [d, n] = size(F);
  w = zeros(d + (bias > 0), 1);
  alpha = zeros(1, n); active = 1:n; count = n;
  diagonal = 0.5 / C; shrink_above = Inf; done = 0; t = 0;
  while t < most
    t = t + 1;
    [active(1:count), state] = shuffle(active(1:count), state);
    largest = -Inf; smallest = Inf;
    s = 1;
    while s <= count
      k = active(s);
      G = (y(k) * lane_dot(F(:, k), w(1:d), bias, w(end)) - 1) + diagonal * alpha(k);
      projected = G;
      if alpha(k) == 0
        if G > shrink_above
          active(s) = active(count); active(count) = k; count = count - 1;
          continue;
        end
        if G > 0
          projected = 0;
        end
      end
      largest = max(largest, projected); smallest = min(smallest, projected);
      if projected ~= 0
        old = alpha(k);
        alpha(k) = max(old - G / (norms(k) + diagonal), 0);
        w = add_scaled(w, F(:, k), bias, (alpha(k) - old) * y(k));
      end
      s = s + 1;
    end
    if largest - smallest < tolerance
      if count == n
        done = 1;
        break;
      end
      count = n; shrink_above = Inf;
      continue;
    end
    if largest > 0
      shrink_above = largest;
    else
      shrink_above = Inf;
    end
  end
end

function [w, t, done] = logistic(F, y, norms, C, bias, tolerance, most, state)
  [d, n] = size(F);
  w = zeros(d + (bias > 0), 1);
  start = min(1e-3 * C, 1e-8); half = 0.5 * C; inner = 0.1 * tolerance;
  low = start * ones(1, n); high = (C - start) * ones(1, n); order = 1:n;
  for k = 1:n
    w = add_scaled(w, F(:, k), bias, y(k) * start);
  end
  first = -1; done = 0; t = 0;
  while t < most
    t = t + 1;
    [order, state] = shuffle(order, state);
    largest = 0;
    for s = 1:n
      k = order(s);
      a = norms(k);
      b = y(k) * lane_dot(F(:, k), w(1:d), bias, w(end));
      gradient = log(low(k) / high(k)) + b;
      largest = max(largest, abs(gradient));
      if abs(gradient) <= inner
        continue;
      end
      below = a * (half - low(k)) + b >= 0;
      if below
        anchor = low(k); shift = b;
      else
        anchor = high(k); shift = -b;
      end
      u = min(anchor, half);
      for step = 1:100
        v = C - u;
        g = log(u / v) + a * (u - anchor) + shift;
        if abs(g) <= inner
          break;
        end
        next = u - g / (a + C / (u * v));
        if next > 0
          u = next;
        else
          u = 0.1 * u;
        end
      end
      if below
        delta = u - low(k); low(k) = u; high(k) = C - u;
      else
        delta = high(k) - u; low(k) = C - u; high(k) = u;
      end
      w = add_scaled(w, F(:, k), bias, delta * y(k));
    end
    if first < 0
      first = largest;
    end
    if largest <= tolerance * first
      done = 1;
      break;
    end
  end
end

% x.w with feature j in partial sum mod(j-1, 8), the bias feature after them.
function total = lane_dot(x, w, bias, wbias)
  s = zeros(1, 8);
  d = numel(x);
  for j = 1:d
    lane = mod(j - 1, 8) + 1;
    s(lane) = s(lane) + x(j) * w(j);
  end
  if bias > 0
    lane = mod(d, 8) + 1;
    s(lane) = s(lane) + bias * wbias;
  end
  total = ((s(1) + s(2)) + (s(3) + s(4))) + ((s(5) + s(6)) + (s(7) + s(8)));
end

function w = add_scaled(w, x, bias, a)
  d = numel(x);
  w(1:d) = w(1:d) + a * x;
  if bias > 0
    w(d + 1) = w(d + 1) + a * bias;
  end
end

% Fisher-Yates: t from the last position down to the second, swapped with below(t).
function [order, state] = shuffle(order, state)
  for t = numel(order):-1:2
    [j, state] = below(t, state);
    kept = order(t); order(t) = order(j + 1); order(j + 1) = kept;
  end
end

% ---- SplitMix64 on limbs: value = l(1) + l(2) 2^16 + l(3) 2^32 + l(4) 2^48 ----

function l = limbs_of(value)
  l = mod(floor(value ./ 65536 .^ (0:3)), 65536);
end

function [z, state] = next_value(state)
  % The constants 0x9E3779B97F4A7C15, 0xBF58476D1CE4E5B9, 0x94D049BB133111EB as limbs.
  state = add_limbs(state, [31765, 32586, 31161, 40503]);
  z = state;
  z = multiply(bitxor(z, shift_right(z, 30)), [58809, 7396, 18285, 48984]);
  z = multiply(bitxor(z, shift_right(z, 27)), [4587, 4913, 18875, 38096]);
  z = bitxor(z, shift_right(z, 31));
end

function [r, state] = below(n, state)
  incomplete = 1;
  for k = 1:4
    incomplete = mod(incomplete * 65536, n);   % 2^64 mod n
  end
  ceiling = 65535 - limbs_of(incomplete);      % 2^64 - 1 - incomplete
  while true
    [v, state] = next_value(state);
    if ~limbs_above(v, ceiling)
      break;
    end
  end
  r = 0;
  for k = 4:-1:1
    r = mod(r * 65536 + v(k), n);
  end
end

function above = limbs_above(a, b)
  above = false;
  for k = 4:-1:1
    if a(k) ~= b(k)
      above = a(k) > b(k);
      return;
    end
  end
end

function r = add_limbs(a, b)
  r = zeros(1, 4); carry = 0;
  for k = 1:4
    t = a(k) + b(k) + carry;
    r(k) = mod(t, 65536); carry = floor(t / 65536);
  end
end

function r = shift_right(a, bits)
  whole = floor(bits / 16); part = bits - 16 * whole;
  padded = [a, 0, 0, 0, 0, 0];
  r = zeros(1, 4);
  for k = 1:4
    r(k) = floor(padded(k + whole) / 2 ^ part) + mod(padded(k + whole + 1), 2 ^ part) * 2 ^ (16 - part);
  end
end

function r = multiply(a, b)
  sums = zeros(1, 4);
  for i = 1:4
    for j = 1:5 - i
      sums(i + j - 1) = sums(i + j - 1) + a(i) * b(j);
    end
  end
  r = zeros(1, 4); carry = 0;
  for k = 1:4
    t = sums(k) + carry;
    r(k) = mod(t, 65536); carry = floor(t / 65536);
  end
end
