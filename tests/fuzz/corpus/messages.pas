program Fuzz;
const C: array[1..2] of string = ('a', 'b');
type TE = (eA, eB); TS = set of TE; TR = record A: Integer; B: string; end;
var r: TR; s: TS; i: Integer; d: array of TR; x: Double;
begin
  s := [eA]; Include(s, eB);
  SetLength(d, 2); d[1].B := C[2] + ftHL7ORM;
  with r do begin A := Ord(eB) shl 3; B := Copy(d[1].B, 2, 3); end;
  case r.B of 'bH': i := 1; else i := 2; end;
  try x := r.A / (i - 1); except on E: EZeroDivide do Out([E.Message]); end;
  repeat Dec(i) until i < 0;
  Out([r.A, r.B, eA in s, x]);
end.
