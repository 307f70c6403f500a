/*
 * Asks the user's pop-up program for a pop-up index and sends messages to it. GetPopupIndex
 * returns -1 unless InitPopupRequests has made the pending list. It checks whether the pop-up
 * program holds its single-instance object and starts it when nobody does. It then files a
 * TMesClass slot under a fresh id, sends the request with callbacks that reach the slot only
 * through Answer and that id, and polls until the slot is answered. Afterwards it reads the result
 * and removes the slot. SendPopupMessage only posts the TXmlStr text that PopupMessageText builds.
 */
#include "forall/PopupClient.h"

#include "forall/GeneralLogHook.h"
#include "forall/Messaging.h"
#include "forall/ProductInfo.h"
#include "forall/ShellExec.h"
#include "forall/XmlStr.h"
#include "platform/MainThreadQueue.h"
#include "platform/PollWait.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace forall {

namespace {

// At most kWaits times kWaitMs, 100 × 100 ms = 10 s of waiting, plus the time spent running the
// main queue between waits.
constexpr int kWaits = 100;
constexpr unsigned kWaitMs = 100;
constexpr unsigned kStartWaitMs = 1000;

// One answer slot. Result stays -1 unless a reply carries another value. Every callback sets
// answered, so a failure ends the wait early. Both are atomic so the callback and the waiting loop
// can use them without the mutex.
struct TMesClass {
  int32_t Id = 0;
  std::atomic<int32_t> Result{-1};
  std::atomic<bool> answered{false};
};

std::mutex gMutex;
// Null outside InitPopupRequests..FreePopupRequests (and in input mode).
std::unique_ptr<std::unordered_map<int32_t, std::shared_ptr<TMesClass>>> gPending;
// Pre-incremented, so the first id is 1.
std::atomic<int32_t> gNextId{0};

// Returns a shared_ptr, so the slot stays alive while a callback writes to it, even if the waiter
// erases it from the list meanwhile.
std::shared_ptr<TMesClass> FindPopupRequest(int32_t id) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gPending) return nullptr;
  auto it = gPending->find(id);
  return it == gPending->end() ? nullptr : it->second;
}

// The callbacks: a request that is no longer pending is ignored.
void Answer(int32_t id, const int32_t* result) {
  if (auto req = FindPopupRequest(id)) {
    // A reply of -1, or no result at all (the failure callbacks), leaves Result at -1 and only
    // marks the slot answered.
    if (result && *result != -1) req->Result = *result;
    req->answered = true;
  }
}

}  // namespace

void InitPopupRequests() {
  // In input mode the list stays null, so every GetPopupIndex there returns -1.
  if (IsInputMode()) return;
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gPending) gPending = std::make_unique<std::unordered_map<int32_t, std::shared_ptr<TMesClass>>>();
}

void FreePopupRequests() {
  std::lock_guard<std::mutex> lock(gMutex);
  gPending.reset();
}

WideString PopupInstanceText() {
  WideString dir = GetProgramDir();
  // Drops one trailing "/" but leaves the root "/" alone. A dir of "/opt/app/" gives "/opt/app"
  // followed by "_", the program name, "_", the domain, "_" and the user.
  if (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
  return dir + u"_Corvpops_" + rtl::AnsiToWide(CurrentUserDomain()) + u"_" + rtl::AnsiToWide(CurrentUserName());
}

int32_t GetPopupIndex(const WideString& popupInfo, WideString& errDescr) {
  (void)errDescr;
  if (RunsAsService || IsInputMode()) return -1;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Checked before any program is started, so a freed list launches nothing.
    if (!gPending) return -1;
  }
  rtl::Clock& clock = MessagingClock();
  bool nobodyHoldsIt = false;
  try {
    // closeAfterwards gives the object back at once: this only probes, leaving the object for the
    // pop-up program to claim.
    nobodyHoldsIt = OneInstance(PopupInstanceText(), true);
  } catch (const rtl::Exception& e) {
    // No named objects here (an unusable runtime folder): no pop-up program
    // can be found or asked, which is no index, not an error of the script.
    WriteGeneralLogEntry(u"GetPopupIndex", rtl::Utf8ToUtf16(e.MessageUtf8()));
    return -1;
  }
  if (nobodyHoldsIt) {
    ShellExecExW(u"\"" + GetProgramDir() + u"Corvpops.exe\"", u"", u"", SW_SHOWNORMAL);
    clock.SleepMs(kStartWaitMs);
  }

  auto req = std::make_shared<TMesClass>();
  req->Id = ++gNextId;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Checked again, since FreePopupRequests may have run during the start-up sleep.
    if (!gPending) return -1;
    (*gPending)[req->Id] = req;
  }
  const int32_t id = req->Id;
  bool sent = SendStringToNotif(
      kMsgAskPopupIndex, rtl::WideToAnsi(popupInfo),
      {[id](const platform::Message& reply) { Answer(id, &reply.result); }, [id](int) { Answer(id, nullptr); },
       [id] { Answer(id, nullptr); }});

  // Nothing sent (messaging off): no answer can come, so there is nothing
  // to wait for.
  if (sent) {
    platform::MainThreadQueue& queue = platform::MainQueue();
    for (int i = 0; i < kWaits; ++i) {
      auto outcome = platform::PollUntil([&] { return req->answered ? 1 : 0; }, kWaitMs, clock);
      if (outcome == platform::PollOutcome::Ready) break;
      if (queue.IsMainThread()) queue.ProcessMessages();
    }
  }
  // Read before the slot is erased. A reply arriving after the erase finds no slot and is ignored.
  int32_t result = req->Result;
  std::lock_guard<std::mutex> lock(gMutex);
  if (gPending) gPending->erase(id);
  return result;
}

std::string PopupMessageText(const WideString& caption, const WideString& taskName, const WideString& mess,
                             uint32_t popupIndex, uint32_t timeout) {
  TXmlStr bag;
  bag.SetAttr(u"PopupIndex", rtl::AnsiToWide(std::to_string(popupIndex)));
  bag.SetAttr(u"Caption", caption);
  bag.SetAttr(u"TaskName", taskName);
  bag.SetAttr(u"MessType", u"0");
  bag.SetAttr(u"Timeout", rtl::AnsiToWide(std::to_string(timeout)));
  // A timeout of 0 gives AutoClose "1"; any other timeout gives "0".
  bag.SetAttr(u"AutoClose", timeout != 0 ? u"0" : u"1");
  bag.SetAttr(u"Mess", mess);
  return bag.GetText();
}

void SendPopupMessage(const WideString& caption, const WideString& taskName, const WideString& mess,
                      uint32_t popupIndex, uint32_t timeout) {
  PostStringToNotif(kMsgShowPopupMessage, PopupMessageText(caption, taskName, mess, popupIndex, timeout),
                    int32_t(popupIndex));
}

}  // namespace forall
