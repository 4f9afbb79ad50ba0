(* expect
  in old
value read global old
  in old
value read local old
  in old
value read field old
  in old
value read static_element old
  in old
value read dynamic_element old
  in old
value read passed_on old
  in new
value read result
  in oldx
value part global oldx
  in oldx
value part local oldx
  in oldx
value part field oldx
  in oldx
value part static_element oldx
  in oldx
value part dynamic_element oldx
  in oldx
value part passed_on oldx
  in newx
value part result
  in new
  in newx
value whole global old
  in new
  in newx
value whole local old
  in new
  in newx
value whole field old
  in new
  in newx
value whole static_element old
  in new
  in newx
value whole dynamic_element old
  in new
  in newx
value whole passed_on old
  in new
  in newx
value whole result
  in oldw
value with global oldw
  in oldw
value with local oldw
  in oldw
value with field oldw
  in oldw
value with static_element oldw
  in oldw
value with dynamic_element oldw
  in oldw
value with passed_on oldw
  in neww
value with result
  inner old
  in old
value nested global old
  inner old
  in old
value nested local old
  inner old
  in old
value nested field old
  inner old
  in old
value nested static_element old
  inner old
  in old
value nested dynamic_element old
  inner old
  in old
value nested passed_on old
  inner new
  in new
value nested result
  in old
const read global old
  in old
const read local old
  in old
const read field old
  in old
const read static_element old
  in old
const read dynamic_element old
  in old
const read passed_on old
  in new
const read result
  in old
  with old
const with global old
  in old
  with old
const with local old
  in old
  with old
const with field old
  in old
  with old
const with static_element old
  in old
  with old
const with dynamic_element old
  in old
  with old
const with passed_on old
  in new
  with new
const with result
  in old
var read global old
  in old
var read local old
  in old
var read field old
  in old
var read static_element old
  in old
var read dynamic_element old
  in old
var read passed_on old
  in oldx
var part global oldx
  in oldx
var part local oldx
  in oldx
var part field oldx
  in oldx
var part static_element oldx
  in oldx
var part dynamic_element oldx
  in oldx
var part passed_on oldx
  in new
  in newx
var whole global newx
  in new
  in newx
var whole local newx
  in new
  in newx
var whole field newx
  in new
  in newx
var whole static_element newx
  in new
  in newx
var whole dynamic_element newx
  in new
  in newx
var whole passed_on newx
  in oldw
var with global oldw
  in oldw
var with local oldw
  in oldw
var with field oldw
  in oldw
var with static_element oldw
  in oldw
var with dynamic_element oldw
  in oldw
var with passed_on oldw
  inner oldx
  in oldx
var nested global oldx
  inner oldx
  in oldx
var nested local oldx
  inner oldx
  in oldx
var nested field oldx
  inner oldx
  in oldx
var nested static_element oldx
  inner oldx
  in oldx
var nested dynamic_element oldx
  inner oldx
  in oldx
var nested passed_on oldx
  in old
out read global old
  in old
out read local old
  in old
out read field old
  in old
out read static_element old
  in old
out read dynamic_element old
  in old
out read passed_on old
  in oldx
out part global oldx
  in oldx
out part local oldx
  in oldx
out part field oldx
  in oldx
out part static_element oldx
  in oldx
out part dynamic_element oldx
  in oldx
out part passed_on oldx
  in new
  in newx
out whole global newx
  in new
  in newx
out whole local newx
  in new
  in newx
out whole field newx
  in new
  in newx
out whole static_element newx
  in new
  in newx
out whole dynamic_element newx
  in new
  in newx
out whole passed_on newx
  in oldw
out with global oldw
  in oldw
out with local oldw
  in oldw
out with field oldw
  in oldw
out with static_element oldw
  in oldw
out with dynamic_element oldw
  in oldw
out with passed_on oldw
  inner oldx
  in oldx
out nested global oldx
  inner oldx
  in oldx
out nested local oldx
  inner oldx
  in oldx
out nested field oldx
  inner oldx
  in oldx
out nested static_element oldx
  inner oldx
  in oldx
out nested dynamic_element oldx
  inner oldx
  in oldx
out nested passed_on oldx
*)
program Params_object;
type THolder = record F: Exception; end;
var
  g: Exception;
  h: THolder;
  sa: array[1..2] of Exception;
  da: array of Exception;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: Exception;
begin
  Result := Exception.Create('new');
end;

procedure Value_Read(p: Exception);
begin
  Out(['  in', p.Message]);
end;

procedure Value_Part(p: Exception);
begin
  p.Message := p.Message + 'x';
  Out(['  in', p.Message]);
end;

procedure Value_Whole(p: Exception);
begin
  p := NewV;
  Out(['  in', p.Message]);
  p.Message := p.Message + 'x';
  Out(['  in', p.Message]);
end;

procedure Value_With(p: Exception);
begin
  with p do Message := Message + 'w';
  Out(['  in', p.Message]);
end;

procedure Value_Nested(p: Exception);
  procedure Inner;
  begin
    
    Out(['  inner', p.Message]);
  end;
begin
  Inner;
  Out(['  in', p.Message]);
end;

procedure Const_Read(const p: Exception);
begin
  Out(['  in', p.Message]);
end;

procedure Const_With(const p: Exception);
begin
  Out(['  in', p.Message]);
  with p do Out(['  with', Message]);
end;

procedure Var_Read(var p: Exception);
begin
  Out(['  in', p.Message]);
end;

procedure Var_Part(var p: Exception);
begin
  p.Message := p.Message + 'x';
  Out(['  in', p.Message]);
end;

procedure Var_Whole(var p: Exception);
begin
  p := NewV;
  Out(['  in', p.Message]);
  p.Message := p.Message + 'x';
  Out(['  in', p.Message]);
end;

procedure Var_With(var p: Exception);
begin
  with p do Message := Message + 'w';
  Out(['  in', p.Message]);
end;

procedure Var_Nested(var p: Exception);
  procedure Inner;
  begin
    p.Message := p.Message + 'x';
    Out(['  inner', p.Message]);
  end;
begin
  Inner;
  Out(['  in', p.Message]);
end;

procedure Out_Read(out p: Exception);
begin
  Out(['  in', p.Message]);
end;

procedure Out_Part(out p: Exception);
begin
  p.Message := p.Message + 'x';
  Out(['  in', p.Message]);
end;

procedure Out_Whole(out p: Exception);
begin
  p := NewV;
  Out(['  in', p.Message]);
  p.Message := p.Message + 'x';
  Out(['  in', p.Message]);
end;

procedure Out_With(out p: Exception);
begin
  with p do Message := Message + 'w';
  Out(['  in', p.Message]);
end;

procedure Out_Nested(out p: Exception);
  procedure Inner;
  begin
    p.Message := p.Message + 'x';
    Out(['  inner', p.Message]);
  end;
begin
  Inner;
  Out(['  in', p.Message]);
end;

procedure Local_Value_Read;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Value_Read(l);
  Out(['value read local', l.Message]);
end;

procedure Pass_Value_Read(var q: Exception);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Value_Part(l);
  Out(['value part local', l.Message]);
end;

procedure Pass_Value_Part(var q: Exception);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Value_Whole(l);
  Out(['value whole local', l.Message]);
end;

procedure Pass_Value_Whole(var q: Exception);
begin
  Value_Whole(q);
end;

procedure Local_Value_With;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Value_With(l);
  Out(['value with local', l.Message]);
end;

procedure Pass_Value_With(var q: Exception);
begin
  Value_With(q);
end;

procedure Local_Value_Nested;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Value_Nested(l);
  Out(['value nested local', l.Message]);
end;

procedure Pass_Value_Nested(var q: Exception);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Const_Read(l);
  Out(['const read local', l.Message]);
end;

procedure Pass_Const_Read(const q: Exception);
begin
  Const_Read(q);
end;

procedure Local_Const_With;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Const_With(l);
  Out(['const with local', l.Message]);
end;

procedure Pass_Const_With(const q: Exception);
begin
  Const_With(q);
end;

procedure Local_Var_Read;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Var_Read(l);
  Out(['var read local', l.Message]);
end;

procedure Pass_Var_Read(var q: Exception);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Var_Part(l);
  Out(['var part local', l.Message]);
end;

procedure Pass_Var_Part(var q: Exception);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Var_Whole(l);
  Out(['var whole local', l.Message]);
end;

procedure Pass_Var_Whole(var q: Exception);
begin
  Var_Whole(q);
end;

procedure Local_Var_With;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Var_With(l);
  Out(['var with local', l.Message]);
end;

procedure Pass_Var_With(var q: Exception);
begin
  Var_With(q);
end;

procedure Local_Var_Nested;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Var_Nested(l);
  Out(['var nested local', l.Message]);
end;

procedure Pass_Var_Nested(var q: Exception);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Out_Read(l);
  Out(['out read local', l.Message]);
end;

procedure Pass_Out_Read(out q: Exception);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Out_Part(l);
  Out(['out part local', l.Message]);
end;

procedure Pass_Out_Part(out q: Exception);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Out_Whole(l);
  Out(['out whole local', l.Message]);
end;

procedure Pass_Out_Whole(out q: Exception);
begin
  Out_Whole(q);
end;

procedure Local_Out_With;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Out_With(l);
  Out(['out with local', l.Message]);
end;

procedure Pass_Out_With(out q: Exception);
begin
  Out_With(q);
end;

procedure Local_Out_Nested;
var
  l: Exception;
begin
  l := Exception.Create('old');
  Out_Nested(l);
  Out(['out nested local', l.Message]);
end;

procedure Pass_Out_Nested(out q: Exception);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g := Exception.Create('old');
  Value_Read(g);
  Out(['value read global', g.Message]);
  Local_Value_Read;
  h.F := Exception.Create('old');
  Value_Read(h.F);
  Out(['value read field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Value_Read(sa[2]);
  Out(['value read static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Value_Read(da[1]);
  Out(['value read dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Value_Read(g);
  Out(['value read passed_on', g.Message]);
  Value_Read(NewV);
  Out(['value read result']);
  g := Exception.Create('old');
  Value_Part(g);
  Out(['value part global', g.Message]);
  Local_Value_Part;
  h.F := Exception.Create('old');
  Value_Part(h.F);
  Out(['value part field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Value_Part(sa[2]);
  Out(['value part static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Value_Part(da[1]);
  Out(['value part dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Value_Part(g);
  Out(['value part passed_on', g.Message]);
  Value_Part(NewV);
  Out(['value part result']);
  g := Exception.Create('old');
  Value_Whole(g);
  Out(['value whole global', g.Message]);
  Local_Value_Whole;
  h.F := Exception.Create('old');
  Value_Whole(h.F);
  Out(['value whole field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Value_Whole(sa[2]);
  Out(['value whole static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Value_Whole(g);
  Out(['value whole passed_on', g.Message]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g := Exception.Create('old');
  Value_With(g);
  Out(['value with global', g.Message]);
  Local_Value_With;
  h.F := Exception.Create('old');
  Value_With(h.F);
  Out(['value with field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Value_With(sa[2]);
  Out(['value with static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Value_With(da[1]);
  Out(['value with dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Value_With(g);
  Out(['value with passed_on', g.Message]);
  Value_With(NewV);
  Out(['value with result']);
  g := Exception.Create('old');
  Value_Nested(g);
  Out(['value nested global', g.Message]);
  Local_Value_Nested;
  h.F := Exception.Create('old');
  Value_Nested(h.F);
  Out(['value nested field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Value_Nested(sa[2]);
  Out(['value nested static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Value_Nested(g);
  Out(['value nested passed_on', g.Message]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g := Exception.Create('old');
  Const_Read(g);
  Out(['const read global', g.Message]);
  Local_Const_Read;
  h.F := Exception.Create('old');
  Const_Read(h.F);
  Out(['const read field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Const_Read(sa[2]);
  Out(['const read static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Const_Read(da[1]);
  Out(['const read dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Const_Read(g);
  Out(['const read passed_on', g.Message]);
  Const_Read(NewV);
  Out(['const read result']);
  g := Exception.Create('old');
  Const_With(g);
  Out(['const with global', g.Message]);
  Local_Const_With;
  h.F := Exception.Create('old');
  Const_With(h.F);
  Out(['const with field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Const_With(sa[2]);
  Out(['const with static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Const_With(da[1]);
  Out(['const with dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Const_With(g);
  Out(['const with passed_on', g.Message]);
  Const_With(NewV);
  Out(['const with result']);
  g := Exception.Create('old');
  Var_Read(g);
  Out(['var read global', g.Message]);
  Local_Var_Read;
  h.F := Exception.Create('old');
  Var_Read(h.F);
  Out(['var read field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Var_Read(sa[2]);
  Out(['var read static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Var_Read(da[1]);
  Out(['var read dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Var_Read(g);
  Out(['var read passed_on', g.Message]);
  g := Exception.Create('old');
  Var_Part(g);
  Out(['var part global', g.Message]);
  Local_Var_Part;
  h.F := Exception.Create('old');
  Var_Part(h.F);
  Out(['var part field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Var_Part(sa[2]);
  Out(['var part static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Var_Part(da[1]);
  Out(['var part dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Var_Part(g);
  Out(['var part passed_on', g.Message]);
  g := Exception.Create('old');
  Var_Whole(g);
  Out(['var whole global', g.Message]);
  Local_Var_Whole;
  h.F := Exception.Create('old');
  Var_Whole(h.F);
  Out(['var whole field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Var_Whole(sa[2]);
  Out(['var whole static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Var_Whole(g);
  Out(['var whole passed_on', g.Message]);
  g := Exception.Create('old');
  Var_With(g);
  Out(['var with global', g.Message]);
  Local_Var_With;
  h.F := Exception.Create('old');
  Var_With(h.F);
  Out(['var with field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Var_With(sa[2]);
  Out(['var with static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Var_With(da[1]);
  Out(['var with dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Var_With(g);
  Out(['var with passed_on', g.Message]);
  g := Exception.Create('old');
  Var_Nested(g);
  Out(['var nested global', g.Message]);
  Local_Var_Nested;
  h.F := Exception.Create('old');
  Var_Nested(h.F);
  Out(['var nested field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Var_Nested(sa[2]);
  Out(['var nested static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Var_Nested(g);
  Out(['var nested passed_on', g.Message]);
  g := Exception.Create('old');
  Out_Read(g);
  Out(['out read global', g.Message]);
  Local_Out_Read;
  h.F := Exception.Create('old');
  Out_Read(h.F);
  Out(['out read field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Out_Read(sa[2]);
  Out(['out read static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Out_Read(da[1]);
  Out(['out read dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Out_Read(g);
  Out(['out read passed_on', g.Message]);
  g := Exception.Create('old');
  Out_Part(g);
  Out(['out part global', g.Message]);
  Local_Out_Part;
  h.F := Exception.Create('old');
  Out_Part(h.F);
  Out(['out part field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Out_Part(sa[2]);
  Out(['out part static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Out_Part(da[1]);
  Out(['out part dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Out_Part(g);
  Out(['out part passed_on', g.Message]);
  g := Exception.Create('old');
  Out_Whole(g);
  Out(['out whole global', g.Message]);
  Local_Out_Whole;
  h.F := Exception.Create('old');
  Out_Whole(h.F);
  Out(['out whole field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Out_Whole(sa[2]);
  Out(['out whole static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Out_Whole(g);
  Out(['out whole passed_on', g.Message]);
  g := Exception.Create('old');
  Out_With(g);
  Out(['out with global', g.Message]);
  Local_Out_With;
  h.F := Exception.Create('old');
  Out_With(h.F);
  Out(['out with field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Out_With(sa[2]);
  Out(['out with static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Out_With(da[1]);
  Out(['out with dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Out_With(g);
  Out(['out with passed_on', g.Message]);
  g := Exception.Create('old');
  Out_Nested(g);
  Out(['out nested global', g.Message]);
  Local_Out_Nested;
  h.F := Exception.Create('old');
  Out_Nested(h.F);
  Out(['out nested field', h.F.Message]);
  sa[2] := Exception.Create('old');
  Out_Nested(sa[2]);
  Out(['out nested static_element', sa[2].Message]);
  da[1] := Exception.Create('old');
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', da[1].Message]);
  g := Exception.Create('old');
  Pass_Out_Nested(g);
  Out(['out nested passed_on', g.Message]);
end.
