{ Builds a string list, sorts it, joins it with Text and writes it out.
  Twins: stringlist.lua, stringlist.py (same lines, same order, same bytes written). }
const
  Lines = 100000;
  OutFile = '/tmp/hv_bench_stringlist_pas.txt';
var
  L: TStringList;
  i: Integer;
  s: string;
begin
  L := TStringList.Create;
  try
    for i := 1 to Lines do
      L.Add('record ' + IntToStr((i * 7919) mod 100003) + ' of the day');
    L.Sort;
    s := L.Text;
    L.SaveToFile(OutFile);
    LOG.Information(IntToStr(L.Count) + ' ' + IntToStr(Length(s)) + ' ' + L[0] + ' ' + L[L.Count - 1]);
  finally
    L.Free;
  end;
end.
