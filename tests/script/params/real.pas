(* expect
  in 1.5
value read global 1.5
  in 1.5
value read local 1.5
  in 1.5
value read field 1.5
  in 1.5
value read static_element 1.5
  in 1.5
value read dynamic_element 1.5
  in 1.5
value read passed_on 1.5
  in 0.25
value read result
  in 3
value part global 1.5
  in 3
value part local 1.5
  in 3
value part field 1.5
  in 3
value part static_element 1.5
  in 3
value part dynamic_element 1.5
  in 3
value part passed_on 1.5
  in 0.5
value part result
  in 0.25
  in 0.5
value whole global 1.5
  in 0.25
  in 0.5
value whole local 1.5
  in 0.25
  in 0.5
value whole field 1.5
  in 0.25
  in 0.5
value whole static_element 1.5
  in 0.25
  in 0.5
value whole dynamic_element 1.5
  in 0.25
  in 0.5
value whole passed_on 1.5
  in 0.25
  in 0.5
value whole result
  inner 1.5
  in 1.5
value nested global 1.5
  inner 1.5
  in 1.5
value nested local 1.5
  inner 1.5
  in 1.5
value nested field 1.5
  inner 1.5
  in 1.5
value nested static_element 1.5
  inner 1.5
  in 1.5
value nested dynamic_element 1.5
  inner 1.5
  in 1.5
value nested passed_on 1.5
  inner 0.25
  in 0.25
value nested result
  in 1.5
const read global 1.5
  in 1.5
const read local 1.5
  in 1.5
const read field 1.5
  in 1.5
const read static_element 1.5
  in 1.5
const read dynamic_element 1.5
  in 1.5
const read passed_on 1.5
  in 0.25
const read result
  in 1.5
var read global 1.5
  in 1.5
var read local 1.5
  in 1.5
var read field 1.5
  in 1.5
var read static_element 1.5
  in 1.5
var read dynamic_element 1.5
  in 1.5
var read passed_on 1.5
  in 3
var part global 3
  in 3
var part local 3
  in 3
var part field 3
  in 3
var part static_element 3
  in 3
var part dynamic_element 3
  in 3
var part passed_on 3
  in 0.25
  in 0.5
var whole global 0.5
  in 0.25
  in 0.5
var whole local 0.5
  in 0.25
  in 0.5
var whole field 0.5
  in 0.25
  in 0.5
var whole static_element 0.5
  in 0.25
  in 0.5
var whole dynamic_element 0.5
  in 0.25
  in 0.5
var whole passed_on 0.5
  inner 3
  in 3
var nested global 3
  inner 3
  in 3
var nested local 3
  inner 3
  in 3
var nested field 3
  inner 3
  in 3
var nested static_element 3
  inner 3
  in 3
var nested dynamic_element 3
  inner 3
  in 3
var nested passed_on 3
  in 1.5
out read global 1.5
  in 1.5
out read local 1.5
  in 1.5
out read field 1.5
  in 1.5
out read static_element 1.5
  in 1.5
out read dynamic_element 1.5
  in 1.5
out read passed_on 1.5
  in 3
out part global 3
  in 3
out part local 3
  in 3
out part field 3
  in 3
out part static_element 3
  in 3
out part dynamic_element 3
  in 3
out part passed_on 3
  in 0.25
  in 0.5
out whole global 0.5
  in 0.25
  in 0.5
out whole local 0.5
  in 0.25
  in 0.5
out whole field 0.5
  in 0.25
  in 0.5
out whole static_element 0.5
  in 0.25
  in 0.5
out whole dynamic_element 0.5
  in 0.25
  in 0.5
out whole passed_on 0.5
  inner 3
  in 3
out nested global 3
  inner 3
  in 3
out nested local 3
  inner 3
  in 3
out nested field 3
  inner 3
  in 3
out nested static_element 3
  inner 3
  in 3
out nested dynamic_element 3
  inner 3
  in 3
out nested passed_on 3
*)
program Params_real;
type THolder = record F: Double; end;
var
  g: Double;
  h: THolder;
  sa: array[1..2] of Double;
  da: array of Double;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: Double;
begin
  Result := 0.25;
end;

procedure Value_Read(p: Double);
begin
  Out(['  in', p]);
end;

procedure Value_Part(p: Double);
begin
  p := p * 2;
  Out(['  in', p]);
end;

procedure Value_Whole(p: Double);
begin
  p := NewV;
  Out(['  in', p]);
  p := p * 2;
  Out(['  in', p]);
end;

procedure Value_Nested(p: Double);
  procedure Inner;
  begin
    
    Out(['  inner', p]);
  end;
begin
  Inner;
  Out(['  in', p]);
end;

procedure Const_Read(const p: Double);
begin
  Out(['  in', p]);
end;

procedure Var_Read(var p: Double);
begin
  Out(['  in', p]);
end;

procedure Var_Part(var p: Double);
begin
  p := p * 2;
  Out(['  in', p]);
end;

procedure Var_Whole(var p: Double);
begin
  p := NewV;
  Out(['  in', p]);
  p := p * 2;
  Out(['  in', p]);
end;

procedure Var_Nested(var p: Double);
  procedure Inner;
  begin
    p := p * 2;
    Out(['  inner', p]);
  end;
begin
  Inner;
  Out(['  in', p]);
end;

procedure Out_Read(out p: Double);
begin
  Out(['  in', p]);
end;

procedure Out_Part(out p: Double);
begin
  p := p * 2;
  Out(['  in', p]);
end;

procedure Out_Whole(out p: Double);
begin
  p := NewV;
  Out(['  in', p]);
  p := p * 2;
  Out(['  in', p]);
end;

procedure Out_Nested(out p: Double);
  procedure Inner;
  begin
    p := p * 2;
    Out(['  inner', p]);
  end;
begin
  Inner;
  Out(['  in', p]);
end;

procedure Local_Value_Read;
var
  l: Double;
begin
  l := 1.5;
  Value_Read(l);
  Out(['value read local', l]);
end;

procedure Pass_Value_Read(var q: Double);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: Double;
begin
  l := 1.5;
  Value_Part(l);
  Out(['value part local', l]);
end;

procedure Pass_Value_Part(var q: Double);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: Double;
begin
  l := 1.5;
  Value_Whole(l);
  Out(['value whole local', l]);
end;

procedure Pass_Value_Whole(var q: Double);
begin
  Value_Whole(q);
end;

procedure Local_Value_Nested;
var
  l: Double;
begin
  l := 1.5;
  Value_Nested(l);
  Out(['value nested local', l]);
end;

procedure Pass_Value_Nested(var q: Double);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: Double;
begin
  l := 1.5;
  Const_Read(l);
  Out(['const read local', l]);
end;

procedure Pass_Const_Read(const q: Double);
begin
  Const_Read(q);
end;

procedure Local_Var_Read;
var
  l: Double;
begin
  l := 1.5;
  Var_Read(l);
  Out(['var read local', l]);
end;

procedure Pass_Var_Read(var q: Double);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: Double;
begin
  l := 1.5;
  Var_Part(l);
  Out(['var part local', l]);
end;

procedure Pass_Var_Part(var q: Double);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: Double;
begin
  l := 1.5;
  Var_Whole(l);
  Out(['var whole local', l]);
end;

procedure Pass_Var_Whole(var q: Double);
begin
  Var_Whole(q);
end;

procedure Local_Var_Nested;
var
  l: Double;
begin
  l := 1.5;
  Var_Nested(l);
  Out(['var nested local', l]);
end;

procedure Pass_Var_Nested(var q: Double);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: Double;
begin
  l := 1.5;
  Out_Read(l);
  Out(['out read local', l]);
end;

procedure Pass_Out_Read(out q: Double);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: Double;
begin
  l := 1.5;
  Out_Part(l);
  Out(['out part local', l]);
end;

procedure Pass_Out_Part(out q: Double);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: Double;
begin
  l := 1.5;
  Out_Whole(l);
  Out(['out whole local', l]);
end;

procedure Pass_Out_Whole(out q: Double);
begin
  Out_Whole(q);
end;

procedure Local_Out_Nested;
var
  l: Double;
begin
  l := 1.5;
  Out_Nested(l);
  Out(['out nested local', l]);
end;

procedure Pass_Out_Nested(out q: Double);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g := 1.5;
  Value_Read(g);
  Out(['value read global', g]);
  Local_Value_Read;
  h.F := 1.5;
  Value_Read(h.F);
  Out(['value read field', h.F]);
  sa[2] := 1.5;
  Value_Read(sa[2]);
  Out(['value read static_element', sa[2]]);
  da[1] := 1.5;
  Value_Read(da[1]);
  Out(['value read dynamic_element', da[1]]);
  g := 1.5;
  Pass_Value_Read(g);
  Out(['value read passed_on', g]);
  Value_Read(NewV);
  Out(['value read result']);
  g := 1.5;
  Value_Part(g);
  Out(['value part global', g]);
  Local_Value_Part;
  h.F := 1.5;
  Value_Part(h.F);
  Out(['value part field', h.F]);
  sa[2] := 1.5;
  Value_Part(sa[2]);
  Out(['value part static_element', sa[2]]);
  da[1] := 1.5;
  Value_Part(da[1]);
  Out(['value part dynamic_element', da[1]]);
  g := 1.5;
  Pass_Value_Part(g);
  Out(['value part passed_on', g]);
  Value_Part(NewV);
  Out(['value part result']);
  g := 1.5;
  Value_Whole(g);
  Out(['value whole global', g]);
  Local_Value_Whole;
  h.F := 1.5;
  Value_Whole(h.F);
  Out(['value whole field', h.F]);
  sa[2] := 1.5;
  Value_Whole(sa[2]);
  Out(['value whole static_element', sa[2]]);
  da[1] := 1.5;
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', da[1]]);
  g := 1.5;
  Pass_Value_Whole(g);
  Out(['value whole passed_on', g]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g := 1.5;
  Value_Nested(g);
  Out(['value nested global', g]);
  Local_Value_Nested;
  h.F := 1.5;
  Value_Nested(h.F);
  Out(['value nested field', h.F]);
  sa[2] := 1.5;
  Value_Nested(sa[2]);
  Out(['value nested static_element', sa[2]]);
  da[1] := 1.5;
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', da[1]]);
  g := 1.5;
  Pass_Value_Nested(g);
  Out(['value nested passed_on', g]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g := 1.5;
  Const_Read(g);
  Out(['const read global', g]);
  Local_Const_Read;
  h.F := 1.5;
  Const_Read(h.F);
  Out(['const read field', h.F]);
  sa[2] := 1.5;
  Const_Read(sa[2]);
  Out(['const read static_element', sa[2]]);
  da[1] := 1.5;
  Const_Read(da[1]);
  Out(['const read dynamic_element', da[1]]);
  g := 1.5;
  Pass_Const_Read(g);
  Out(['const read passed_on', g]);
  Const_Read(NewV);
  Out(['const read result']);
  g := 1.5;
  Var_Read(g);
  Out(['var read global', g]);
  Local_Var_Read;
  h.F := 1.5;
  Var_Read(h.F);
  Out(['var read field', h.F]);
  sa[2] := 1.5;
  Var_Read(sa[2]);
  Out(['var read static_element', sa[2]]);
  da[1] := 1.5;
  Var_Read(da[1]);
  Out(['var read dynamic_element', da[1]]);
  g := 1.5;
  Pass_Var_Read(g);
  Out(['var read passed_on', g]);
  g := 1.5;
  Var_Part(g);
  Out(['var part global', g]);
  Local_Var_Part;
  h.F := 1.5;
  Var_Part(h.F);
  Out(['var part field', h.F]);
  sa[2] := 1.5;
  Var_Part(sa[2]);
  Out(['var part static_element', sa[2]]);
  da[1] := 1.5;
  Var_Part(da[1]);
  Out(['var part dynamic_element', da[1]]);
  g := 1.5;
  Pass_Var_Part(g);
  Out(['var part passed_on', g]);
  g := 1.5;
  Var_Whole(g);
  Out(['var whole global', g]);
  Local_Var_Whole;
  h.F := 1.5;
  Var_Whole(h.F);
  Out(['var whole field', h.F]);
  sa[2] := 1.5;
  Var_Whole(sa[2]);
  Out(['var whole static_element', sa[2]]);
  da[1] := 1.5;
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', da[1]]);
  g := 1.5;
  Pass_Var_Whole(g);
  Out(['var whole passed_on', g]);
  g := 1.5;
  Var_Nested(g);
  Out(['var nested global', g]);
  Local_Var_Nested;
  h.F := 1.5;
  Var_Nested(h.F);
  Out(['var nested field', h.F]);
  sa[2] := 1.5;
  Var_Nested(sa[2]);
  Out(['var nested static_element', sa[2]]);
  da[1] := 1.5;
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', da[1]]);
  g := 1.5;
  Pass_Var_Nested(g);
  Out(['var nested passed_on', g]);
  g := 1.5;
  Out_Read(g);
  Out(['out read global', g]);
  Local_Out_Read;
  h.F := 1.5;
  Out_Read(h.F);
  Out(['out read field', h.F]);
  sa[2] := 1.5;
  Out_Read(sa[2]);
  Out(['out read static_element', sa[2]]);
  da[1] := 1.5;
  Out_Read(da[1]);
  Out(['out read dynamic_element', da[1]]);
  g := 1.5;
  Pass_Out_Read(g);
  Out(['out read passed_on', g]);
  g := 1.5;
  Out_Part(g);
  Out(['out part global', g]);
  Local_Out_Part;
  h.F := 1.5;
  Out_Part(h.F);
  Out(['out part field', h.F]);
  sa[2] := 1.5;
  Out_Part(sa[2]);
  Out(['out part static_element', sa[2]]);
  da[1] := 1.5;
  Out_Part(da[1]);
  Out(['out part dynamic_element', da[1]]);
  g := 1.5;
  Pass_Out_Part(g);
  Out(['out part passed_on', g]);
  g := 1.5;
  Out_Whole(g);
  Out(['out whole global', g]);
  Local_Out_Whole;
  h.F := 1.5;
  Out_Whole(h.F);
  Out(['out whole field', h.F]);
  sa[2] := 1.5;
  Out_Whole(sa[2]);
  Out(['out whole static_element', sa[2]]);
  da[1] := 1.5;
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', da[1]]);
  g := 1.5;
  Pass_Out_Whole(g);
  Out(['out whole passed_on', g]);
  g := 1.5;
  Out_Nested(g);
  Out(['out nested global', g]);
  Local_Out_Nested;
  h.F := 1.5;
  Out_Nested(h.F);
  Out(['out nested field', h.F]);
  sa[2] := 1.5;
  Out_Nested(sa[2]);
  Out(['out nested static_element', sa[2]]);
  da[1] := 1.5;
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', da[1]]);
  g := 1.5;
  Pass_Out_Nested(g);
  Out(['out nested passed_on', g]);
end.
