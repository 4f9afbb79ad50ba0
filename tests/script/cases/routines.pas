(* expect
fact: 3628800
fib: 6765
swap: 2 1
out: 42 set
default result: 0 ''
name assign: 9
exit: 5 -1
nested: 12
forward: True False
const/value: abc 1
string param copy: x y
narrowed: 44 -56 65535 4294967295
rounded: single 12346
fresh frame: 0 ''
deep frames: 45150 45150 0
*)
program Routines;

function Fact(n: Integer): Int64;
begin
  if n <= 1 then
    Result := 1
  else
    Result := n * Fact(n - 1);
end;

function Fib(n: Integer): Integer;
begin
  if n < 2 then Fib := n else Fib := Fib(n - 1) + Fib(n - 2);
end;

procedure Swap(var a, b: Integer);
var t: Integer;
begin
  t := a; a := b; b := t;
end;

procedure GetIt(out v: Integer; out s: string);
begin
  v := 42;
  s := 'set';
end;

function Nothing: Integer;
begin
end;

function NothingS: string;
begin
end;

function Sq(x: Integer): Integer;
begin
  Sq := x * x;
end;

function Find(k: Integer): Integer;
var i: Integer;
begin
  for i := 0 to 9 do
    if i = k then Exit(i);
  Result := -1;
end;

function Outer(a: Integer): Integer;
var total: Integer;
  procedure Add(x: Integer);
  begin
    total := total + x + a;
  end;
begin
  total := 0;
  Add(1);
  Add(3);
  Result := total;
end;

function IsEven(n: Integer): Boolean; forward;

function IsOdd(n: Integer): Boolean;
begin
  if n = 0 then Result := False else Result := IsEven(n - 1);
end;

function IsEven(n: Integer): Boolean;
begin
  if n = 0 then Result := True else Result := IsOdd(n - 1);
end;

procedure Change(const a: string; b: Integer);
begin
  b := b + 1;
  Out(['const/value:', a, b - 1]);
end;

procedure Modify(s: string);
begin
  s := s + '!';
end;

procedure Narrowed(b: Byte; s: ShortInt; w: Word; c: Cardinal);
begin
  Out(['narrowed:', b, s, w, c]);
end;

function Rounded(f: Single; m: Currency): string;
begin
  if f = 0.1 then Result := 'same' else Result := 'single';
  Result := Result + ' ' + IntToStr(Round(m * 10000));
end;

function Junk(n: Integer): Integer;
var a, b: Integer; s: string;
begin
  a := n; b := n; s := 'junk';
  Result := a + b;
end;

function Fresh: Integer;
var a, b: Integer;
begin
  Result := a + b;
end;

function FreshS: string;
var s: string;
begin
  Result := s;
end;

// frames of 22 slots, 300 deep: more than one block of the frame stack
function Deep(n: Integer): Integer;
var a, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q, r, s, t, u: Integer;
begin
  a := n; u := n;
  if n = 0 then
    Result := 0
  else
    Result := Deep(n - 1) + a + u - n;
end;

var x, y: Integer; t, u: string;
begin
  Out(['fact:', Fact(10)]);
  Out(['fib:', Fib(20)]);
  x := 1; y := 2;
  Swap(x, y);
  Out(['swap:', x, y]);
  GetIt(x, t);
  Out(['out:', x, t]);
  Out(['default result:', Nothing, '''' + NothingS + '''']);
  Out(['name assign:', Sq(3)]);
  Out(['exit:', Find(5), Find(12)]);
  Out(['nested:', Outer(4)]);
  Out(['forward:', IsEven(10), IsOdd(10)]);
  Change('abc', 1);
  t := 'x'; u := 'y';
  Modify(t);
  Out(['string param copy:', t, u]);
  x := 300; y := -1;
  Narrowed(x, x - 100, y, y);
  Out(['rounded:', Rounded(0.1, 1.23456)]);
  Junk(7);
  Out(['fresh frame:', Fresh, '''' + FreshS + '''']);
  Out(['deep frames:', Deep(300), Deep(300), Fresh]);
end.
