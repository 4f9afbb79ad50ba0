procedure P(x: TBad; y: Integer);
var k: Integer;
  procedure Inner;
  begin
    k := 1;
  end;
begin
  k := q1;
end;
function F: Integer;
begin
  Result := w;
end;
begin
  P(1, 2);
  F;
  P := 3;
end.
