(* expect
caught: boom
on: Division by zero EDivByZero
else: custom
finally: body finally after
reraise: inner outer
nested: 1 2 3
exit in finally: done
message change: changed
function result after except: -1
convert: 'x1' is not a valid integer value
*)
program Exceptions;
var i, z: Integer; log: string;

function Safe(a, b: Integer): Integer;
begin
  try
    Result := a div b;
  except
    Result := -1;
  end;
end;

procedure WithFinally;
begin
  try
    log := log + 'body ';
    Exit;
  finally
    log := log + 'finally';
  end;
end;

begin
  try
    raise Exception.Create('boom');
  except
    on E: Exception do Out(['caught:', E.Message]);
  end;
  z := 0;
  try
    i := 10 div z;
  except
    on E: EConvertError do Out(['wrong']);
    on E: EDivByZero do Out(['on:', E.Message, E.ClassName]);
  end;
  try
    raise EConvertError.Create('custom');
  except
    on E: EDivByZero do Out(['wrong']);
  else
    Out(['else:', 'custom']);
  end;
  log := '';
  try
    try
      log := log + 'body ';
    finally
      log := log + 'finally ';
    end;
    log := log + 'after';
  except
    log := log + 'never';
  end;
  Out(['finally:', log]);
  log := '';
  try
    try
      raise Exception.Create('inner');
    except
      on E: Exception do
      begin
        log := E.Message;
        raise;
      end;
    end;
  except
    on E: Exception do Out(['reraise:', log, 'outer']);
  end;
  log := '';
  try
    try
      try
        log := '1';
        raise Exception.Create('x');
      finally
        log := log + ' 2';
      end;
    except
      log := log + ' 3';
    end;
  finally
    Out(['nested:', log]);
  end;
  log := '';
  WithFinally;
  if log = 'body finally' then Out(['exit in finally:', 'done']);
  try
    raise Exception.Create('orig');
  except
    on E: Exception do
    begin
      E.Message := 'changed';
      Out(['message change:', E.Message]);
    end;
  end;
  Out(['function result after except:', Safe(1, 0)]);
  try
    i := StrToInt('x1');
  except
    on E: EConvertError do Out(['convert:', E.Message]);
  end;
end.
