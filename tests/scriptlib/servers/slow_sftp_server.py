# A loopback SSH server for the tests whose SFTP side is slow: every file
# claims a size of a gigabyte, and every read of it is answered in full,
# and every write taken, after a pause. Each answer comes within a client's
# time-out; the whole file would take days. Files whose names begin with
# "/fast" are answered at once: one never written holds FAST_SIZE bytes
# (byte i is i % 251), one written holds what was written to it. Takes any
# password; prints the port it took.
import os
import time

import paramiko

from paramiko_sftp import attributes, serve

PAUSE = 0.5
FAST_SIZE = 40000
FAST = bytes(i % 251 for i in range(FAST_SIZE))
written = {}  # name: bytearray, for the fast files written


def fast(path):
    return path.startswith("/fast")


def content(path):
    return written.get(path, FAST)


class Handle(paramiko.SFTPHandle):
    def read(self, offset, length):
        if fast(self.filename):
            return bytes(content(self.filename)[offset : offset + length])
        time.sleep(PAUSE)
        return b"x" * length

    def write(self, offset, data):
        if not fast(self.filename):
            time.sleep(PAUSE)
            return paramiko.SFTP_OK
        held = written.setdefault(self.filename, bytearray())
        if len(held) < offset:
            held.extend(bytes(offset - len(held)))
        held[offset : offset + len(data)] = data
        return paramiko.SFTP_OK

    def stat(self):
        return attributes(len(content(self.filename)) if fast(self.filename) else 1 << 30)


class Sftp(paramiko.SFTPServerInterface):
    def open(self, path, flags, attr):
        if fast(path) and flags & os.O_TRUNC:
            written[path] = bytearray()
        handle = Handle(flags)
        handle.filename = path
        return handle

    def stat(self, path):
        return attributes(len(content(path)) if fast(path) else 1 << 30)

    lstat = stat


serve(Sftp)
