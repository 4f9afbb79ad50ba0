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
end.
