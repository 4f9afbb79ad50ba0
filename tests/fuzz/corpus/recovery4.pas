procedure P; forward;
procedure Q(a: Integer; a: string);
begin
  a := 1;
end;
var s: string;
begin
  s := 1;
  Q(1, 'x');
end.
