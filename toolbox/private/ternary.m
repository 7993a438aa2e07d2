function value = ternary(condition, yes, no)
% TERNARY  YES when CONDITION holds, else NO: a choice of text inside one expression.
  if condition
    value = yes;
  else
    value = no;
  end
end
