(* expect
case: two
case: letter
case: many 7
case: str b
while: 10 repeat: 5
for: 1 2 3 downto: 3 2 1
break/continue: 1 3 5
nested: 1 1 1 2 2 1 2 2
empty for: 0
with: 3 4
*)
program Statements;
var
  i, j, n: Integer;
  s: string;
  c: Char;
  p: record X, Y: Integer; end;

procedure Classify(k: Integer);
begin
  case k of
    1: Out(['case:', 'one']);
    2, 3: Out(['case:', 'two']);
    4..9: Out(['case:', 'many', k]);
  else
    Out(['case:', 'other']);
  end;
end;

begin
  Classify(2);
  c := 'q';
  case c of
    '0'..'9': Out(['case:', 'digit']);
    'a'..'z', 'A'..'Z': Out(['case:', 'letter']);
  end;
  Classify(7);
  s := 'beta';
  case s of
    'alpha': Out(['case: str', 'a']);
    'beta', 'gamma': Out(['case: str', 'b']);
  else
    Out(['case: str', '?']);
  end;
  n := 0;
  while n < 10 do Inc(n);
  i := 0;
  repeat
    i := i + 1
  until i >= 5;
  Out(['while:', n, 'repeat:', i]);
  s := '';
  for i := 1 to 3 do s := s + ' ' + IntToStr(i);
  s := s + ' downto:';
  for i := 3 downto 1 do s := s + ' ' + IntToStr(i);
  Out(['for:' + s]);
  s := 'break/continue:';
  for i := 1 to 100 do
  begin
    if i > 5 then Break;
    if not Odd(i) then Continue;
    s := s + ' ' + IntToStr(i);
  end;
  Out([s]);
  s := 'nested:';
  for i := 1 to 2 do
    for j := 1 to 2 do
      s := s + ' ' + IntToStr(i) + ' ' + IntToStr(j);
  Out([s]);
  n := 0;
  for i := 5 to 1 do Inc(n);
  Out(['empty for:', n]);
  with p do
  begin
    X := 3;
    Y := X + 1;
  end;
  Out(['with:', p.X, p.Y]);
end.
