# A loopback SSH server for the tests that serves the folder named as its
# argument (a client's "/x" is the folder's "x") as a plain SFTP server
# does, except that the SFTP channel on which a file whose name begins with
# "DROP" is opened is closed at once, unanswered. Every other channel of the
# connection goes on. Takes any password; prints the port it took.
import os
import sys

import paramiko

from paramiko_sftp import serve

ROOT = os.path.realpath(sys.argv[1])


def local(path):
    return os.path.join(ROOT, path.lstrip("/"))


def failure(error):
    return paramiko.SFTPServer.convert_errno(error.errno)


class DroppingServer(paramiko.SFTPServer):
    # Lets the interface reach the channel it serves.
    def __init__(self, channel, name, server, sftp_si, *args, **kwargs):
        super().__init__(channel, name, server, sftp_si, *args, **kwargs)
        self.server.channel = channel


class Handle(paramiko.SFTPHandle):
    def stat(self):
        try:
            return paramiko.SFTPAttributes.from_stat(os.fstat(self.readfile.fileno()))
        except OSError as e:
            return failure(e)

    def chattr(self, attr):
        try:
            if attr._flags & attr.FLAG_PERMISSIONS:
                os.fchmod(self.readfile.fileno(), attr.st_mode & 0o7777)
            if attr._flags & attr.FLAG_AMTIME:
                os.utime(self.readfile.fileno(), (attr.st_atime, attr.st_mtime))
            return paramiko.SFTP_OK
        except OSError as e:
            return failure(e)


class Sftp(paramiko.SFTPServerInterface):
    channel = None

    def canonicalize(self, path):
        return path

    def list_folder(self, path):
        try:
            entries = []
            for name in os.listdir(local(path)):
                a = paramiko.SFTPAttributes.from_stat(os.lstat(os.path.join(local(path), name)))
                a.filename = name
                entries.append(a)
            return entries
        except OSError as e:
            return failure(e)

    def stat(self, path):
        try:
            return paramiko.SFTPAttributes.from_stat(os.stat(local(path)))
        except OSError as e:
            return failure(e)

    def lstat(self, path):
        try:
            return paramiko.SFTPAttributes.from_stat(os.lstat(local(path)))
        except OSError as e:
            return failure(e)

    def open(self, path, flags, attr):
        if os.path.basename(path).startswith("DROP"):
            self.channel.close()
            return paramiko.SFTP_FAILURE
        try:
            fd = os.open(local(path), flags, 0o600)
        except OSError as e:
            return failure(e)
        mode = "rb" if (flags & (os.O_WRONLY | os.O_RDWR)) == 0 else ("r+b" if flags & os.O_RDWR else "wb")
        f = os.fdopen(fd, mode)
        handle = Handle(flags)
        handle.filename = path
        handle.readfile = handle.writefile = f
        return handle

    def chattr(self, path, attr):
        try:
            if attr._flags & attr.FLAG_PERMISSIONS:
                os.chmod(local(path), attr.st_mode & 0o7777)
            if attr._flags & attr.FLAG_AMTIME:
                os.utime(local(path), (attr.st_atime, attr.st_mtime))
            return paramiko.SFTP_OK
        except OSError as e:
            return failure(e)

    def mkdir(self, path, attr):
        try:
            os.mkdir(local(path))
            return paramiko.SFTP_OK
        except OSError as e:
            return failure(e)

    def remove(self, path):
        try:
            os.remove(local(path))
            return paramiko.SFTP_OK
        except OSError as e:
            return failure(e)


serve(Sftp, DroppingServer)
