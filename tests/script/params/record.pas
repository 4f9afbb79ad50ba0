(* expect
  in 1 2.5 c
value read global 1 2.5 c
  in 1 2.5 c
value read local 1 2.5 c
  in 1 2.5 c
value read field 1 2.5 c
  in 1 2.5 c
value read static_element 1 2.5 c
  in 1 2.5 c
value read dynamic_element 1 2.5 c
  in 1 2.5 c
value read passed_on 1 2.5 c
  in 9 0.5 n
value read result
  in 11 2.5 c
value part global 1 2.5 c
  in 11 2.5 c
value part local 1 2.5 c
  in 11 2.5 c
value part field 1 2.5 c
  in 11 2.5 c
value part static_element 1 2.5 c
  in 11 2.5 c
value part dynamic_element 1 2.5 c
  in 11 2.5 c
value part passed_on 1 2.5 c
  in 19 0.5 n
value part result
  in 9 0.5 n
  in 19 0.5 n
value whole global 1 2.5 c
  in 9 0.5 n
  in 19 0.5 n
value whole local 1 2.5 c
  in 9 0.5 n
  in 19 0.5 n
value whole field 1 2.5 c
  in 9 0.5 n
  in 19 0.5 n
value whole static_element 1 2.5 c
  in 9 0.5 n
  in 19 0.5 n
value whole dynamic_element 1 2.5 c
  in 9 0.5 n
  in 19 0.5 n
value whole passed_on 1 2.5 c
  in 9 0.5 n
  in 19 0.5 n
value whole result
  in 101 5 w
value with global 1 2.5 c
  in 101 5 w
value with local 1 2.5 c
  in 101 5 w
value with field 1 2.5 c
  in 101 5 w
value with static_element 1 2.5 c
  in 101 5 w
value with dynamic_element 1 2.5 c
  in 101 5 w
value with passed_on 1 2.5 c
  in 109 1 w
value with result
  inner 1 2.5 c
  in 1 2.5 c
value nested global 1 2.5 c
  inner 1 2.5 c
  in 1 2.5 c
value nested local 1 2.5 c
  inner 1 2.5 c
  in 1 2.5 c
value nested field 1 2.5 c
  inner 1 2.5 c
  in 1 2.5 c
value nested static_element 1 2.5 c
  inner 1 2.5 c
  in 1 2.5 c
value nested dynamic_element 1 2.5 c
  inner 1 2.5 c
  in 1 2.5 c
value nested passed_on 1 2.5 c
  inner 9 0.5 n
  in 9 0.5 n
value nested result
  in 1 2.5 c
const read global 1 2.5 c
  in 1 2.5 c
const read local 1 2.5 c
  in 1 2.5 c
const read field 1 2.5 c
  in 1 2.5 c
const read static_element 1 2.5 c
  in 1 2.5 c
const read dynamic_element 1 2.5 c
  in 1 2.5 c
const read passed_on 1 2.5 c
  in 9 0.5 n
const read result
  in 1 2.5 c
  with 1 2.5 c
const with global 1 2.5 c
  in 1 2.5 c
  with 1 2.5 c
const with local 1 2.5 c
  in 1 2.5 c
  with 1 2.5 c
const with field 1 2.5 c
  in 1 2.5 c
  with 1 2.5 c
const with static_element 1 2.5 c
  in 1 2.5 c
  with 1 2.5 c
const with dynamic_element 1 2.5 c
  in 1 2.5 c
  with 1 2.5 c
const with passed_on 1 2.5 c
  in 9 0.5 n
  with 9 0.5 n
const with result
  in 1 2.5 c
var read global 1 2.5 c
  in 1 2.5 c
var read local 1 2.5 c
  in 1 2.5 c
var read field 1 2.5 c
  in 1 2.5 c
var read static_element 1 2.5 c
  in 1 2.5 c
var read dynamic_element 1 2.5 c
  in 1 2.5 c
var read passed_on 1 2.5 c
  in 11 2.5 c
var part global 11 2.5 c
  in 11 2.5 c
var part local 11 2.5 c
  in 11 2.5 c
var part field 11 2.5 c
  in 11 2.5 c
var part static_element 11 2.5 c
  in 11 2.5 c
var part dynamic_element 11 2.5 c
  in 11 2.5 c
var part passed_on 11 2.5 c
  in 9 0.5 n
  in 19 0.5 n
var whole global 19 0.5 n
  in 9 0.5 n
  in 19 0.5 n
var whole local 19 0.5 n
  in 9 0.5 n
  in 19 0.5 n
var whole field 19 0.5 n
  in 9 0.5 n
  in 19 0.5 n
var whole static_element 19 0.5 n
  in 9 0.5 n
  in 19 0.5 n
var whole dynamic_element 19 0.5 n
  in 9 0.5 n
  in 19 0.5 n
var whole passed_on 19 0.5 n
  in 101 5 w
var with global 101 5 w
  in 101 5 w
var with local 101 5 w
  in 101 5 w
var with field 101 5 w
  in 101 5 w
var with static_element 101 5 w
  in 101 5 w
var with dynamic_element 101 5 w
  in 101 5 w
var with passed_on 101 5 w
  inner 11 2.5 c
  in 11 2.5 c
var nested global 11 2.5 c
  inner 11 2.5 c
  in 11 2.5 c
var nested local 11 2.5 c
  inner 11 2.5 c
  in 11 2.5 c
var nested field 11 2.5 c
  inner 11 2.5 c
  in 11 2.5 c
var nested static_element 11 2.5 c
  inner 11 2.5 c
  in 11 2.5 c
var nested dynamic_element 11 2.5 c
  inner 11 2.5 c
  in 11 2.5 c
var nested passed_on 11 2.5 c
  in 1 2.5 c
out read global 1 2.5 c
  in 1 2.5 c
out read local 1 2.5 c
  in 1 2.5 c
out read field 1 2.5 c
  in 1 2.5 c
out read static_element 1 2.5 c
  in 1 2.5 c
out read dynamic_element 1 2.5 c
  in 1 2.5 c
out read passed_on 1 2.5 c
  in 11 2.5 c
out part global 11 2.5 c
  in 11 2.5 c
out part local 11 2.5 c
  in 11 2.5 c
out part field 11 2.5 c
  in 11 2.5 c
out part static_element 11 2.5 c
  in 11 2.5 c
out part dynamic_element 11 2.5 c
  in 11 2.5 c
out part passed_on 11 2.5 c
  in 9 0.5 n
  in 19 0.5 n
out whole global 19 0.5 n
  in 9 0.5 n
  in 19 0.5 n
out whole local 19 0.5 n
  in 9 0.5 n
  in 19 0.5 n
out whole field 19 0.5 n
  in 9 0.5 n
  in 19 0.5 n
out whole static_element 19 0.5 n
  in 9 0.5 n
  in 19 0.5 n
out whole dynamic_element 19 0.5 n
  in 9 0.5 n
  in 19 0.5 n
out whole passed_on 19 0.5 n
  in 101 5 w
out with global 101 5 w
  in 101 5 w
out with local 101 5 w
  in 101 5 w
out with field 101 5 w
  in 101 5 w
out with static_element 101 5 w
  in 101 5 w
out with dynamic_element 101 5 w
  in 101 5 w
out with passed_on 101 5 w
  inner 11 2.5 c
  in 11 2.5 c
out nested global 11 2.5 c
  inner 11 2.5 c
  in 11 2.5 c
out nested local 11 2.5 c
  inner 11 2.5 c
  in 11 2.5 c
out nested field 11 2.5 c
  inner 11 2.5 c
  in 11 2.5 c
out nested static_element 11 2.5 c
  inner 11 2.5 c
  in 11 2.5 c
out nested dynamic_element 11 2.5 c
  inner 11 2.5 c
  in 11 2.5 c
out nested passed_on 11 2.5 c
*)
program Params_record;
type TR = record A: Integer; B: Double; C: Char; end;
type THolder = record F: TR; end;
var
  g: TR;
  h: THolder;
  sa: array[1..2] of TR;
  da: array of TR;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: TR;
begin
  Result.A := 9; Result.B := 0.5; Result.C := 'n';
end;

procedure Value_Read(p: TR);
begin
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Value_Part(p: TR);
begin
  p.A := p.A + 10;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Value_Whole(p: TR);
begin
  p := NewV;
  Out(['  in', p.A, p.B, p.C]);
  p.A := p.A + 10;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Value_With(p: TR);
begin
  with p do begin A := A + 100; B := B * 2; C := 'w'; end;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Value_Nested(p: TR);
  procedure Inner;
  begin
    
    Out(['  inner', p.A, p.B, p.C]);
  end;
begin
  Inner;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Const_Read(const p: TR);
begin
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Const_With(const p: TR);
begin
  Out(['  in', p.A, p.B, p.C]);
  with p do Out(['  with', A, B, C]);
end;

procedure Var_Read(var p: TR);
begin
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Var_Part(var p: TR);
begin
  p.A := p.A + 10;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Var_Whole(var p: TR);
begin
  p := NewV;
  Out(['  in', p.A, p.B, p.C]);
  p.A := p.A + 10;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Var_With(var p: TR);
begin
  with p do begin A := A + 100; B := B * 2; C := 'w'; end;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Var_Nested(var p: TR);
  procedure Inner;
  begin
    p.A := p.A + 10;
    Out(['  inner', p.A, p.B, p.C]);
  end;
begin
  Inner;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Out_Read(out p: TR);
begin
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Out_Part(out p: TR);
begin
  p.A := p.A + 10;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Out_Whole(out p: TR);
begin
  p := NewV;
  Out(['  in', p.A, p.B, p.C]);
  p.A := p.A + 10;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Out_With(out p: TR);
begin
  with p do begin A := A + 100; B := B * 2; C := 'w'; end;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Out_Nested(out p: TR);
  procedure Inner;
  begin
    p.A := p.A + 10;
    Out(['  inner', p.A, p.B, p.C]);
  end;
begin
  Inner;
  Out(['  in', p.A, p.B, p.C]);
end;

procedure Local_Value_Read;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Value_Read(l);
  Out(['value read local', l.A, l.B, l.C]);
end;

procedure Pass_Value_Read(var q: TR);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Value_Part(l);
  Out(['value part local', l.A, l.B, l.C]);
end;

procedure Pass_Value_Part(var q: TR);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Value_Whole(l);
  Out(['value whole local', l.A, l.B, l.C]);
end;

procedure Pass_Value_Whole(var q: TR);
begin
  Value_Whole(q);
end;

procedure Local_Value_With;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Value_With(l);
  Out(['value with local', l.A, l.B, l.C]);
end;

procedure Pass_Value_With(var q: TR);
begin
  Value_With(q);
end;

procedure Local_Value_Nested;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Value_Nested(l);
  Out(['value nested local', l.A, l.B, l.C]);
end;

procedure Pass_Value_Nested(var q: TR);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Const_Read(l);
  Out(['const read local', l.A, l.B, l.C]);
end;

procedure Pass_Const_Read(const q: TR);
begin
  Const_Read(q);
end;

procedure Local_Const_With;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Const_With(l);
  Out(['const with local', l.A, l.B, l.C]);
end;

procedure Pass_Const_With(const q: TR);
begin
  Const_With(q);
end;

procedure Local_Var_Read;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Var_Read(l);
  Out(['var read local', l.A, l.B, l.C]);
end;

procedure Pass_Var_Read(var q: TR);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Var_Part(l);
  Out(['var part local', l.A, l.B, l.C]);
end;

procedure Pass_Var_Part(var q: TR);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Var_Whole(l);
  Out(['var whole local', l.A, l.B, l.C]);
end;

procedure Pass_Var_Whole(var q: TR);
begin
  Var_Whole(q);
end;

procedure Local_Var_With;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Var_With(l);
  Out(['var with local', l.A, l.B, l.C]);
end;

procedure Pass_Var_With(var q: TR);
begin
  Var_With(q);
end;

procedure Local_Var_Nested;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Var_Nested(l);
  Out(['var nested local', l.A, l.B, l.C]);
end;

procedure Pass_Var_Nested(var q: TR);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Out_Read(l);
  Out(['out read local', l.A, l.B, l.C]);
end;

procedure Pass_Out_Read(out q: TR);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Out_Part(l);
  Out(['out part local', l.A, l.B, l.C]);
end;

procedure Pass_Out_Part(out q: TR);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Out_Whole(l);
  Out(['out whole local', l.A, l.B, l.C]);
end;

procedure Pass_Out_Whole(out q: TR);
begin
  Out_Whole(q);
end;

procedure Local_Out_With;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Out_With(l);
  Out(['out with local', l.A, l.B, l.C]);
end;

procedure Pass_Out_With(out q: TR);
begin
  Out_With(q);
end;

procedure Local_Out_Nested;
var
  l: TR;
begin
  l.A := 1; l.B := 2.5; l.C := 'c';
  Out_Nested(l);
  Out(['out nested local', l.A, l.B, l.C]);
end;

procedure Pass_Out_Nested(out q: TR);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Value_Read(g);
  Out(['value read global', g.A, g.B, g.C]);
  Local_Value_Read;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Value_Read(h.F);
  Out(['value read field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Value_Read(sa[2]);
  Out(['value read static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Value_Read(da[1]);
  Out(['value read dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Value_Read(g);
  Out(['value read passed_on', g.A, g.B, g.C]);
  Value_Read(NewV);
  Out(['value read result']);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Value_Part(g);
  Out(['value part global', g.A, g.B, g.C]);
  Local_Value_Part;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Value_Part(h.F);
  Out(['value part field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Value_Part(sa[2]);
  Out(['value part static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Value_Part(da[1]);
  Out(['value part dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Value_Part(g);
  Out(['value part passed_on', g.A, g.B, g.C]);
  Value_Part(NewV);
  Out(['value part result']);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Value_Whole(g);
  Out(['value whole global', g.A, g.B, g.C]);
  Local_Value_Whole;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Value_Whole(h.F);
  Out(['value whole field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Value_Whole(sa[2]);
  Out(['value whole static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Value_Whole(g);
  Out(['value whole passed_on', g.A, g.B, g.C]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Value_With(g);
  Out(['value with global', g.A, g.B, g.C]);
  Local_Value_With;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Value_With(h.F);
  Out(['value with field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Value_With(sa[2]);
  Out(['value with static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Value_With(da[1]);
  Out(['value with dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Value_With(g);
  Out(['value with passed_on', g.A, g.B, g.C]);
  Value_With(NewV);
  Out(['value with result']);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Value_Nested(g);
  Out(['value nested global', g.A, g.B, g.C]);
  Local_Value_Nested;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Value_Nested(h.F);
  Out(['value nested field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Value_Nested(sa[2]);
  Out(['value nested static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Value_Nested(g);
  Out(['value nested passed_on', g.A, g.B, g.C]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Const_Read(g);
  Out(['const read global', g.A, g.B, g.C]);
  Local_Const_Read;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Const_Read(h.F);
  Out(['const read field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Const_Read(sa[2]);
  Out(['const read static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Const_Read(da[1]);
  Out(['const read dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Const_Read(g);
  Out(['const read passed_on', g.A, g.B, g.C]);
  Const_Read(NewV);
  Out(['const read result']);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Const_With(g);
  Out(['const with global', g.A, g.B, g.C]);
  Local_Const_With;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Const_With(h.F);
  Out(['const with field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Const_With(sa[2]);
  Out(['const with static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Const_With(da[1]);
  Out(['const with dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Const_With(g);
  Out(['const with passed_on', g.A, g.B, g.C]);
  Const_With(NewV);
  Out(['const with result']);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Var_Read(g);
  Out(['var read global', g.A, g.B, g.C]);
  Local_Var_Read;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Var_Read(h.F);
  Out(['var read field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Var_Read(sa[2]);
  Out(['var read static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Var_Read(da[1]);
  Out(['var read dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Var_Read(g);
  Out(['var read passed_on', g.A, g.B, g.C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Var_Part(g);
  Out(['var part global', g.A, g.B, g.C]);
  Local_Var_Part;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Var_Part(h.F);
  Out(['var part field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Var_Part(sa[2]);
  Out(['var part static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Var_Part(da[1]);
  Out(['var part dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Var_Part(g);
  Out(['var part passed_on', g.A, g.B, g.C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Var_Whole(g);
  Out(['var whole global', g.A, g.B, g.C]);
  Local_Var_Whole;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Var_Whole(h.F);
  Out(['var whole field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Var_Whole(sa[2]);
  Out(['var whole static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Var_Whole(g);
  Out(['var whole passed_on', g.A, g.B, g.C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Var_With(g);
  Out(['var with global', g.A, g.B, g.C]);
  Local_Var_With;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Var_With(h.F);
  Out(['var with field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Var_With(sa[2]);
  Out(['var with static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Var_With(da[1]);
  Out(['var with dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Var_With(g);
  Out(['var with passed_on', g.A, g.B, g.C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Var_Nested(g);
  Out(['var nested global', g.A, g.B, g.C]);
  Local_Var_Nested;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Var_Nested(h.F);
  Out(['var nested field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Var_Nested(sa[2]);
  Out(['var nested static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Var_Nested(g);
  Out(['var nested passed_on', g.A, g.B, g.C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Out_Read(g);
  Out(['out read global', g.A, g.B, g.C]);
  Local_Out_Read;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Out_Read(h.F);
  Out(['out read field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Out_Read(sa[2]);
  Out(['out read static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Out_Read(da[1]);
  Out(['out read dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Out_Read(g);
  Out(['out read passed_on', g.A, g.B, g.C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Out_Part(g);
  Out(['out part global', g.A, g.B, g.C]);
  Local_Out_Part;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Out_Part(h.F);
  Out(['out part field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Out_Part(sa[2]);
  Out(['out part static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Out_Part(da[1]);
  Out(['out part dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Out_Part(g);
  Out(['out part passed_on', g.A, g.B, g.C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Out_Whole(g);
  Out(['out whole global', g.A, g.B, g.C]);
  Local_Out_Whole;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Out_Whole(h.F);
  Out(['out whole field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Out_Whole(sa[2]);
  Out(['out whole static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Out_Whole(g);
  Out(['out whole passed_on', g.A, g.B, g.C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Out_With(g);
  Out(['out with global', g.A, g.B, g.C]);
  Local_Out_With;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Out_With(h.F);
  Out(['out with field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Out_With(sa[2]);
  Out(['out with static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Out_With(da[1]);
  Out(['out with dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Out_With(g);
  Out(['out with passed_on', g.A, g.B, g.C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Out_Nested(g);
  Out(['out nested global', g.A, g.B, g.C]);
  Local_Out_Nested;
  h.F.A := 1; h.F.B := 2.5; h.F.C := 'c';
  Out_Nested(h.F);
  Out(['out nested field', h.F.A, h.F.B, h.F.C]);
  sa[2].A := 1; sa[2].B := 2.5; sa[2].C := 'c';
  Out_Nested(sa[2]);
  Out(['out nested static_element', sa[2].A, sa[2].B, sa[2].C]);
  da[1].A := 1; da[1].B := 2.5; da[1].C := 'c';
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', da[1].A, da[1].B, da[1].C]);
  g.A := 1; g.B := 2.5; g.C := 'c';
  Pass_Out_Nested(g);
  Out(['out nested passed_on', g.A, g.B, g.C]);
end.
