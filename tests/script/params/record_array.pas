(* expect
  in 1 a 2 b
value read global 1 a 2 b
  in 1 a 2 b
value read local 1 a 2 b
  in 1 a 2 b
value read field 1 a 2 b
  in 1 a 2 b
value read static_element 1 a 2 b
  in 1 a 2 b
value read dynamic_element 1 a 2 b
  in 1 a 2 b
value read passed_on 1 a 2 b
  in 5 n 6 m
value read result
  in 1 a 12 bx
value part global 1 a 2 b
  in 1 a 12 bx
value part local 1 a 2 b
  in 1 a 12 bx
value part field 1 a 2 b
  in 1 a 12 bx
value part static_element 1 a 2 b
  in 1 a 12 bx
value part dynamic_element 1 a 2 b
  in 1 a 12 bx
value part passed_on 1 a 2 b
  in 5 n 16 mx
value part result
  in 5 n 6 m
  in 5 n 16 mx
value whole global 1 a 2 b
  in 5 n 6 m
  in 5 n 16 mx
value whole local 1 a 2 b
  in 5 n 6 m
  in 5 n 16 mx
value whole field 1 a 2 b
  in 5 n 6 m
  in 5 n 16 mx
value whole static_element 1 a 2 b
  in 5 n 6 m
  in 5 n 16 mx
value whole dynamic_element 1 a 2 b
  in 5 n 6 m
  in 5 n 16 mx
value whole passed_on 1 a 2 b
  in 5 n 6 m
  in 5 n 16 mx
value whole result
  in 1 a 102 bw
value with global 1 a 2 b
  in 1 a 102 bw
value with local 1 a 2 b
  in 1 a 102 bw
value with field 1 a 2 b
  in 1 a 102 bw
value with static_element 1 a 2 b
  in 1 a 102 bw
value with dynamic_element 1 a 2 b
  in 1 a 102 bw
value with passed_on 1 a 2 b
  in 5 n 106 mw
value with result
  inner 1 a 2 b
  in 1 a 2 b
value nested global 1 a 2 b
  inner 1 a 2 b
  in 1 a 2 b
value nested local 1 a 2 b
  inner 1 a 2 b
  in 1 a 2 b
value nested field 1 a 2 b
  inner 1 a 2 b
  in 1 a 2 b
value nested static_element 1 a 2 b
  inner 1 a 2 b
  in 1 a 2 b
value nested dynamic_element 1 a 2 b
  inner 1 a 2 b
  in 1 a 2 b
value nested passed_on 1 a 2 b
  inner 5 n 6 m
  in 5 n 6 m
value nested result
  in 1 a 2 b
const read global 1 a 2 b
  in 1 a 2 b
const read local 1 a 2 b
  in 1 a 2 b
const read field 1 a 2 b
  in 1 a 2 b
const read static_element 1 a 2 b
  in 1 a 2 b
const read dynamic_element 1 a 2 b
  in 1 a 2 b
const read passed_on 1 a 2 b
  in 5 n 6 m
const read result
  in 1 a 2 b
  with 2 b
const with global 1 a 2 b
  in 1 a 2 b
  with 2 b
const with local 1 a 2 b
  in 1 a 2 b
  with 2 b
const with field 1 a 2 b
  in 1 a 2 b
  with 2 b
const with static_element 1 a 2 b
  in 1 a 2 b
  with 2 b
const with dynamic_element 1 a 2 b
  in 1 a 2 b
  with 2 b
const with passed_on 1 a 2 b
  in 5 n 6 m
  with 6 m
const with result
  in 1 a 2 b
var read global 1 a 2 b
  in 1 a 2 b
var read local 1 a 2 b
  in 1 a 2 b
var read field 1 a 2 b
  in 1 a 2 b
var read static_element 1 a 2 b
  in 1 a 2 b
var read dynamic_element 1 a 2 b
  in 1 a 2 b
var read passed_on 1 a 2 b
  in 1 a 12 bx
var part global 1 a 12 bx
  in 1 a 12 bx
var part local 1 a 12 bx
  in 1 a 12 bx
var part field 1 a 12 bx
  in 1 a 12 bx
var part static_element 1 a 12 bx
  in 1 a 12 bx
var part dynamic_element 1 a 12 bx
  in 1 a 12 bx
var part passed_on 1 a 12 bx
  in 5 n 6 m
  in 5 n 16 mx
var whole global 5 n 16 mx
  in 5 n 6 m
  in 5 n 16 mx
var whole local 5 n 16 mx
  in 5 n 6 m
  in 5 n 16 mx
var whole field 5 n 16 mx
  in 5 n 6 m
  in 5 n 16 mx
var whole static_element 5 n 16 mx
  in 5 n 6 m
  in 5 n 16 mx
var whole dynamic_element 5 n 16 mx
  in 5 n 6 m
  in 5 n 16 mx
var whole passed_on 5 n 16 mx
  in 1 a 102 bw
var with global 1 a 102 bw
  in 1 a 102 bw
var with local 1 a 102 bw
  in 1 a 102 bw
var with field 1 a 102 bw
  in 1 a 102 bw
var with static_element 1 a 102 bw
  in 1 a 102 bw
var with dynamic_element 1 a 102 bw
  in 1 a 102 bw
var with passed_on 1 a 102 bw
  inner 1 a 12 bx
  in 1 a 12 bx
var nested global 1 a 12 bx
  inner 1 a 12 bx
  in 1 a 12 bx
var nested local 1 a 12 bx
  inner 1 a 12 bx
  in 1 a 12 bx
var nested field 1 a 12 bx
  inner 1 a 12 bx
  in 1 a 12 bx
var nested static_element 1 a 12 bx
  inner 1 a 12 bx
  in 1 a 12 bx
var nested dynamic_element 1 a 12 bx
  inner 1 a 12 bx
  in 1 a 12 bx
var nested passed_on 1 a 12 bx
  in 1  2 
out read global 1  2 
  in 1  2 
out read local 1  2 
  in 1  2 
out read field 1  2 
  in 1  2 
out read static_element 1  2 
  in 1  2 
out read dynamic_element 1  2 
  in 1  2 
out read passed_on 1  2 
  in 1  12 x
out part global 1  12 x
  in 1  12 x
out part local 1  12 x
  in 1  12 x
out part field 1  12 x
  in 1  12 x
out part static_element 1  12 x
  in 1  12 x
out part dynamic_element 1  12 x
  in 1  12 x
out part passed_on 1  12 x
  in 5 n 6 m
  in 5 n 16 mx
out whole global 5 n 16 mx
  in 5 n 6 m
  in 5 n 16 mx
out whole local 5 n 16 mx
  in 5 n 6 m
  in 5 n 16 mx
out whole field 5 n 16 mx
  in 5 n 6 m
  in 5 n 16 mx
out whole static_element 5 n 16 mx
  in 5 n 6 m
  in 5 n 16 mx
out whole dynamic_element 5 n 16 mx
  in 5 n 6 m
  in 5 n 16 mx
out whole passed_on 5 n 16 mx
  in 1  102 w
out with global 1  102 w
  in 1  102 w
out with local 1  102 w
  in 1  102 w
out with field 1  102 w
  in 1  102 w
out with static_element 1  102 w
  in 1  102 w
out with dynamic_element 1  102 w
  in 1  102 w
out with passed_on 1  102 w
  inner 1  12 x
  in 1  12 x
out nested global 1  12 x
  inner 1  12 x
  in 1  12 x
out nested local 1  12 x
  inner 1  12 x
  in 1  12 x
out nested field 1  12 x
  inner 1  12 x
  in 1  12 x
out nested static_element 1  12 x
  inner 1  12 x
  in 1  12 x
out nested dynamic_element 1  12 x
  inner 1  12 x
  in 1  12 x
out nested passed_on 1  12 x
*)
program Params_record_array;
type TR = record A: Integer; S: string; end; TRA = array[0..1] of TR;
type THolder = record F: TRA; end;
var
  g: TRA;
  h: THolder;
  sa: array[1..2] of TRA;
  da: array of TRA;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: TRA;
begin
  Result[0].A := 5; Result[0].S := 'n'; Result[1].A := 6; Result[1].S := 'm';
end;

procedure Value_Read(p: TRA);
begin
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Value_Part(p: TRA);
begin
  p[1].A := p[1].A + 10; p[1].S := p[1].S + 'x';
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Value_Whole(p: TRA);
begin
  p := NewV;
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
  p[1].A := p[1].A + 10; p[1].S := p[1].S + 'x';
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Value_With(p: TRA);
begin
  with p[1] do begin A := A + 100; S := S + 'w'; end;
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Value_Nested(p: TRA);
  procedure Inner;
  begin
    
    Out(['  inner', p[0].A, p[0].S, p[1].A, p[1].S]);
  end;
begin
  Inner;
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Const_Read(const p: TRA);
begin
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Const_With(const p: TRA);
begin
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
  with p[1] do Out(['  with', A, S]);
end;

procedure Var_Read(var p: TRA);
begin
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Var_Part(var p: TRA);
begin
  p[1].A := p[1].A + 10; p[1].S := p[1].S + 'x';
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Var_Whole(var p: TRA);
begin
  p := NewV;
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
  p[1].A := p[1].A + 10; p[1].S := p[1].S + 'x';
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Var_With(var p: TRA);
begin
  with p[1] do begin A := A + 100; S := S + 'w'; end;
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Var_Nested(var p: TRA);
  procedure Inner;
  begin
    p[1].A := p[1].A + 10; p[1].S := p[1].S + 'x';
    Out(['  inner', p[0].A, p[0].S, p[1].A, p[1].S]);
  end;
begin
  Inner;
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Out_Read(out p: TRA);
begin
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Out_Part(out p: TRA);
begin
  p[1].A := p[1].A + 10; p[1].S := p[1].S + 'x';
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Out_Whole(out p: TRA);
begin
  p := NewV;
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
  p[1].A := p[1].A + 10; p[1].S := p[1].S + 'x';
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Out_With(out p: TRA);
begin
  with p[1] do begin A := A + 100; S := S + 'w'; end;
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Out_Nested(out p: TRA);
  procedure Inner;
  begin
    p[1].A := p[1].A + 10; p[1].S := p[1].S + 'x';
    Out(['  inner', p[0].A, p[0].S, p[1].A, p[1].S]);
  end;
begin
  Inner;
  Out(['  in', p[0].A, p[0].S, p[1].A, p[1].S]);
end;

procedure Local_Value_Read;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Value_Read(l);
  Out(['value read local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Value_Read(var q: TRA);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Value_Part(l);
  Out(['value part local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Value_Part(var q: TRA);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Value_Whole(l);
  Out(['value whole local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Value_Whole(var q: TRA);
begin
  Value_Whole(q);
end;

procedure Local_Value_With;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Value_With(l);
  Out(['value with local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Value_With(var q: TRA);
begin
  Value_With(q);
end;

procedure Local_Value_Nested;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Value_Nested(l);
  Out(['value nested local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Value_Nested(var q: TRA);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Const_Read(l);
  Out(['const read local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Const_Read(const q: TRA);
begin
  Const_Read(q);
end;

procedure Local_Const_With;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Const_With(l);
  Out(['const with local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Const_With(const q: TRA);
begin
  Const_With(q);
end;

procedure Local_Var_Read;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Var_Read(l);
  Out(['var read local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Var_Read(var q: TRA);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Var_Part(l);
  Out(['var part local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Var_Part(var q: TRA);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Var_Whole(l);
  Out(['var whole local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Var_Whole(var q: TRA);
begin
  Var_Whole(q);
end;

procedure Local_Var_With;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Var_With(l);
  Out(['var with local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Var_With(var q: TRA);
begin
  Var_With(q);
end;

procedure Local_Var_Nested;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Var_Nested(l);
  Out(['var nested local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Var_Nested(var q: TRA);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Out_Read(l);
  Out(['out read local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Out_Read(out q: TRA);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Out_Part(l);
  Out(['out part local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Out_Part(out q: TRA);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Out_Whole(l);
  Out(['out whole local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Out_Whole(out q: TRA);
begin
  Out_Whole(q);
end;

procedure Local_Out_With;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Out_With(l);
  Out(['out with local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Out_With(out q: TRA);
begin
  Out_With(q);
end;

procedure Local_Out_Nested;
var
  l: TRA;
begin
  l[0].A := 1; l[0].S := 'a'; l[1].A := 2; l[1].S := 'b';
  Out_Nested(l);
  Out(['out nested local', l[0].A, l[0].S, l[1].A, l[1].S]);
end;

procedure Pass_Out_Nested(out q: TRA);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Value_Read(g);
  Out(['value read global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Value_Read;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Value_Read(h.F);
  Out(['value read field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Value_Read(sa[2]);
  Out(['value read static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Value_Read(da[1]);
  Out(['value read dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Value_Read(g);
  Out(['value read passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  Value_Read(NewV);
  Out(['value read result']);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Value_Part(g);
  Out(['value part global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Value_Part;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Value_Part(h.F);
  Out(['value part field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Value_Part(sa[2]);
  Out(['value part static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Value_Part(da[1]);
  Out(['value part dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Value_Part(g);
  Out(['value part passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  Value_Part(NewV);
  Out(['value part result']);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Value_Whole(g);
  Out(['value whole global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Value_Whole;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Value_Whole(h.F);
  Out(['value whole field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Value_Whole(sa[2]);
  Out(['value whole static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Value_Whole(g);
  Out(['value whole passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Value_With(g);
  Out(['value with global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Value_With;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Value_With(h.F);
  Out(['value with field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Value_With(sa[2]);
  Out(['value with static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Value_With(da[1]);
  Out(['value with dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Value_With(g);
  Out(['value with passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  Value_With(NewV);
  Out(['value with result']);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Value_Nested(g);
  Out(['value nested global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Value_Nested;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Value_Nested(h.F);
  Out(['value nested field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Value_Nested(sa[2]);
  Out(['value nested static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Value_Nested(g);
  Out(['value nested passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Const_Read(g);
  Out(['const read global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Const_Read;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Const_Read(h.F);
  Out(['const read field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Const_Read(sa[2]);
  Out(['const read static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Const_Read(da[1]);
  Out(['const read dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Const_Read(g);
  Out(['const read passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  Const_Read(NewV);
  Out(['const read result']);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Const_With(g);
  Out(['const with global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Const_With;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Const_With(h.F);
  Out(['const with field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Const_With(sa[2]);
  Out(['const with static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Const_With(da[1]);
  Out(['const with dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Const_With(g);
  Out(['const with passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  Const_With(NewV);
  Out(['const with result']);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Var_Read(g);
  Out(['var read global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Var_Read;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Var_Read(h.F);
  Out(['var read field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Var_Read(sa[2]);
  Out(['var read static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Var_Read(da[1]);
  Out(['var read dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Var_Read(g);
  Out(['var read passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Var_Part(g);
  Out(['var part global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Var_Part;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Var_Part(h.F);
  Out(['var part field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Var_Part(sa[2]);
  Out(['var part static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Var_Part(da[1]);
  Out(['var part dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Var_Part(g);
  Out(['var part passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Var_Whole(g);
  Out(['var whole global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Var_Whole;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Var_Whole(h.F);
  Out(['var whole field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Var_Whole(sa[2]);
  Out(['var whole static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Var_Whole(g);
  Out(['var whole passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Var_With(g);
  Out(['var with global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Var_With;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Var_With(h.F);
  Out(['var with field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Var_With(sa[2]);
  Out(['var with static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Var_With(da[1]);
  Out(['var with dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Var_With(g);
  Out(['var with passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Var_Nested(g);
  Out(['var nested global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Var_Nested;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Var_Nested(h.F);
  Out(['var nested field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Var_Nested(sa[2]);
  Out(['var nested static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Var_Nested(g);
  Out(['var nested passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Out_Read(g);
  Out(['out read global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Out_Read;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Out_Read(h.F);
  Out(['out read field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Out_Read(sa[2]);
  Out(['out read static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Out_Read(da[1]);
  Out(['out read dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Out_Read(g);
  Out(['out read passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Out_Part(g);
  Out(['out part global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Out_Part;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Out_Part(h.F);
  Out(['out part field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Out_Part(sa[2]);
  Out(['out part static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Out_Part(da[1]);
  Out(['out part dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Out_Part(g);
  Out(['out part passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Out_Whole(g);
  Out(['out whole global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Out_Whole;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Out_Whole(h.F);
  Out(['out whole field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Out_Whole(sa[2]);
  Out(['out whole static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Out_Whole(g);
  Out(['out whole passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Out_With(g);
  Out(['out with global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Out_With;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Out_With(h.F);
  Out(['out with field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Out_With(sa[2]);
  Out(['out with static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Out_With(da[1]);
  Out(['out with dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Out_With(g);
  Out(['out with passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Out_Nested(g);
  Out(['out nested global', g[0].A, g[0].S, g[1].A, g[1].S]);
  Local_Out_Nested;
  h.F[0].A := 1; h.F[0].S := 'a'; h.F[1].A := 2; h.F[1].S := 'b';
  Out_Nested(h.F);
  Out(['out nested field', h.F[0].A, h.F[0].S, h.F[1].A, h.F[1].S]);
  sa[2][0].A := 1; sa[2][0].S := 'a'; sa[2][1].A := 2; sa[2][1].S := 'b';
  Out_Nested(sa[2]);
  Out(['out nested static_element', sa[2][0].A, sa[2][0].S, sa[2][1].A, sa[2][1].S]);
  da[1][0].A := 1; da[1][0].S := 'a'; da[1][1].A := 2; da[1][1].S := 'b';
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', da[1][0].A, da[1][0].S, da[1][1].A, da[1][1].S]);
  g[0].A := 1; g[0].S := 'a'; g[1].A := 2; g[1].S := 'b';
  Pass_Out_Nested(g);
  Out(['out nested passed_on', g[0].A, g[0].S, g[1].A, g[1].S]);
end.
