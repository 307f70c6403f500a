# A loopback SSH server for the tests whose SFTP side answers what a real
# one will not: its folders are fixed, each with one way of misbehaving.
#   /empty  lists "a.txt", an entry with an empty name, then "z.txt";
#   /short  lists "f.bin" as 112,000 bytes and sends 56,000 of them;
#   /long   lists "f.bin" as 10 bytes and sends without end.
#   /upload takes files, but refuses the bytes of those whose names start
#           with "w" and the times of those whose names start with "t".
# Takes any password; prints the port it took.
import paramiko

from paramiko_sftp import attributes, serve

FOLDERS = {
    "/empty": [("a.txt", 1), ("", 1), ("z.txt", 1)],
    "/short": [("f.bin", 112000)],
    "/long": [("f.bin", 10)],
    "/upload": [],
}

WHEN = 1600000000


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

    def write(self, offset, data):
        name = self.filename.rpartition("/")[2]
        return paramiko.SFTP_FAILURE if name.startswith("w") else paramiko.SFTP_OK

    def stat(self):
        return attributes(dict(FOLDERS[self.folder])["f.bin"] if self.folder != "/empty" else 1, "f", when=WHEN)


class Sftp(paramiko.SFTPServerInterface):
    def canonicalize(self, path):
        return path

    def list_folder(self, path):
        path = path.rstrip("/")
        if path not in FOLDERS:
            return paramiko.SFTP_NO_SUCH_FILE
        return [attributes(size, name, when=WHEN) for name, size in FOLDERS[path]]

    def stat(self, path):
        path = path.rstrip("/")
        if path in FOLDERS or path == "":
            return attributes(0, path, True, WHEN)
        folder, _, name = path.rpartition("/")
        for n, size in FOLDERS.get(folder, []):
            if n == name:
                return attributes(size, name, when=WHEN)
        return paramiko.SFTP_NO_SUCH_FILE

    lstat = stat

    def chattr(self, path, attr):
        name = path.rpartition("/")[2]
        return paramiko.SFTP_PERMISSION_DENIED if name.startswith("t") else paramiko.SFTP_OK

    def open(self, path, flags, attr):
        folder = path.rpartition("/")[0]
        if folder not in FOLDERS:
            return paramiko.SFTP_NO_SUCH_FILE
        handle = Handle(folder, flags)
        handle.filename = path
        return handle


serve(Sftp)
