// The TLS layer of a TCP block socket (TCustomSSL) and the layer that
// refuses every handshake (TSSLNone). A client checks the peer's
// certificate against the trusted roots (the system's, or TrustCertificate
// and its file) and its name against the host the socket connected to.
#pragma once

#include "classes/Classes.h"

#include <openssl/ssl.h>

#include <cstdint>
#include <string>

namespace scriptlib {

CV_ENUM(TSSLType, LT_all, LT_SSLv2, LT_SSLv3, LT_TLSv1, LT_TLSv1_1, LT_SSHv2)

class TTCPBlockSocket;

class TCustomSSL : public classes::TObject {
  CV_CLASS(TCustomSSL, classes::TObject)
 public:
  TCustomSSL() = default;
  ~TCustomSSL() override;

  virtual void Assign(TCustomSSL* value);
  virtual std::string LibVersion();
  virtual std::string LibName();
  // Client side: the peer's certificate must chain to a trusted root and
  // name the host the socket connected to, unless VerifyCert is off.
  virtual bool Connect();
  // Server side, with CertificateFile/Certificate and the key.
  virtual bool Accept();
  virtual bool Shutdown();
  virtual bool BiShutdown();
  virtual int32_t WaitingData();
  virtual std::string GetSSLVersion();
  virtual std::string GetPeerSubject();
  virtual std::string GetPeerIssuer();
  virtual std::string GetPeerName();
  virtual std::string GetPeerFingerprint();
  virtual std::string GetCertInfo();
  virtual std::string GetCipherName();
  virtual int32_t GetCipherBits();
  virtual int32_t GetCipherAlgBits();
  virtual int32_t GetVerifyCert();

  bool SSLEnabled() const { return ssl_ != nullptr; }
  int32_t LastError() const { return lastError_; }
  const std::string& LastErrorDesc() const { return lastErrorDesc_; }
  TTCPBlockSocket* Socket() const { return socket_; }
  // The socket this layer works on; a socket freed first is forgotten, so
  // a layer a script made for it never reaches a freed one.
  void SetSocket(TTCPBlockSocket* socket);

  int64_t Send(const char* data, size_t length);
  int64_t Recv(char* data, size_t length);
  int64_t Pending();

  TSSLType SSLType = LT_all;
  std::string KeyPassword, Username, Password, Ciphers, CertificateFile, PrivateKeyFile, Certificate, PrivateKey, PFX,
      PFXfile, TrustCertificateFile, TrustCertificate, CertCA, CertCAFile;
  bool VerifyCert = true;
  std::string SSHChannelType, SSHChannelArg1, SSHChannelArg2;

 protected:
  bool Fail(const std::string& text);
  bool MakeContext(bool server);
  bool Handshake(bool server);
  bool LoadOwnCertificate();
  bool LoadTrust();
  void Release();

  TTCPBlockSocket* socket_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int32_t lastError_ = 0;
  std::string lastErrorDesc_;
};

// TLS switched off: every handshake fails.
class TSSLNone : public TCustomSSL {
  CV_CLASS(TSSLNone, TCustomSSL)
 public:
  bool Connect() override;
  bool Accept() override;
};

}  // namespace scriptlib
