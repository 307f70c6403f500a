// OpenSSH's sshd of the test's own, on a loopback port, with a host key and
// a user key made in the test's folder and SFTP only. No system file is
// read or changed beyond the account it runs as: run by root, it runs as
// "nobody" (never a root log-in); otherwise as the test's own user, the one
// the key logs in as. Stopped with its process group when the object goes.
#pragma once

#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class SshServer {
 public:
  // Runs a program to its end, output discarded; true on exit status 0.
  static bool Run(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    bool ok = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
              ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok;
  }

  // A host key (hostKeyName), the user key "user_key", sshd's settings and
  // the folder "srv" the tests fill, all in dir.
  // A port given is taken again (a server that replaces another).
  bool Start(const std::filesystem::path& dir, const std::string& hostKeyName = "host_key",
             const std::string& port = "") {
    namespace fs = std::filesystem;
    dir_ = dir;
    if (::access("/usr/sbin/sshd", X_OK) != 0) return false;
    fs::create_directories(dir);
    if (!fs::exists(dir / hostKeyName) &&
        !Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / hostKeyName).string()}))
      return false;
    if (!fs::exists(dir / "user_key") &&
        !Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (dir / "user_key").string()}))
      return false;
    fs::copy_file(dir / "user_key.pub", dir / "authorized_keys", fs::copy_options::overwrite_existing);
    fs::create_directories(dir / "srv");
    uint16_t number = uint16_t(port.empty() ? 0 : std::stoi(port));
    if (port.empty()) ::close(BoundLoopbackSocket(SOCK_STREAM, number));
    port_ = std::to_string(number);
    std::ofstream(dir / "sshd_config") << "ListenAddress 127.0.0.1\nPort " << port_ << "\nHostKey "
                                        << (dir / hostKeyName).string() << "\nPidFile none\nAuthorizedKeysFile "
                                        << (dir / "authorized_keys").string()
                                        << "\nStrictModes no\nUsePAM yes\nPermitRootLogin no\nPrintMotd no\n"
                                           "Subsystem sftp internal-sftp\nForceCommand internal-sftp\n";
    std::vector<std::string> args = {"/usr/sbin/sshd", "-D", "-f", (dir / "sshd_config").string()};
    if (::geteuid() == 0) {
      user_ = "nobody";
      passwd* pw = ::getpwnam("nobody");
      if (!pw) return false;
      for (auto& e : fs::recursive_directory_iterator(dir)) (void)::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
      (void)::chown(dir.c_str(), pw->pw_uid, pw->pw_gid);
      args.insert(args.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    } else {
      passwd* pw = ::getpwuid(::geteuid());
      if (!pw) return false;
      user_ = pw->pw_name;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    bool spawned = ::posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (!spawned) return false;
    for (int i = 0; i < 200; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      bool up = ConnectLoopback(fd, number) == 0;
      ::close(fd);
      if (up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Stop();
    return false;
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  ~SshServer() { Stop(); }

  // Hands what the test wrote under path to the account the server runs as.
  void Own(const std::filesystem::path& path) const {
    if (::geteuid() != 0) return;
    passwd* pw = ::getpwnam("nobody");
    if (!pw) return;
    (void)::lchown(path.c_str(), pw->pw_uid, pw->pw_gid);
    if (std::filesystem::is_directory(path))
      for (auto& e : std::filesystem::recursive_directory_iterator(path))
        (void)::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
  }

  const std::string& Port() const { return port_; }
  const std::string& User() const { return user_; }
  std::filesystem::path KeyFile() const { return dir_ / "user_key"; }
  std::filesystem::path Root() const { return dir_ / "srv"; }

 private:
  pid_t pid_ = 0;
  std::string port_, user_;
  std::filesystem::path dir_;
};
