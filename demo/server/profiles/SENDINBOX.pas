// Send inbox: every file dropped into {Inbox} reaches the server as an HL7 file at least once, and
// is in {Sent} only once the server has answered for it.
//
// A run takes the new files of the inbox into {Queue} (copied, then removed from the inbox), sends
// everything the queue holds, and moves each file from the queue to sent/ after the server's
// answer. What a stopped or failed run left in the queue goes again with the next run: a file goes
// twice when the run did not see the server's answer although the server had stored it (the client
// stopped after the answer, or the answer was lost), never not at all.
// A file that cannot leave the inbox is put back (its copy leaves the queue) and waits there; a new
// file whose name is still queued waits until the queued one has gone.
// When the server refuses a send (it answers with an error, rather than not answering), the next
// firing sends the queued files one at a time: a file it refuses again, alone, is refused for good
// and moves to {Refused}, with an error naming it, and the others go.
// The "// step:" lines mark the points where the demo's tests stop the client.
var
  Files: TStringList;
  i: Integer;

function SameBytes(const A, B: string): Boolean;
begin
  Result := (FILEIO.FileSize(A) = FILEIO.FileSize(B)) and
    (FILEIO.LoadStringFromFile(A) = FILEIO.LoadStringFromFile(B));
end;

procedure Take(const Name: string);
begin
  if FILEIO.FileExists('{Queue}/' + Name) then
  begin
    // A run stopped after its copy and before the inbox's was removed: the queue has it already.
    if SameBytes('{Inbox}/' + Name, '{Queue}/' + Name) then
      FILEIO.DeleteFile('{Inbox}/' + Name)
    else
      LOG.Information('Send inbox: ' + Name + ' waits until the queued file of that name is sent');
    Exit;
  end;
  LOG.Information('Send inbox: queueing ' + Name + ' (' +
    IntToStr(FILEIO.FileSize('{Inbox}/' + Name)) + ' bytes)');
  try
    FILEIO.CopyFile('{Inbox}/' + Name, '{Queue}/' + Name);
    // step: copied
    FILEIO.DeleteFile('{Inbox}/' + Name);
  except
    on E: Exception do
      LOG.Error('Send inbox: ' + Name + ' cannot be copied to queue/: ' + E.Message);
  end;
  if FILEIO.FileExists('{Inbox}/' + Name) then
  begin
    // Put back: sent only once it can leave the inbox.
    FILEIO.DeleteFile('{Queue}/' + Name);
    LOG.Error('Send inbox: ' + Name + ' cannot be taken out of inbox/; it waits there');
  end;
  // step: taken
end;

procedure MoveToSent(const Name: string);
begin
  try
    FILEIO.CopyFile('{Queue}/' + Name, '{Sent}/' + Name);
    // step: filed
    LOG.Information('Send inbox: ' + Name + ' is on the server; moved to sent/');
  except
    on E: Exception do
      LOG.Error('Send inbox: ' + Name + ' is on the server but cannot be put into sent/: ' + E.Message);
  end;
  // Out of the queue in either case: it is on the server, and sending it again would duplicate it.
  FILEIO.DeleteFile('{Queue}/' + Name);
  if FILEIO.FileExists('{Queue}/' + Name) then
    LOG.Error('Send inbox: ' + Name + ' cannot be removed from queue/; it goes again at the next firing');
  // step: moved
end;

function RefusedByServer(const Message: string): Boolean;
begin
  // An error the server answered with; a connection that failed or an answer that never came
  // reads otherwise, and says nothing about the files.
  Result := Pos('An exception was raised on the server', Message) > 0;
end;

procedure Refuse(const Name, Reason: string);
begin
  if not FILEIO.DirectoryExists('{Refused}') then
    FILEIO.CreateDirectory('{Refused}');
  FILEIO.CopyFile('{Queue}/' + Name, '{Refused}/' + Name);
  FILEIO.DeleteFile('{Queue}/' + Name);
  LOG.Error('Send inbox: the server refused ' + Name + ' (' + Reason + '); moved to refused/, the other files go on');
end;

// One ProcessFiles for each file until one is refused: that file is moved aside and the run ends
// (a failed send stays in the run's queue, and would go again with the next file); the next firing
// goes on one at a time. A failed connection ends the run too. Once every file went, the next
// firings send everything at once again.
procedure SendOneByOne(Files: TStringList);
var
  k: Integer;
  Failure: string;
begin
  for k := 0 to Files.Count - 1 do
  begin
    SERVER.AddFileToProcess('{Queue}/' + Files[k], 'HL7');
    Failure := '';
    try
      SERVER.ProcessFiles;
    except
      on E: Exception do
      begin
        if not RefusedByServer(E.Message) then
        begin
          LOG.Error('Send inbox: sending failed; the files left in queue/ go again at the next firing');
          raise;
        end;
        Failure := E.Message;
      end;
    end;
    if Failure <> '' then
    begin
      Refuse(Files[k], Failure);
      Exit;
    end;
    MoveToSent(Files[k]);
  end;
  FILEIO.DeleteFile('{Queue}/.one-at-a-time');
end;

begin
  Files := TStringList.Create;
  try
    FILEIO.FileList('*', '{Inbox}', Files);
    // names starting with "." are files still being written by an editor or a copy
    for i := 0 to Files.Count - 1 do
      if Copy(Files[i], 1, 1) <> '.' then
        Take(Files[i]);

    Files.Clear;
    FILEIO.FileList('*', '{Queue}', Files);
    for i := Files.Count - 1 downto 0 do
      if Copy(Files[i], 1, 1) = '.' then
        Files.Delete(i);
    if (Files.Count > 0) and FILEIO.FileExists('{Queue}/.one-at-a-time') then
    begin
      // The server refused the last send: find the file it refuses.
      SendOneByOne(Files);
    end
    else if Files.Count > 0 then
    begin
      for i := 0 to Files.Count - 1 do
        SERVER.AddFileToProcess('{Queue}/' + Files[i], 'HL7');
      // step: added
      try
        SERVER.ProcessFiles;
      except
        on E: Exception do
        begin
          LOG.Error('Send inbox: sending failed; the ' + IntToStr(Files.Count) +
            ' files in queue/ go again at the next firing');
          if RefusedByServer(E.Message) then
          begin
            FILEIO.SaveStringToFile(E.Message, '{Queue}/.one-at-a-time');
            LOG.Error('Send inbox: the server refused the send; the next firing sends the files one at a time');
          end;
          raise;
        end;
      end;
      // step: answered
      for i := 0 to Files.Count - 1 do
        MoveToSent(Files[i]);
    end;
  finally
    Files.Free;
  end;
end.
