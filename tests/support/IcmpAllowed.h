// Whether this process may send ICMP echo requests at all (an unprivileged
// ICMP socket, or a raw one); tests of ping skip when it may not.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>

inline bool IcmpAllowed() {
  for (int type : {SOCK_DGRAM, SOCK_RAW}) {
    int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
  }
  return false;
}
