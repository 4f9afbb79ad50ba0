(* expect
copy: bcd abcdef
self: cd
shared: xy abc123456
elements: pqrs7 abcd ef
grow: bcdefabcdefabcde 16
empty: [] 0
loop: 12345 150
strtoint: 42 -1 12
error: '3x' is not a valid integer value
var: tar
var: the
after: the other2
*)
{ s := Copy(...) into a variable, and StrToInt/StrToIntDef of a Copy: the part read where it stands
  or written into the string the variable holds must never show through another holder of that
  string (a copy in another variable, an array element, a const parameter) nor break when the
  source is the target. "error": the message as the run-time library words it (Free Pascal's
  differs). }
program Copies;
var
  s, t, u, w: string;
  a: array of string;
  i, sum: Integer;

procedure Take(var x: string; const y: string);
begin
  x := Copy(y, 2, 3); { x and y may be one variable }
  Out(['var:', x]);
end;

begin
  t := 'abcdef';
  s := Copy(t, 2, 3);
  Out(['copy:', s, t]);
  s := 'abcdef';
  s := Copy(s, 3, 2);
  Out(['self:', s]);
  s := 'abc' + IntToStr(123456);
  u := s;
  s := Copy('xyz', 1, 2);
  Out(['shared:', s, u]);
  SetLength(a, 2);
  s := 'pqrs' + IntToStr(7);
  a[0] := s;
  s := Copy(t, 1, 4);
  a[1] := s;
  s := Copy(t, 5, 2);
  Out(['elements:', a[0], a[1], s]);
  s := 'ab';
  s := Copy(t + t + t, 2, 16);
  Out(['grow:', s, Length(s)]);
  s := 'abc' + IntToStr(1);
  s := Copy(t, 9, 2);
  Out(['empty:', '[' + s + ']', Length(s)]);
  w := '';
  sum := 0;
  for i := 1 to 5 do
  begin
    s := Copy('12345', i, 1);
    w := w + s;
    sum := sum + StrToInt(Copy('1020304050', 2 * i - 1, 2));
  end;
  Out(['loop:', w, sum]);
  Out(['strtoint:', StrToInt(Copy('x42y', 2, 2)), StrToIntDef(Copy('12ab', 3, 2), -1), StrToIntDef(Copy('12ab', 1, 2), -1)]);
  try
    i := StrToInt(Copy('n3x;', 2, 2));
  except
    on E: EConvertError do
      Out(['error:', E.Message]);
  end;
  s := 'start' + IntToStr(1);
  Take(s, s);
  u := 'other' + IntToStr(2);
  Take(s, u);
  Out(['after:', s, u]);
end.
