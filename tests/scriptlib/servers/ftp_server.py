# A loopback FTP server for the tests: serves ROOT to USER with PASSWORD
# (every right), listing times in UTC, and prints the port it took.
import asynchat
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1:4]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")


class Handler(FTPHandler):
    # Names whose bytes are not UTF-8 are read and answered as those bytes
    # (a reply such as CWD's names the folder).
    unicode_errors = "surrogateescape"

    def push(self, s):
        asynchat.async_chat.push(self, s.encode("utf8", self.unicode_errors))


Handler.authorizer = authorizer
Handler.use_gmt_times = True
server = FTPServer(("127.0.0.1", 0), Handler)
server.max_cons = 64
print(server.address[1], flush=True)
server.serve_forever(handle_exit=True)
