(* expect
  in a
value read global a
  in a
value read local a
  in a
value read field a
  in a
value read static_element a
  in a
value read dynamic_element a
  in a
value read passed_on a
  in q
value read result
  in b
value part global a
  in b
value part local a
  in b
value part field a
  in b
value part static_element a
  in b
value part dynamic_element a
  in b
value part passed_on a
  in r
value part result
  in q
  in r
value whole global a
  in q
  in r
value whole local a
  in q
  in r
value whole field a
  in q
  in r
value whole static_element a
  in q
  in r
value whole dynamic_element a
  in q
  in r
value whole passed_on a
  in q
  in r
value whole result
  inner a
  in a
value nested global a
  inner a
  in a
value nested local a
  inner a
  in a
value nested field a
  inner a
  in a
value nested static_element a
  inner a
  in a
value nested dynamic_element a
  inner a
  in a
value nested passed_on a
  inner q
  in q
value nested result
  in a
const read global a
  in a
const read local a
  in a
const read field a
  in a
const read static_element a
  in a
const read dynamic_element a
  in a
const read passed_on a
  in q
const read result
  in a
var read global a
  in a
var read local a
  in a
var read field a
  in a
var read static_element a
  in a
var read dynamic_element a
  in a
var read passed_on a
  in b
var part global b
  in b
var part local b
  in b
var part field b
  in b
var part static_element b
  in b
var part dynamic_element b
  in b
var part passed_on b
  in q
  in r
var whole global r
  in q
  in r
var whole local r
  in q
  in r
var whole field r
  in q
  in r
var whole static_element r
  in q
  in r
var whole dynamic_element r
  in q
  in r
var whole passed_on r
  inner b
  in b
var nested global b
  inner b
  in b
var nested local b
  inner b
  in b
var nested field b
  inner b
  in b
var nested static_element b
  inner b
  in b
var nested dynamic_element b
  inner b
  in b
var nested passed_on b
  in a
out read global a
  in a
out read local a
  in a
out read field a
  in a
out read static_element a
  in a
out read dynamic_element a
  in a
out read passed_on a
  in b
out part global b
  in b
out part local b
  in b
out part field b
  in b
out part static_element b
  in b
out part dynamic_element b
  in b
out part passed_on b
  in q
  in r
out whole global r
  in q
  in r
out whole local r
  in q
  in r
out whole field r
  in q
  in r
out whole static_element r
  in q
  in r
out whole dynamic_element r
  in q
  in r
out whole passed_on r
  inner b
  in b
out nested global b
  inner b
  in b
out nested local b
  inner b
  in b
out nested field b
  inner b
  in b
out nested static_element b
  inner b
  in b
out nested dynamic_element b
  inner b
  in b
out nested passed_on b
*)
program Params_char;
type THolder = record F: Char; end;
var
  g: Char;
  h: THolder;
  sa: array[1..2] of Char;
  da: array of Char;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: Char;
begin
  Result := 'q';
end;

procedure Value_Read(p: Char);
begin
  Out(['  in', p]);
end;

procedure Value_Part(p: Char);
begin
  p := Chr(Ord(p) + 1);
  Out(['  in', p]);
end;

procedure Value_Whole(p: Char);
begin
  p := NewV;
  Out(['  in', p]);
  p := Chr(Ord(p) + 1);
  Out(['  in', p]);
end;

procedure Value_Nested(p: Char);
  procedure Inner;
  begin
    
    Out(['  inner', p]);
  end;
begin
  Inner;
  Out(['  in', p]);
end;

procedure Const_Read(const p: Char);
begin
  Out(['  in', p]);
end;

procedure Var_Read(var p: Char);
begin
  Out(['  in', p]);
end;

procedure Var_Part(var p: Char);
begin
  p := Chr(Ord(p) + 1);
  Out(['  in', p]);
end;

procedure Var_Whole(var p: Char);
begin
  p := NewV;
  Out(['  in', p]);
  p := Chr(Ord(p) + 1);
  Out(['  in', p]);
end;

procedure Var_Nested(var p: Char);
  procedure Inner;
  begin
    p := Chr(Ord(p) + 1);
    Out(['  inner', p]);
  end;
begin
  Inner;
  Out(['  in', p]);
end;

procedure Out_Read(out p: Char);
begin
  Out(['  in', p]);
end;

procedure Out_Part(out p: Char);
begin
  p := Chr(Ord(p) + 1);
  Out(['  in', p]);
end;

procedure Out_Whole(out p: Char);
begin
  p := NewV;
  Out(['  in', p]);
  p := Chr(Ord(p) + 1);
  Out(['  in', p]);
end;

procedure Out_Nested(out p: Char);
  procedure Inner;
  begin
    p := Chr(Ord(p) + 1);
    Out(['  inner', p]);
  end;
begin
  Inner;
  Out(['  in', p]);
end;

procedure Local_Value_Read;
var
  l: Char;
begin
  l := 'a';
  Value_Read(l);
  Out(['value read local', l]);
end;

procedure Pass_Value_Read(var q: Char);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: Char;
begin
  l := 'a';
  Value_Part(l);
  Out(['value part local', l]);
end;

procedure Pass_Value_Part(var q: Char);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: Char;
begin
  l := 'a';
  Value_Whole(l);
  Out(['value whole local', l]);
end;

procedure Pass_Value_Whole(var q: Char);
begin
  Value_Whole(q);
end;

procedure Local_Value_Nested;
var
  l: Char;
begin
  l := 'a';
  Value_Nested(l);
  Out(['value nested local', l]);
end;

procedure Pass_Value_Nested(var q: Char);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: Char;
begin
  l := 'a';
  Const_Read(l);
  Out(['const read local', l]);
end;

procedure Pass_Const_Read(const q: Char);
begin
  Const_Read(q);
end;

procedure Local_Var_Read;
var
  l: Char;
begin
  l := 'a';
  Var_Read(l);
  Out(['var read local', l]);
end;

procedure Pass_Var_Read(var q: Char);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: Char;
begin
  l := 'a';
  Var_Part(l);
  Out(['var part local', l]);
end;

procedure Pass_Var_Part(var q: Char);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: Char;
begin
  l := 'a';
  Var_Whole(l);
  Out(['var whole local', l]);
end;

procedure Pass_Var_Whole(var q: Char);
begin
  Var_Whole(q);
end;

procedure Local_Var_Nested;
var
  l: Char;
begin
  l := 'a';
  Var_Nested(l);
  Out(['var nested local', l]);
end;

procedure Pass_Var_Nested(var q: Char);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: Char;
begin
  l := 'a';
  Out_Read(l);
  Out(['out read local', l]);
end;

procedure Pass_Out_Read(out q: Char);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: Char;
begin
  l := 'a';
  Out_Part(l);
  Out(['out part local', l]);
end;

procedure Pass_Out_Part(out q: Char);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: Char;
begin
  l := 'a';
  Out_Whole(l);
  Out(['out whole local', l]);
end;

procedure Pass_Out_Whole(out q: Char);
begin
  Out_Whole(q);
end;

procedure Local_Out_Nested;
var
  l: Char;
begin
  l := 'a';
  Out_Nested(l);
  Out(['out nested local', l]);
end;

procedure Pass_Out_Nested(out q: Char);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g := 'a';
  Value_Read(g);
  Out(['value read global', g]);
  Local_Value_Read;
  h.F := 'a';
  Value_Read(h.F);
  Out(['value read field', h.F]);
  sa[2] := 'a';
  Value_Read(sa[2]);
  Out(['value read static_element', sa[2]]);
  da[1] := 'a';
  Value_Read(da[1]);
  Out(['value read dynamic_element', da[1]]);
  g := 'a';
  Pass_Value_Read(g);
  Out(['value read passed_on', g]);
  Value_Read(NewV);
  Out(['value read result']);
  g := 'a';
  Value_Part(g);
  Out(['value part global', g]);
  Local_Value_Part;
  h.F := 'a';
  Value_Part(h.F);
  Out(['value part field', h.F]);
  sa[2] := 'a';
  Value_Part(sa[2]);
  Out(['value part static_element', sa[2]]);
  da[1] := 'a';
  Value_Part(da[1]);
  Out(['value part dynamic_element', da[1]]);
  g := 'a';
  Pass_Value_Part(g);
  Out(['value part passed_on', g]);
  Value_Part(NewV);
  Out(['value part result']);
  g := 'a';
  Value_Whole(g);
  Out(['value whole global', g]);
  Local_Value_Whole;
  h.F := 'a';
  Value_Whole(h.F);
  Out(['value whole field', h.F]);
  sa[2] := 'a';
  Value_Whole(sa[2]);
  Out(['value whole static_element', sa[2]]);
  da[1] := 'a';
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', da[1]]);
  g := 'a';
  Pass_Value_Whole(g);
  Out(['value whole passed_on', g]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g := 'a';
  Value_Nested(g);
  Out(['value nested global', g]);
  Local_Value_Nested;
  h.F := 'a';
  Value_Nested(h.F);
  Out(['value nested field', h.F]);
  sa[2] := 'a';
  Value_Nested(sa[2]);
  Out(['value nested static_element', sa[2]]);
  da[1] := 'a';
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', da[1]]);
  g := 'a';
  Pass_Value_Nested(g);
  Out(['value nested passed_on', g]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g := 'a';
  Const_Read(g);
  Out(['const read global', g]);
  Local_Const_Read;
  h.F := 'a';
  Const_Read(h.F);
  Out(['const read field', h.F]);
  sa[2] := 'a';
  Const_Read(sa[2]);
  Out(['const read static_element', sa[2]]);
  da[1] := 'a';
  Const_Read(da[1]);
  Out(['const read dynamic_element', da[1]]);
  g := 'a';
  Pass_Const_Read(g);
  Out(['const read passed_on', g]);
  Const_Read(NewV);
  Out(['const read result']);
  g := 'a';
  Var_Read(g);
  Out(['var read global', g]);
  Local_Var_Read;
  h.F := 'a';
  Var_Read(h.F);
  Out(['var read field', h.F]);
  sa[2] := 'a';
  Var_Read(sa[2]);
  Out(['var read static_element', sa[2]]);
  da[1] := 'a';
  Var_Read(da[1]);
  Out(['var read dynamic_element', da[1]]);
  g := 'a';
  Pass_Var_Read(g);
  Out(['var read passed_on', g]);
  g := 'a';
  Var_Part(g);
  Out(['var part global', g]);
  Local_Var_Part;
  h.F := 'a';
  Var_Part(h.F);
  Out(['var part field', h.F]);
  sa[2] := 'a';
  Var_Part(sa[2]);
  Out(['var part static_element', sa[2]]);
  da[1] := 'a';
  Var_Part(da[1]);
  Out(['var part dynamic_element', da[1]]);
  g := 'a';
  Pass_Var_Part(g);
  Out(['var part passed_on', g]);
  g := 'a';
  Var_Whole(g);
  Out(['var whole global', g]);
  Local_Var_Whole;
  h.F := 'a';
  Var_Whole(h.F);
  Out(['var whole field', h.F]);
  sa[2] := 'a';
  Var_Whole(sa[2]);
  Out(['var whole static_element', sa[2]]);
  da[1] := 'a';
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', da[1]]);
  g := 'a';
  Pass_Var_Whole(g);
  Out(['var whole passed_on', g]);
  g := 'a';
  Var_Nested(g);
  Out(['var nested global', g]);
  Local_Var_Nested;
  h.F := 'a';
  Var_Nested(h.F);
  Out(['var nested field', h.F]);
  sa[2] := 'a';
  Var_Nested(sa[2]);
  Out(['var nested static_element', sa[2]]);
  da[1] := 'a';
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', da[1]]);
  g := 'a';
  Pass_Var_Nested(g);
  Out(['var nested passed_on', g]);
  g := 'a';
  Out_Read(g);
  Out(['out read global', g]);
  Local_Out_Read;
  h.F := 'a';
  Out_Read(h.F);
  Out(['out read field', h.F]);
  sa[2] := 'a';
  Out_Read(sa[2]);
  Out(['out read static_element', sa[2]]);
  da[1] := 'a';
  Out_Read(da[1]);
  Out(['out read dynamic_element', da[1]]);
  g := 'a';
  Pass_Out_Read(g);
  Out(['out read passed_on', g]);
  g := 'a';
  Out_Part(g);
  Out(['out part global', g]);
  Local_Out_Part;
  h.F := 'a';
  Out_Part(h.F);
  Out(['out part field', h.F]);
  sa[2] := 'a';
  Out_Part(sa[2]);
  Out(['out part static_element', sa[2]]);
  da[1] := 'a';
  Out_Part(da[1]);
  Out(['out part dynamic_element', da[1]]);
  g := 'a';
  Pass_Out_Part(g);
  Out(['out part passed_on', g]);
  g := 'a';
  Out_Whole(g);
  Out(['out whole global', g]);
  Local_Out_Whole;
  h.F := 'a';
  Out_Whole(h.F);
  Out(['out whole field', h.F]);
  sa[2] := 'a';
  Out_Whole(sa[2]);
  Out(['out whole static_element', sa[2]]);
  da[1] := 'a';
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', da[1]]);
  g := 'a';
  Pass_Out_Whole(g);
  Out(['out whole passed_on', g]);
  g := 'a';
  Out_Nested(g);
  Out(['out nested global', g]);
  Local_Out_Nested;
  h.F := 'a';
  Out_Nested(h.F);
  Out(['out nested field', h.F]);
  sa[2] := 'a';
  Out_Nested(sa[2]);
  Out(['out nested static_element', sa[2]]);
  da[1] := 'a';
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', da[1]]);
  g := 'a';
  Pass_Out_Nested(g);
  Out(['out nested passed_on', g]);
end.
