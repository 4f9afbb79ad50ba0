// Receive to outbox: every file that waits on the server for this profile is written into
// {Outbox} under its name, then confirmed to the server as sent and delivered.
var
  ID, Name, Temp: string;
begin
  if SERVER.CheckForOutgoing then
    repeat
      ID := SERVER.OutgoingFileID;
      Name := SERVER.OutgoingFileName;
      // a name from outside never leaves the outbox
      if (Name = '') or (Name = '.') or (Name = '..') or (Pos('/', Name) > 0) or (Pos('\', Name) > 0) then
        LOG.Warning('Receive to outbox: refused the server file name "' + Name + '" (file ID ' + ID + ')')
      else
      begin
        Temp := SERVER.LocalFileName;
        FILEIO.CopyFile(Temp, '{Outbox}/' + Name);
        SERVER.OutgoingFileSent;
        SERVER.OutgoingFileDelivered(ID);
        LOG.Information('Receive to outbox: ' + Name + ' (' + IntToStr(FILEIO.FileSize('{Outbox}/' + Name)) +
          ' bytes) written to outbox/, confirmed to the server as sent and delivered');
      end;
    until not SERVER.OutgoingFileNext;
end.
