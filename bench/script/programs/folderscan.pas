{ A folder of 5,000 result files listed with FILEIO.FileList and the first line of each read, as a
  profile picks up what a partner left: each file loaded into a string list with LoadFromFile, its
  first line ("HDR|number|name") taken apart with Pos and Copy. The folder is the token DATA
  (compare.sh makes it). Twins: folderscan.lua, folderscan.py. }
var
  Files, Lines: TStringList;
  i, p, count: Integer;
  sum, chars: Int64;
  dir, first: string;
begin
  Files := TStringList.Create;
  Lines := TStringList.Create;
  try
    dir := '{DATA}/';
    FILEIO.FileList('*.txt', dir, Files);
    sum := 0;
    chars := 0;
    for i := 0 to Files.Count - 1 do
    begin
      Lines.LoadFromFile(dir + Files[i]);
      first := Lines[0];
      chars := chars + Length(first);
      Delete(first, 1, Pos('|', first));
      p := Pos('|', first);
      sum := sum + StrToInt(Copy(first, 1, p - 1));
      Inc(count);
    end;
    LOG.Information(IntToStr(count) + ' ' + IntToStr(sum) + ' ' + IntToStr(chars));
  finally
    Lines.Free;
    Files.Free;
  end;
end.
