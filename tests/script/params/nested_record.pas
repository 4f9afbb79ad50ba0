(* expect
  in 1 2 3 old
value read global 1 2 3 old
  in 1 2 3 old
value read local 1 2 3 old
  in 1 2 3 old
value read field 1 2 3 old
  in 1 2 3 old
value read static_element 1 2 3 old
  in 1 2 3 old
value read dynamic_element 1 2 3 old
  in 1 2 3 old
value read passed_on 1 2 3 old
  in 7 8 9 new
value read result
  in 1 12 23 old
value part global 1 2 3 old
  in 1 12 23 old
value part local 1 2 3 old
  in 1 12 23 old
value part field 1 2 3 old
  in 1 12 23 old
value part static_element 1 2 3 old
  in 1 12 23 old
value part dynamic_element 1 2 3 old
  in 1 12 23 old
value part passed_on 1 2 3 old
  in 7 18 29 new
value part result
  in 7 8 9 new
  in 7 18 29 new
value whole global 1 2 3 old
  in 7 8 9 new
  in 7 18 29 new
value whole local 1 2 3 old
  in 7 8 9 new
  in 7 18 29 new
value whole field 1 2 3 old
  in 7 8 9 new
  in 7 18 29 new
value whole static_element 1 2 3 old
  in 7 8 9 new
  in 7 18 29 new
value whole dynamic_element 1 2 3 old
  in 7 8 9 new
  in 7 18 29 new
value whole passed_on 1 2 3 old
  in 7 8 9 new
  in 7 18 29 new
value whole result
  in 101 2 3 oldw
value with global 1 2 3 old
  in 101 2 3 oldw
value with local 1 2 3 old
  in 101 2 3 oldw
value with field 1 2 3 old
  in 101 2 3 oldw
value with static_element 1 2 3 old
  in 101 2 3 oldw
value with dynamic_element 1 2 3 old
  in 101 2 3 oldw
value with passed_on 1 2 3 old
  in 107 8 9 neww
value with result
  inner 1 2 3 old
  in 1 2 3 old
value nested global 1 2 3 old
  inner 1 2 3 old
  in 1 2 3 old
value nested local 1 2 3 old
  inner 1 2 3 old
  in 1 2 3 old
value nested field 1 2 3 old
  inner 1 2 3 old
  in 1 2 3 old
value nested static_element 1 2 3 old
  inner 1 2 3 old
  in 1 2 3 old
value nested dynamic_element 1 2 3 old
  inner 1 2 3 old
  in 1 2 3 old
value nested passed_on 1 2 3 old
  inner 7 8 9 new
  in 7 8 9 new
value nested result
  in 1 2 3 old
const read global 1 2 3 old
  in 1 2 3 old
const read local 1 2 3 old
  in 1 2 3 old
const read field 1 2 3 old
  in 1 2 3 old
const read static_element 1 2 3 old
  in 1 2 3 old
const read dynamic_element 1 2 3 old
  in 1 2 3 old
const read passed_on 1 2 3 old
  in 7 8 9 new
const read result
  in 1 2 3 old
  with 1 2 old
const with global 1 2 3 old
  in 1 2 3 old
  with 1 2 old
const with local 1 2 3 old
  in 1 2 3 old
  with 1 2 old
const with field 1 2 3 old
  in 1 2 3 old
  with 1 2 old
const with static_element 1 2 3 old
  in 1 2 3 old
  with 1 2 old
const with dynamic_element 1 2 3 old
  in 1 2 3 old
  with 1 2 old
const with passed_on 1 2 3 old
  in 7 8 9 new
  with 7 8 new
const with result
  in 1 2 3 old
var read global 1 2 3 old
  in 1 2 3 old
var read local 1 2 3 old
  in 1 2 3 old
var read field 1 2 3 old
  in 1 2 3 old
var read static_element 1 2 3 old
  in 1 2 3 old
var read dynamic_element 1 2 3 old
  in 1 2 3 old
var read passed_on 1 2 3 old
  in 1 12 23 old
var part global 1 12 23 old
  in 1 12 23 old
var part local 1 12 23 old
  in 1 12 23 old
var part field 1 12 23 old
  in 1 12 23 old
var part static_element 1 12 23 old
  in 1 12 23 old
var part dynamic_element 1 12 23 old
  in 1 12 23 old
var part passed_on 1 12 23 old
  in 7 8 9 new
  in 7 18 29 new
var whole global 7 18 29 new
  in 7 8 9 new
  in 7 18 29 new
var whole local 7 18 29 new
  in 7 8 9 new
  in 7 18 29 new
var whole field 7 18 29 new
  in 7 8 9 new
  in 7 18 29 new
var whole static_element 7 18 29 new
  in 7 8 9 new
  in 7 18 29 new
var whole dynamic_element 7 18 29 new
  in 7 8 9 new
  in 7 18 29 new
var whole passed_on 7 18 29 new
  in 101 2 3 oldw
var with global 101 2 3 oldw
  in 101 2 3 oldw
var with local 101 2 3 oldw
  in 101 2 3 oldw
var with field 101 2 3 oldw
  in 101 2 3 oldw
var with static_element 101 2 3 oldw
  in 101 2 3 oldw
var with dynamic_element 101 2 3 oldw
  in 101 2 3 oldw
var with passed_on 101 2 3 oldw
  inner 1 12 23 old
  in 1 12 23 old
var nested global 1 12 23 old
  inner 1 12 23 old
  in 1 12 23 old
var nested local 1 12 23 old
  inner 1 12 23 old
  in 1 12 23 old
var nested field 1 12 23 old
  inner 1 12 23 old
  in 1 12 23 old
var nested static_element 1 12 23 old
  inner 1 12 23 old
  in 1 12 23 old
var nested dynamic_element 1 12 23 old
  inner 1 12 23 old
  in 1 12 23 old
var nested passed_on 1 12 23 old
  in 1 2 3 
out read global 1 2 3 
  in 1 2 3 
out read local 1 2 3 
  in 1 2 3 
out read field 1 2 3 
  in 1 2 3 
out read static_element 1 2 3 
  in 1 2 3 
out read dynamic_element 1 2 3 
  in 1 2 3 
out read passed_on 1 2 3 
  in 1 12 23 
out part global 1 12 23 
  in 1 12 23 
out part local 1 12 23 
  in 1 12 23 
out part field 1 12 23 
  in 1 12 23 
out part static_element 1 12 23 
  in 1 12 23 
out part dynamic_element 1 12 23 
  in 1 12 23 
out part passed_on 1 12 23 
  in 7 8 9 new
  in 7 18 29 new
out whole global 7 18 29 new
  in 7 8 9 new
  in 7 18 29 new
out whole local 7 18 29 new
  in 7 8 9 new
  in 7 18 29 new
out whole field 7 18 29 new
  in 7 8 9 new
  in 7 18 29 new
out whole static_element 7 18 29 new
  in 7 8 9 new
  in 7 18 29 new
out whole dynamic_element 7 18 29 new
  in 7 8 9 new
  in 7 18 29 new
out whole passed_on 7 18 29 new
  in 101 2 3 w
out with global 101 2 3 w
  in 101 2 3 w
out with local 101 2 3 w
  in 101 2 3 w
out with field 101 2 3 w
  in 101 2 3 w
out with static_element 101 2 3 w
  in 101 2 3 w
out with dynamic_element 101 2 3 w
  in 101 2 3 w
out with passed_on 101 2 3 w
  inner 1 12 23 
  in 1 12 23 
out nested global 1 12 23 
  inner 1 12 23 
  in 1 12 23 
out nested local 1 12 23 
  inner 1 12 23 
  in 1 12 23 
out nested field 1 12 23 
  inner 1 12 23 
  in 1 12 23 
out nested static_element 1 12 23 
  inner 1 12 23 
  in 1 12 23 
out nested dynamic_element 1 12 23 
  inner 1 12 23 
  in 1 12 23 
out nested passed_on 1 12 23 
*)
program Params_nested_record;
type TP = record X, Y: Integer; end; TBox = record P: TP; L: array[1..2] of TP; Name: string; end;
type THolder = record F: TBox; end;
var
  g: TBox;
  h: THolder;
  sa: array[1..2] of TBox;
  da: array of TBox;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: TBox;
begin
  Result.P.X := 7; Result.P.Y := 8; Result.L[2].X := 9; Result.Name := 'new';
end;

procedure Value_Read(p: TBox);
begin
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Value_Part(p: TBox);
begin
  p.P.Y := p.P.Y + 10; p.L[2].X := p.L[2].X + 20;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Value_Whole(p: TBox);
begin
  p := NewV;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
  p.P.Y := p.P.Y + 10; p.L[2].X := p.L[2].X + 20;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Value_With(p: TBox);
begin
  with p, P do begin X := X + 100; Name := Name + 'w'; end; with p.L[2] do Y := 5;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Value_Nested(p: TBox);
  procedure Inner;
  begin
    
    Out(['  inner', p.P.X, p.P.Y, p.L[2].X, p.Name]);
  end;
begin
  Inner;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Const_Read(const p: TBox);
begin
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Const_With(const p: TBox);
begin
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
  with p, P do Out(['  with', X, Y, Name]);
end;

procedure Var_Read(var p: TBox);
begin
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Var_Part(var p: TBox);
begin
  p.P.Y := p.P.Y + 10; p.L[2].X := p.L[2].X + 20;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Var_Whole(var p: TBox);
begin
  p := NewV;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
  p.P.Y := p.P.Y + 10; p.L[2].X := p.L[2].X + 20;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Var_With(var p: TBox);
begin
  with p, P do begin X := X + 100; Name := Name + 'w'; end; with p.L[2] do Y := 5;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Var_Nested(var p: TBox);
  procedure Inner;
  begin
    p.P.Y := p.P.Y + 10; p.L[2].X := p.L[2].X + 20;
    Out(['  inner', p.P.X, p.P.Y, p.L[2].X, p.Name]);
  end;
begin
  Inner;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Out_Read(out p: TBox);
begin
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Out_Part(out p: TBox);
begin
  p.P.Y := p.P.Y + 10; p.L[2].X := p.L[2].X + 20;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Out_Whole(out p: TBox);
begin
  p := NewV;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
  p.P.Y := p.P.Y + 10; p.L[2].X := p.L[2].X + 20;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Out_With(out p: TBox);
begin
  with p, P do begin X := X + 100; Name := Name + 'w'; end; with p.L[2] do Y := 5;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Out_Nested(out p: TBox);
  procedure Inner;
  begin
    p.P.Y := p.P.Y + 10; p.L[2].X := p.L[2].X + 20;
    Out(['  inner', p.P.X, p.P.Y, p.L[2].X, p.Name]);
  end;
begin
  Inner;
  Out(['  in', p.P.X, p.P.Y, p.L[2].X, p.Name]);
end;

procedure Local_Value_Read;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Value_Read(l);
  Out(['value read local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Value_Read(var q: TBox);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Value_Part(l);
  Out(['value part local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Value_Part(var q: TBox);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Value_Whole(l);
  Out(['value whole local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Value_Whole(var q: TBox);
begin
  Value_Whole(q);
end;

procedure Local_Value_With;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Value_With(l);
  Out(['value with local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Value_With(var q: TBox);
begin
  Value_With(q);
end;

procedure Local_Value_Nested;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Value_Nested(l);
  Out(['value nested local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Value_Nested(var q: TBox);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Const_Read(l);
  Out(['const read local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Const_Read(const q: TBox);
begin
  Const_Read(q);
end;

procedure Local_Const_With;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Const_With(l);
  Out(['const with local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Const_With(const q: TBox);
begin
  Const_With(q);
end;

procedure Local_Var_Read;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Var_Read(l);
  Out(['var read local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Var_Read(var q: TBox);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Var_Part(l);
  Out(['var part local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Var_Part(var q: TBox);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Var_Whole(l);
  Out(['var whole local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Var_Whole(var q: TBox);
begin
  Var_Whole(q);
end;

procedure Local_Var_With;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Var_With(l);
  Out(['var with local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Var_With(var q: TBox);
begin
  Var_With(q);
end;

procedure Local_Var_Nested;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Var_Nested(l);
  Out(['var nested local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Var_Nested(var q: TBox);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Out_Read(l);
  Out(['out read local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Out_Read(out q: TBox);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Out_Part(l);
  Out(['out part local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Out_Part(out q: TBox);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Out_Whole(l);
  Out(['out whole local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Out_Whole(out q: TBox);
begin
  Out_Whole(q);
end;

procedure Local_Out_With;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Out_With(l);
  Out(['out with local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Out_With(out q: TBox);
begin
  Out_With(q);
end;

procedure Local_Out_Nested;
var
  l: TBox;
begin
  l.P.X := 1; l.P.Y := 2; l.L[2].X := 3; l.Name := 'old';
  Out_Nested(l);
  Out(['out nested local', l.P.X, l.P.Y, l.L[2].X, l.Name]);
end;

procedure Pass_Out_Nested(out q: TBox);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Value_Read(g);
  Out(['value read global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Value_Read;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Value_Read(h.F);
  Out(['value read field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Value_Read(sa[2]);
  Out(['value read static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Value_Read(da[1]);
  Out(['value read dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Value_Read(g);
  Out(['value read passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Value_Read(NewV);
  Out(['value read result']);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Value_Part(g);
  Out(['value part global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Value_Part;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Value_Part(h.F);
  Out(['value part field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Value_Part(sa[2]);
  Out(['value part static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Value_Part(da[1]);
  Out(['value part dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Value_Part(g);
  Out(['value part passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Value_Part(NewV);
  Out(['value part result']);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Value_Whole(g);
  Out(['value whole global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Value_Whole;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Value_Whole(h.F);
  Out(['value whole field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Value_Whole(sa[2]);
  Out(['value whole static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Value_Whole(g);
  Out(['value whole passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Value_With(g);
  Out(['value with global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Value_With;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Value_With(h.F);
  Out(['value with field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Value_With(sa[2]);
  Out(['value with static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Value_With(da[1]);
  Out(['value with dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Value_With(g);
  Out(['value with passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Value_With(NewV);
  Out(['value with result']);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Value_Nested(g);
  Out(['value nested global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Value_Nested;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Value_Nested(h.F);
  Out(['value nested field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Value_Nested(sa[2]);
  Out(['value nested static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Value_Nested(g);
  Out(['value nested passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Const_Read(g);
  Out(['const read global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Const_Read;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Const_Read(h.F);
  Out(['const read field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Const_Read(sa[2]);
  Out(['const read static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Const_Read(da[1]);
  Out(['const read dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Const_Read(g);
  Out(['const read passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Const_Read(NewV);
  Out(['const read result']);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Const_With(g);
  Out(['const with global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Const_With;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Const_With(h.F);
  Out(['const with field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Const_With(sa[2]);
  Out(['const with static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Const_With(da[1]);
  Out(['const with dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Const_With(g);
  Out(['const with passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Const_With(NewV);
  Out(['const with result']);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Var_Read(g);
  Out(['var read global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Var_Read;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Var_Read(h.F);
  Out(['var read field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Var_Read(sa[2]);
  Out(['var read static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Var_Read(da[1]);
  Out(['var read dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Var_Read(g);
  Out(['var read passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Var_Part(g);
  Out(['var part global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Var_Part;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Var_Part(h.F);
  Out(['var part field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Var_Part(sa[2]);
  Out(['var part static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Var_Part(da[1]);
  Out(['var part dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Var_Part(g);
  Out(['var part passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Var_Whole(g);
  Out(['var whole global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Var_Whole;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Var_Whole(h.F);
  Out(['var whole field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Var_Whole(sa[2]);
  Out(['var whole static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Var_Whole(g);
  Out(['var whole passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Var_With(g);
  Out(['var with global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Var_With;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Var_With(h.F);
  Out(['var with field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Var_With(sa[2]);
  Out(['var with static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Var_With(da[1]);
  Out(['var with dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Var_With(g);
  Out(['var with passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Var_Nested(g);
  Out(['var nested global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Var_Nested;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Var_Nested(h.F);
  Out(['var nested field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Var_Nested(sa[2]);
  Out(['var nested static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Var_Nested(g);
  Out(['var nested passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Out_Read(g);
  Out(['out read global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Out_Read;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Out_Read(h.F);
  Out(['out read field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Out_Read(sa[2]);
  Out(['out read static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Out_Read(da[1]);
  Out(['out read dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Out_Read(g);
  Out(['out read passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Out_Part(g);
  Out(['out part global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Out_Part;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Out_Part(h.F);
  Out(['out part field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Out_Part(sa[2]);
  Out(['out part static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Out_Part(da[1]);
  Out(['out part dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Out_Part(g);
  Out(['out part passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Out_Whole(g);
  Out(['out whole global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Out_Whole;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Out_Whole(h.F);
  Out(['out whole field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Out_Whole(sa[2]);
  Out(['out whole static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Out_Whole(g);
  Out(['out whole passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Out_With(g);
  Out(['out with global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Out_With;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Out_With(h.F);
  Out(['out with field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Out_With(sa[2]);
  Out(['out with static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Out_With(da[1]);
  Out(['out with dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Out_With(g);
  Out(['out with passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Out_Nested(g);
  Out(['out nested global', g.P.X, g.P.Y, g.L[2].X, g.Name]);
  Local_Out_Nested;
  h.F.P.X := 1; h.F.P.Y := 2; h.F.L[2].X := 3; h.F.Name := 'old';
  Out_Nested(h.F);
  Out(['out nested field', h.F.P.X, h.F.P.Y, h.F.L[2].X, h.F.Name]);
  sa[2].P.X := 1; sa[2].P.Y := 2; sa[2].L[2].X := 3; sa[2].Name := 'old';
  Out_Nested(sa[2]);
  Out(['out nested static_element', sa[2].P.X, sa[2].P.Y, sa[2].L[2].X, sa[2].Name]);
  da[1].P.X := 1; da[1].P.Y := 2; da[1].L[2].X := 3; da[1].Name := 'old';
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', da[1].P.X, da[1].P.Y, da[1].L[2].X, da[1].Name]);
  g.P.X := 1; g.P.Y := 2; g.L[2].X := 3; g.Name := 'old';
  Pass_Out_Nested(g);
  Out(['out nested passed_on', g.P.X, g.P.Y, g.L[2].X, g.Name]);
end.
