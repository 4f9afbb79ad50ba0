var i: Integer;
begin
  if i = 'a' then
  begin
    i := 1;
  end
  else
    i := 2;
  while u do i := 3;
  case i of
    1: i := v1;
    'x': i := 2;
  end;
  i := after;
end.
