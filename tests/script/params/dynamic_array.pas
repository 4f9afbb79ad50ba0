(* expect
  in 2: 1 2
value read global 2: 1 2
  in 2: 1 2
value read local 2: 1 2
  in 2: 1 2
value read field 2: 1 2
  in 2: 1 2
value read static_element 2: 1 2
  in 2: 1 2
value read dynamic_element 2: 1 2
  in 2: 1 2
value read passed_on 2: 1 2
  in 1: 9
value read result
  in 3: 11 2 7
value part global 2: 1 2
  in 3: 11 2 7
value part local 2: 1 2
  in 3: 11 2 7
value part field 2: 1 2
  in 3: 11 2 7
value part static_element 2: 1 2
  in 3: 11 2 7
value part dynamic_element 2: 1 2
  in 3: 11 2 7
value part passed_on 2: 1 2
  in 2: 19 7
value part result
  in 1: 9
  in 2: 19 7
value whole global 2: 1 2
  in 1: 9
  in 2: 19 7
value whole local 2: 1 2
  in 1: 9
  in 2: 19 7
value whole field 2: 1 2
  in 1: 9
  in 2: 19 7
value whole static_element 2: 1 2
  in 1: 9
  in 2: 19 7
value whole dynamic_element 2: 1 2
  in 1: 9
  in 2: 19 7
value whole passed_on 2: 1 2
  in 1: 9
  in 2: 19 7
value whole result
  inner 2: 1 2
  in 2: 1 2
value nested global 2: 1 2
  inner 2: 1 2
  in 2: 1 2
value nested local 2: 1 2
  inner 2: 1 2
  in 2: 1 2
value nested field 2: 1 2
  inner 2: 1 2
  in 2: 1 2
value nested static_element 2: 1 2
  inner 2: 1 2
  in 2: 1 2
value nested dynamic_element 2: 1 2
  inner 2: 1 2
  in 2: 1 2
value nested passed_on 2: 1 2
  inner 1: 9
  in 1: 9
value nested result
  in 2: 1 2
const read global 2: 1 2
  in 2: 1 2
const read local 2: 1 2
  in 2: 1 2
const read field 2: 1 2
  in 2: 1 2
const read static_element 2: 1 2
  in 2: 1 2
const read dynamic_element 2: 1 2
  in 2: 1 2
const read passed_on 2: 1 2
  in 1: 9
const read result
  in 2: 1 2
var read global 2: 1 2
  in 2: 1 2
var read local 2: 1 2
  in 2: 1 2
var read field 2: 1 2
  in 2: 1 2
var read static_element 2: 1 2
  in 2: 1 2
var read dynamic_element 2: 1 2
  in 2: 1 2
var read passed_on 2: 1 2
  in 3: 11 2 7
var part global 3: 11 2 7
  in 3: 11 2 7
var part local 3: 11 2 7
  in 3: 11 2 7
var part field 3: 11 2 7
  in 3: 11 2 7
var part static_element 3: 11 2 7
  in 3: 11 2 7
var part dynamic_element 3: 11 2 7
  in 3: 11 2 7
var part passed_on 3: 11 2 7
  in 1: 9
  in 2: 19 7
var whole global 2: 19 7
  in 1: 9
  in 2: 19 7
var whole local 2: 19 7
  in 1: 9
  in 2: 19 7
var whole field 2: 19 7
  in 1: 9
  in 2: 19 7
var whole static_element 2: 19 7
  in 1: 9
  in 2: 19 7
var whole dynamic_element 2: 19 7
  in 1: 9
  in 2: 19 7
var whole passed_on 2: 19 7
  inner 3: 11 2 7
  in 3: 11 2 7
var nested global 3: 11 2 7
  inner 3: 11 2 7
  in 3: 11 2 7
var nested local 3: 11 2 7
  inner 3: 11 2 7
  in 3: 11 2 7
var nested field 3: 11 2 7
  inner 3: 11 2 7
  in 3: 11 2 7
var nested static_element 3: 11 2 7
  inner 3: 11 2 7
  in 3: 11 2 7
var nested dynamic_element 3: 11 2 7
  inner 3: 11 2 7
  in 3: 11 2 7
var nested passed_on 3: 11 2 7
  in 0:
out read global 0:
  in 0:
out read local 0:
  in 0:
out read field 0:
  in 0:
out read static_element 0:
  in 0:
out read dynamic_element 0:
  in 0:
out read passed_on 0:
  in 1: 7
out part global 1: 7
  in 1: 7
out part local 1: 7
  in 1: 7
out part field 1: 7
  in 1: 7
out part static_element 1: 7
  in 1: 7
out part dynamic_element 1: 7
  in 1: 7
out part passed_on 1: 7
  in 1: 9
  in 2: 19 7
out whole global 2: 19 7
  in 1: 9
  in 2: 19 7
out whole local 2: 19 7
  in 1: 9
  in 2: 19 7
out whole field 2: 19 7
  in 1: 9
  in 2: 19 7
out whole static_element 2: 19 7
  in 1: 9
  in 2: 19 7
out whole dynamic_element 2: 19 7
  in 1: 9
  in 2: 19 7
out whole passed_on 2: 19 7
  inner 1: 7
  in 1: 7
out nested global 1: 7
  inner 1: 7
  in 1: 7
out nested local 1: 7
  inner 1: 7
  in 1: 7
out nested field 1: 7
  inner 1: 7
  in 1: 7
out nested static_element 1: 7
  inner 1: 7
  in 1: 7
out nested dynamic_element 1: 7
  inner 1: 7
  in 1: 7
out nested passed_on 1: 7
*)
program Params_dynamic_array;
type TD = array of Integer;
type THolder = record F: TD; end;
var
  g: TD;
  h: THolder;
  sa: array[1..2] of TD;
  da: array of TD;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: TD;
begin
  SetLength(Result, 1); Result[0] := 9;
end;

procedure Value_Read(p: TD);
begin
  Out(['  in', DS(p)]);
end;

procedure Value_Part(p: TD);
begin
  SetLength(p, Length(p) + 1); p[0] := p[0] + 10; p[High(p)] := 7;
  Out(['  in', DS(p)]);
end;

procedure Value_Whole(p: TD);
begin
  p := NewV;
  Out(['  in', DS(p)]);
  SetLength(p, Length(p) + 1); p[0] := p[0] + 10; p[High(p)] := 7;
  Out(['  in', DS(p)]);
end;

procedure Value_Nested(p: TD);
  procedure Inner;
  begin
    
    Out(['  inner', DS(p)]);
  end;
begin
  Inner;
  Out(['  in', DS(p)]);
end;

procedure Const_Read(const p: TD);
begin
  Out(['  in', DS(p)]);
end;

procedure Var_Read(var p: TD);
begin
  Out(['  in', DS(p)]);
end;

procedure Var_Part(var p: TD);
begin
  SetLength(p, Length(p) + 1); p[0] := p[0] + 10; p[High(p)] := 7;
  Out(['  in', DS(p)]);
end;

procedure Var_Whole(var p: TD);
begin
  p := NewV;
  Out(['  in', DS(p)]);
  SetLength(p, Length(p) + 1); p[0] := p[0] + 10; p[High(p)] := 7;
  Out(['  in', DS(p)]);
end;

procedure Var_Nested(var p: TD);
  procedure Inner;
  begin
    SetLength(p, Length(p) + 1); p[0] := p[0] + 10; p[High(p)] := 7;
    Out(['  inner', DS(p)]);
  end;
begin
  Inner;
  Out(['  in', DS(p)]);
end;

procedure Out_Read(out p: TD);
begin
  Out(['  in', DS(p)]);
end;

procedure Out_Part(out p: TD);
begin
  SetLength(p, Length(p) + 1); p[0] := p[0] + 10; p[High(p)] := 7;
  Out(['  in', DS(p)]);
end;

procedure Out_Whole(out p: TD);
begin
  p := NewV;
  Out(['  in', DS(p)]);
  SetLength(p, Length(p) + 1); p[0] := p[0] + 10; p[High(p)] := 7;
  Out(['  in', DS(p)]);
end;

procedure Out_Nested(out p: TD);
  procedure Inner;
  begin
    SetLength(p, Length(p) + 1); p[0] := p[0] + 10; p[High(p)] := 7;
    Out(['  inner', DS(p)]);
  end;
begin
  Inner;
  Out(['  in', DS(p)]);
end;

procedure Local_Value_Read;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Value_Read(l);
  Out(['value read local', DS(l)]);
end;

procedure Pass_Value_Read(var q: TD);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Value_Part(l);
  Out(['value part local', DS(l)]);
end;

procedure Pass_Value_Part(var q: TD);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Value_Whole(l);
  Out(['value whole local', DS(l)]);
end;

procedure Pass_Value_Whole(var q: TD);
begin
  Value_Whole(q);
end;

procedure Local_Value_Nested;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Value_Nested(l);
  Out(['value nested local', DS(l)]);
end;

procedure Pass_Value_Nested(var q: TD);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Const_Read(l);
  Out(['const read local', DS(l)]);
end;

procedure Pass_Const_Read(const q: TD);
begin
  Const_Read(q);
end;

procedure Local_Var_Read;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Var_Read(l);
  Out(['var read local', DS(l)]);
end;

procedure Pass_Var_Read(var q: TD);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Var_Part(l);
  Out(['var part local', DS(l)]);
end;

procedure Pass_Var_Part(var q: TD);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Var_Whole(l);
  Out(['var whole local', DS(l)]);
end;

procedure Pass_Var_Whole(var q: TD);
begin
  Var_Whole(q);
end;

procedure Local_Var_Nested;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Var_Nested(l);
  Out(['var nested local', DS(l)]);
end;

procedure Pass_Var_Nested(var q: TD);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Out_Read(l);
  Out(['out read local', DS(l)]);
end;

procedure Pass_Out_Read(out q: TD);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Out_Part(l);
  Out(['out part local', DS(l)]);
end;

procedure Pass_Out_Part(out q: TD);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Out_Whole(l);
  Out(['out whole local', DS(l)]);
end;

procedure Pass_Out_Whole(out q: TD);
begin
  Out_Whole(q);
end;

procedure Local_Out_Nested;
var
  l: TD;
begin
  SetLength(l, 2); l[0] := 1; l[1] := 2;
  Out_Nested(l);
  Out(['out nested local', DS(l)]);
end;

procedure Pass_Out_Nested(out q: TD);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Value_Read(g);
  Out(['value read global', DS(g)]);
  Local_Value_Read;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Value_Read(h.F);
  Out(['value read field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Value_Read(sa[2]);
  Out(['value read static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Value_Read(da[1]);
  Out(['value read dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Value_Read(g);
  Out(['value read passed_on', DS(g)]);
  Value_Read(NewV);
  Out(['value read result']);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Value_Part(g);
  Out(['value part global', DS(g)]);
  Local_Value_Part;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Value_Part(h.F);
  Out(['value part field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Value_Part(sa[2]);
  Out(['value part static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Value_Part(da[1]);
  Out(['value part dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Value_Part(g);
  Out(['value part passed_on', DS(g)]);
  Value_Part(NewV);
  Out(['value part result']);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Value_Whole(g);
  Out(['value whole global', DS(g)]);
  Local_Value_Whole;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Value_Whole(h.F);
  Out(['value whole field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Value_Whole(sa[2]);
  Out(['value whole static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Value_Whole(g);
  Out(['value whole passed_on', DS(g)]);
  Value_Whole(NewV);
  Out(['value whole result']);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Value_Nested(g);
  Out(['value nested global', DS(g)]);
  Local_Value_Nested;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Value_Nested(h.F);
  Out(['value nested field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Value_Nested(sa[2]);
  Out(['value nested static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Value_Nested(g);
  Out(['value nested passed_on', DS(g)]);
  Value_Nested(NewV);
  Out(['value nested result']);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Const_Read(g);
  Out(['const read global', DS(g)]);
  Local_Const_Read;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Const_Read(h.F);
  Out(['const read field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Const_Read(sa[2]);
  Out(['const read static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Const_Read(da[1]);
  Out(['const read dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Const_Read(g);
  Out(['const read passed_on', DS(g)]);
  Const_Read(NewV);
  Out(['const read result']);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Var_Read(g);
  Out(['var read global', DS(g)]);
  Local_Var_Read;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Var_Read(h.F);
  Out(['var read field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Var_Read(sa[2]);
  Out(['var read static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Var_Read(da[1]);
  Out(['var read dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Var_Read(g);
  Out(['var read passed_on', DS(g)]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Var_Part(g);
  Out(['var part global', DS(g)]);
  Local_Var_Part;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Var_Part(h.F);
  Out(['var part field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Var_Part(sa[2]);
  Out(['var part static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Var_Part(da[1]);
  Out(['var part dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Var_Part(g);
  Out(['var part passed_on', DS(g)]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Var_Whole(g);
  Out(['var whole global', DS(g)]);
  Local_Var_Whole;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Var_Whole(h.F);
  Out(['var whole field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Var_Whole(sa[2]);
  Out(['var whole static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Var_Whole(g);
  Out(['var whole passed_on', DS(g)]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Var_Nested(g);
  Out(['var nested global', DS(g)]);
  Local_Var_Nested;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Var_Nested(h.F);
  Out(['var nested field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Var_Nested(sa[2]);
  Out(['var nested static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Var_Nested(g);
  Out(['var nested passed_on', DS(g)]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Out_Read(g);
  Out(['out read global', DS(g)]);
  Local_Out_Read;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Out_Read(h.F);
  Out(['out read field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Out_Read(sa[2]);
  Out(['out read static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Out_Read(da[1]);
  Out(['out read dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Out_Read(g);
  Out(['out read passed_on', DS(g)]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Out_Part(g);
  Out(['out part global', DS(g)]);
  Local_Out_Part;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Out_Part(h.F);
  Out(['out part field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Out_Part(sa[2]);
  Out(['out part static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Out_Part(da[1]);
  Out(['out part dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Out_Part(g);
  Out(['out part passed_on', DS(g)]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Out_Whole(g);
  Out(['out whole global', DS(g)]);
  Local_Out_Whole;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Out_Whole(h.F);
  Out(['out whole field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Out_Whole(sa[2]);
  Out(['out whole static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Out_Whole(g);
  Out(['out whole passed_on', DS(g)]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Out_Nested(g);
  Out(['out nested global', DS(g)]);
  Local_Out_Nested;
  SetLength(h.F, 2); h.F[0] := 1; h.F[1] := 2;
  Out_Nested(h.F);
  Out(['out nested field', DS(h.F)]);
  SetLength(sa[2], 2); sa[2][0] := 1; sa[2][1] := 2;
  Out_Nested(sa[2]);
  Out(['out nested static_element', DS(sa[2])]);
  SetLength(da[1], 2); da[1][0] := 1; da[1][1] := 2;
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', DS(da[1])]);
  SetLength(g, 2); g[0] := 1; g[1] := 2;
  Pass_Out_Nested(g);
  Out(['out nested passed_on', DS(g)]);
end.
