(* expect
  in old 3
value read global old 3
  in old 3
value read local old 3
  in old 3
value read field old 3
  in old 3
value read static_element old 3
  in old 3
value read dynamic_element old 3
  in old 3
value read passed_on old 3
  in new 3
value read result
  in Zldx 4
value part global old 3
  in Zldx 4
value part local old 3
  in Zldx 4
value part field old 3
  in Zldx 4
value part static_element old 3
  in Zldx 4
value part dynamic_element old 3
  in Zldx 4
value part passed_on old 3
  in Zewx 4
value part result
  in new 3
  in Zewx 4
value whole global old 3
  in new 3
  in Zewx 4
value whole local old 3
  in new 3
  in Zewx 4
value whole field old 3
  in new 3
  in Zewx 4
value whole static_element old 3
  in new 3
  in Zewx 4
value whole dynamic_element old 3
  in new 3
  in Zewx 4
value whole passed_on old 3
  in new 3
  in Zewx 4
value whole result
  inner old 3
  in old 3
value nested global old 3
  inner old 3
  in old 3
value nested local old 3
  inner old 3
  in old 3
value nested field old 3
  inner old 3
  in old 3
value nested static_element old 3
  inner old 3
  in old 3
value nested dynamic_element old 3
  inner old 3
  in old 3
value nested passed_on old 3
  inner new 3
  in new 3
value nested result
  in old 3
const read global old 3
  in old 3
const read local old 3
  in old 3
const read field old 3
  in old 3
const read static_element old 3
  in old 3
const read dynamic_element old 3
  in old 3
const read passed_on old 3
  in new 3
const read result
  in old 3
var read global old 3
  in old 3
var read local old 3
  in old 3
var read field old 3
  in old 3
var read static_element old 3
  in old 3
var read dynamic_element old 3
  in old 3
var read passed_on old 3
  in Zldx 4
var part global Zldx 4
  in Zldx 4
var part local Zldx 4
  in Zldx 4
var part field Zldx 4
  in Zldx 4
var part static_element Zldx 4
  in Zldx 4
var part dynamic_element Zldx 4
  in Zldx 4
var part passed_on Zldx 4
  in new 3
  in Zewx 4
var whole global Zewx 4
  in new 3
  in Zewx 4
var whole local Zewx 4
  in new 3
  in Zewx 4
var whole field Zewx 4
  in new 3
  in Zewx 4
var whole static_element Zewx 4
  in new 3
  in Zewx 4
var whole dynamic_element Zewx 4
  in new 3
  in Zewx 4
var whole passed_on Zewx 4
  inner Zldx 4
  in Zldx 4
var nested global Zldx 4
  inner Zldx 4
  in Zldx 4
var nested local Zldx 4
  inner Zldx 4
  in Zldx 4
var nested field Zldx 4
  inner Zldx 4
  in Zldx 4
var nested static_element Zldx 4
  inner Zldx 4
  in Zldx 4
var nested dynamic_element Zldx 4
  inner Zldx 4
  in Zldx 4
var nested passed_on Zldx 4
  in  0
out read global  0
  in  0
out read local  0
  in  0
out read field  0
  in  0
out read static_element  0
  in  0
out read dynamic_element  0
  in  0
out read passed_on  0
  in x 1
out part global x 1
  in x 1
out part local x 1
  in x 1
out part field x 1
  in x 1
out part static_element x 1
  in x 1
out part dynamic_element x 1
  in x 1
out part passed_on x 1
  in new 3
  in Zewx 4
out whole global Zewx 4
  in new 3
  in Zewx 4
out whole local Zewx 4
  in new 3
  in Zewx 4
out whole field Zewx 4
  in new 3
  in Zewx 4
out whole static_element Zewx 4
  in new 3
  in Zewx 4
out whole dynamic_element Zewx 4
  in new 3
  in Zewx 4
out whole passed_on Zewx 4
  inner x 1
  in x 1
out nested global x 1
  inner x 1
  in x 1
out nested local x 1
  inner x 1
  in x 1
out nested field x 1
  inner x 1
  in x 1
out nested static_element x 1
  inner x 1
  in x 1
out nested dynamic_element x 1
  inner x 1
  in x 1
out nested passed_on x 1
*)
program Params_string;
type THolder = record F: string; end;
var
  g: string;
  h: THolder;
  sa: array[1..2] of string;
  da: array of string;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: string;
begin
  Result := 'new';
end;

procedure Value_Read(p: string);
begin
  Out(['  in', p, Length(p)]);
end;

procedure Value_Part(p: string);
begin
  p := p + 'x'; if Length(p) > 1 then p[1] := 'Z';
  Out(['  in', p, Length(p)]);
end;

procedure Value_Whole(p: string);
begin
  p := NewV;
  Out(['  in', p, Length(p)]);
  p := p + 'x'; if Length(p) > 1 then p[1] := 'Z';
  Out(['  in', p, Length(p)]);
end;

procedure Value_Nested(p: string);
  procedure Inner;
  begin
    
    Out(['  inner', p, Length(p)]);
  end;
begin
  Inner;
  Out(['  in', p, Length(p)]);
end;

procedure Const_Read(const p: string);
begin
  Out(['  in', p, Length(p)]);
end;

procedure Var_Read(var p: string);
begin
  Out(['  in', p, Length(p)]);
end;

procedure Var_Part(var p: string);
begin
  p := p + 'x'; if Length(p) > 1 then p[1] := 'Z';
  Out(['  in', p, Length(p)]);
end;

procedure Var_Whole(var p: string);
begin
  p := NewV;
  Out(['  in', p, Length(p)]);
  p := p + 'x'; if Length(p) > 1 then p[1] := 'Z';
  Out(['  in', p, Length(p)]);
end;

procedure Var_Nested(var p: string);
  procedure Inner;
  begin
    p := p + 'x'; if Length(p) > 1 then p[1] := 'Z';
    Out(['  inner', p, Length(p)]);
  end;
begin
  Inner;
  Out(['  in', p, Length(p)]);
end;

procedure Out_Read(out p: string);
begin
  Out(['  in', p, Length(p)]);
end;

procedure Out_Part(out p: string);
begin
  p := p + 'x'; if Length(p) > 1 then p[1] := 'Z';
  Out(['  in', p, Length(p)]);
end;

procedure Out_Whole(out p: string);
begin
  p := NewV;
  Out(['  in', p, Length(p)]);
  p := p + 'x'; if Length(p) > 1 then p[1] := 'Z';
  Out(['  in', p, Length(p)]);
end;

procedure Out_Nested(out p: string);
  procedure Inner;
  begin
    p := p + 'x'; if Length(p) > 1 then p[1] := 'Z';
    Out(['  inner', p, Length(p)]);
  end;
begin
  Inner;
  Out(['  in', p, Length(p)]);
end;

procedure Local_Value_Read;
var
  l: string;
begin
  l := 'old';
  Value_Read(l);
  Out(['value read local', l, Length(l)]);
end;

procedure Pass_Value_Read(var q: string);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: string;
begin
  l := 'old';
  Value_Part(l);
  Out(['value part local', l, Length(l)]);
end;

procedure Pass_Value_Part(var q: string);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: string;
begin
  l := 'old';
  Value_Whole(l);
  Out(['value whole local', l, Length(l)]);
end;

procedure Pass_Value_Whole(var q: string);
begin
  Value_Whole(q);
end;

procedure Local_Value_Nested;
var
  l: string;
begin
  l := 'old';
  Value_Nested(l);
  Out(['value nested local', l, Length(l)]);
end;

procedure Pass_Value_Nested(var q: string);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: string;
begin
  l := 'old';
  Const_Read(l);
  Out(['const read local', l, Length(l)]);
end;

procedure Pass_Const_Read(const q: string);
begin
  Const_Read(q);
end;

procedure Local_Var_Read;
var
  l: string;
begin
  l := 'old';
  Var_Read(l);
  Out(['var read local', l, Length(l)]);
end;

procedure Pass_Var_Read(var q: string);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: string;
begin
  l := 'old';
  Var_Part(l);
  Out(['var part local', l, Length(l)]);
end;

procedure Pass_Var_Part(var q: string);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: string;
begin
  l := 'old';
  Var_Whole(l);
  Out(['var whole local', l, Length(l)]);
end;

procedure Pass_Var_Whole(var q: string);
begin
  Var_Whole(q);
end;

procedure Local_Var_Nested;
var
  l: string;
begin
  l := 'old';
  Var_Nested(l);
  Out(['var nested local', l, Length(l)]);
end;

procedure Pass_Var_Nested(var q: string);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: string;
begin
  l := 'old';
  Out_Read(l);
  Out(['out read local', l, Length(l)]);
end;

procedure Pass_Out_Read(out q: string);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: string;
begin
  l := 'old';
  Out_Part(l);
  Out(['out part local', l, Length(l)]);
end;

procedure Pass_Out_Part(out q: string);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: string;
begin
  l := 'old';
  Out_Whole(l);
  Out(['out whole local', l, Length(l)]);
end;

procedure Pass_Out_Whole(out q: string);
begin
  Out_Whole(q);
end;

procedure Local_Out_Nested;
var
  l: string;
begin
  l := 'old';
  Out_Nested(l);
  Out(['out nested local', l, Length(l)]);
end;

procedure Pass_Out_Nested(out q: string);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g := 'old';
  Value_Read(g);
  Out(['value read global', g, Length(g)]);
  Local_Value_Read;
  h.F := 'old';
  Value_Read(h.F);
  Out(['value read field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Value_Read(sa[2]);
  Out(['value read static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Value_Read(da[1]);
  Out(['value read dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Value_Read(g);
  Out(['value read passed_on', g, Length(g)]);
  Value_Read(NewV);
  Out(['value read result']);
  g := 'old';
  Value_Part(g);
  Out(['value part global', g, Length(g)]);
  Local_Value_Part;
  h.F := 'old';
  Value_Part(h.F);
  Out(['value part field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Value_Part(sa[2]);
  Out(['value part static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Value_Part(da[1]);
  Out(['value part dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Value_Part(g);
  Out(['value part passed_on', g, Length(g)]);
  Value_Part(NewV);
  Out(['value part result']);
  g := 'old';
  Value_Whole(g);
  Out(['value whole global', g, Length(g)]);
  Local_Value_Whole;
  h.F := 'old';
  Value_Whole(h.F);
  Out(['value whole field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Value_Whole(sa[2]);
  Out(['value whole static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Value_Whole(g);
  Out(['value whole passed_on', g, Length(g)]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g := 'old';
  Value_Nested(g);
  Out(['value nested global', g, Length(g)]);
  Local_Value_Nested;
  h.F := 'old';
  Value_Nested(h.F);
  Out(['value nested field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Value_Nested(sa[2]);
  Out(['value nested static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Value_Nested(g);
  Out(['value nested passed_on', g, Length(g)]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g := 'old';
  Const_Read(g);
  Out(['const read global', g, Length(g)]);
  Local_Const_Read;
  h.F := 'old';
  Const_Read(h.F);
  Out(['const read field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Const_Read(sa[2]);
  Out(['const read static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Const_Read(da[1]);
  Out(['const read dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Const_Read(g);
  Out(['const read passed_on', g, Length(g)]);
  Const_Read(NewV);
  Out(['const read result']);
  g := 'old';
  Var_Read(g);
  Out(['var read global', g, Length(g)]);
  Local_Var_Read;
  h.F := 'old';
  Var_Read(h.F);
  Out(['var read field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Var_Read(sa[2]);
  Out(['var read static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Var_Read(da[1]);
  Out(['var read dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Var_Read(g);
  Out(['var read passed_on', g, Length(g)]);
  g := 'old';
  Var_Part(g);
  Out(['var part global', g, Length(g)]);
  Local_Var_Part;
  h.F := 'old';
  Var_Part(h.F);
  Out(['var part field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Var_Part(sa[2]);
  Out(['var part static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Var_Part(da[1]);
  Out(['var part dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Var_Part(g);
  Out(['var part passed_on', g, Length(g)]);
  g := 'old';
  Var_Whole(g);
  Out(['var whole global', g, Length(g)]);
  Local_Var_Whole;
  h.F := 'old';
  Var_Whole(h.F);
  Out(['var whole field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Var_Whole(sa[2]);
  Out(['var whole static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Var_Whole(g);
  Out(['var whole passed_on', g, Length(g)]);
  g := 'old';
  Var_Nested(g);
  Out(['var nested global', g, Length(g)]);
  Local_Var_Nested;
  h.F := 'old';
  Var_Nested(h.F);
  Out(['var nested field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Var_Nested(sa[2]);
  Out(['var nested static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Var_Nested(g);
  Out(['var nested passed_on', g, Length(g)]);
  g := 'old';
  Out_Read(g);
  Out(['out read global', g, Length(g)]);
  Local_Out_Read;
  h.F := 'old';
  Out_Read(h.F);
  Out(['out read field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Out_Read(sa[2]);
  Out(['out read static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Out_Read(da[1]);
  Out(['out read dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Out_Read(g);
  Out(['out read passed_on', g, Length(g)]);
  g := 'old';
  Out_Part(g);
  Out(['out part global', g, Length(g)]);
  Local_Out_Part;
  h.F := 'old';
  Out_Part(h.F);
  Out(['out part field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Out_Part(sa[2]);
  Out(['out part static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Out_Part(da[1]);
  Out(['out part dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Out_Part(g);
  Out(['out part passed_on', g, Length(g)]);
  g := 'old';
  Out_Whole(g);
  Out(['out whole global', g, Length(g)]);
  Local_Out_Whole;
  h.F := 'old';
  Out_Whole(h.F);
  Out(['out whole field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Out_Whole(sa[2]);
  Out(['out whole static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Out_Whole(g);
  Out(['out whole passed_on', g, Length(g)]);
  g := 'old';
  Out_Nested(g);
  Out(['out nested global', g, Length(g)]);
  Local_Out_Nested;
  h.F := 'old';
  Out_Nested(h.F);
  Out(['out nested field', h.F, Length(h.F)]);
  sa[2] := 'old';
  Out_Nested(sa[2]);
  Out(['out nested static_element', sa[2], Length(sa[2])]);
  da[1] := 'old';
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', da[1], Length(da[1])]);
  g := 'old';
  Pass_Out_Nested(g);
  Out(['out nested passed_on', g, Length(g)]);
end.
