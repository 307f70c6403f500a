// The blocking-socket classes for scripts: the base socket, the SOCKS, TCP,
// datagram, UDP, ICMP and raw sockets, the TLS layer of the TCP socket, the
// option record, the socket exception and the client base class that the
// mail, FTP, HTTP and ping units build on (so this unit's compile-time half
// runs before theirs).
#pragma once

#include "script/Engine.h"

namespace scriptimport {

void DeclareImport_blcksock(script::Engine& engine);
void BindImport_blcksock(script::TPSRuntimeClassImporter& importer);

class TPSCE_blcksock : public script::TPSPlugin {
 public:
  void UsesCompileHook(script::Engine&) override {}
  void UsesRuntimeHook(script::Engine&) override {}
  void CompileImportEarly(script::Engine& engine) override { DeclareImport_blcksock(engine); }
  void CompileImportLate(script::Engine&) override {}
  void RuntimeImportEarly(script::Engine&, script::TPSRuntimeClassImporter& importer) override {
    importer.Defer(&BindImport_blcksock);
  }
  void RuntimeImportLate(script::Engine&, script::TPSRuntimeClassImporter&) override {}
};

}  // namespace scriptimport
