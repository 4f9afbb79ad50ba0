var i, s: Integer;
begin
  s := 0;
  for i := 1 to 30000000 do
    s := (s + i * 7 + (i mod 13)) mod 1000003;
  LOG.Information(IntToStr(s));
end.
