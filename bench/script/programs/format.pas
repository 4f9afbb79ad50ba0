{ Report lines built with Format and FormatDateTime, as a profile writes its log and its file names:
  a padded name, a count, an amount with two decimals, a hex code and two forms of a date and time.
  Twins: format.lua, format.py (same lines). }
const
  Lines = 50000;
var
  i, x, total: Integer;
  d: TDateTime;
  s, stamp: string;
begin
  total := 0;
  x := 1;
  for i := 1 to Lines do
  begin
    x := (x * 75 + 74) mod 65537;
    d := EncodeDate(2024, 1, 1) + x mod 3650 + (i mod 1440) / 1440;
    stamp := FormatDateTime('yyyymmddhhnnss', d);
    s := Format('%-12s|%6d|%10.2f|%4x|%s|%s', ['Patient ' + IntToStr(x mod 97), i, (x mod 100000) / 100, x mod 4096,
      FormatDateTime('dd.mm.yyyy hh:nn', d), stamp]);
    total := total + Length(s);
  end;
  LOG.Information(IntToStr(total) + ' ' + s);
end.
