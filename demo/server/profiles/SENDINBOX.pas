// Send inbox: every file in {Inbox} goes to the server as an HL7 file and ends in {Sent}, so it is
// never sent twice. A file is moved first and sent from sent/: a file that cannot leave the inbox
// is not sent at all (it would go again at every firing). When sending fails, the files taken go
// back to the inbox and the run ends with the error; the next firing sends them.
var
  Files, Taken: TStringList;
  Name: string;
  i: Integer;
begin
  Files := TStringList.Create;
  Taken := TStringList.Create;
  try
    FILEIO.FileList('*', '{Inbox}', Files);
    // names starting with "." are files still being written by an editor or a copy
    for i := Files.Count - 1 downto 0 do
      if Copy(Files[i], 1, 1) = '.' then
        Files.Delete(i);
    for i := 0 to Files.Count - 1 do
    begin
      Name := Files[i];
      LOG.Information('Send inbox: queueing ' + Name + ' (' +
        IntToStr(FILEIO.FileSize('{Inbox}/' + Name)) + ' bytes)');
      FILEIO.CopyFile('{Inbox}/' + Name, '{Sent}/' + Name);
      FILEIO.DeleteFile('{Inbox}/' + Name);
      if FILEIO.FileExists('{Inbox}/' + Name) then
      begin
        FILEIO.DeleteFile('{Sent}/' + Name);
        LOG.Error('Send inbox: ' + Name + ' cannot be moved out of inbox/; not sent');
      end
      else
      begin
        SERVER.AddFileToProcess('{Sent}/' + Name, 'HL7');
        Taken.Add(Name);
      end;
    end;
    if Taken.Count > 0 then
    begin
      try
        SERVER.ProcessFiles;
      except
        for i := 0 to Taken.Count - 1 do
        begin
          FILEIO.CopyFile('{Sent}/' + Taken[i], '{Inbox}/' + Taken[i]);
          FILEIO.DeleteFile('{Sent}/' + Taken[i]);
        end;
        raise;
      end;
      for i := 0 to Taken.Count - 1 do
        LOG.Information('Send inbox: ' + Taken[i] + ' is on the server; moved from inbox/ to sent/');
    end;
  finally
    Taken.Free;
    Files.Free;
  end;
end.
