// Send inbox: every file in {Inbox} goes to the server as an HL7 file, then moves to {Sent}, so
// it is never sent twice. A file is moved only after the server took it: when sending fails, the
// run ends with the error and the file is sent at the next firing.
var
  Files: TStringList;
  Name: string;
  i: Integer;
begin
  Files := TStringList.Create;
  try
    FILEIO.FileList('*', '{Inbox}', Files);
    // names starting with "." are files still being written by an editor or a copy
    for i := Files.Count - 1 downto 0 do
      if Copy(Files[i], 1, 1) = '.' then
        Files.Delete(i);
    if Files.Count > 0 then
    begin
      for i := 0 to Files.Count - 1 do
      begin
        Name := Files[i];
        LOG.Information('Send inbox: queueing ' + Name + ' (' +
          IntToStr(FILEIO.FileSize('{Inbox}/' + Name)) + ' bytes)');
        SERVER.AddFileToProcess('{Inbox}/' + Name, 'HL7');
      end;
      SERVER.ProcessFiles;
      for i := 0 to Files.Count - 1 do
      begin
        Name := Files[i];
        FILEIO.CopyFile('{Inbox}/' + Name, '{Sent}/' + Name);
        FILEIO.DeleteFile('{Inbox}/' + Name);
        LOG.Information('Send inbox: ' + Name + ' is on the server; moved from inbox/ to sent/');
      end;
    end;
  finally
    Files.Free;
  end;
end.
