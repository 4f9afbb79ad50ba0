(* expect
record copy: 1 2 a
nested record: 7 inner
static array: 10 20 30 sum 60
2d: 9
enum: 2 Green 0 3
enum array: 5
set: True False True 3
dynamic: 0
3 9 5 -1
dyn share: 99
record in array: 5 x
string chars: Jello 5
typed consts: 3 b 2 Z
array of records copy: 1 2
*)
program Aggregates;
type
  TColor = (Red, Green, Blue);
  TPoint = record X, Y: Integer; Name: string; end;
  TBox = record P: TPoint; Label_: string; end;
  TInts = array of Integer;
  TSmall = set of 0..20;
const
  Primes: array[1..3] of Integer = (2, 3, 5);
  Origin: TPoint = (X: 2; Y: 4; Name: 'Z');
  Names: array[TColor] of string = ('a', 'b', 'c');
var
  a, b: TPoint;
  box: TBox;
  arr: array[1..3] of Integer;
  grid: array[0..1, 0..2] of Integer;
  i, j, sum: Integer;
  col: TColor;
  counts: array[TColor] of Integer;
  st: TSmall;
  d, e: TInts;
  pts: array of TPoint;
  s: string;
  copies: array[0..1] of TPoint;
begin
  a.X := 1; a.Y := 2; a.Name := 'a';
  b := a;
  b.X := 100;
  Out(['record copy:', a.X, a.Y, a.Name]);
  box.P.X := 7;
  box.P.Name := 'inner';
  Out(['nested record:', box.P.X, box.P.Name]);
  for i := 1 to 3 do arr[i] := i * 10;
  sum := 0;
  for i := Low(arr) to High(arr) do sum := sum + arr[i];
  Out(['static array:', arr[1], arr[2], arr[3], 'sum', sum]);
  for i := 0 to 1 do
    for j := 0 to 2 do
      grid[i, j] := i + j;
  sum := 0;
  for i := 0 to 1 do
    for j := 0 to 2 do
      sum := sum + grid[i][j];
  Out(['2d:', sum]);
  col := Blue;
  if col > Green then col := Succ(Red);
  if col = Green then s := 'Green' else s := '?';
  Out(['enum:', Ord(Blue), s, Ord(Low(TColor)), Ord(High(TColor)) + 1]);
  for col := Red to Blue do counts[col] := Ord(col) + 1;
  Out(['enum array:', counts[Green] + counts[Blue]]);
  st := [1, 3..5];
  Include(st, 10);
  Exclude(st, 4);
  sum := 0;
  for i := 0 to 20 do if i in st then Inc(sum);
  Out(['set:', 3 in st, 4 in st, 10 in st, sum - 1]);
  Out(['dynamic:', Length(d)]);
  SetLength(d, 3);
  for i := 0 to High(d) do d[i] := i * i * 9 div 4;
  Out([Length(d), d[2], d[1] + d[2] - 6, Low(d) - 1]);
  e := d;
  e[0] := 99;
  Out(['dyn share:', d[0]]);
  SetLength(pts, 2);
  pts[1].X := 5;
  pts[1].Name := 'x';
  Out(['record in array:', pts[1].X, pts[1].Name]);
  s := 'Hello';
  s[1] := 'J';
  Out(['string chars:', s, Length(s)]);
  Out(['typed consts:', Primes[2], Names[Green], Origin.X, Origin.Name]);
  copies[0] := a;
  copies[1] := copies[0];
  copies[1].X := 50;
  Out(['array of records copy:', copies[0].X, copies[1].Y]);
end.
