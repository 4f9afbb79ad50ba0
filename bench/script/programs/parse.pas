{ Delimited text lines, as a partner's result file holds them, taken apart with Pos and Copy into
  their fields; the numeric fields are summed, the text fields counted and measured.
  Twins: parse.lua, parse.py (same lines, same sums). }
const
  Lines = 100000;
var
  i, p, x, field: Integer;
  line, rest, value: string;
  sumID, sumAmount: Int64;
  sumQty, nameChars, flagged, dated: Integer;
begin
  sumID := 0;
  sumAmount := 0;
  sumQty := 0;
  nameChars := 0;
  flagged := 0;
  dated := 0;
  x := 1;
  for i := 1 to Lines do
  begin
    x := (x * 75 + 74) mod 65537;
    line := 'PID' + IntToStr(x) + '|' + 'Patient ' + IntToStr(x mod 997) + '|' + IntToStr(x mod 10007) +
      '|' + IntToStr(i mod 13) + '|' + '2024' + IntToStr(10 + i mod 3) + IntToStr(10 + i mod 19) + '|';
    if x mod 5 = 0 then
      line := line + 'F';
    rest := line;
    field := 0;
    while rest <> '' do
    begin
      p := Pos('|', rest);
      if p = 0 then
      begin
        value := rest;
        rest := '';
      end
      else
      begin
        value := Copy(rest, 1, p - 1);
        rest := Copy(rest, p + 1, Length(rest) - p);
      end;
      Inc(field);
      case field of
        1: sumID := sumID + StrToInt(Copy(value, 4, Length(value) - 3));
        2: nameChars := nameChars + Length(Trim(value));
        3: sumAmount := sumAmount + StrToInt(value);
        4: sumQty := sumQty + StrToInt(value);
        5: if Copy(value, 1, 4) = '2024' then Inc(dated);
        6: if value = 'F' then Inc(flagged);
      end;
    end;
  end;
  LOG.Information(IntToStr(Lines) + ' ' + IntToStr(sumID) + ' ' + IntToStr(nameChars) + ' ' +
    IntToStr(sumAmount) + ' ' + IntToStr(sumQty) + ' ' + IntToStr(dated) + ' ' + IntToStr(flagged));
end.
