// Test doubles of the product's other programs. One source, three programs:
// what it plays follows from its own file name, as the tests build it under
// the names the core looks for in its program folder.
//
//   corvanta.exe  the background service: messenger "mmfCorvanta" + H, takes
//                 posts and notes them
//   CorvanUI.exe  a user-interface program: messenger "mmfCorvanUI" + H +
//                 pid; notes what it gets, and for code 16 with a text
//                 signals the event of that name with the session prefix
//                 in front (the task is done). Started as
//                 "/input <fields> <values> <event> <task>" it plays the
//                 input-variables dialog instead
//   Corvpops.exe  the user's pop-up program: takes its single-instance
//                 object (a second copy ends at once), answers code 25 with
//                 a pop-up index, notes codes 26 and 4
//
// Environment:
//   CV_FAKE_LOG          file to which every event is appended as one line:
//                        "<role> ready <pid>" once listening, then
//                        "<role> <queue> <code> <Param1> <Param2> <text>"
//   CV_FAKE_POPUP        answer to code 25: empty counts 1, 2, 3...; a number
//                        is given every time; "mute" answers after 1500 ms
//   CV_FAKE_INPUT        the dialog's answer: "ok:<v1>|<v2>|..." (as many
//                        children as values), "cancel", "nofile" (signal
//                        without writing the values file), "exit" (end
//                        without signalling, as a crashed program)
//   CV_FAKE_UI_PID       the user-interface program listens under the name of
//                        this process instead of its own: the program a
//                        script runs in (RunTask's messages go there)
//   CV_FAKE_UI_SILENT    the user-interface program notes code 16 and
//                        never signals (a task that runs on and on)
//   CV_FAKE_HANG         play a hung program: "accept" listens under the
//                        messenger's name and never accepts (its queue of
//                        waiting connections full), "read" lets connections
//                        in and never reads them; nothing is noted then
//   CV_FAKE_LIFETIME_MS  the program ends by itself after this long
//                        (default 30000), so a test that dies leaves nothing
//                        running for long; SIGTERM ends it at once
#include "forall/BinaryXml.h"
#include "forall/Messaging.h"
#include "forall/ProductInfo.h"
#include "forall/XmlDocument.h"
#include "platform/MessageTransport.h"
#include "platform/NamedObjects.h"
#include "rtl/SysUtils.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace forall;

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void Note(const std::string& line) {
  std::string path = Env("CV_FAKE_LOG");
  if (path.empty()) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string l = line + "\n";
  (void)!::write(fd, l.data(), l.size());
  ::close(fd);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NameOf(const AnsiString& address) {
  return platform::ParseMsgAddress(address).messenger;
}

// Waits for SIGTERM or the end of the lifetime.
void RunUntilTold() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  long lifetime = std::atol(Env("CV_FAKE_LIFETIME_MS").c_str());
  if (lifetime <= 0) lifetime = 30000;
  timespec ts{lifetime / 1000, (lifetime % 1000) * 1000000};
  sigtimedwait(&set, nullptr, &ts);
}

int InputDialog(int argc, char** argv) {
  if (argc < 6) return 2;
  WideString fields = rtl::Utf8ToUtf16(argv[2]), values = rtl::Utf8ToUtf16(argv[3]);
  WideString event = rtl::Utf8ToUtf16(argv[4]);
  XmlDocument in;
  LoadXmlFromFile(fields, in);
  std::string seen = "ui input " + std::string(argv[5]);
  if (XmlElement* root = in.DocumentElement())
    for (XmlElement* wf : root->ChildElements()) seen += " [" + rtl::Utf16ToUtf8(wf->GetAttr(u"Caption")) + "]";
  Note(seen);
  std::string answer = Env("CV_FAKE_INPUT");
  if (answer == "exit") return 0;
  if (answer != "nofile") {
    XmlDocument out = XmlDocument::Create(u"CorvantaValues");
    XmlElement* root = out.DocumentElement();
    if (answer == "cancel") {
      root->SetAttr(u"Result", u"Cancel");
    } else if (answer.rfind("ok:", 0) == 0) {
      root->SetAttr(u"Result", u"OK");
      std::string list = answer.substr(3);
      size_t start = 0;
      while (start <= list.size() && !list.empty()) {
        size_t bar = list.find('|', start);
        std::string v = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        root->AppendElement(u"V").SetAttr(u"Value", rtl::Utf8ToUtf16(v));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
    }
    SaveXmlToFile(out, values);
  }
  auto ev = platform::NamedEvent::Open(event);
  if (!ev || !ev->Set()) return 3;
  return 0;
}

// A program that hangs with its messenger's socket open: nothing it was sent
// is ever taken.
int PlayHung(const std::string& role, const std::string& name, bool neverAccepts) {
  // Bound by its name within the folder, which a deep folder's full path
  // would not fit.
  std::string path = platform::MessengerSocketPath(name);
  std::string file = path.substr(path.rfind('/') + 1);
  if (::chdir(path.substr(0, path.rfind('/')).c_str()) != 0) return 6;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (file.size() >= sizeof sa.sun_path) return 6;
  std::strcpy(sa.sun_path, file.c_str());
  ::unlink(file.c_str());
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 0) != 0) return 6;
  std::vector<int> waiting;
  while (neverAccepts && waiting.size() < 100) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(fd);
      break;
    }
    waiting.push_back(fd);
  }
  Note(role + " ready " + std::to_string(::getpid()));
  RunUntilTold();
  ::unlink(file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  // SIGTERM is taken by RunUntilTold, so the messenger is stopped cleanly.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  const std::string exe = BaseName(argv[0]);
  const MessengerNameBases& bases = NameBases();
  const AnsiString session = GetCurrentSessionId();
  std::string role, name;
  if (exe == "CorvanUI.exe") {
    if (argc > 1 && rtl::UpperCase(argv[1]) == "/INPUT") return InputDialog(argc, argv);
    role = "ui";
    const long as = std::atol(Env("CV_FAKE_UI_PID").c_str());
    name = NameOf(UIAddress(bases, as > 0 ? pid_t(as) : ::getpid(), session));
  } else if (exe == "Corvpops.exe") {
    role = "popups";
    WideString dir = GetProgramDir();
    dir.pop_back();
    WideString instance =
        dir + u"_Corvpops_" + rtl::AnsiToWide(CurrentUserDomain()) + u"_" + rtl::AnsiToWide(CurrentUserName());
    if (!OneInstance(instance, false)) return 4;
    name = NameOf(PopupAddress(bases, session, CurrentUserName()));
  } else if (exe == "corvanta.exe") {
    role = "service";
    name = NameOf(ServiceAddress(bases, session));
  } else {
    return 2;
  }

  if (const std::string hang = Env("CV_FAKE_HANG"); !hang.empty()) return PlayHung(role, name, hang == "accept");

  std::atomic<int> nextIndex{1};
  const std::string popupAnswer = Env("CV_FAKE_POPUP");
  const bool silent = !Env("CV_FAKE_UI_SILENT").empty();
  platform::Messenger messenger(name, [&](const std::string& queue, const platform::Message& msg) -> int32_t {
    Note(role + " " + queue + " " + std::to_string(msg.code) + " " + std::to_string(msg.param1) + " " +
         std::to_string(msg.param2) + " " + msg.Text());
    if (role == "ui" && msg.code == kMsgRunTask && !msg.Text().empty() && !silent) {
      auto ev = CreateSessionEvent(rtl::AnsiToWide(msg.Text()), false, false, true);
      if (ev) ev->Set();
    }
    if (role == "popups" && msg.code == kMsgAskPopupIndex) {
      if (popupAnswer == "mute") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return nextIndex++;
      }
      if (!popupAnswer.empty()) return std::atoi(popupAnswer.c_str());
      return nextIndex++;
    }
    return 0;
  });
  try {
    messenger.Activate();
  } catch (const platform::EMsgError& e) {
    Note(role + " failed " + e.MessageUtf8());
    return 5;
  }
  Note(role + " ready " + std::to_string(::getpid()));
  RunUntilTold();
  messenger.Deactivate();
  return 0;
}
