var a: array of string; i: Integer; seed: Int64; ok: Boolean;

procedure QuickSort(lo, hi: Integer);
var i, j: Integer; p, t: string;
begin
  while lo < hi do
  begin
    p := a[(lo + hi) div 2];
    i := lo; j := hi;
    while i <= j do
    begin
      while a[i] < p do Inc(i);
      while a[j] > p do Dec(j);
      if i <= j then
      begin
        t := a[i]; a[i] := a[j]; a[j] := t;
        Inc(i); Dec(j);
      end;
    end;
    if j - lo < hi - i then
    begin
      QuickSort(lo, j);
      lo := i;
    end
    else
    begin
      QuickSort(i, hi);
      hi := j;
    end;
  end;
end;

begin
  SetLength(a, 200000);
  seed := 12345;
  for i := 0 to High(a) do
  begin
    seed := seed * 48271 mod 2147483647;
    a[i] := 'k' + IntToStr(seed);
  end;
  QuickSort(0, High(a));
  ok := True;
  for i := 1 to High(a) do
    if a[i - 1] > a[i] then ok := False;
  LOG.Information(BoolToStr(ok, True) + ' ' + a[0] + ' ' + a[High(a)]);
end.
