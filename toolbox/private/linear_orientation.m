function in_rows = linear_orientation(name, value)
% LINEAR_ORIENTATION  1 for 'ObservationsIn' 'rows', 0 for 'columns'.
  if ~ischar(value) || ~any(strcmpi(value, {'rows', 'columns'}))
    error(['mextoolbox:' name ':value'], '%s: ObservationsIn should be ''columns'' or ''rows''.', name);
  end
  in_rows = double(strcmpi(value, 'rows'));
end
