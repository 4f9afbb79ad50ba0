{ Exceptions raised and caught in a loop, as a profile meets bad input: a number that does not
  convert, an error of the script's own raised in a nested routine and caught by class, a finally
  part that always runs, and a handler that raises again for an outer one.
  Twins: exceptions.lua, exceptions.py (same counts). }
const
  Rounds = 40000;
var
  i, x, v, converted, badNumbers, ownErrors, cleanups, reraised, msgChars: Integer;

procedure CheckValue(Value: Integer);
begin
  if Value mod 7 = 0 then
    raise Exception.Create('Value ' + IntToStr(Value) + ' is not allowed');
end;

procedure Process(Value: Integer);
begin
  try
    CheckValue(Value);
  finally
    Inc(cleanups);
  end;
end;

begin
  x := 1;
  for i := 1 to Rounds do
  begin
    x := (x * 75 + 74) mod 65537;
    try
      if x mod 3 = 0 then
        v := StrToInt('N' + IntToStr(x))
      else
        v := StrToInt(IntToStr(x));
      Inc(converted);
      Process(v);
    except
      on E: EConvertError do
        Inc(badNumbers);
      on E: Exception do
      begin
        Inc(ownErrors);
        msgChars := msgChars + Length(E.Message);
      end;
    end;
    if i mod 5 = 0 then
      try
        try
          CheckValue(i);
        except
          raise;
        end;
      except
        Inc(reraised);
      end;
  end;
  LOG.Information(IntToStr(converted) + ' ' + IntToStr(badNumbers) + ' ' + IntToStr(ownErrors) + ' ' +
    IntToStr(cleanups) + ' ' + IntToStr(reraised) + ' ' + IntToStr(msgChars));
end.
