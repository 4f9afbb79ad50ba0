(* expect
  in a b c
value read global a b c
  in a b c
value read local a b c
  in a b c
value read field a b c
  in a b c
value read static_element a b c
  in a b c
value read dynamic_element a b c
  in a b c
value read passed_on a b c
  in n o p
value read result
  in a bx c
value part global a b c
  in a bx c
value part local a b c
  in a bx c
value part field a b c
  in a bx c
value part static_element a b c
  in a bx c
value part dynamic_element a b c
  in a bx c
value part passed_on a b c
  in n ox p
value part result
  in n o p
  in n ox p
value whole global a b c
  in n o p
  in n ox p
value whole local a b c
  in n o p
  in n ox p
value whole field a b c
  in n o p
  in n ox p
value whole static_element a b c
  in n o p
  in n ox p
value whole dynamic_element a b c
  in n o p
  in n ox p
value whole passed_on a b c
  in n o p
  in n ox p
value whole result
  inner a b c
  in a b c
value nested global a b c
  inner a b c
  in a b c
value nested local a b c
  inner a b c
  in a b c
value nested field a b c
  inner a b c
  in a b c
value nested static_element a b c
  inner a b c
  in a b c
value nested dynamic_element a b c
  inner a b c
  in a b c
value nested passed_on a b c
  inner n o p
  in n o p
value nested result
  in a b c
const read global a b c
  in a b c
const read local a b c
  in a b c
const read field a b c
  in a b c
const read static_element a b c
  in a b c
const read dynamic_element a b c
  in a b c
const read passed_on a b c
  in n o p
const read result
  in a b c
var read global a b c
  in a b c
var read local a b c
  in a b c
var read field a b c
  in a b c
var read static_element a b c
  in a b c
var read dynamic_element a b c
  in a b c
var read passed_on a b c
  in a bx c
var part global a bx c
  in a bx c
var part local a bx c
  in a bx c
var part field a bx c
  in a bx c
var part static_element a bx c
  in a bx c
var part dynamic_element a bx c
  in a bx c
var part passed_on a bx c
  in n o p
  in n ox p
var whole global n ox p
  in n o p
  in n ox p
var whole local n ox p
  in n o p
  in n ox p
var whole field n ox p
  in n o p
  in n ox p
var whole static_element n ox p
  in n o p
  in n ox p
var whole dynamic_element n ox p
  in n o p
  in n ox p
var whole passed_on n ox p
  inner a bx c
  in a bx c
var nested global a bx c
  inner a bx c
  in a bx c
var nested local a bx c
  inner a bx c
  in a bx c
var nested field a bx c
  inner a bx c
  in a bx c
var nested static_element a bx c
  inner a bx c
  in a bx c
var nested dynamic_element a bx c
  inner a bx c
  in a bx c
var nested passed_on a bx c
  in   
out read global   
  in   
out read local   
  in   
out read field   
  in   
out read static_element   
  in   
out read dynamic_element   
  in   
out read passed_on   
  in  x 
out part global  x 
  in  x 
out part local  x 
  in  x 
out part field  x 
  in  x 
out part static_element  x 
  in  x 
out part dynamic_element  x 
  in  x 
out part passed_on  x 
  in n o p
  in n ox p
out whole global n ox p
  in n o p
  in n ox p
out whole local n ox p
  in n o p
  in n ox p
out whole field n ox p
  in n o p
  in n ox p
out whole static_element n ox p
  in n o p
  in n ox p
out whole dynamic_element n ox p
  in n o p
  in n ox p
out whole passed_on n ox p
  inner  x 
  in  x 
out nested global  x 
  inner  x 
  in  x 
out nested local  x 
  inner  x 
  in  x 
out nested field  x 
  inner  x 
  in  x 
out nested static_element  x 
  inner  x 
  in  x 
out nested dynamic_element  x 
  inner  x 
  in  x 
out nested passed_on  x 
*)
program Params_string_array;
type TSA = array[0..2] of string;
type THolder = record F: TSA; end;
var
  g: TSA;
  h: THolder;
  sa: array[1..2] of TSA;
  da: array of TSA;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: TSA;
begin
  Result[0] := 'n'; Result[1] := 'o'; Result[2] := 'p';
end;

procedure Value_Read(p: TSA);
begin
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Value_Part(p: TSA);
begin
  p[1] := p[1] + 'x';
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Value_Whole(p: TSA);
begin
  p := NewV;
  Out(['  in', p[0], p[1], p[2]]);
  p[1] := p[1] + 'x';
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Value_Nested(p: TSA);
  procedure Inner;
  begin
    
    Out(['  inner', p[0], p[1], p[2]]);
  end;
begin
  Inner;
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Const_Read(const p: TSA);
begin
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Var_Read(var p: TSA);
begin
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Var_Part(var p: TSA);
begin
  p[1] := p[1] + 'x';
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Var_Whole(var p: TSA);
begin
  p := NewV;
  Out(['  in', p[0], p[1], p[2]]);
  p[1] := p[1] + 'x';
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Var_Nested(var p: TSA);
  procedure Inner;
  begin
    p[1] := p[1] + 'x';
    Out(['  inner', p[0], p[1], p[2]]);
  end;
begin
  Inner;
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Out_Read(out p: TSA);
begin
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Out_Part(out p: TSA);
begin
  p[1] := p[1] + 'x';
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Out_Whole(out p: TSA);
begin
  p := NewV;
  Out(['  in', p[0], p[1], p[2]]);
  p[1] := p[1] + 'x';
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Out_Nested(out p: TSA);
  procedure Inner;
  begin
    p[1] := p[1] + 'x';
    Out(['  inner', p[0], p[1], p[2]]);
  end;
begin
  Inner;
  Out(['  in', p[0], p[1], p[2]]);
end;

procedure Local_Value_Read;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Value_Read(l);
  Out(['value read local', l[0], l[1], l[2]]);
end;

procedure Pass_Value_Read(var q: TSA);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Value_Part(l);
  Out(['value part local', l[0], l[1], l[2]]);
end;

procedure Pass_Value_Part(var q: TSA);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Value_Whole(l);
  Out(['value whole local', l[0], l[1], l[2]]);
end;

procedure Pass_Value_Whole(var q: TSA);
begin
  Value_Whole(q);
end;

procedure Local_Value_Nested;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Value_Nested(l);
  Out(['value nested local', l[0], l[1], l[2]]);
end;

procedure Pass_Value_Nested(var q: TSA);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Const_Read(l);
  Out(['const read local', l[0], l[1], l[2]]);
end;

procedure Pass_Const_Read(const q: TSA);
begin
  Const_Read(q);
end;

procedure Local_Var_Read;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Var_Read(l);
  Out(['var read local', l[0], l[1], l[2]]);
end;

procedure Pass_Var_Read(var q: TSA);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Var_Part(l);
  Out(['var part local', l[0], l[1], l[2]]);
end;

procedure Pass_Var_Part(var q: TSA);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Var_Whole(l);
  Out(['var whole local', l[0], l[1], l[2]]);
end;

procedure Pass_Var_Whole(var q: TSA);
begin
  Var_Whole(q);
end;

procedure Local_Var_Nested;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Var_Nested(l);
  Out(['var nested local', l[0], l[1], l[2]]);
end;

procedure Pass_Var_Nested(var q: TSA);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Out_Read(l);
  Out(['out read local', l[0], l[1], l[2]]);
end;

procedure Pass_Out_Read(out q: TSA);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Out_Part(l);
  Out(['out part local', l[0], l[1], l[2]]);
end;

procedure Pass_Out_Part(out q: TSA);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Out_Whole(l);
  Out(['out whole local', l[0], l[1], l[2]]);
end;

procedure Pass_Out_Whole(out q: TSA);
begin
  Out_Whole(q);
end;

procedure Local_Out_Nested;
var
  l: TSA;
begin
  l[0] := 'a'; l[1] := 'b'; l[2] := 'c';
  Out_Nested(l);
  Out(['out nested local', l[0], l[1], l[2]]);
end;

procedure Pass_Out_Nested(out q: TSA);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Value_Read(g);
  Out(['value read global', g[0], g[1], g[2]]);
  Local_Value_Read;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Value_Read(h.F);
  Out(['value read field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Value_Read(sa[2]);
  Out(['value read static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Value_Read(da[1]);
  Out(['value read dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Value_Read(g);
  Out(['value read passed_on', g[0], g[1], g[2]]);
  Value_Read(NewV);
  Out(['value read result']);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Value_Part(g);
  Out(['value part global', g[0], g[1], g[2]]);
  Local_Value_Part;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Value_Part(h.F);
  Out(['value part field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Value_Part(sa[2]);
  Out(['value part static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Value_Part(da[1]);
  Out(['value part dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Value_Part(g);
  Out(['value part passed_on', g[0], g[1], g[2]]);
  Value_Part(NewV);
  Out(['value part result']);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Value_Whole(g);
  Out(['value whole global', g[0], g[1], g[2]]);
  Local_Value_Whole;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Value_Whole(h.F);
  Out(['value whole field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Value_Whole(sa[2]);
  Out(['value whole static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Value_Whole(g);
  Out(['value whole passed_on', g[0], g[1], g[2]]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Value_Nested(g);
  Out(['value nested global', g[0], g[1], g[2]]);
  Local_Value_Nested;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Value_Nested(h.F);
  Out(['value nested field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Value_Nested(sa[2]);
  Out(['value nested static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Value_Nested(g);
  Out(['value nested passed_on', g[0], g[1], g[2]]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Const_Read(g);
  Out(['const read global', g[0], g[1], g[2]]);
  Local_Const_Read;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Const_Read(h.F);
  Out(['const read field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Const_Read(sa[2]);
  Out(['const read static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Const_Read(da[1]);
  Out(['const read dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Const_Read(g);
  Out(['const read passed_on', g[0], g[1], g[2]]);
  Const_Read(NewV);
  Out(['const read result']);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Var_Read(g);
  Out(['var read global', g[0], g[1], g[2]]);
  Local_Var_Read;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Var_Read(h.F);
  Out(['var read field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Var_Read(sa[2]);
  Out(['var read static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Var_Read(da[1]);
  Out(['var read dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Var_Read(g);
  Out(['var read passed_on', g[0], g[1], g[2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Var_Part(g);
  Out(['var part global', g[0], g[1], g[2]]);
  Local_Var_Part;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Var_Part(h.F);
  Out(['var part field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Var_Part(sa[2]);
  Out(['var part static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Var_Part(da[1]);
  Out(['var part dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Var_Part(g);
  Out(['var part passed_on', g[0], g[1], g[2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Var_Whole(g);
  Out(['var whole global', g[0], g[1], g[2]]);
  Local_Var_Whole;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Var_Whole(h.F);
  Out(['var whole field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Var_Whole(sa[2]);
  Out(['var whole static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Var_Whole(g);
  Out(['var whole passed_on', g[0], g[1], g[2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Var_Nested(g);
  Out(['var nested global', g[0], g[1], g[2]]);
  Local_Var_Nested;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Var_Nested(h.F);
  Out(['var nested field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Var_Nested(sa[2]);
  Out(['var nested static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Var_Nested(g);
  Out(['var nested passed_on', g[0], g[1], g[2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Out_Read(g);
  Out(['out read global', g[0], g[1], g[2]]);
  Local_Out_Read;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Out_Read(h.F);
  Out(['out read field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Out_Read(sa[2]);
  Out(['out read static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Out_Read(da[1]);
  Out(['out read dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Out_Read(g);
  Out(['out read passed_on', g[0], g[1], g[2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Out_Part(g);
  Out(['out part global', g[0], g[1], g[2]]);
  Local_Out_Part;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Out_Part(h.F);
  Out(['out part field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Out_Part(sa[2]);
  Out(['out part static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Out_Part(da[1]);
  Out(['out part dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Out_Part(g);
  Out(['out part passed_on', g[0], g[1], g[2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Out_Whole(g);
  Out(['out whole global', g[0], g[1], g[2]]);
  Local_Out_Whole;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Out_Whole(h.F);
  Out(['out whole field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Out_Whole(sa[2]);
  Out(['out whole static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Out_Whole(g);
  Out(['out whole passed_on', g[0], g[1], g[2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Out_Nested(g);
  Out(['out nested global', g[0], g[1], g[2]]);
  Local_Out_Nested;
  h.F[0] := 'a'; h.F[1] := 'b'; h.F[2] := 'c';
  Out_Nested(h.F);
  Out(['out nested field', h.F[0], h.F[1], h.F[2]]);
  sa[2][0] := 'a'; sa[2][1] := 'b'; sa[2][2] := 'c';
  Out_Nested(sa[2]);
  Out(['out nested static_element', sa[2][0], sa[2][1], sa[2][2]]);
  da[1][0] := 'a'; da[1][1] := 'b'; da[1][2] := 'c';
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', da[1][0], da[1][1], da[1][2]]);
  g[0] := 'a'; g[1] := 'b'; g[2] := 'c';
  Pass_Out_Nested(g);
  Out(['out nested passed_on', g[0], g[1], g[2]]);
end.
