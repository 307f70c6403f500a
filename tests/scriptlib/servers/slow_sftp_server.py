# A loopback SSH server for the tests whose SFTP side is slow: every file
# claims a size of a gigabyte, and every read of it is answered in full
# after a pause. Each answer comes within a client's time-out; the whole
# file would take days. Takes any password; prints the port it took.
import socket
import time

import paramiko

PAUSE = 0.5


def attributes(size):
    a = paramiko.SFTPAttributes()
    a.st_size = size
    a.st_mode = 0o100644
    a.st_atime = a.st_mtime = 0
    return a


class Server(paramiko.ServerInterface):
    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        return paramiko.AUTH_SUCCESSFUL

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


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


key = paramiko.ECDSAKey.generate()
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)
while True:
    connection, _ = listener.accept()
    transport = paramiko.Transport(connection)
    transport.add_server_key(key)
    transport.set_subsystem_handler("sftp", paramiko.SFTPServer, Sftp)
    transport.start_server(server=Server())
