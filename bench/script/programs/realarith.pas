{ Real arithmetic: Fib(27) computed on Double values by recursion, then the product of two 120x120
  matrices held in dynamic arrays of Double, with the sum of its elements and its trace.
  Twins: realarith.lua, realarith.py (the same operations in the same order, so equal results). }
const
  N = 120;
type
  TMatrix = array of array of Double;
var
  a, b, c: TMatrix;
  i, j, k: Integer;
  s, sum, trace: Double;

function Fib(n: Double): Double;
begin
  if n < 2 then
    Result := n
  else
    Result := Fib(n - 1) + Fib(n - 2);
end;

begin
  SetLength(a, N);
  SetLength(b, N);
  SetLength(c, N);
  for i := 0 to N - 1 do
  begin
    SetLength(a[i], N);
    SetLength(b[i], N);
    SetLength(c[i], N);
    for j := 0 to N - 1 do
    begin
      a[i][j] := ((i * N + j) mod 17) / 7 - 1.125;
      b[i][j] := ((i + 2 * j) mod 11) * 0.25 + 0.5;
    end;
  end;
  for i := 0 to N - 1 do
    for j := 0 to N - 1 do
    begin
      s := 0;
      for k := 0 to N - 1 do
        s := s + a[i][k] * b[k][j];
      c[i][j] := s;
    end;
  sum := 0;
  trace := 0;
  for i := 0 to N - 1 do
  begin
    for j := 0 to N - 1 do
      sum := sum + c[i][j];
    trace := trace + c[i][i];
  end;
  LOG.Information(Format('%.1f %.6f %.6f %.6f', [Fib(27), sum, trace, c[N - 1][N div 2]]));
end.
