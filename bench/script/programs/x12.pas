{ An ANSI X12 837 interchange of 10 MB (no line breaks) read with FILEIO.LoadStringFromFile, split
  into segments at "~" through a string list's DelimitedText, and each segment taken apart with Pos,
  Copy and Delete at "*" (elements) and ":" (components); segments, elements and components are
  counted per segment ID, the IDs kept in a sorted string list. The file's path is the token DATA
  (compare.sh makes the file). Twins: x12.lua, x12.py. }
var
  Segments, IDs: TStringList;
  segs, elems, comps: array of Integer;
  i, k, p, q, n, idx: Integer;
  seg, id, element, report: string;
begin
  Segments := TStringList.Create;
  IDs := TStringList.Create;
  try
    Segments.Delimiter := '~';
    Segments.StrictDelimiter := True;
    Segments.DelimitedText := FILEIO.LoadStringFromFile('{DATA}');
    IDs.Sorted := True;
    for i := 0 to Segments.Count - 1 do
    begin
      seg := Segments[i];
      if seg = '' then
        Continue;
      p := Pos('*', seg);
      if p = 0 then
      begin
        id := seg;
        seg := '';
      end
      else
      begin
        id := Copy(seg, 1, p - 1);
        Delete(seg, 1, p);
      end;
      if not IDs.Find(id, idx) then
      begin
        idx := IDs.Add(id);
        n := Length(segs);
        SetLength(segs, n + 1);
        SetLength(elems, n + 1);
        SetLength(comps, n + 1);
        for k := n downto idx + 1 do
        begin
          segs[k] := segs[k - 1];
          elems[k] := elems[k - 1];
          comps[k] := comps[k - 1];
        end;
        segs[idx] := 0;
        elems[idx] := 0;
        comps[idx] := 0;
      end;
      segs[idx] := segs[idx] + 1;
      while p > 0 do
      begin
        p := Pos('*', seg);
        if p = 0 then
          element := seg
        else
        begin
          element := Copy(seg, 1, p - 1);
          Delete(seg, 1, p);
        end;
        elems[idx] := elems[idx] + 1;
        q := Pos(':', element);
        while q > 0 do
        begin
          comps[idx] := comps[idx] + 1;
          Delete(element, 1, q);
          q := Pos(':', element);
        end;
      end;
    end;
    report := '';
    for i := 0 to IDs.Count - 1 do
      report := report + IDs[i] + ' ' + IntToStr(segs[i]) + ' ' + IntToStr(elems[i]) + ' ' +
        IntToStr(comps[i]) + ' ';
    LOG.Information(report);
  finally
    IDs.Free;
    Segments.Free;
  end;
end.
