(* expect
  in True True False False
value read global True True False False
  in True True False False
value read local True True False False
  in True True False False
value read field True True False False
  in True True False False
value read static_element True True False False
  in True True False False
value read dynamic_element True True False False
  in True True False False
value read passed_on True True False False
  in False False False True
value read result
  in False True True False
value part global True True False False
  in False True True False
value part local True True False False
  in False True True False
value part field True True False False
  in False True True False
value part static_element True True False False
  in False True True False
value part dynamic_element True True False False
  in False True True False
value part passed_on True True False False
  in False False True True
value part result
  in False False False True
  in False False True True
value whole global True True False False
  in False False False True
  in False False True True
value whole local True True False False
  in False False False True
  in False False True True
value whole field True True False False
  in False False False True
  in False False True True
value whole static_element True True False False
  in False False False True
  in False False True True
value whole dynamic_element True True False False
  in False False False True
  in False False True True
value whole passed_on True True False False
  in False False False True
  in False False True True
value whole result
  inner True True False False
  in True True False False
value nested global True True False False
  inner True True False False
  in True True False False
value nested local True True False False
  inner True True False False
  in True True False False
value nested field True True False False
  inner True True False False
  in True True False False
value nested static_element True True False False
  inner True True False False
  in True True False False
value nested dynamic_element True True False False
  inner True True False False
  in True True False False
value nested passed_on True True False False
  inner False False False True
  in False False False True
value nested result
  in True True False False
const read global True True False False
  in True True False False
const read local True True False False
  in True True False False
const read field True True False False
  in True True False False
const read static_element True True False False
  in True True False False
const read dynamic_element True True False False
  in True True False False
const read passed_on True True False False
  in False False False True
const read result
  in True True False False
var read global True True False False
  in True True False False
var read local True True False False
  in True True False False
var read field True True False False
  in True True False False
var read static_element True True False False
  in True True False False
var read dynamic_element True True False False
  in True True False False
var read passed_on True True False False
  in False True True False
var part global False True True False
  in False True True False
var part local False True True False
  in False True True False
var part field False True True False
  in False True True False
var part static_element False True True False
  in False True True False
var part dynamic_element False True True False
  in False True True False
var part passed_on False True True False
  in False False False True
  in False False True True
var whole global False False True True
  in False False False True
  in False False True True
var whole local False False True True
  in False False False True
  in False False True True
var whole field False False True True
  in False False False True
  in False False True True
var whole static_element False False True True
  in False False False True
  in False False True True
var whole dynamic_element False False True True
  in False False False True
  in False False True True
var whole passed_on False False True True
  inner False True True False
  in False True True False
var nested global False True True False
  inner False True True False
  in False True True False
var nested local False True True False
  inner False True True False
  in False True True False
var nested field False True True False
  inner False True True False
  in False True True False
var nested static_element False True True False
  inner False True True False
  in False True True False
var nested dynamic_element False True True False
  inner False True True False
  in False True True False
var nested passed_on False True True False
  in True True False False
out read global True True False False
  in True True False False
out read local True True False False
  in True True False False
out read field True True False False
  in True True False False
out read static_element True True False False
  in True True False False
out read dynamic_element True True False False
  in True True False False
out read passed_on True True False False
  in False True True False
out part global False True True False
  in False True True False
out part local False True True False
  in False True True False
out part field False True True False
  in False True True False
out part static_element False True True False
  in False True True False
out part dynamic_element False True True False
  in False True True False
out part passed_on False True True False
  in False False False True
  in False False True True
out whole global False False True True
  in False False False True
  in False False True True
out whole local False False True True
  in False False False True
  in False False True True
out whole field False False True True
  in False False False True
  in False False True True
out whole static_element False False True True
  in False False False True
  in False False True True
out whole dynamic_element False False True True
  in False False False True
  in False False True True
out whole passed_on False False True True
  inner False True True False
  in False True True False
out nested global False True True False
  inner False True True False
  in False True True False
out nested local False True True False
  inner False True True False
  in False True True False
out nested field False True True False
  inner False True True False
  in False True True False
out nested static_element False True True False
  inner False True True False
  in False True True False
out nested dynamic_element False True True False
  inner False True True False
  in False True True False
out nested passed_on False True True False
*)
program Params_set;
type TSmall = set of 0..20;
type THolder = record F: TSmall; end;
var
  g: TSmall;
  h: THolder;
  sa: array[1..2] of TSmall;
  da: array of TSmall;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: TSmall;
begin
  Result := [7];
end;

procedure Value_Read(p: TSmall);
begin
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Value_Part(p: TSmall);
begin
  Include(p, 5); Exclude(p, 1);
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Value_Whole(p: TSmall);
begin
  p := NewV;
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
  Include(p, 5); Exclude(p, 1);
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Value_Nested(p: TSmall);
  procedure Inner;
  begin
    
    Out(['  inner', 1 in p, 3 in p, 5 in p, 7 in p]);
  end;
begin
  Inner;
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Const_Read(const p: TSmall);
begin
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Var_Read(var p: TSmall);
begin
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Var_Part(var p: TSmall);
begin
  Include(p, 5); Exclude(p, 1);
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Var_Whole(var p: TSmall);
begin
  p := NewV;
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
  Include(p, 5); Exclude(p, 1);
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Var_Nested(var p: TSmall);
  procedure Inner;
  begin
    Include(p, 5); Exclude(p, 1);
    Out(['  inner', 1 in p, 3 in p, 5 in p, 7 in p]);
  end;
begin
  Inner;
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Out_Read(out p: TSmall);
begin
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Out_Part(out p: TSmall);
begin
  Include(p, 5); Exclude(p, 1);
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Out_Whole(out p: TSmall);
begin
  p := NewV;
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
  Include(p, 5); Exclude(p, 1);
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Out_Nested(out p: TSmall);
  procedure Inner;
  begin
    Include(p, 5); Exclude(p, 1);
    Out(['  inner', 1 in p, 3 in p, 5 in p, 7 in p]);
  end;
begin
  Inner;
  Out(['  in', 1 in p, 3 in p, 5 in p, 7 in p]);
end;

procedure Local_Value_Read;
var
  l: TSmall;
begin
  l := [1, 3];
  Value_Read(l);
  Out(['value read local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Value_Read(var q: TSmall);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: TSmall;
begin
  l := [1, 3];
  Value_Part(l);
  Out(['value part local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Value_Part(var q: TSmall);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: TSmall;
begin
  l := [1, 3];
  Value_Whole(l);
  Out(['value whole local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Value_Whole(var q: TSmall);
begin
  Value_Whole(q);
end;

procedure Local_Value_Nested;
var
  l: TSmall;
begin
  l := [1, 3];
  Value_Nested(l);
  Out(['value nested local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Value_Nested(var q: TSmall);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: TSmall;
begin
  l := [1, 3];
  Const_Read(l);
  Out(['const read local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Const_Read(const q: TSmall);
begin
  Const_Read(q);
end;

procedure Local_Var_Read;
var
  l: TSmall;
begin
  l := [1, 3];
  Var_Read(l);
  Out(['var read local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Var_Read(var q: TSmall);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: TSmall;
begin
  l := [1, 3];
  Var_Part(l);
  Out(['var part local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Var_Part(var q: TSmall);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: TSmall;
begin
  l := [1, 3];
  Var_Whole(l);
  Out(['var whole local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Var_Whole(var q: TSmall);
begin
  Var_Whole(q);
end;

procedure Local_Var_Nested;
var
  l: TSmall;
begin
  l := [1, 3];
  Var_Nested(l);
  Out(['var nested local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Var_Nested(var q: TSmall);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: TSmall;
begin
  l := [1, 3];
  Out_Read(l);
  Out(['out read local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Out_Read(out q: TSmall);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: TSmall;
begin
  l := [1, 3];
  Out_Part(l);
  Out(['out part local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Out_Part(out q: TSmall);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: TSmall;
begin
  l := [1, 3];
  Out_Whole(l);
  Out(['out whole local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Out_Whole(out q: TSmall);
begin
  Out_Whole(q);
end;

procedure Local_Out_Nested;
var
  l: TSmall;
begin
  l := [1, 3];
  Out_Nested(l);
  Out(['out nested local', 1 in l, 3 in l, 5 in l, 7 in l]);
end;

procedure Pass_Out_Nested(out q: TSmall);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g := [1, 3];
  Value_Read(g);
  Out(['value read global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Value_Read;
  h.F := [1, 3];
  Value_Read(h.F);
  Out(['value read field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Value_Read(sa[2]);
  Out(['value read static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Value_Read(da[1]);
  Out(['value read dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Value_Read(g);
  Out(['value read passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  Value_Read(NewV);
  Out(['value read result']);
  g := [1, 3];
  Value_Part(g);
  Out(['value part global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Value_Part;
  h.F := [1, 3];
  Value_Part(h.F);
  Out(['value part field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Value_Part(sa[2]);
  Out(['value part static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Value_Part(da[1]);
  Out(['value part dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Value_Part(g);
  Out(['value part passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  Value_Part(NewV);
  Out(['value part result']);
  g := [1, 3];
  Value_Whole(g);
  Out(['value whole global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Value_Whole;
  h.F := [1, 3];
  Value_Whole(h.F);
  Out(['value whole field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Value_Whole(sa[2]);
  Out(['value whole static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Value_Whole(g);
  Out(['value whole passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g := [1, 3];
  Value_Nested(g);
  Out(['value nested global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Value_Nested;
  h.F := [1, 3];
  Value_Nested(h.F);
  Out(['value nested field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Value_Nested(sa[2]);
  Out(['value nested static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Value_Nested(g);
  Out(['value nested passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g := [1, 3];
  Const_Read(g);
  Out(['const read global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Const_Read;
  h.F := [1, 3];
  Const_Read(h.F);
  Out(['const read field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Const_Read(sa[2]);
  Out(['const read static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Const_Read(da[1]);
  Out(['const read dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Const_Read(g);
  Out(['const read passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  Const_Read(NewV);
  Out(['const read result']);
  g := [1, 3];
  Var_Read(g);
  Out(['var read global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Var_Read;
  h.F := [1, 3];
  Var_Read(h.F);
  Out(['var read field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Var_Read(sa[2]);
  Out(['var read static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Var_Read(da[1]);
  Out(['var read dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Var_Read(g);
  Out(['var read passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  g := [1, 3];
  Var_Part(g);
  Out(['var part global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Var_Part;
  h.F := [1, 3];
  Var_Part(h.F);
  Out(['var part field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Var_Part(sa[2]);
  Out(['var part static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Var_Part(da[1]);
  Out(['var part dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Var_Part(g);
  Out(['var part passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  g := [1, 3];
  Var_Whole(g);
  Out(['var whole global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Var_Whole;
  h.F := [1, 3];
  Var_Whole(h.F);
  Out(['var whole field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Var_Whole(sa[2]);
  Out(['var whole static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Var_Whole(g);
  Out(['var whole passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  g := [1, 3];
  Var_Nested(g);
  Out(['var nested global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Var_Nested;
  h.F := [1, 3];
  Var_Nested(h.F);
  Out(['var nested field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Var_Nested(sa[2]);
  Out(['var nested static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Var_Nested(g);
  Out(['var nested passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  g := [1, 3];
  Out_Read(g);
  Out(['out read global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Out_Read;
  h.F := [1, 3];
  Out_Read(h.F);
  Out(['out read field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Out_Read(sa[2]);
  Out(['out read static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Out_Read(da[1]);
  Out(['out read dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Out_Read(g);
  Out(['out read passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  g := [1, 3];
  Out_Part(g);
  Out(['out part global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Out_Part;
  h.F := [1, 3];
  Out_Part(h.F);
  Out(['out part field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Out_Part(sa[2]);
  Out(['out part static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Out_Part(da[1]);
  Out(['out part dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Out_Part(g);
  Out(['out part passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  g := [1, 3];
  Out_Whole(g);
  Out(['out whole global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Out_Whole;
  h.F := [1, 3];
  Out_Whole(h.F);
  Out(['out whole field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Out_Whole(sa[2]);
  Out(['out whole static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Out_Whole(g);
  Out(['out whole passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
  g := [1, 3];
  Out_Nested(g);
  Out(['out nested global', 1 in g, 3 in g, 5 in g, 7 in g]);
  Local_Out_Nested;
  h.F := [1, 3];
  Out_Nested(h.F);
  Out(['out nested field', 1 in h.F, 3 in h.F, 5 in h.F, 7 in h.F]);
  sa[2] := [1, 3];
  Out_Nested(sa[2]);
  Out(['out nested static_element', 1 in sa[2], 3 in sa[2], 5 in sa[2], 7 in sa[2]]);
  da[1] := [1, 3];
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', 1 in da[1], 3 in da[1], 5 in da[1], 7 in da[1]]);
  g := [1, 3];
  Pass_Out_Nested(g);
  Out(['out nested passed_on', 1 in g, 3 in g, 5 in g, 7 in g]);
end.
