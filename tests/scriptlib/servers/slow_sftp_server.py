# A loopback SSH server for the tests whose SFTP side is slow: every file
# claims a size of a gigabyte, and every read of it is answered in full
# after a pause. Each answer comes within a client's time-out; the whole
# file would take days. Takes any password; prints the port it took.
import time

import paramiko

from paramiko_sftp import attributes, serve

PAUSE = 0.5


class Handle(paramiko.SFTPHandle):
    def read(self, offset, length):
        time.sleep(PAUSE)
        return b"x" * length

    def stat(self):
        return attributes(1 << 30)


class Sftp(paramiko.SFTPServerInterface):
    def open(self, path, flags, attr):
        handle = Handle(flags)
        handle.filename = path
        return handle

    def stat(self, path):
        return attributes(1 << 30)

    lstat = stat


serve(Sftp)
