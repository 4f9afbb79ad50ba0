var i: Integer;
begin
  try
    i := bad1;
  except
    on E: ENoSuch do i := bad2;
  end;
  repeat
    i := bad3
  until i = 'x';
  i := 4;
end.
