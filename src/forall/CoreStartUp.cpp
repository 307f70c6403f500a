#include "forall/CoreStartUp.h"

#include "forall/GeneralLogHook.h"
#include "forall/LastExecStore.h"
#include "forall/Messaging.h"
#include "forall/PopupClient.h"
#include "forall/VarManager.h"

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <unordered_map>

namespace forall {

namespace {

// The virtual-key code of each stored key index, ORDER KEPT: a task file
// stores the index, so the order is part of the file format (Home before
// End, as it has always been).
constexpr uint8_t kKeyIndexCodes[] = {
    8,   9,   13,  19,  20,  27,  32,  33,  34,  36,  35,  37,  38,  39,  40,  44,  45,  46,   // 0..17
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,                                         // 18..27 digits
    65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  // 28..45
    83,  84,  85,  86,  87,  88,  89,  90,                                                   // 46..53
    96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107,                              // 54..65 pad
    109, 110, 111,                                                                           // 66..68
    112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123,                              // 69..80 F1..F12
    124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135,                              // 81..92 F13..F24
    144, 145, 93,  192,                                                                      // 93..96
};

constexpr std::array<uint8_t, 104> MakeHotKeyCodes() {
  std::array<uint8_t, 104> a{};
  size_t n = 0;
  for (uint8_t c : {0, 3, 8, 9, 12, 13, 19, 20, 27}) a[n++] = c;
  for (int c = 32; c <= 41; ++c) a[n++] = uint8_t(c);
  for (int c = 43; c <= 57; ++c) a[n++] = uint8_t(c);
  for (int c = 65; c <= 90; ++c) a[n++] = uint8_t(c);
  for (int c = 96; c <= 135; ++c) a[n++] = uint8_t(c);
  for (uint8_t c : {144, 145, 93, 192}) a[n++] = c;
  return a;
}

std::mutex gMessagesMutex;
std::unordered_map<std::string, uint32_t> gMessages;

}  // namespace

const std::array<uint8_t, 104> HotKeyCodes = MakeHotKeyCodes();

int HotKeyIndexToCodeIndex(int keyIndex) {
  constexpr int kCount = int(sizeof kKeyIndexCodes);
  if (keyIndex < 0 || keyIndex >= kCount) return 0;
  // Position of each code in HotKeyCodes, made once.
  static const std::array<int, 256> positions = [] {
    std::array<int, 256> p{};
    for (size_t i = 0; i < HotKeyCodes.size(); ++i)
      if (p[HotKeyCodes[i]] == 0) p[HotKeyCodes[i]] = int(i);
    return p;
  }();
  return positions[kKeyIndexCodes[keyIndex]];
}

const std::array<std::string_view, 17> kHookMessageNames = {
    "WM_CBTHOOKMSG",        "WM_CBTHOOKINSTALL",     "WM_CBTHOOKREMOVED",    "WM_HCBT_ACTIVATE",
    "WM_HCBT_CLICKSKIPPED", "WM_HCBT_CREATEWND",     "WM_HCBT_DESTROYWND",   "WM_HCBT_KEYSKIPPED",
    "WM_HCBT_MINMAX",       "WM_HCBT_MOVESIZE",      "WM_HCBT_QS",           "WM_HCBT_SETFOCUS",
    "WM_HCBT_SYSCOMMAND",   "WM_DLL_PROCESS_DETACH", "WM_DLL_PROCESS_ATTACH", "WM_DLL_THREAD_ATTACH",
    "WM_DLL_THREAD_DETACH"};

uint32_t RegisterWindowMessage(std::string_view name) {
  std::lock_guard<std::mutex> lock(gMessagesMutex);
  auto [it, added] = gMessages.try_emplace(std::string(name), uint32_t(0xC000 + gMessages.size()));
  return it->second;
}

uint32_t RegisteredMessageId(std::string_view name) {
  std::lock_guard<std::mutex> lock(gMessagesMutex);
  auto it = gMessages.find(std::string(name));
  return it == gMessages.end() ? 0 : it->second;
}

const rtl::WideString& CoreInterfaceText(CoreText which) {
  static const rtl::WideString texts[] = {u"&Yes", u"&No", u"&OK", u"Cancel"};
  return texts[int(which)];
}

// By default SQLite counts every allocation and locks each connection's
// mutex in every call, a sixth of the cost of reading rows through SQLite's
// ODBC driver. Neither is needed here:
// - nothing in the process reads SQLite's memory statistics or sets a heap
//   limit, the only users of the count;
// - no connection is used by two threads at once. Scripts, and with them
//   the ODBC connections and saved-value files they open (parked ones
//   too), run on one thread per program; neither TADOConnection nor the
//   ODBC driver manager nor SQLite's driver would survive two threads on
//   one connection whatever SQLite's mode, for the driver manager does not
//   serialize the calls on a connection. The store other threads reach,
//   the last-execution store, opens its connection with
//   SQLITE_OPEN_FULLMUTEX and keeps its mutex.
bool ConfigureSqlite() {
  static const bool configured = [] {
    int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    if (rc == SQLITE_OK) rc = sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    if (rc != SQLITE_OK) {
      WriteGeneralLogEntry(u"SQLite", u"SQLite keeps its default settings: it was set up before the program's start (" +
                                          rtl::Utf8ToUtf16(sqlite3_errstr(rc)) + u")");
      return false;
    }
    return true;
  }();
  return configured;
}

void CoreStartUp() {
  ConfigureSqlite();
  InitPopupRequests();  // does nothing in input mode
  InitVarManagers();
  for (std::string_view name : kHookMessageNames) RegisterWindowMessage(name);
  InitMessenger();  // does nothing in input mode
}

void CoreShutDown() {
  StopMessenger();
  CloseTasksExecDb();
  FreeVarManagers();
  FreePopupRequests();
}

}  // namespace forall
