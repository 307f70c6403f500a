// The FTP client, its directory listing and the listing's entries, over the
// TCP block socket: control connection, passive and active data
// connections, Unix and MS-DOS style listings, TLS when asked (explicit
// with AutoTLS, implicit with FullSSL) with the server's certificate and
// host name checked unless the socket's TLS layer is told otherwise.
//
// Log-on through an FTP proxy (a firewall): with FWHost set, the control
// and passive data connections go to FWHost:FWPort (21 when empty), and
// FWMode says how the proxy is told the server ("host" is TargetHost, with
// ":port" when TargetPort is not 21; the firewall's own log-on is left out
// where FWUsername is empty):
//   0  USER fwuser, PASS fwpass, then USER user@host, PASS pass
//   1  USER fwuser, PASS fwpass, SITE host, then USER user, PASS pass
//   2  USER fwuser, PASS fwpass, OPEN host, then USER user, PASS pass
//   3  USER user@fwuser@host, PASS pass@fwpass
//   4  USER fwuser@host, PASS fwpass, then USER user, PASS pass
//   5  USER user@host fwuser, PASS pass, and ACCT fwpass when asked
//   6  USER fwuser, PASS fwpass, then USER user, PASS pass (transparent)
// Any other mode fails the log-on. No password reaches the status hook.
#pragma once

#include "scriptlib/net/BlockSocket.h"

#include "classes/ClassesUnit.h"
#include "rtl/Text.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace scriptlib {

CV_EVENT(TFTPStatus, "Sender: TObject; Response: Boolean; const Value: string",
         void(classes::TObject* Sender, bool Response, const std::string& Value))

class TFTPListRec : public classes::TObject {
  CV_CLASS(TFTPListRec, classes::TObject)
 public:
  virtual void Assign(TFTPListRec* value);

  std::string FileName;
  bool Directory = false, Readable = false;
  int64_t FileSize = 0;
  double FileTime = 0;
  std::string OriginalLine, Mask, Permission;
};

class TFTPList : public classes::TObject {
  CV_CLASS(TFTPList, classes::TObject)
 public:
  TFTPList();
  ~TFTPList() override;

  virtual void Clear();
  virtual int32_t Count();
  virtual void Assign(TFTPList* value);
  // Makes the entries from Lines; a line no known format reads goes to
  // UnparsedLines ("total" lines and blank ones are passed over).
  virtual void ParseLines();
  TFTPListRec* Items(int32_t index);

  classes::TStringList* Lines() const { return lines_.get(); }
  classes::TStringList* Masks() const { return masks_.get(); }
  classes::TStringList* UnparsedLines() const { return unparsed_.get(); }

 private:
  std::vector<std::unique_ptr<TFTPListRec>> items_;
  std::unique_ptr<classes::TStringList> lines_, masks_, unparsed_;
};

class TFTPSend : public TSynaClient {
  CV_CLASS(TFTPSend, TSynaClient)
 public:
  TFTPSend();
  ~TFTPSend() override;

  // Reads one reply (all lines of a multi-line one) into FullResult,
  // ResultCode and ResultString; 0 when none came.
  virtual int32_t ReadResult();
  // Takes the data address from a passive-mode reply.
  virtual void ParseRemote(const std::string& value);
  virtual void ParseRemoteEPSV(const std::string& value);
  // Sends one command and reads its reply. A command that holds a line end
  // is not sent (it would be two commands); the result is then 0.
  virtual int32_t FTPCommand(const std::string& value);
  virtual bool Login();
  virtual bool Logout();
  virtual void Abort();
  virtual void TelnetAbort();
  virtual bool List(const std::string& directory, bool nameList);
  virtual bool RetrieveFile(const std::string& fileName, bool restore);
  // Native callers that keep a file of their own (a synchronisation's
  // temporary file): the file's bytes go straight into `target` from its
  // position as they arrive; a transfer that fails takes them back out. In
  // text mode (BinaryMode false) the network's CR LF arrives as LF. More
  // than `limit` bytes from the network (-1: no limit) fail the transfer
  // there; `received` gets the bytes the network carried.
  bool RetrieveInto(const std::string& fileName, classes::TStream* target, int64_t limit = -1,
                    int64_t* received = nullptr);
  virtual bool StoreFile(const std::string& fileName, bool restore);
  // The reverse of RetrieveInto: `source` from its position, a LF going out
  // as CR LF in text mode.
  bool StoreFrom(const std::string& fileName, classes::TStream* source);
  virtual bool StoreUniqueFile();
  virtual bool AppendFile(const std::string& fileName);
  virtual bool RenameFile(const std::string& oldName, const std::string& newName);
  virtual bool DeleteFile(const std::string& fileName);
  // -1 when the server does not tell.
  virtual int64_t FileSize(const std::string& fileName);
  virtual bool NoOp();
  virtual bool ChangeWorkingDir(const std::string& directory);
  virtual bool ChangeToParentDir();
  virtual bool ChangeToRootDir();
  virtual bool DeleteDir(const std::string& directory);
  virtual bool CreateDir(const std::string& directory);
  virtual std::string GetCurrentDir();
  virtual bool DataRead(classes::TStream* destStream);
  virtual bool DataWrite(classes::TStream* sourceStream);
  // A name as the server is sent it: UTF-8 with IsUTF8Filenames, else the
  // system's 8-bit code page; DecodedFileName the reverse. As UTF-8, a name
  // the server holds in other bytes keeps them both ways (rtl's file-name
  // conversion), so it can be fetched, stored and deleted by that name.
  std::string EncodedFileName(const rtl::WideString& fileName);
  rtl::WideString DecodedFileName(const std::string& fileName);

  int32_t ResultCode = 0;
  std::string ResultString;
  classes::TStringList* FullResult() const { return fullResult_.get(); }
  std::string Account, FWHost, FWPort, FWUsername, FWPassword;
  int32_t FWMode = 0;
  TTCPBlockSocket* Sock() const { return sock_.get(); }
  TTCPBlockSocket* DSock() const { return dsock_.get(); }
  classes::TMemoryStream* DataStream() const { return dataStream_.get(); }
  std::string DataIP, DataPort;
  bool DirectFile = false;
  rtl::WideString DirectFileName;
  bool CanResume = false;
  bool PassiveMode = true, ForceDefaultPort = false, ForceOldPort = false;
  TFTPStatus OnStatus;
  TFTPList* FtpList() const { return ftpList_.get(); }
  bool BinaryMode = true, AutoTLS = false, FullSSL = false;
  bool IsTLS = false, IsDataTLS = false;
  bool TLSonData = true, IsUTF8Filenames = false;

 private:
  // DataRead into `sink` (false: stop, the transfer failed), failing once
  // more than `limit` bytes came (-1: no limit); `received` gets how many
  // did.
  bool ReadData(const std::function<bool(const char*, size_t)>& sink, int64_t limit, int64_t* received = nullptr);
  // The transfer type, the data connection, REST when `from` > 0 and RETR.
  bool StartRetrieve(const std::string& fileName, int64_t from);
  void Status(bool response, const std::string& value);
  bool Fail(const std::string& text);
  bool Connect();
  bool DataSocket();
  bool AcceptDataTimeout();
  bool OpenData();
  bool TransferType(bool binary);
  std::string LocalFile() const;
  std::unique_ptr<classes::TStringList> fullResult_;
  std::unique_ptr<TTCPBlockSocket> sock_, dsock_, listener_;
  std::unique_ptr<classes::TMemoryStream> dataStream_;
  std::unique_ptr<TFTPList> ftpList_;
  bool lineEndsOut_ = false;  // DataWrite sends each LF as CR LF
  // The log-on steps of FWMode (see above); false with the reply.
  bool ProxyLogOn();
  // USER, PASS when asked and ACCT `account` when asked: the final code.
  int32_t LogOnAs(const std::string& user, const std::string& password, const std::string& account);
  const std::string& ControlHost() const { return FWHost.empty() ? TargetHost : FWHost; }
};

}  // namespace scriptlib
