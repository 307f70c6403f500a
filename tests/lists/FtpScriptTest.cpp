// Check: task scripts reach the FTP client through its unit — log-on, a
// listing read entry by entry through the listing's default property, a
// download into the data stream, wide and 8-bit file names, the unit's
// constants, and a status handler that sees commands but no password.
#include "ScriptedFtpPeer.h"
#include "TaskEngineFixture.h"

#include "scriptlib/functions/Checksums.h"

#include "rtl/AtomicFile.h"
#include "rtl/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using Names = std::vector<std::string>;

namespace {
using FtpScript = TaskEngine;
using FtpScriptWithFolder = TaskEngineWithFolder;
}  // namespace

TEST_F(FtpScript, ListsAndDownloads) {
  FtpPeer server;
  server.download = "payload";
  TcpPeer peer(server.Dialogue());
  ASSERT_TRUE(Run("const Port = '" + peer.Port() + R"(';
var F: TFTPSend; I: Integer; R: TFTPListRec; W: WideString; Seen: string;
procedure OnStatus(Sender: TObject; Response: Boolean; const Value: string);
begin
  if not Response then Seen := Seen + Value + ';';
end;
begin
  Log(cFtpProtocol + ' ' + cFtpDataProtocol + ' ' + IntToStr(FTP_OK) + ' ' + IntToStr(FTP_ERR));
  F := TFTPSend.Create;
  F.OnStatus := @OnStatus;
  F.TargetHost := '127.0.0.1';
  F.TargetPort := Port;
  F.UserName := 'ann';
  F.Password := 'pw';
  F.Timeout := 10000;
  if F.Login then Log('in ' + IntToStr(F.ResultCode));
  if F.List('/pub', False) then
    for I := 0 to F.FtpList.Count - 1 do
    begin
      R := F.FtpList[I];
      Log(R.FileName + '|' + IntToStr(Ord(R.Directory)) + '|' + IntToStr(R.FileSize) + '|' +
          FormatDateTime('yyyy-mm-dd hh:nn', R.FileTime));
    end;
  if F.RetrieveFile('a.bin', False) then Log(IntToStr(F.DataStream.Size));
  W := 'x';
  F.DirectFileName := W;
  F.IsUTF8Filenames := True;
  Log(F.EncodedFileName(F.DirectFileName) + ' ' + F.DecodedFileName('y'));
  F.Logout;
  Log(Seen);
  F.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"21 20 255 254", "in 200", "docs|1|4096|2021-01-15 00:00",
                        "big file.bin|0|123456|2020-03-03 00:00", "link|0|7|2019-02-28 00:00",
                        "Win Dir|1|0|2023-01-15 22:30", "report.txt|0|2048|2024-02-01 09:05", "7", "x y",
                        "USER ann;PASS ****;FEAT;TYPE I;TYPE A;PASV;LIST /pub;TYPE I;TYPE I;PASV;RETR a.bin;QUIT;"}));
}

TEST_F(FtpScriptWithFolder, IsCrcEqualComparesTheServersCrcWithTheLocalFiles) {
  // The server's CRC of a.bin is the local file's, of b.bin another one;
  // a server that does not know the command leaves the files equal.
  std::string local = Path("local.bin");
  rtl::WriteFileAtomic(local, "payload of some length");
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", unsigned(scriptlib::FileCrc32Blocks(rtl::Utf8ToUtf16(local))));
  FtpPeer server;
  server.xcrc = hex;
  TcpPeer peer(server.Dialogue());
  ASSERT_TRUE(Run("const Port = '" + peer.Port() + "'; const Local = '" + local + R"(';
var F: TFTPSend;
begin
  F := TFTPSend.Create;
  F.TargetHost := '127.0.0.1';
  F.TargetPort := Port;
  F.UserName := 'ann';
  F.Password := 'pw';
  F.Timeout := 10000;
  if F.Login then
  begin
    Log(IntToStr(Ord(IsCrcEqual(Local, F, 'a.bin'))));
    Log(IntToStr(Ord(IsCrcEqual(Local, F, 'b.bin'))));
    Log(IntToStr(Ord(IsCrcEqual(Local, F, 'c.bin'))));
  end;
  F.Logout;
  F.Free;
end.)")) << engine.RuntimeErrorLine();
  EXPECT_EQ(log, (Names{"1", "0", "1"}));
}
