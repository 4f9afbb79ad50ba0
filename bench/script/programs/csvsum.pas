{ A claims export ("ID,NAME,QTY,PRICE,CODE,FLAG", a header line, then 200,000 lines, CR LF, 7.5 MB)
  summed the plain way a profile script does it: the file loaded into a string list, each line
  split into a second list through DelimitedText, the fields read by index; the quantities and the
  amounts (quantity times price) summed, and the lines with the flag counted.
  The file's path is the token DATA (compare.sh makes the file). Twins: csvsum.lua, csvsum.py. }
var
  Lines, Fields: TStringList;
  i, qty, sumQty, flagged: Integer;
  amount: Double;
begin
  Lines := TStringList.Create;
  Fields := TStringList.Create;
  try
    Fields.Delimiter := ',';
    Fields.StrictDelimiter := True;
    Lines.LoadFromFile('{DATA}');
    sumQty := 0;
    flagged := 0;
    amount := 0;
    for i := 1 to Lines.Count - 1 do
    begin
      Fields.DelimitedText := Lines[i];
      qty := StrToInt(Fields[2]);
      sumQty := sumQty + qty;
      amount := amount + qty * StrToFloat(Fields[3]);
      if Fields[5] = 'Y' then
        Inc(flagged);
    end;
    LOG.Information(IntToStr(Lines.Count - 1) + ' ' + IntToStr(sumQty) + ' ' + Format('%.2f', [amount]) + ' ' +
      IntToStr(flagged));
  finally
    Fields.Free;
    Lines.Free;
  end;
end.
