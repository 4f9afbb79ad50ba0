{ A partner's comma-separated export ("ID,NAME,QTY,PRICE,CODE,FLAG", a header line, then 200,000
  lines, CR LF, 7.5 MB) read whole with TStringList.LoadFromFile and taken apart with Pos, Copy and
  Delete; IDs and quantities through StrToInt, prices through StrToFloat, and each line's code looked
  up in a "code=group" list through Values, with the quantities summed per group.
  The file's path is the token DATA (compare.sh makes the file). Twins: filesum.lua, filesum.py. }
var
  Lines, Groups: TStringList;
  groupQty: array[0..3] of Integer;
  i, p, qty, sumQty, nameChars, flagged, g: Integer;
  sumID: Int64;
  total: Double;
  line, code: string;
begin
  Groups := TStringList.Create;
  Lines := TStringList.Create;
  try
    for i := 0 to 19 do
      Groups.Add('C' + IntToStr(10 + i) + '=' + Chr(Ord('A') + i mod 4));
    Lines.LoadFromFile('{DATA}');
    sumID := 0;
    total := 0;
    for i := 1 to Lines.Count - 1 do
    begin
      line := Lines[i];
      p := Pos(',', line);
      sumID := sumID + StrToInt(Copy(line, 1, p - 1));
      Delete(line, 1, p);
      p := Pos(',', line);
      nameChars := nameChars + p - 1;
      Delete(line, 1, p);
      p := Pos(',', line);
      qty := StrToInt(Copy(line, 1, p - 1));
      sumQty := sumQty + qty;
      Delete(line, 1, p);
      p := Pos(',', line);
      total := total + qty * StrToFloat(Copy(line, 1, p - 1));
      Delete(line, 1, p);
      p := Pos(',', line);
      code := Copy(line, 1, p - 1);
      Delete(line, 1, p);
      if line = 'Y' then
        Inc(flagged);
      g := Ord(Groups.Values[code][1]) - Ord('A');
      groupQty[g] := groupQty[g] + qty;
    end;
    LOG.Information(IntToStr(Lines.Count - 1) + ' ' + IntToStr(sumID) + ' ' + IntToStr(nameChars) + ' ' +
      IntToStr(sumQty) + ' ' + Format('%.2f', [total]) + ' ' + IntToStr(flagged) + ' ' +
      IntToStr(groupQty[0]) + ' ' + IntToStr(groupQty[1]) + ' ' + IntToStr(groupQty[2]) + ' ' +
      IntToStr(groupQty[3]));
  finally
    Lines.Free;
    Groups.Free;
  end;
end.
