// The TLS layer of the TCP block socket over OpenSSL: the one place a TLS
// context is made, with the peer's certificate and name checked unless
// VerifyCert is turned off.
#include "scriptlib/net/CustomSSL.h"

#include "scriptlib/net/BlockSocket.h"
#include "scriptlib/net/SocketSupport.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <optional>
#include <cstring>

namespace scriptlib {

// ---- TCustomSSL ----------------------------------------------------------------------------

TCustomSSL::~TCustomSSL() {
  // Release frees the session before the context; SetSocket(nullptr) takes this layer out of the
  // socket's layers_ list, so the socket keeps no pointer to it.
  Release();
  SetSocket(nullptr);
}

// The layer leaves the old socket's layers_ list before it joins the new one, so only the socket
// it now works on lists it; nullptr only unregisters.
void TCustomSSL::SetSocket(TTCPBlockSocket* socket) {
  if (socket_) std::erase(socket_->layers_, this);
  socket_ = socket;
  if (socket_) socket_->layers_.push_back(this);
}

// Both pointers are cleared, so a later call, or the destructor after a failure, frees nothing
// twice.
void TCustomSSL::Release() {
  if (ssl_) SSL_free(ssl_);
  if (ctx_) SSL_CTX_free(ctx_);
  ssl_ = nullptr;
  ctx_ = nullptr;
}

// Each failure of this layer ends here. WSAESSL and the text are kept for LastError and
// LastErrorDesc, and the half-built session and context are dropped, so SSLEnabled is false
// afterwards.
bool TCustomSSL::Fail(const std::string& text) {
  lastError_ = sockerr::WSAESSL;
  lastErrorDesc_ = text;
  Release();
  return false;
}

// Only the settings are copied; the socket, session, context and last error stay with this object,
// so one connection can take another's certificates and checks.
void TCustomSSL::Assign(TCustomSSL* value) {
  if (!value) script::bind::NilObject();
  SSLType = value->SSLType;
  KeyPassword = value->KeyPassword;
  Username = value->Username;
  Password = value->Password;
  Ciphers = value->Ciphers;
  CertificateFile = value->CertificateFile;
  PrivateKeyFile = value->PrivateKeyFile;
  Certificate = value->Certificate;
  PrivateKey = value->PrivateKey;
  PFX = value->PFX;
  PFXfile = value->PFXfile;
  TrustCertificateFile = value->TrustCertificateFile;
  TrustCertificate = value->TrustCertificate;
  CertCA = value->CertCA;
  CertCAFile = value->CertCAFile;
  VerifyCert = value->VerifyCert;
  SSHChannelType = value->SSHChannelType;
  SSHChannelArg1 = value->SSHChannelArg1;
  SSHChannelArg2 = value->SSHChannelArg2;
}

std::string TCustomSSL::LibVersion() { return OpenSSL_version(OPENSSL_VERSION); }
std::string TCustomSSL::LibName() { return "ssl_openssl"; }

namespace {

// A read-only memory BIO over the string's bytes, freed with the wrapper; the string must outlive
// it.
struct Bio {
  BIO* b;
  explicit Bio(const std::string& text) : b(BIO_new_mem_buf(text.data(), int(text.size()))) {}
  ~Bio() { BIO_free(b); }
};

// user points at a std::string; at most size bytes of it are copied and their count returned, so
// an empty password gives 0.
int PasswordCallback(char* buf, int size, int, void* user) {
  const std::string& pw = *static_cast<const std::string*>(user);
  int n = std::min<int>(size, int(pw.size()));
  std::memcpy(buf, pw.data(), size_t(n));
  return n;
}

}  // namespace

// A fresh context and session are built for each handshake, and queued OpenSSL errors are cleared
// so that an old failure's message is not reported for this one.
bool TCustomSSL::MakeContext(bool server) {
  Release();
  lastError_ = 0;
  lastErrorDesc_.clear();
  ERR_clear_error();
  // Old protocols are refused rather than offered: LT_all and the TLS 1.0 /
  // 1.1 choices all mean TLS 1.2 or later, SSL 2/3 and SSH are not
  // available.
  if (SSLType == LT_SSLv2 || SSLType == LT_SSLv3 || SSLType == LT_SSHv2) return Fail("SSL type not supported");
  ctx_ = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (!ctx_) return Fail(net::TlsErrorText());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  if (!Ciphers.empty() && SSL_CTX_set_cipher_list(ctx_, Ciphers.c_str()) != 1) return Fail(net::TlsErrorText());
  // This is set before any key loads, so an encrypted PEM key file gets KeyPassword; the userdata
  // is the member itself, read when a key is loaded.
  SSL_CTX_set_default_passwd_cb(ctx_, &PasswordCallback);
  SSL_CTX_set_default_passwd_cb_userdata(ctx_, &KeyPassword);
  if (!LoadOwnCertificate() || !LoadTrust()) return false;
  if (!socket_ || socket_->Handle() < 0) return Fail("The socket is not connected");
  ssl_ = SSL_new(ctx_);
  if (!ssl_ || SSL_set_fd(ssl_, socket_->Handle()) != 1) return Fail(net::TlsErrorText());
  return true;
}

// The order is PKCS#12 data (inline PFX before PFXfile), the PEM chain file, the inline
// certificate, the key file, then the inline key. A later source replaces what an earlier one set,
// and with nothing set this succeeds with nothing loaded.
bool TCustomSSL::LoadOwnCertificate() {
  if (!PFX.empty() || !PFXfile.empty()) {
    std::string data = PFX;
    if (data.empty()) {
      FILE* f = std::fopen(PFXfile.c_str(), "rb");
      if (!f) return Fail("Cannot open " + PFXfile);
      char chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
      std::fclose(f);
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
    PKCS12* pkcs = d2i_PKCS12(nullptr, &p, long(data.size()));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    bool ok = pkcs && PKCS12_parse(pkcs, KeyPassword.c_str(), &key, &cert, nullptr) == 1 &&
              SSL_CTX_use_certificate(ctx_, cert) == 1 && SSL_CTX_use_PrivateKey(ctx_, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    PKCS12_free(pkcs);
    if (!ok) return Fail(net::TlsErrorText());
  }
  if (!CertificateFile.empty() && SSL_CTX_use_certificate_chain_file(ctx_, CertificateFile.c_str()) != 1)
    return Fail(net::TlsErrorText());
  if (!Certificate.empty()) {
    Bio bio(Certificate);
    X509* cert = PEM_read_bio_X509(bio.b, nullptr, nullptr, nullptr);
    bool ok = cert && SSL_CTX_use_certificate(ctx_, cert) == 1;
    X509_free(cert);
    if (!ok) return Fail(net::TlsErrorText());
  }
  if (!PrivateKeyFile.empty() && SSL_CTX_use_PrivateKey_file(ctx_, PrivateKeyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    return Fail(net::TlsErrorText());
  if (!PrivateKey.empty()) {
    Bio bio(PrivateKey);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.b, nullptr, &PasswordCallback, &KeyPassword);
    bool ok = key && SSL_CTX_use_PrivateKey(ctx_, key) == 1;
    EVP_PKEY_free(key);
    if (!ok) return Fail(net::TlsErrorText());
  }
  return true;
}

// Both files and both inline texts are added, each inline text giving only its first certificate;
// any failure fails the whole context.
bool TCustomSSL::LoadTrust() {
  X509_STORE* store = SSL_CTX_get_cert_store(ctx_);
  bool own = false;
  for (const std::string* file : {&TrustCertificateFile, &CertCAFile}) {
    if (file->empty()) continue;
    if (SSL_CTX_load_verify_locations(ctx_, file->c_str(), nullptr) != 1) return Fail(net::TlsErrorText());
    own = true;
  }
  for (const std::string* pem : {&TrustCertificate, &CertCA}) {
    if (pem->empty()) continue;
    Bio bio(*pem);
    X509* cert = PEM_read_bio_X509(bio.b, nullptr, nullptr, nullptr);
    bool ok = cert && X509_STORE_add_cert(store, cert) == 1;
    X509_free(cert);
    if (!ok) return Fail(net::TlsErrorText());
    own = true;
  }
  // Without trust of its own the system's roots serve.
  if (!own) SSL_CTX_set_default_verify_paths(ctx_);
  return true;
}

bool TCustomSSL::Connect() {
  if (!MakeContext(false)) return false;
  if (VerifyCert) {
    SSL_set_verify(ssl_, SSL_VERIFY_PEER, nullptr);
    // With SSL_VERIFY_PEER, a chain that reaches no trusted root fails the handshake, and
    // Handshake then reports the verify error.
    net::ExpectPeerName(ssl_, socket_->ConnectedHost());
  } else {
    SSL_set_verify(ssl_, SSL_VERIFY_NONE, nullptr);
    // The name still goes out for servers that host several.
    SSL_set_tlsext_host_name(ssl_, socket_->ConnectedHost().c_str());
  }
  return Handshake(false);
}

// Example: VerifyCert on with neither CertCA nor CertCAFile set asks for no client certificate;
// with either set, a client that sends none is refused.
bool TCustomSSL::Accept() {
  if (!MakeContext(true)) return false;
  // A server asks for a client certificate only when it is told to check one.
  SSL_set_verify(ssl_, VerifyCert && (!CertCA.empty() || !CertCAFile.empty())
                           ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT
                           : SSL_VERIFY_NONE,
                 nullptr);
  return Handshake(true);
}

// The handshake waits like every other wait of the socket: each step within
// the time-out and the whole within one, however slowly the peer trickles
// its part (or if it sends nothing at all), with the main thread's queue
// serviced and a stop request seen meanwhile.
bool TCustomSSL::Handshake(bool server) {
  net::PipeSignalHeld held;
  const int fd = socket_->Handle();
  // The socket is non-blocking only for the handshake; its own flags come back after the loop,
  // however the loop ended.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // A send time-out of zero or less gives -1 and no deadline for the whole handshake.
  const int32_t timeout = socket_->sendTimeout_ > 0 ? socket_->sendTimeout_ : -1;
  std::optional<TBlockSocket::DeadlineScope> whole;
  if (timeout > 0) whole.emplace(*socket_, timeout);
  int rc;
  bool waited = true;
  // WANT_READ or WANT_WRITE names the direction to wait for; any other result leaves the loop with
  // rc not 1.
  while ((rc = server ? SSL_accept(ssl_) : SSL_connect(ssl_)) != 1) {
    int e = SSL_get_error(ssl_, rc);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) break;
    if (!socket_->WaitReady(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, timeout)) {
      waited = false;
      break;
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  if (!waited) return Fail("The TLS handshake did not end: " + socket_->LastErrorDesc());
  if (rc != 1) {
    // The verify result tells a rejected certificate apart from any other failure.
    long verify = SSL_get_verify_result(ssl_);
    return Fail(verify != X509_V_OK ? std::string("certificate not accepted: ") + X509_verify_cert_error_string(verify)
                                    : net::TlsErrorText());
  }
  return true;
}

bool TCustomSSL::Shutdown() {
  if (!ssl_) return true;
  {
    net::PipeSignalHeld held;
    SSL_shutdown(ssl_);
  }
  Release();
  return true;
}

bool TCustomSSL::BiShutdown() {
  if (!ssl_) return true;
  {
    net::PipeSignalHeld held;
    // A first call returning 0 has sent this side's notification but not yet seen the peer's; the
    // second call waits for it.
    if (SSL_shutdown(ssl_) == 0) SSL_shutdown(ssl_);
  }
  Release();
  return true;
}

int64_t TCustomSSL::Send(const char* data, size_t length) {
  net::PipeSignalHeld held;
  size_t written = 0;
  if (SSL_write_ex(ssl_, data, length, &written) == 1) return int64_t(written);
  lastError_ = sockerr::WSAESSL;
  lastErrorDesc_ = net::TlsErrorText();
  // errno is set as for a reset connection, so a caller going by errno sees a broken connection.
  errno = ECONNRESET;
  return -1;
}

int64_t TCustomSSL::Recv(char* data, size_t length) {
  size_t got = 0;
  if (SSL_read_ex(ssl_, data, length, &got) == 1) return int64_t(got);
  // SSL_ERROR_ZERO_RETURN is the peer's orderly TLS close, returned as 0, the end of the data.
  int e = SSL_get_error(ssl_, 0);
  if (e == SSL_ERROR_ZERO_RETURN) return 0;
  lastError_ = sockerr::WSAESSL;
  lastErrorDesc_ = net::TlsErrorText();
  errno = ECONNRESET;
  return -1;
}

// Bytes OpenSSL has already decrypted and buffered, which a poll on the socket does not see.
int64_t TCustomSSL::Pending() { return ssl_ ? SSL_pending(ssl_) : 0; }
int32_t TCustomSSL::WaitingData() { return int32_t(Pending()); }

std::string TCustomSSL::GetSSLVersion() { return ssl_ ? SSL_get_version(ssl_) : ""; }

namespace {

std::string NameText(X509_NAME* name) {
  if (!name) return "";
  char* text = X509_NAME_oneline(name, nullptr, 0);
  std::string s = text ? text : "";
  OPENSSL_free(text);
  return s;
}

struct PeerCert {
  X509* cert;
  // The get1 call adds a reference, which the destructor drops; with no session or no peer
  // certificate, cert is null.
  explicit PeerCert(SSL* ssl) : cert(ssl ? SSL_get1_peer_certificate(ssl) : nullptr) {}
  ~PeerCert() { X509_free(cert); }
};

}  // namespace

std::string TCustomSSL::GetPeerSubject() {
  PeerCert p(ssl_);
  return p.cert ? NameText(X509_get_subject_name(p.cert)) : "";
}

std::string TCustomSSL::GetPeerIssuer() {
  PeerCert p(ssl_);
  return p.cert ? NameText(X509_get_issuer_name(p.cert)) : "";
}

std::string TCustomSSL::GetPeerName() {
  PeerCert p(ssl_);
  if (!p.cert) return "";
  // The buffer is zeroed, so a missing common name gives an empty string; a longer name is cut to
  // 255 characters.
  char cn[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(p.cert), NID_commonName, cn, sizeof cn);
  return cn;
}

std::string TCustomSSL::GetPeerFingerprint() {
  PeerCert p(ssl_);
  if (!p.cert) return "";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(p.cert, EVP_md5(), md, &n);
  // The raw 16 bytes of the MD5 digest, not hex text.
  return std::string(reinterpret_cast<char*>(md), n);
}

std::string TCustomSSL::GetCertInfo() {
  PeerCert p(ssl_);
  if (!p.cert) return "";
  BIO* bio = BIO_new(BIO_s_mem());
  X509_print(bio, p.cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string s(data, size_t(n));
  BIO_free(bio);
  return s;
}

std::string TCustomSSL::GetCipherName() { return ssl_ ? SSL_get_cipher_name(ssl_) : ""; }

int32_t TCustomSSL::GetCipherBits() {
  if (!ssl_) return 0;
  return SSL_get_cipher_bits(ssl_, nullptr);
}

// The second out-parameter gives the cipher algorithm's bits, which can differ from the secret
// bits GetCipherBits returns.
int32_t TCustomSSL::GetCipherAlgBits() {
  if (!ssl_) return 0;
  int alg = 0;
  SSL_get_cipher_bits(ssl_, &alg);
  return alg;
}

// X509_V_OK is 0, so 0 means the chain was accepted; without a session the result is 1.
int32_t TCustomSSL::GetVerifyCert() { return ssl_ ? int32_t(SSL_get_verify_result(ssl_)) : 1; }

// Fail records WSAESSL and the text and drops any context, as for any other failed handshake.
bool TSSLNone::Connect() { return Fail("TLS is switched off for this socket"); }
bool TSSLNone::Accept() { return Fail("TLS is switched off for this socket"); }

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TCustomSSL)
CV_CLASS_INFO(scriptlib::TSSLNone)
