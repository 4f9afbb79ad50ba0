var i, n: Integer; s, t: string;
begin
  s := '';
  for i := 1 to 1000000 do
  begin
    s := s + IntToStr(i mod 1000);
    if i mod 100 = 0 then s := s + ',';
  end;
  n := 0;
  for i := 1 to 200000 do
  begin
    t := Copy(s, i * 5, 4);
    if Pos('7', t) > 0 then Inc(n);
  end;
  LOG.Information(IntToStr(Length(s)) + ' ' + IntToStr(n));
end.
