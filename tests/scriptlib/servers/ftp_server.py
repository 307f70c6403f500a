# A loopback FTP server for the tests: serves ROOT to USER with PASSWORD
# (every right), listing times in UTC, and prints the port it took. After
# them, "xcrc" makes it answer XCRC with the CRC-32 of a file's bytes as it
# keeps them, and "crlf" makes it a server that keeps text files with the
# CR LF line ends they came with over the network.
import asynchat
import sys
import zlib

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1:4]
options = sys.argv[4:]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")


class Handler(FTPHandler):
    # Names whose bytes are not UTF-8 are read and answered as those bytes
    # (a reply such as CWD's names the folder).
    unicode_errors = "surrogateescape"

    def push(self, s):
        asynchat.async_chat.push(self, s.encode("utf8", self.unicode_errors))


class CrlfDTPHandler(DTPHandler):
    # A text upload is stored as it comes, CR LF and all.
    def enable_receiving(self, type, cmd):
        DTPHandler.enable_receiving(self, type, cmd)
        self._data_wrapper = None


class XcrcHandler(Handler):
    proto_cmds = dict(Handler.proto_cmds)
    proto_cmds["XCRC"] = dict(perm="r", auth=True, arg=True,
                              help="Syntax: XCRC <SP> file-name (CRC-32 of the file).")

    def ftp_XCRC(self, path):
        if not self.fs.isfile(self.fs.realpath(path)):
            self.respond("550 %s is not a file." % self.fs.fs2ftp(path))
            return
        crc = 0
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(65536), b""):
                crc = zlib.crc32(block, crc)
        self.respond("250 %08X" % crc)


if "xcrc" in options:
    Handler = XcrcHandler
if "crlf" in options:
    Handler.dtp_handler = CrlfDTPHandler
Handler.authorizer = authorizer
Handler.use_gmt_times = True
server = FTPServer(("127.0.0.1", 0), Handler)
server.max_cons = 64
print(server.address[1], flush=True)
server.serve_forever(handle_exit=True)
