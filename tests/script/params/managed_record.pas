(* expect
  in old 4 p q 2: 1 2
value read global old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value read local old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value read field old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value read static_element old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value read dynamic_element old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value read passed_on old 4 p q 2: 1 2
  in new 6 u v 1: 8
value read result
  in oldx 4 p qy 3: 1 2 5
value part global old 4 p q 2: 1 2
  in oldx 4 p qy 3: 1 2 5
value part local old 4 p q 2: 1 2
  in oldx 4 p qy 3: 1 2 5
value part field old 4 p q 2: 1 2
  in oldx 4 p qy 3: 1 2 5
value part static_element old 4 p q 2: 1 2
  in oldx 4 p qy 3: 1 2 5
value part dynamic_element old 4 p q 2: 1 2
  in oldx 4 p qy 3: 1 2 5
value part passed_on old 4 p q 2: 1 2
  in newx 6 u vy 2: 8 5
value part result
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
value whole global old 4 p q 2: 1 2
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
value whole local old 4 p q 2: 1 2
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
value whole field old 4 p q 2: 1 2
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
value whole static_element old 4 p q 2: 1 2
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
value whole dynamic_element old 4 p q 2: 1 2
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
value whole passed_on old 4 p q 2: 1 2
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
value whole result
  in oldw 5 pr q 1: 1
value with global old 4 p q 2: 1 2
  in oldw 5 pr q 1: 1
value with local old 4 p q 2: 1 2
  in oldw 5 pr q 1: 1
value with field old 4 p q 2: 1 2
  in oldw 5 pr q 1: 1
value with static_element old 4 p q 2: 1 2
  in oldw 5 pr q 1: 1
value with dynamic_element old 4 p q 2: 1 2
  in oldw 5 pr q 1: 1
value with passed_on old 4 p q 2: 1 2
  in neww 7 ur v 1: 8
value with result
  inner old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value nested global old 4 p q 2: 1 2
  inner old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value nested local old 4 p q 2: 1 2
  inner old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value nested field old 4 p q 2: 1 2
  inner old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value nested static_element old 4 p q 2: 1 2
  inner old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value nested dynamic_element old 4 p q 2: 1 2
  inner old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
value nested passed_on old 4 p q 2: 1 2
  inner new 6 u v 1: 8
  in new 6 u v 1: 8
value nested result
  in old 4 p q 2: 1 2
const read global old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
const read local old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
const read field old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
const read static_element old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
const read dynamic_element old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
const read passed_on old 4 p q 2: 1 2
  in new 6 u v 1: 8
const read result
  in old 4 p q 2: 1 2
  with old 4 p 2: 1 2
const with global old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
  with old 4 p 2: 1 2
const with local old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
  with old 4 p 2: 1 2
const with field old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
  with old 4 p 2: 1 2
const with static_element old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
  with old 4 p 2: 1 2
const with dynamic_element old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
  with old 4 p 2: 1 2
const with passed_on old 4 p q 2: 1 2
  in new 6 u v 1: 8
  with new 6 u 1: 8
const with result
  in old 4 p q 2: 1 2
var read global old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
var read local old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
var read field old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
var read static_element old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
var read dynamic_element old 4 p q 2: 1 2
  in old 4 p q 2: 1 2
var read passed_on old 4 p q 2: 1 2
  in oldx 4 p qy 3: 1 2 5
var part global oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var part local oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var part field oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var part static_element oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var part dynamic_element oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var part passed_on oldx 4 p qy 3: 1 2 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
var whole global newx 6 u vy 2: 8 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
var whole local newx 6 u vy 2: 8 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
var whole field newx 6 u vy 2: 8 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
var whole static_element newx 6 u vy 2: 8 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
var whole dynamic_element newx 6 u vy 2: 8 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
var whole passed_on newx 6 u vy 2: 8 5
  in oldw 5 pr q 1: 1
var with global oldw 5 pr q 1: 1
  in oldw 5 pr q 1: 1
var with local oldw 5 pr q 1: 1
  in oldw 5 pr q 1: 1
var with field oldw 5 pr q 1: 1
  in oldw 5 pr q 1: 1
var with static_element oldw 5 pr q 1: 1
  in oldw 5 pr q 1: 1
var with dynamic_element oldw 5 pr q 1: 1
  in oldw 5 pr q 1: 1
var with passed_on oldw 5 pr q 1: 1
  inner oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var nested global oldx 4 p qy 3: 1 2 5
  inner oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var nested local oldx 4 p qy 3: 1 2 5
  inner oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var nested field oldx 4 p qy 3: 1 2 5
  inner oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var nested static_element oldx 4 p qy 3: 1 2 5
  inner oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var nested dynamic_element oldx 4 p qy 3: 1 2 5
  inner oldx 4 p qy 3: 1 2 5
  in oldx 4 p qy 3: 1 2 5
var nested passed_on oldx 4 p qy 3: 1 2 5
  in  4   0:
out read global  4   0:
  in  4   0:
out read local  4   0:
  in  4   0:
out read field  4   0:
  in  4   0:
out read static_element  4   0:
  in  4   0:
out read dynamic_element  4   0:
  in  4   0:
out read passed_on  4   0:
  in x 4  y 1: 5
out part global x 4  y 1: 5
  in x 4  y 1: 5
out part local x 4  y 1: 5
  in x 4  y 1: 5
out part field x 4  y 1: 5
  in x 4  y 1: 5
out part static_element x 4  y 1: 5
  in x 4  y 1: 5
out part dynamic_element x 4  y 1: 5
  in x 4  y 1: 5
out part passed_on x 4  y 1: 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
out whole global newx 6 u vy 2: 8 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
out whole local newx 6 u vy 2: 8 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
out whole field newx 6 u vy 2: 8 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
out whole static_element newx 6 u vy 2: 8 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
out whole dynamic_element newx 6 u vy 2: 8 5
  in new 6 u v 1: 8
  in newx 6 u vy 2: 8 5
out whole passed_on newx 6 u vy 2: 8 5
  in w 5 r  1: 0
out with global w 5 r  1: 0
  in w 5 r  1: 0
out with local w 5 r  1: 0
  in w 5 r  1: 0
out with field w 5 r  1: 0
  in w 5 r  1: 0
out with static_element w 5 r  1: 0
  in w 5 r  1: 0
out with dynamic_element w 5 r  1: 0
  in w 5 r  1: 0
out with passed_on w 5 r  1: 0
  inner x 4  y 1: 5
  in x 4  y 1: 5
out nested global x 4  y 1: 5
  inner x 4  y 1: 5
  in x 4  y 1: 5
out nested local x 4  y 1: 5
  inner x 4  y 1: 5
  in x 4  y 1: 5
out nested field x 4  y 1: 5
  inner x 4  y 1: 5
  in x 4  y 1: 5
out nested static_element x 4  y 1: 5
  inner x 4  y 1: 5
  in x 4  y 1: 5
out nested dynamic_element x 4  y 1: 5
  inner x 4  y 1: 5
  in x 4  y 1: 5
out nested passed_on x 4  y 1: 5
*)
program Params_managed_record;
type TM = record S: string; N: Integer; A: array[1..2] of string; D: array of Integer; end;
type THolder = record F: TM; end;
var
  g: TM;
  h: THolder;
  sa: array[1..2] of TM;
  da: array of TM;

function DS(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function NewV: TM;
begin
  Result.S := 'new'; Result.N := 6; Result.A[1] := 'u'; Result.A[2] := 'v'; SetLength(Result.D, 1); Result.D[0] := 8;
end;

procedure Value_Read(p: TM);
begin
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Value_Part(p: TM);
begin
  p.S := p.S + 'x'; p.A[2] := p.A[2] + 'y'; SetLength(p.D, Length(p.D) + 1); p.D[High(p.D)] := 5;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Value_Whole(p: TM);
begin
  p := NewV;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
  p.S := p.S + 'x'; p.A[2] := p.A[2] + 'y'; SetLength(p.D, Length(p.D) + 1); p.D[High(p.D)] := 5;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Value_With(p: TM);
begin
  with p do begin S := S + 'w'; N := N + 1; A[1] := A[1] + 'r'; SetLength(D, 1); end;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Value_Nested(p: TM);
  procedure Inner;
  begin
    
    Out(['  inner', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
  end;
begin
  Inner;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Const_Read(const p: TM);
begin
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Const_With(const p: TM);
begin
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
  with p do Out(['  with', S, N, A[1], DS(D)]);
end;

procedure Var_Read(var p: TM);
begin
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Var_Part(var p: TM);
begin
  p.S := p.S + 'x'; p.A[2] := p.A[2] + 'y'; SetLength(p.D, Length(p.D) + 1); p.D[High(p.D)] := 5;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Var_Whole(var p: TM);
begin
  p := NewV;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
  p.S := p.S + 'x'; p.A[2] := p.A[2] + 'y'; SetLength(p.D, Length(p.D) + 1); p.D[High(p.D)] := 5;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Var_With(var p: TM);
begin
  with p do begin S := S + 'w'; N := N + 1; A[1] := A[1] + 'r'; SetLength(D, 1); end;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Var_Nested(var p: TM);
  procedure Inner;
  begin
    p.S := p.S + 'x'; p.A[2] := p.A[2] + 'y'; SetLength(p.D, Length(p.D) + 1); p.D[High(p.D)] := 5;
    Out(['  inner', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
  end;
begin
  Inner;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Out_Read(out p: TM);
begin
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Out_Part(out p: TM);
begin
  p.S := p.S + 'x'; p.A[2] := p.A[2] + 'y'; SetLength(p.D, Length(p.D) + 1); p.D[High(p.D)] := 5;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Out_Whole(out p: TM);
begin
  p := NewV;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
  p.S := p.S + 'x'; p.A[2] := p.A[2] + 'y'; SetLength(p.D, Length(p.D) + 1); p.D[High(p.D)] := 5;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Out_With(out p: TM);
begin
  with p do begin S := S + 'w'; N := N + 1; A[1] := A[1] + 'r'; SetLength(D, 1); end;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Out_Nested(out p: TM);
  procedure Inner;
  begin
    p.S := p.S + 'x'; p.A[2] := p.A[2] + 'y'; SetLength(p.D, Length(p.D) + 1); p.D[High(p.D)] := 5;
    Out(['  inner', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
  end;
begin
  Inner;
  Out(['  in', p.S, p.N, p.A[1], p.A[2], DS(p.D)]);
end;

procedure Local_Value_Read;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Value_Read(l);
  Out(['value read local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Value_Read(var q: TM);
begin
  Value_Read(q);
end;

procedure Local_Value_Part;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Value_Part(l);
  Out(['value part local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Value_Part(var q: TM);
begin
  Value_Part(q);
end;

procedure Local_Value_Whole;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Value_Whole(l);
  Out(['value whole local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Value_Whole(var q: TM);
begin
  Value_Whole(q);
end;

procedure Local_Value_With;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Value_With(l);
  Out(['value with local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Value_With(var q: TM);
begin
  Value_With(q);
end;

procedure Local_Value_Nested;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Value_Nested(l);
  Out(['value nested local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Value_Nested(var q: TM);
begin
  Value_Nested(q);
end;

procedure Local_Const_Read;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Const_Read(l);
  Out(['const read local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Const_Read(const q: TM);
begin
  Const_Read(q);
end;

procedure Local_Const_With;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Const_With(l);
  Out(['const with local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Const_With(const q: TM);
begin
  Const_With(q);
end;

procedure Local_Var_Read;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Var_Read(l);
  Out(['var read local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Var_Read(var q: TM);
begin
  Var_Read(q);
end;

procedure Local_Var_Part;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Var_Part(l);
  Out(['var part local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Var_Part(var q: TM);
begin
  Var_Part(q);
end;

procedure Local_Var_Whole;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Var_Whole(l);
  Out(['var whole local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Var_Whole(var q: TM);
begin
  Var_Whole(q);
end;

procedure Local_Var_With;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Var_With(l);
  Out(['var with local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Var_With(var q: TM);
begin
  Var_With(q);
end;

procedure Local_Var_Nested;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Var_Nested(l);
  Out(['var nested local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Var_Nested(var q: TM);
begin
  Var_Nested(q);
end;

procedure Local_Out_Read;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Out_Read(l);
  Out(['out read local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Out_Read(out q: TM);
begin
  Out_Read(q);
end;

procedure Local_Out_Part;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Out_Part(l);
  Out(['out part local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Out_Part(out q: TM);
begin
  Out_Part(q);
end;

procedure Local_Out_Whole;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Out_Whole(l);
  Out(['out whole local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Out_Whole(out q: TM);
begin
  Out_Whole(q);
end;

procedure Local_Out_With;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Out_With(l);
  Out(['out with local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Out_With(out q: TM);
begin
  Out_With(q);
end;

procedure Local_Out_Nested;
var
  l: TM;
begin
  l.S := 'old'; l.N := 4; l.A[1] := 'p'; l.A[2] := 'q'; SetLength(l.D, 2); l.D[0] := 1; l.D[1] := 2;
  Out_Nested(l);
  Out(['out nested local', l.S, l.N, l.A[1], l.A[2], DS(l.D)]);
end;

procedure Pass_Out_Nested(out q: TM);
begin
  Out_Nested(q);
end;

begin
  SetLength(da, 2);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Value_Read(g);
  Out(['value read global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Value_Read;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Value_Read(h.F);
  Out(['value read field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Value_Read(sa[2]);
  Out(['value read static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Value_Read(da[1]);
  Out(['value read dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Value_Read(g);
  Out(['value read passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Value_Read(NewV);
  Out(['value read result']);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Value_Part(g);
  Out(['value part global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Value_Part;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Value_Part(h.F);
  Out(['value part field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Value_Part(sa[2]);
  Out(['value part static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Value_Part(da[1]);
  Out(['value part dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Value_Part(g);
  Out(['value part passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Value_Part(NewV);
  Out(['value part result']);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Value_Whole(g);
  Out(['value whole global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Value_Whole;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Value_Whole(h.F);
  Out(['value whole field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Value_Whole(sa[2]);
  Out(['value whole static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Value_Whole(da[1]);
  Out(['value whole dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Value_Whole(g);
  Out(['value whole passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Value_Whole(NewV);
  Out(['value whole result']);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Value_With(g);
  Out(['value with global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Value_With;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Value_With(h.F);
  Out(['value with field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Value_With(sa[2]);
  Out(['value with static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Value_With(da[1]);
  Out(['value with dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Value_With(g);
  Out(['value with passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Value_With(NewV);
  Out(['value with result']);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Value_Nested(g);
  Out(['value nested global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Value_Nested;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Value_Nested(h.F);
  Out(['value nested field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Value_Nested(sa[2]);
  Out(['value nested static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Value_Nested(da[1]);
  Out(['value nested dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Value_Nested(g);
  Out(['value nested passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Value_Nested(NewV);
  Out(['value nested result']);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Const_Read(g);
  Out(['const read global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Const_Read;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Const_Read(h.F);
  Out(['const read field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Const_Read(sa[2]);
  Out(['const read static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Const_Read(da[1]);
  Out(['const read dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Const_Read(g);
  Out(['const read passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Const_Read(NewV);
  Out(['const read result']);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Const_With(g);
  Out(['const with global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Const_With;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Const_With(h.F);
  Out(['const with field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Const_With(sa[2]);
  Out(['const with static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Const_With(da[1]);
  Out(['const with dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Const_With(g);
  Out(['const with passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Const_With(NewV);
  Out(['const with result']);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Var_Read(g);
  Out(['var read global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Var_Read;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Var_Read(h.F);
  Out(['var read field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Var_Read(sa[2]);
  Out(['var read static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Var_Read(da[1]);
  Out(['var read dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Var_Read(g);
  Out(['var read passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Var_Part(g);
  Out(['var part global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Var_Part;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Var_Part(h.F);
  Out(['var part field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Var_Part(sa[2]);
  Out(['var part static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Var_Part(da[1]);
  Out(['var part dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Var_Part(g);
  Out(['var part passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Var_Whole(g);
  Out(['var whole global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Var_Whole;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Var_Whole(h.F);
  Out(['var whole field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Var_Whole(sa[2]);
  Out(['var whole static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Var_Whole(da[1]);
  Out(['var whole dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Var_Whole(g);
  Out(['var whole passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Var_With(g);
  Out(['var with global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Var_With;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Var_With(h.F);
  Out(['var with field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Var_With(sa[2]);
  Out(['var with static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Var_With(da[1]);
  Out(['var with dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Var_With(g);
  Out(['var with passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Var_Nested(g);
  Out(['var nested global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Var_Nested;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Var_Nested(h.F);
  Out(['var nested field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Var_Nested(sa[2]);
  Out(['var nested static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Var_Nested(da[1]);
  Out(['var nested dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Var_Nested(g);
  Out(['var nested passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Out_Read(g);
  Out(['out read global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Out_Read;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Out_Read(h.F);
  Out(['out read field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Out_Read(sa[2]);
  Out(['out read static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Out_Read(da[1]);
  Out(['out read dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Out_Read(g);
  Out(['out read passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Out_Part(g);
  Out(['out part global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Out_Part;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Out_Part(h.F);
  Out(['out part field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Out_Part(sa[2]);
  Out(['out part static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Out_Part(da[1]);
  Out(['out part dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Out_Part(g);
  Out(['out part passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Out_Whole(g);
  Out(['out whole global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Out_Whole;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Out_Whole(h.F);
  Out(['out whole field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Out_Whole(sa[2]);
  Out(['out whole static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Out_Whole(da[1]);
  Out(['out whole dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Out_Whole(g);
  Out(['out whole passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Out_With(g);
  Out(['out with global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Out_With;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Out_With(h.F);
  Out(['out with field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Out_With(sa[2]);
  Out(['out with static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Out_With(da[1]);
  Out(['out with dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Out_With(g);
  Out(['out with passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Out_Nested(g);
  Out(['out nested global', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
  Local_Out_Nested;
  h.F.S := 'old'; h.F.N := 4; h.F.A[1] := 'p'; h.F.A[2] := 'q'; SetLength(h.F.D, 2); h.F.D[0] := 1; h.F.D[1] := 2;
  Out_Nested(h.F);
  Out(['out nested field', h.F.S, h.F.N, h.F.A[1], h.F.A[2], DS(h.F.D)]);
  sa[2].S := 'old'; sa[2].N := 4; sa[2].A[1] := 'p'; sa[2].A[2] := 'q'; SetLength(sa[2].D, 2); sa[2].D[0] := 1; sa[2].D[1] := 2;
  Out_Nested(sa[2]);
  Out(['out nested static_element', sa[2].S, sa[2].N, sa[2].A[1], sa[2].A[2], DS(sa[2].D)]);
  da[1].S := 'old'; da[1].N := 4; da[1].A[1] := 'p'; da[1].A[2] := 'q'; SetLength(da[1].D, 2); da[1].D[0] := 1; da[1].D[1] := 2;
  Out_Nested(da[1]);
  Out(['out nested dynamic_element', da[1].S, da[1].N, da[1].A[1], da[1].A[2], DS(da[1].D)]);
  g.S := 'old'; g.N := 4; g.A[1] := 'p'; g.A[2] := 'q'; SetLength(g.D, 2); g.D[0] := 1; g.D[1] := 2;
  Pass_Out_Nested(g);
  Out(['out nested passed_on', g.S, g.N, g.A[1], g.A[2], DS(g.D)]);
end.
