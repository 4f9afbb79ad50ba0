type
  TParticle = record
    X, Y, VX, VY: Integer;
  end;
var
  p: array of TParticle;
  i, step, sum: Integer;
begin
  SetLength(p, 1000);
  for i := 0 to High(p) do
  begin
    p[i].X := i;
    p[i].Y := i * 2;
    p[i].VX := i mod 7 - 3;
    p[i].VY := i mod 5 - 2;
  end;
  for step := 1 to 2000 do
    for i := 0 to High(p) do
    begin
      p[i].X := p[i].X + p[i].VX;
      p[i].Y := p[i].Y + p[i].VY;
      if (p[i].X < 0) or (p[i].X > 10000) then p[i].VX := -p[i].VX;
      if (p[i].Y < 0) or (p[i].Y > 10000) then p[i].VY := -p[i].VY;
    end;
  sum := 0;
  for i := 0 to High(p) do sum := sum + p[i].X + p[i].Y;
  LOG.Information(IntToStr(sum));
end.
