# A loopback SSH server for the tests whose SFTP side answers what a real
# one will not: its folders are fixed, each with one way of misbehaving.
#   /empty  lists "a.txt", an entry with an empty name, then "z.txt";
#   /short  lists "f.bin" as 112,000 bytes and sends 56,000 of them;
#   /long   lists "f.bin" as 10 bytes and sends without end.
# Takes any password; prints the port it took.
import socket

import paramiko

FOLDERS = {
    "/empty": [("a.txt", 1), ("", 1), ("z.txt", 1)],
    "/short": [("f.bin", 112000)],
    "/long": [("f.bin", 10)],
}


def attributes(name, size, folder=False):
    a = paramiko.SFTPAttributes()
    a.filename = name
    a.st_size = size
    a.st_mode = 0o40755 if folder else 0o100644
    a.st_atime = a.st_mtime = 1600000000
    a.st_uid = a.st_gid = 0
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
    def __init__(self, folder, flags=0):
        super().__init__(flags)
        self.folder = folder

    def read(self, offset, length):
        if self.folder == "/short":
            return b"s" * max(0, min(length, 56000 - offset)) or paramiko.SFTP_EOF
        if self.folder == "/long":
            return b"l" * length
        return b"x" if offset == 0 else paramiko.SFTP_EOF

    def stat(self):
        return attributes("f", dict(FOLDERS[self.folder])["f.bin"] if self.folder != "/empty" else 1)


class Sftp(paramiko.SFTPServerInterface):
    def canonicalize(self, path):
        return path

    def list_folder(self, path):
        path = path.rstrip("/")
        if path not in FOLDERS:
            return paramiko.SFTP_NO_SUCH_FILE
        return [attributes(name, size) for name, size in FOLDERS[path]]

    def stat(self, path):
        path = path.rstrip("/")
        if path in FOLDERS or path == "":
            return attributes(path, 0, True)
        folder, _, name = path.rpartition("/")
        for n, size in FOLDERS.get(folder, []):
            if n == name:
                return attributes(name, size)
        return paramiko.SFTP_NO_SUCH_FILE

    lstat = stat

    def open(self, path, flags, attr):
        folder = path.rpartition("/")[0]
        if folder not in FOLDERS:
            return paramiko.SFTP_NO_SUCH_FILE
        handle = Handle(folder, flags)
        handle.filename = path
        return handle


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
