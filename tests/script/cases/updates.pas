(* expect
fields: 13 4
elements: 6 8
order: 9
wrap: -2147483648 2147483647 0 10000000000 -5
local: 6 8
var: 8
narrow: 44 -56 65535 -25536 2147463648 True
*)
{ x := x + y and x := x - y on variables, fields and elements, and Inc/Dec. "order": the left operand
  is read before the call on the right runs (Free Pascal calls Bump first and prints 99). }
program Updates;
type
  TRec = record
    X: Integer;
    B: Byte;
  end;
var
  a: array of TRec;
  v: array[1..3] of Integer;
  r: TRec;
  i, j, g, n: Integer;
  c: Cardinal;
  b: Byte;
  s64: Int64;
  sh: ShortInt;
  w: Word;
  sm: SmallInt;
  flag: Boolean;

function Bump: Integer;
begin
  r.X := 100;
  Result := 1;
end;

procedure Local(var p: Integer);
var
  k: Integer;
begin
  k := 5;
  k := k + 3;
  Dec(k, 2);
  p := p + k;
  Inc(p);
  Out(['local:', k, p]);
end;

begin
  SetLength(a, 3);
  i := 1;
  a[i].X := 7;
  a[i].X := a[i].X + a[i].X;
  a[i].X := a[i].X - 1;
  a[i].B := 250;
  a[i].B := a[i].B + 10;
  Out(['fields:', a[1].X, a[1].B]);
  j := 2;
  v[j] := 1;
  v[j] := v[j] + 5;
  v[3] := 4;
  v[3] := v[3] + v[3];
  Out(['elements:', v[2], v[3]]);
  r.X := 10;
  r.X := r.X - Bump;
  Out(['order:', r.X]);
  g := MaxInt;
  g := g + 1;
  c := 0;
  c := c - 1;
  b := 255;
  Inc(b);
  s64 := 5000000000;
  s64 := s64 + s64;
  n := 0;
  n := n - 5;
  Out(['wrap:', g, c div 2, b, s64, n]);
  i := 1;
  Local(i);
  Out(['var:', i]);
  g := 100;
  b := g + 200;
  sh := g + g;
  w := g - 101;
  g := 40000;
  sm := g;
  c := g * -1;
  flag := g > 0;
  Out(['narrow:', b, sh, w, sm, c div 2, flag]);
end.
