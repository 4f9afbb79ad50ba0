(* expect
  in 1
value read global 1
  in 1
value read local 1
  in 1
value read field 1
  in 1
value read static_element 1
  in 1
value read dynamic_element 1
  in 1
value read passed_on 1
  in 0
value read result
  in 2
value part global 1
  in 2
value part local 1
  in 2
value part field 1
  in 2
value part static_element 1
  in 2
value part dynamic_element 1
  in 2
value part passed_on 1
  in 1
value part result
  in 0
  in 1
value whole global 1
  in 0
  in 1
value whole local 1
  in 0
  in 1
value whole field 1
  in 0
  in 1
value whole static_element 1
  in 0
  in 1
value whole dynamic_element 1
  in 0
  in 1
value whole passed_on 1
  in 0
  in 1
value whole result
  inner 1
  in 1
value nested global 1
  inner 1
  in 1
value nested local 1
  inner 1
  in 1
value nested field 1
  inner 1
  in 1
value nested static_element 1
  inner 1
  in 1
value nested dynamic_element 1
  inner 1
  in 1
value nested passed_on 1
  inner 0
  in 0
value nested result
  in 1
const read global 1
  in 1
const read local 1
  in 1
const read field 1
  in 1
const read static_element 1
  in 1
const read dynamic_element 1
  in 1
const read passed_on 1
  in 0
const read result
  in 1
var read global 1
  in 1
var read local 1
  in 1
var read field 1
  in 1
var read static_element 1
  in 1
var read dynamic_element 1
  in 1
var read passed_on 1
  in 2
var part global 2
  in 2
var part local 2
  in 2
var part field 2
  in 2
var part static_element 2
  in 2
var part dynamic_element 2
  in 2
var part passed_on 2
  in 0
  in 1
var whole global 1
  in 0
  in 1
var whole local 1
  in 0
  in 1
var whole field 1
  in 0
  in 1
var whole static_element 1
  in 0
  in 1
var whole dynamic_element 1
  in 0
  in 1
var whole passed_on 1
  inner 2
  in 2
var nested global 2
  inner 2
  in 2
var nested local 2
  inner 2
  in 2
var nested field 2
  inner 2
  in 2
var nested static_element 2
  inner 2
  in 2
var nested dynamic_element 2
  inner 2
  in 2
var nested passed_on 2
  in 1
out read global 1
  in 1
out read local 1
  in 1
out read field 1
  in 1
out read static_element 1
  in 1
out read dynamic_element 1
  in 1
out read passed_on 1
  in 2
out part global 2
  in 2
out part local 2
  in 2
out part field 2
  in 2
out part static_element 2
  in 2
out part dynamic_element 2
  in 2
out part passed_on 2
  in 0
  in 1
out whole global 1
  in 0
  in 1
out whole local 1
  in 0
  in 1
out whole field 1
  in 0
  in 1
out whole static_element 1
  in 0
  in 1
out whole dynamic_element 1
  in 0
  in 1
out whole passed_on 1
  inner 2
  in 2
out nested global 2
  inner 2
  in 2
out nested local 2
  inner 2
  in 2
out nested field 2
  inner 2
  in 2
out nested static_element 2
  inner 2
  in 2
out nested dynamic_element 2
  inner 2
  in 2
out nested passed_on 2
*)
program Params_enum;
type TColor = (Red, Green, Blue);
type THolder = record F: TColor; end;
var
  g: TColor;
  h: THolder;
  sa: array[1..2] of TColor;
  da: array of TColor;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: TColor;
begin
  Result := Red;
end;

procedure Value_Read(p: TColor);
begin
  Out(['  in', Ord(p)]);
end;

procedure Value_Part(p: TColor);
begin
  p := Succ(p);
  Out(['  in', Ord(p)]);
end;

procedure Value_Whole(p: TColor);
begin
  p := NewV;
  Out(['  in', Ord(p)]);
  p := Succ(p);
  Out(['  in', Ord(p)]);
end;

procedure Value_Nested(p: TColor);
  procedure Inner;
  begin
    
    Out(['  inner', Ord(p)]);
  end;
begin
  Inner;
  Out(['  in', Ord(p)]);
end;

procedure Const_Read(const p: TColor);
begin
  Out(['  in', Ord(p)]);
end;

procedure Var_Read(var p: TColor);
begin
  Out(['  in', Ord(p)]);
end;

procedure Var_Part(var p: TColor);
begin
  p := Succ(p);
  Out(['  in', Ord(p)]);
end;

procedure Var_Whole(var p: TColor);
begin
  p := NewV;
  Out(['  in', Ord(p)]);
  p := Succ(p);
  Out(['  in', Ord(p)]);
end;

procedure Var_Nested(var p: TColor);
  procedure Inner;
  begin
    p := Succ(p);
    Out(['  inner', Ord(p)]);
  end;
begin
  Inner;
  Out(['  in', Ord(p)]);
end;

procedure Out_Read(out p: TColor);
begin
  Out(['  in', Ord(p)]);
end;

procedure Out_Part(out p: TColor);
begin
  p := Succ(p);
  Out(['  in', Ord(p)]);
end;

procedure Out_Whole(out p: TColor);
begin
  p := NewV;
  Out(['  in', Ord(p)]);
  p := Succ(p);
  Out(['  in', Ord(p)]);
end;

procedure Out_Nested(out p: TColor);
  procedure Inner;
  begin
    p := Succ(p);
    Out(['  inner', Ord(p)]);
  end;
begin
  Inner;
  Out(['  in', Ord(p)]);
end;

procedure Local_Value_Read;
var
  l: TColor;
begin
  l := Green;
  Value_Read(l);
  Out(['value read local', Ord(l)]);
end;

procedure Pass_Value_Read(var q: TColor);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: TColor;
begin
  l := Green;
  Value_Part(l);
  Out(['value part local', Ord(l)]);
end;

procedure Pass_Value_Part(var q: TColor);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: TColor;
begin
  l := Green;
  Value_Whole(l);
  Out(['value whole local', Ord(l)]);
end;

procedure Pass_Value_Whole(var q: TColor);
begin
  Value_Whole(q);
end;

procedure Local_Value_Nested;
var
  l: TColor;
begin
  l := Green;
  Value_Nested(l);
  Out(['value nested local', Ord(l)]);
end;

procedure Pass_Value_Nested(var q: TColor);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: TColor;
begin
  l := Green;
  Const_Read(l);
  Out(['const read local', Ord(l)]);
end;

procedure Pass_Const_Read(const q: TColor);
begin
  Const_Read(q);
end;

procedure Local_Var_Read;
var
  l: TColor;
begin
  l := Green;
  Var_Read(l);
  Out(['var read local', Ord(l)]);
end;

procedure Pass_Var_Read(var q: TColor);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: TColor;
begin
  l := Green;
  Var_Part(l);
  Out(['var part local', Ord(l)]);
end;

procedure Pass_Var_Part(var q: TColor);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: TColor;
begin
  l := Green;
  Var_Whole(l);
  Out(['var whole local', Ord(l)]);
end;

procedure Pass_Var_Whole(var q: TColor);
begin
  Var_Whole(q);
end;

procedure Local_Var_Nested;
var
  l: TColor;
begin
  l := Green;
  Var_Nested(l);
  Out(['var nested local', Ord(l)]);
end;

procedure Pass_Var_Nested(var q: TColor);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: TColor;
begin
  l := Green;
  Out_Read(l);
  Out(['out read local', Ord(l)]);
end;

procedure Pass_Out_Read(out q: TColor);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: TColor;
begin
  l := Green;
  Out_Part(l);
  Out(['out part local', Ord(l)]);
end;

procedure Pass_Out_Part(out q: TColor);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: TColor;
begin
  l := Green;
  Out_Whole(l);
  Out(['out whole local', Ord(l)]);
end;

procedure Pass_Out_Whole(out q: TColor);
begin
  Out_Whole(q);
end;

procedure Local_Out_Nested;
var
  l: TColor;
begin
  l := Green;
  Out_Nested(l);
  Out(['out nested local', Ord(l)]);
end;

procedure Pass_Out_Nested(out q: TColor);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g := Green;
  Value_Read(g);
  Out(['value read global', Ord(g)]);
  Local_Value_Read;
  h.F := Green;
  Value_Read(h.F);
  Out(['value read field', Ord(h.F)]);
  sa[2] := Green;
  Value_Read(sa[2]);
  Out(['value read static_element', Ord(sa[2])]);
  da[1] := Green;
  Value_Read(da[1]);
  Out(['value read dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Value_Read(g);
  Out(['value read passed_on', Ord(g)]);
  Value_Read(NewV);
  Out(['value read result']);
  g := Green;
  Value_Part(g);
  Out(['value part global', Ord(g)]);
  Local_Value_Part;
  h.F := Green;
  Value_Part(h.F);
  Out(['value part field', Ord(h.F)]);
  sa[2] := Green;
  Value_Part(sa[2]);
  Out(['value part static_element', Ord(sa[2])]);
  da[1] := Green;
  Value_Part(da[1]);
  Out(['value part dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Value_Part(g);
  Out(['value part passed_on', Ord(g)]);
  Value_Part(NewV);
  Out(['value part result']);
  g := Green;
  Value_Whole(g);
  Out(['value whole global', Ord(g)]);
  Local_Value_Whole;
  h.F := Green;
  Value_Whole(h.F);
  Out(['value whole field', Ord(h.F)]);
  sa[2] := Green;
  Value_Whole(sa[2]);
  Out(['value whole static_element', Ord(sa[2])]);
  da[1] := Green;
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Value_Whole(g);
  Out(['value whole passed_on', Ord(g)]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g := Green;
  Value_Nested(g);
  Out(['value nested global', Ord(g)]);
  Local_Value_Nested;
  h.F := Green;
  Value_Nested(h.F);
  Out(['value nested field', Ord(h.F)]);
  sa[2] := Green;
  Value_Nested(sa[2]);
  Out(['value nested static_element', Ord(sa[2])]);
  da[1] := Green;
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Value_Nested(g);
  Out(['value nested passed_on', Ord(g)]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g := Green;
  Const_Read(g);
  Out(['const read global', Ord(g)]);
  Local_Const_Read;
  h.F := Green;
  Const_Read(h.F);
  Out(['const read field', Ord(h.F)]);
  sa[2] := Green;
  Const_Read(sa[2]);
  Out(['const read static_element', Ord(sa[2])]);
  da[1] := Green;
  Const_Read(da[1]);
  Out(['const read dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Const_Read(g);
  Out(['const read passed_on', Ord(g)]);
  Const_Read(NewV);
  Out(['const read result']);
  g := Green;
  Var_Read(g);
  Out(['var read global', Ord(g)]);
  Local_Var_Read;
  h.F := Green;
  Var_Read(h.F);
  Out(['var read field', Ord(h.F)]);
  sa[2] := Green;
  Var_Read(sa[2]);
  Out(['var read static_element', Ord(sa[2])]);
  da[1] := Green;
  Var_Read(da[1]);
  Out(['var read dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Var_Read(g);
  Out(['var read passed_on', Ord(g)]);
  g := Green;
  Var_Part(g);
  Out(['var part global', Ord(g)]);
  Local_Var_Part;
  h.F := Green;
  Var_Part(h.F);
  Out(['var part field', Ord(h.F)]);
  sa[2] := Green;
  Var_Part(sa[2]);
  Out(['var part static_element', Ord(sa[2])]);
  da[1] := Green;
  Var_Part(da[1]);
  Out(['var part dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Var_Part(g);
  Out(['var part passed_on', Ord(g)]);
  g := Green;
  Var_Whole(g);
  Out(['var whole global', Ord(g)]);
  Local_Var_Whole;
  h.F := Green;
  Var_Whole(h.F);
  Out(['var whole field', Ord(h.F)]);
  sa[2] := Green;
  Var_Whole(sa[2]);
  Out(['var whole static_element', Ord(sa[2])]);
  da[1] := Green;
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Var_Whole(g);
  Out(['var whole passed_on', Ord(g)]);
  g := Green;
  Var_Nested(g);
  Out(['var nested global', Ord(g)]);
  Local_Var_Nested;
  h.F := Green;
  Var_Nested(h.F);
  Out(['var nested field', Ord(h.F)]);
  sa[2] := Green;
  Var_Nested(sa[2]);
  Out(['var nested static_element', Ord(sa[2])]);
  da[1] := Green;
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Var_Nested(g);
  Out(['var nested passed_on', Ord(g)]);
  g := Green;
  Out_Read(g);
  Out(['out read global', Ord(g)]);
  Local_Out_Read;
  h.F := Green;
  Out_Read(h.F);
  Out(['out read field', Ord(h.F)]);
  sa[2] := Green;
  Out_Read(sa[2]);
  Out(['out read static_element', Ord(sa[2])]);
  da[1] := Green;
  Out_Read(da[1]);
  Out(['out read dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Out_Read(g);
  Out(['out read passed_on', Ord(g)]);
  g := Green;
  Out_Part(g);
  Out(['out part global', Ord(g)]);
  Local_Out_Part;
  h.F := Green;
  Out_Part(h.F);
  Out(['out part field', Ord(h.F)]);
  sa[2] := Green;
  Out_Part(sa[2]);
  Out(['out part static_element', Ord(sa[2])]);
  da[1] := Green;
  Out_Part(da[1]);
  Out(['out part dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Out_Part(g);
  Out(['out part passed_on', Ord(g)]);
  g := Green;
  Out_Whole(g);
  Out(['out whole global', Ord(g)]);
  Local_Out_Whole;
  h.F := Green;
  Out_Whole(h.F);
  Out(['out whole field', Ord(h.F)]);
  sa[2] := Green;
  Out_Whole(sa[2]);
  Out(['out whole static_element', Ord(sa[2])]);
  da[1] := Green;
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Out_Whole(g);
  Out(['out whole passed_on', Ord(g)]);
  g := Green;
  Out_Nested(g);
  Out(['out nested global', Ord(g)]);
  Local_Out_Nested;
  h.F := Green;
  Out_Nested(h.F);
  Out(['out nested field', Ord(h.F)]);
  sa[2] := Green;
  Out_Nested(sa[2]);
  Out(['out nested static_element', Ord(sa[2])]);
  da[1] := Green;
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', Ord(da[1])]);
  g := Green;
  Pass_Out_Nested(g);
  Out(['out nested passed_on', Ord(g)]);
end.
