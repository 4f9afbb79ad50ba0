{ Counts the words and IDs of a generated text: a sorted string list (Duplicates = dupIgnore) collects
  the distinct words, Find gives each word's place for its count, Values keeps a total per first
  letter, and the most frequent word is reported.
  Twins: wordcount.lua, wordcount.py (same text, same counts). }
const
  Words = 100000;
var
  Text, Seen, Totals: TStringList;
  counts: array of Integer;
  syl: array[0..7] of string;
  i, k, x, idx, best: Integer;
  w, letter: string;
begin
  syl[0] := 'ka'; syl[1] := 'lo'; syl[2] := 'mi'; syl[3] := 'ne';
  syl[4] := 'ru'; syl[5] := 'sa'; syl[6] := 'ti'; syl[7] := 'vo';
  Text := TStringList.Create;
  Seen := TStringList.Create;
  Totals := TStringList.Create;
  try
    x := 1;
    for i := 1 to Words do
    begin
      x := (x * 75 + 74) mod 65537;
      if x mod 4 = 0 then
        w := 'ID' + IntToStr(x mod 3001)
      else
      begin
        k := x div 4;
        w := syl[k mod 8];
        k := k div 8;
        while k mod 3 <> 0 do
        begin
          w := w + syl[k mod 8];
          k := k div 8;
        end;
        if x mod 5 = 0 then
          w := UpperCase(Copy(w, 1, 1)) + Copy(w, 2, Length(w) - 1);
      end;
      Text.Add(w);
    end;

    Seen.Sorted := True;
    Seen.Duplicates := dupIgnore;
    for i := 0 to Text.Count - 1 do
      Seen.Add(Text[i]);
    SetLength(counts, Seen.Count);
    for i := 0 to Text.Count - 1 do
      if Seen.Find(Text[i], idx) then
        Inc(counts[idx]);

    best := 0;
    for i := 0 to Seen.Count - 1 do
    begin
      letter := LowerCase(Copy(Seen[i], 1, 1));
      Totals.Values[letter] := IntToStr(StrToIntDef(Totals.Values[letter], 0) + counts[i]);
      if counts[i] > counts[best] then
        best := i;
    end;
    LOG.Information(IntToStr(Seen.Count) + ' ' + LowerCase(Seen[0]) + ' ' + LowerCase(Seen[Seen.Count - 1]) +
      ' ' + LowerCase(Seen[best]) + ' ' + IntToStr(counts[best]) + ' ' + Totals.Values['i'] + ' ' +
      Totals.Values['k'] + ' ' + Totals.Values['v'] + ' ' + IntToStr(Totals.Count));
  finally
    Totals.Free;
    Seen.Free;
    Text.Free;
  end;
end.
