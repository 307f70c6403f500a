// A scripted FTP server for tests: it answers the commands a client sends
// as a plain server would, keeps them in order, and serves a fixed listing
// and download over passive or active data connections.
#pragma once

#include "ScriptedTcpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

inline const std::string kListing =
    "total 12\r\n"
    "drwxr-xr-x  2 ann staff   4096 Jan 15  2021 docs\r\n"
    "-rw-r--r--  1 ann staff 123456 Mar  3  2020 big file.bin\r\n"
    "lrwxrwxrwx  1 ann        7 Feb 28  2019 link -> target\r\n"
    "01-15-23  10:30PM       <DIR>          Win Dir\r\n"
    "02-01-2024  09:05AM            2048 report.txt\r\n"
    "something else\r\n";

// A server on the control connection; each transfer runs over a data
// connection: passive ones to the listener the test opened, active ones
// to the address the client named.
struct FtpPeer {
  std::vector<std::string> commands;
  std::string stored;        // what a STOR sent
  std::string download;      // what a RETR gets
  std::string xcrc = "0";    // the CRC an XCRC of a.bin answers; b.bin gets another, others 500
  std::string pasvHost = "127,0,0,1";
  bool endlessListing = false;  // LIST sends lines until the client goes away
  int trickleMs = 0;            // > 0: data goes one byte per this many ms
  std::atomic<size_t> trickled{0};  // the bytes sent so far one at a time
  uint16_t dataPort = 0;
  int dataListener = BoundLoopbackSocket(SOCK_STREAM, dataPort);
  FtpPeer() { ::listen(dataListener, 1); }
  ~FtpPeer() { ::close(dataListener); }

  std::function<void(PeerConnection&)> Dialogue() {
    return [this](PeerConnection& c) {
      c.Send("220-Welcome\r\n220 ready\r\n");
      std::string line;
      uint16_t activePort = 0;
      while (c.ReadLine(line)) {
        commands.push_back(line);
        std::string verb = line.substr(0, line.find(' '));
        auto data = [&]() {
          if (activePort) {
            uint16_t unused = 0;
            int fd = BoundLoopbackSocket(SOCK_STREAM, unused);
            ConnectLoopback(fd, activePort);
            return fd;
          }
          return ::accept(dataListener, nullptr, nullptr);
        };
        auto sendData = [&](const std::string& bytes) {
          c.Send("150 opening\r\n");
          int fd = data();
          if (trickleMs > 0) {
            for (char b : bytes) {
              std::this_thread::sleep_for(std::chrono::milliseconds(trickleMs));
              if (::send(fd, &b, 1, MSG_NOSIGNAL) != 1) break;
              ++trickled;
            }
          } else {
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
          }
          ::close(fd);
          c.Send("226 done\r\n");
        };
        if (verb == "USER") c.Send("331 password please\r\n");
        else if (verb == "PASS") c.Send(line == "PASS pw" ? "230 in\r\n" : "530 no\r\n");
        else if (verb == "FEAT") c.Send("211-Features:\r\n MDTM\r\n REST STREAM\r\n211 End\r\n");
        else if (verb == "TYPE") c.Send("200 type\r\n");
        else if (verb == "PASV") {
          activePort = 0;
          c.Send("227 Entering Passive Mode (" + pasvHost + "," + std::to_string(dataPort / 256) + "," +
                 std::to_string(dataPort % 256) + ")\r\n");
        } else if (verb == "PORT") {
          int p[6] = {};
          std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
          activePort = uint16_t(p[4] * 256 + p[5]);
          c.Send("200 port\r\n");
        } else if (verb == "LIST" && endlessListing) {
          c.Send("150 opening\r\n");
          int fd = data();
          const std::string entry(200, 'x');
          while (::send(fd, (entry + "\r\n").data(), entry.size() + 2, MSG_NOSIGNAL) > 0) {}
          ::close(fd);
          c.Send("426 aborted\r\n");
        } else if (verb == "LIST") sendData(kListing);
        else if (verb == "NLST") sendData("a\r\nb\r\n");
        else if (verb == "RETR") sendData(download);
        else if (verb == "STOR") {
          c.Send("150 go\r\n");
          int fd = data();
          char chunk[4096];
          ssize_t n;
          while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) stored.append(chunk, size_t(n));
          ::close(fd);
          c.Send("226 stored\r\n");
        } else if (verb == "PWD") c.Send("257 \"/pub \"\"x\"\"\" is current\r\n");
        else if (verb == "SIZE") c.Send(line == "SIZE a.bin" ? "213 7\r\n" : "550 no such file\r\n");
        else if (verb == "XCRC")
          c.Send(line == "XCRC a.bin"   ? "250 " + xcrc + "\r\n"
                 : line == "XCRC b.bin" ? std::string("250 DEADBEEF\r\n")
                                        : std::string("500 unknown\r\n"));
        else if (verb == "RNFR") c.Send("350 ready\r\n");
        else if (verb == "RNTO" || verb == "DELE" || verb == "CWD" || verb == "RMD") c.Send("250 ok\r\n");
        else if (verb == "MKD") c.Send("257 \"new\" created\r\n");
        else if (verb == "QUIT") {
          c.Send("221 bye\r\n");
          return;
        } else c.Send("502 not here\r\n");
      }
    };
  }
};
