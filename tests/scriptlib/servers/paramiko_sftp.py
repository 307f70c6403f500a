# What the scripted SFTP servers of the tests share: a loopback SSH server
# that takes any password and serves its SFTP side through the interface
# class a server script gives (through the SFTP server class it gives, if
# any), and the attributes a listing or stat answers
# with. The port taken is printed first, for the test to read.
import socket

import paramiko


def attributes(size, name="", folder=False, when=0):
    a = paramiko.SFTPAttributes()
    a.filename = name
    a.st_size = size
    a.st_mode = 0o40755 if folder else 0o100644
    a.st_atime = a.st_mtime = when
    a.st_uid = a.st_gid = 0
    return a


class AnyPassword(paramiko.ServerInterface):
    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        return paramiko.AUTH_SUCCESSFUL

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


def serve(sftp_interface, handler=paramiko.SFTPServer):
    key = paramiko.ECDSAKey.generate()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        connection, _ = listener.accept()
        transport = paramiko.Transport(connection)
        transport.add_server_key(key)
        transport.set_subsystem_handler("sftp", handler, sftp_interface)
        transport.start_server(server=AnyPassword())
