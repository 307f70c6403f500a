/*
 * Drives a Firebird server's service manager through the client library. It attaches with a user,
 * password and role, starts an action described by a parameter block, and reads the action's
 * output or a requested list from reply clusters. TpFIBCustomService holds the attachment handle
 * and the output state (done flag, byte count, start time): StartAction resets that state, and
 * NextOutput, QueryList and Drain consume it, all within the bounds in Limits. Attach must come
 * before any start or query, because both call CheckActive. Each derived service builds its start
 * block in StartParams or Run, then either drains the output or parses a list into entries it
 * owns.
 */
#include "scriptlib/db/FibServices.h"

#include "scriptlib/db/FibErrors.h"

#include "scriptlib/db/FibLibrary.h"

#include <algorithm>
#include <cstring>

// Parameter blocks: the attach block holds items with a one-byte length;
// the start block of an action holds texts with a two-byte length and
// numbers of four bytes, all little-endian. Replies are item clusters of
// the same forms, closed by isc_info_end; every read of one checks what
// remains of the buffer.

namespace scriptlib::db::svc {

namespace {

using Status = ISC_STATUS_ARRAY;

// One query's reply at the most (the call's own length limit is 65535).
constexpr size_t kReplyBytes = 32768;
// How long one query waits for output before the deadline is looked at.
constexpr char kWaitSeconds = 1;

void AddByte(std::string& b, uint8_t v) { b += char(v); }
// Writes the item byte and then the value's four bytes, lowest first; for example 300 (0x12C)
// becomes 2C 01 00 00 after the item.
void AddInt(std::string& b, uint8_t item, uint32_t v) {
  AddByte(b, item);
  for (int i = 0; i < 4; ++i) AddByte(b, uint8_t(v >> (8 * i)));
}
// Frames a text with a two-byte length, low byte first: a 300-byte value goes out as item, 0x2C,
// 0x01, then the bytes. The size check runs before anything is appended, so a refused value leaves
// the block untouched.
void AddText(std::string& b, uint8_t item, const std::string& v) {
  if (v.size() > 0xFFFF) throw EDatabaseError("A service parameter is longer than 65535 bytes");
  AddByte(b, item);
  AddByte(b, uint8_t(v.size()));
  AddByte(b, uint8_t(v.size() >> 8));
  b += v;
}
// The attach block's form, with a one-byte length, so 255 bytes is the most a value can hold; the
// check comes first, so nothing is appended on refusal.
void AddShortText(std::string& b, uint8_t item, const std::string& v) {
  if (v.size() > 255) throw EDatabaseError("A service parameter is longer than 255 bytes");
  AddByte(b, item);
  AddByte(b, uint8_t(v.size()));
  b += v;
}

// A reader over one reply, refusing any read past its end.
class Reply {
 public:
  // p_ and end_ point into data_ itself; this works because data_ is declared before them and is
  // therefore moved in first.
  explicit Reply(std::string data) : data_(std::move(data)), p_(data_.data()), end_(data_.data() + data_.size()) {}
  // Copies are forbidden because a copy's pointers would still point into the source's buffer.
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  // Stops either when the bytes run out or at an isc_info_end byte, which is left unread.
  bool AtEnd() const { return p_ >= end_ || uint8_t(*p_) == isc_info_end; }
  uint8_t Byte() {
    Need(1);
    return uint8_t(*p_++);
  }
  // isc_vax_integer reads the four bytes low byte first; the result is kept as unsigned 32 bits.
  uint32_t Int() {
    Need(4);
    uint32_t v = uint32_t(Fib().isc_vax_integer(p_, 4));
    p_ += 4;
    return v;
  }
  uint64_t Int64() {
    Need(8);
    uint64_t v = uint64_t(Fib().isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(p_), 8));
    p_ += 8;
    return v;
  }
  // Reads a two-byte length and then that many bytes; for example 05 00 followed by "hello" gives
  // "hello". The mask keeps the length within 0..65535 whatever isc_vax_integer returns.
  std::string Text() {
    Need(2);
    size_t n = size_t(Fib().isc_vax_integer(p_, 2)) & 0xFFFF;
    p_ += 2;
    Need(n);
    std::string s(p_, n);
    p_ += n;
    return s;
  }

 private:
  // end_ - p_ is never negative because every advance of p_ is checked here first; a short reply
  // throws instead of reading past the buffer.
  void Need(size_t n) const {
    if (size_t(end_ - p_) < n) throw EDatabaseError("The service's reply is cut short");
  }
  std::string data_;  // owned: the reply is read where it lives
  const char* p_;
  const char* end_;
};

// ORs together the bit of each enum value the set contains; with the map {A:1, B:2, C:4}, the set
// {A, C} gives 5.
template <class E>
uint32_t Bits(const classes::TSet<E>& set, std::initializer_list<std::pair<E, uint32_t>> map) {
  uint32_t bits = 0;
  for (auto [e, b] : map)
    if (set.Contains(e)) bits |= b;
  return bits;
}

// "name=length" or "name"; the length in bytes, 0 when none is given.
std::pair<std::string, uint32_t> FileAndLength(const std::string& line) {
  // Splits at the last '=', so a name may itself contain '='. For example "db.fbk = 2048" gives
  // "db.fbk" and 2048, while "a=b" or "a=" fails the digit check and comes back whole with length
  // 0.
  size_t eq = line.rfind('=');
  if (eq == std::string::npos) return {line, 0};
  std::string len = line.substr(eq + 1);
  size_t b = len.find_first_not_of(' ');
  if (b == std::string::npos || len.find_first_not_of("0123456789 ", b) != std::string::npos) return {line, 0};
  unsigned long long n = std::stoull(len.substr(b));
  // The length travels as a four-byte number, so anything above 32 bits is refused rather than cut
  // down.
  if (n > 0xFFFFFFFFull) throw EDatabaseError("A file length is larger than 4294967295");
  std::string name = line.substr(0, eq);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return {name, uint32_t(n)};
}

}  // namespace

// ---- TpFIBCustomService --------------------------------------------------------------------

TpFIBCustomService::TpFIBCustomService(classes::TComponent* owner) : classes::TComponent(owner) {}

// A destructor must not throw, so any error from Detach is swallowed here.
TpFIBCustomService::~TpFIBCustomService() {
  try {
    Detach();
  } catch (...) {
  }
}

// Builds the name "ClassName.member" and hands it to RaiseUnavailable.
void TpFIBCustomService::Unavailable(const char* member) const {
  RaiseUnavailable((ClassName() + "." + member).c_str());
}

std::string TpFIBCustomService::Password() const { return params_.Values("password"); }

void TpFIBCustomService::RaiseStatus(const intptr_t* status) const { RaiseClientStatus(status, Password()); }

// A nonzero handle_ is what marks the service as attached, both here and in CheckInactive.
void TpFIBCustomService::CheckActive() const {
  if (!handle_) throw EDatabaseError("Service is not attached");
}
void TpFIBCustomService::CheckInactive() const {
  if (handle_) throw EDatabaseError("Service is attached");
}

namespace {
// The SPB item codes ServiceParamBySPB reaches and the Params names behind
// them.
const char* ParamNameOfSpb(int32_t code) {
  // Only these three codes have a Params name; every other code gets null, and callers report that
  // code as unavailable.
  switch (code) {
    case isc_spb_user_name: return "user_name";
    case isc_spb_password: return "password";
    case isc_spb_sql_role_name: return "sql_role_name";
    default: return nullptr;
  }
}
}  // namespace

std::string TpFIBCustomService::ServiceParamBySPB(int32_t code) const {
  const char* name = ParamNameOfSpb(code);
  if (!name) Unavailable(("ServiceParamBySPB[" + std::to_string(code) + "]").c_str());
  return params_.Values(name);
}

void TpFIBCustomService::SetServiceParamBySPB(int32_t code, const std::string& value) {
  const char* name = ParamNameOfSpb(code);
  if (!name) Unavailable(("ServiceParamBySPB[" + std::to_string(code) + "]").c_str());
  params_.SetValues(name, value);
}

// Does nothing when already attached, so repeated calls keep the first attachment.
void TpFIBCustomService::Attach() {
  if (handle_) return;
  std::string manager;
  // Local uses the bare manager name; TCP prefixes the server, or "localhost" when none is set.
  // For example ServerName "db1" gives "db1:service_mgr".
  switch (Protocol) {
    case Local:
      if (!ServerName.empty()) throw EDatabaseError("A local service takes no server name");
      manager = "service_mgr";
      break;
    case TCP: manager = (ServerName.empty() ? std::string("localhost") : ServerName) + ":service_mgr"; break;
    case SPX: Unavailable("Protocol SPX");
    case NamedPipe: Unavailable("Protocol NamedPipe");
  }
  // The handler gets params_ itself, so values it changes are the ones written into the block
  // below.
  if (LoginPrompt && OnLogin.Assigned()) OnLogin(this, &params_);
  std::string spb;
  // The block opens with the two version bytes, followed by the user, password and role as short
  // texts; empty values are left out.
  AddByte(spb, isc_spb_version);
  AddByte(spb, isc_spb_current_version);
  for (int32_t code : {isc_spb_user_name, isc_spb_password, isc_spb_sql_role_name}) {
    std::string v = params_.Values(ParamNameOfSpb(code));
    if (!v.empty()) AddShortText(spb, uint8_t(code), v);
  }
  Status st;
  isc_svc_handle h = 0;
  // A nonzero result goes to RaiseStatus; handle_ is only set after the call has succeeded.
  if (Fib().isc_service_attach(st, uint16_t(manager.size()), manager.c_str(), &h, uint16_t(spb.size()), spb.data()))
    RaiseStatus(st);
  handle_ = uintptr_t(h);
  // Marks the output as done so that NextOutput returns false until an action is started.
  outputDone_ = true;
  if (OnAttach.Assigned()) OnAttach(this);
}

// handle_ is cleared before the detach call, so even when the call fails the component counts as
// detached and the destructor makes no second attempt.
void TpFIBCustomService::Detach() {
  if (!handle_) return;
  Status st;
  isc_svc_handle h = isc_svc_handle(handle_);
  handle_ = 0;
  outputDone_ = true;
  if (Fib().isc_service_detach(st, &h)) RaiseStatus(st);
}

// The block's length is passed as 16 bits, hence the limit. A successful start resets the output
// flag, the byte count and the clock that the deadline in NextOutput is measured from.
void TpFIBCustomService::StartAction(const std::string& spb) {
  CheckActive();
  if (spb.size() > 0xFFFF) throw EDatabaseError("The service's parameters are longer than 65535 bytes");
  Status st;
  isc_svc_handle h = isc_svc_handle(handle_);
  if (Fib().isc_service_start(st, &h, nullptr, uint16_t(spb.size()), spb.data())) RaiseStatus(st);
  outputDone_ = false;
  outputBytes_ = 0;
  startedAt_ = std::chrono::steady_clock::now();
}

// The reply buffer is zero-filled and capped at 65535 bytes because its length is passed as 16
// bits. On failure the output is marked done before raising, so later NextOutput calls stop at
// once.
std::string TpFIBCustomService::Query(const std::string& send, const std::string& request, size_t size) {
  CheckActive();
  std::string buf(std::min<size_t>(size, 0xFFFF), '\0');
  Status st;
  isc_svc_handle h = isc_svc_handle(handle_);
  if (Fib().isc_service_query(st, &h, nullptr, uint16_t(send.size()), send.data(), uint16_t(request.size()), request.data(),
                        uint16_t(buf.size()), buf.data())) {
    outputDone_ = true;
    RaiseStatus(st);
  }
  return buf;
}

// Returns true with text when output came, and false once the action's output is over or was never
// started. byLine asks for one line per call instead of whatever is ready.
bool TpFIBCustomService::NextOutput(bool byLine, std::string& text) {
  text.clear();
  if (outputDone_) return false;
  std::string send;
  // Asks the server to wait at most kWaitSeconds per query, so the loop gets to check the deadline
  // between waits.
  AddInt(send, isc_info_svc_timeout, uint32_t(kWaitSeconds));
  const std::string request(1, char(byLine ? isc_info_svc_line : isc_info_svc_to_eof));
  for (;;) {
    // The deadline counts from StartAction, not from this call, so it bounds the whole action.
    if (std::chrono::steady_clock::now() - startedAt_ > Limits.deadline) {
      outputDone_ = true;
      throw EDatabaseError("The service did not finish within " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(Limits.deadline).count()) +
                           " seconds");
    }
    Reply r(Query(send, request, kReplyBytes));
    bool waiting = false, truncated = false;
    size_t got = 0;
    while (!r.AtEnd()) {
      uint8_t item = r.Byte();
      if (item == isc_info_svc_line || item == isc_info_svc_to_eof) {
        std::string piece = r.Text();
        got += piece.size();
        text += piece;
      } else if (item == isc_info_svc_timeout || item == isc_info_data_not_ready) {
        waiting = true;
      } else if (item == isc_info_truncated) {
        truncated = true;
      } else {
        outputDone_ = true;
        throw EDatabaseError("The service's reply holds an unknown item " + std::to_string(item));
      }
    }
    outputBytes_ += got;
    // maxLineBytes bounds the text of this one call; maxOutputBytes bounds everything read since
    // StartAction.
    if (text.size() > Limits.maxLineBytes || outputBytes_ > Limits.maxOutputBytes) {
      outputDone_ = true;
      throw EDatabaseError("The service's output is larger than " +
                           std::to_string(text.size() > Limits.maxLineBytes ? Limits.maxLineBytes
                                                                            : Limits.maxOutputBytes) +
                           " bytes");
    }
    // A line longer than one reply comes in pieces, each reply truncated.
    if (truncated && byLine) continue;
    // Any data returns at once; text may also hold pieces gathered from earlier truncated replies
    // in this call.
    if (got > 0) return true;
    // Still busy and nothing received: query again.
    if (waiting) continue;
    // Neither data nor waiting means the output is over. Text gathered from earlier truncated
    // pieces is still returned as true, and the next call then returns false.
    outputDone_ = true;
    return !text.empty();
  }
}

// Only the text bodies are concatenated, which rejoins an entry split across two replies into one
// cluster stream. isc_info_end is appended so that a Reply over the result stops there.
std::string TpFIBCustomService::QueryList(uint8_t listItem) {
  // The list comes in replies until one is empty; an entry may span two.
  std::string data;
  for (;;) {
    Reply r(Query({}, std::string(1, char(listItem)), kReplyBytes));
    size_t got = 0;
    while (!r.AtEnd()) {
      uint8_t item = r.Byte();
      // The truncated marker only says that more follows in the next reply.
      if (item == isc_info_truncated) continue;
      if (item != listItem) throw EDatabaseError("The service's reply holds an unknown item");
      std::string piece = r.Text();
      got += piece.size();
      data += piece;
    }
    if (data.size() > Limits.maxOutputBytes) {
      outputDone_ = true;
      throw EDatabaseError("The service's output is larger than " + std::to_string(Limits.maxOutputBytes) + " bytes");
    }
    // A reply with no list text ends the list.
    if (got == 0) break;
  }
  // The list is the whole output, so NextOutput will not query further.
  outputDone_ = true;
  return data + char(isc_info_end);
}

// Reads and discards the output in chunks until NextOutput reports it over, so the action's output
// is consumed before the caller returns.
void TpFIBCustomService::Drain() {
  std::string ignored;
  while (NextOutput(false, ignored)) {
  }
}

// ---- TpFIBServerProperties -----------------------------------------------------------------

void TpFIBServerProperties::Fetch() {
  // Each selected option costs one query, made in this fixed order; an error in one leaves the
  // later ones unfetched.
  if (Options.Contains(Database)) FetchDatabaseInfo();
  if (Options.Contains(License)) FetchLicenseInfo();
  if (Options.Contains(LicenseMask)) FetchLicenseMaskInfo();
  if (Options.Contains(ConfigParameters)) FetchConfigParams();
  if (Options.Contains(Version)) FetchVersionInfo();
}

// Each cluster holds sub-items until isc_info_flag_end. Database names are joined with newlines,
// so "a.fdb" and "b.fdb" give "a.fdb\nb.fdb". DatabaseInfo is only replaced after the whole reply
// has parsed.
void TpFIBServerProperties::FetchDatabaseInfo() {
  Reply r(Query({}, std::string(1, char(isc_info_svc_svr_db_info)), kReplyBytes));
  TDatabaseInfo info;
  std::string names;
  while (!r.AtEnd()) {
    uint8_t item = r.Byte();
    if (item != isc_info_svc_svr_db_info) throw EDatabaseError("The service's reply holds an unknown item");
    for (;;) {
      uint8_t sub = r.Byte();
      if (sub == isc_info_flag_end) break;
      if (sub == isc_spb_num_att) info.NoOfAttachments = int32_t(r.Int());
      else if (sub == isc_spb_num_db) info.NoOfDatabases = int32_t(r.Int());
      else if (sub == isc_spb_dbname) names += (names.empty() ? "" : "\n") + r.Text();
      else throw EDatabaseError("The service's reply holds an unknown item");
    }
  }
  info.DbName = rtl::Variant::FromAnsi(names);
  DatabaseInfo = info;
}

// License data cannot be fetched from this server; both fetches report unavailable.
void TpFIBServerProperties::FetchLicenseInfo() { Unavailable("FetchLicenseInfo"); }
void TpFIBServerProperties::FetchLicenseMaskInfo() { Unavailable("FetchLicenseMaskInfo"); }

// All four locations are requested in one query, and each comes back as a text item.
void TpFIBServerProperties::FetchConfigParams() {
  const char items[] = {char(isc_info_svc_get_env), char(isc_info_svc_get_env_lock), char(isc_info_svc_get_env_msg),
                        char(isc_info_svc_user_dbpath)};
  Reply r(Query({}, std::string(items, sizeof items), kReplyBytes));
  TConfigParams params;
  while (!r.AtEnd()) {
    uint8_t item = r.Byte();
    std::string value = r.Text();
    if (item == isc_info_svc_get_env) params.BaseLocation = value;
    else if (item == isc_info_svc_get_env_lock) params.LockFileLocation = value;
    else if (item == isc_info_svc_get_env_msg) params.MessageFileLocation = value;
    else if (item == isc_info_svc_user_dbpath) params.SecurityDatabaseLocation = value;
    else throw EDatabaseError("The service's reply holds an unknown item");
  }
  ConfigParams = params;
}

// Two of the answers are texts; the service version is a four-byte number.
void TpFIBServerProperties::FetchVersionInfo() {
  const char items[] = {char(isc_info_svc_server_version), char(isc_info_svc_implementation),
                        char(isc_info_svc_version)};
  Reply r(Query({}, std::string(items, sizeof items), kReplyBytes));
  TVersionInfo info;
  while (!r.AtEnd()) {
    uint8_t item = r.Byte();
    if (item == isc_info_svc_server_version) info.ServerVersion = r.Text();
    else if (item == isc_info_svc_implementation) info.ServerImplementation = r.Text();
    else if (item == isc_info_svc_version) info.ServiceVersion = int32_t(r.Int());
    else throw EDatabaseError("The service's reply holds an unknown item");
  }
  VersionInfo = info;
}

// ---- TpFIBControlService and TpFIBControlAndQueryService ------------------------------------

std::string TpFIBControlService::StartParams() { Unavailable("ServiceStart"); }

// Runs whatever block the derived class builds in StartParams; the base StartParams reports
// unavailable.
void TpFIBControlService::ServiceStart() { StartAction(StartParams()); }

// A 64-byte reply is ample for the one item and its four-byte value; a nonzero value means an
// action is running.
bool TpFIBControlService::IsServiceRunning() {
  Reply r(Query({}, std::string(1, char(isc_info_svc_running)), 64));
  if (r.AtEnd() || r.Byte() != isc_info_svc_running) throw EDatabaseError("The service's reply holds an unknown item");
  return r.Int() != 0;
}

// An empty name is refused before anything is appended to the block.
void TpFIBControlService::AddDatabaseName(std::string& spb, const std::string& name) const {
  if (name.empty()) throw EDatabaseError("Database name is missing");
  AddText(spb, isc_spb_dbname, name);
}

// Returns an empty line once the output is over; OnTextNotify fires only when NextOutput actually
// returned text.
std::string TpFIBControlAndQueryService::GetNextLine() {
  std::string line;
  if (NextOutput(true, line) && OnTextNotify.Assigned()) OnTextNotify(this, line);
  return line;
}

std::string TpFIBControlAndQueryService::GetNextChunk() {
  std::string chunk;
  if (NextOutput(false, chunk) && OnTextNotify.Assigned()) OnTextNotify(this, chunk);
  return chunk;
}

// ---- TpFIBConfigService ----------------------------------------------------------------------

void TpFIBConfigService::Run(const std::string& items) {
  // Every property change is its own properties action on DatabaseName, drained before returning.
  std::string spb;
  AddByte(spb, isc_action_svc_properties);
  AddDatabaseName(spb, DatabaseName);
  spb += items;
  StartAction(spb);
  Drain();
}

// This service changes settings only through its setters, not through a started action.
void TpFIBConfigService::ServiceStart() { Unavailable("ServiceStart"); }

// A negative wait is refused because the cast below would turn it into a huge count, with -1
// becoming 4294967295. Forced maps to a full shutdown, DenyTransaction to refusing new
// transactions, and anything else to refusing new attachments.
void TpFIBConfigService::ShutdownDatabase(TShutdownMode options, int32_t wait) {
  if (wait < 0) throw EDatabaseError("The wait must not be negative");
  RunNumber(options == Forced            ? isc_spb_prp_shutdown_db
            : options == DenyTransaction ? isc_spb_prp_deny_new_transactions
                                         : isc_spb_prp_deny_new_attachments,
            uint32_t(wait));
}

// Sends the item followed by a four-byte number.
void TpFIBConfigService::RunNumber(uint8_t item, uint32_t value) {
  std::string items;
  AddInt(items, item, value);
  Run(items);
}

// Sends the item followed by a single choice byte.
void TpFIBConfigService::RunChoice(uint8_t item, uint8_t value) {
  std::string items;
  AddByte(items, item);
  AddByte(items, value);
  Run(items);
}

void TpFIBConfigService::SetSweepInterval(int32_t value) { RunNumber(isc_spb_prp_sweep_interval, uint32_t(value)); }
void TpFIBConfigService::SetDBSqlDialect(int32_t value) { RunNumber(isc_spb_prp_set_sql_dialect, uint32_t(value)); }
void TpFIBConfigService::SetPageBuffers(int32_t value) { RunNumber(isc_spb_prp_page_buffers, uint32_t(value)); }
// Activating the shadow and bringing the database online go out as option bits under
// isc_spb_options.
void TpFIBConfigService::ActivateShadow() { RunNumber(isc_spb_options, isc_spb_prp_activate); }
void TpFIBConfigService::BringDatabaseOnline() { RunNumber(isc_spb_options, isc_spb_prp_db_online); }

// true reserves space and false uses pages in full.
void TpFIBConfigService::SetReserveSpace(bool value) {
  RunChoice(isc_spb_prp_reserve_space, value ? isc_spb_prp_res : isc_spb_prp_res_use_full);
}
void TpFIBConfigService::SetAsyncMode(bool value) {
  RunChoice(isc_spb_prp_write_mode, value ? isc_spb_prp_wm_async : isc_spb_prp_wm_sync);
}
void TpFIBConfigService::SetReadOnly(bool value) {
  RunChoice(isc_spb_prp_access_mode, value ? isc_spb_prp_am_readonly : isc_spb_prp_am_readwrite);
}

// ---- licences: this server has none ---------------------------------------------------------

void TpFIBLicensingService::AddLicense() { Unavailable("AddLicense"); }
void TpFIBLicensingService::RemoveLicense() { Unavailable("RemoveLicense"); }
void TpFIBLicensingService::ServiceStart() { Unavailable("ServiceStart"); }

// ---- query services ---------------------------------------------------------------------------

std::string TpFIBLogService::StartParams() { return std::string(1, char(isc_action_svc_get_fb_log)); }

// Only the options contained in Options become bits; none selected sends 0.
std::string TpFIBStatisticalService::StartParams() {
  std::string spb;
  AddByte(spb, isc_action_svc_db_stats);
  AddDatabaseName(spb, DatabaseName);
  AddInt(spb, isc_spb_options,
         Bits(Options, {{DataPages, isc_spb_sts_data_pages},
                        {DbLog, isc_spb_sts_db_log},
                        {HeaderPages, isc_spb_sts_hdr_pages},
                        {IndexPages, isc_spb_sts_idx_pages},
                        {SystemRelations, isc_spb_sts_sys_relations}}));
  return spb;
}

// Each backup line may carry "=length". The length is written only when nonzero, so
// "b1.fbk=1000000" and "b2.fbk" produce b1 with a length followed by b2 with none.
std::string TpFIBBackupService::StartParams() {
  std::string spb;
  AddByte(spb, isc_action_svc_backup);
  AddDatabaseName(spb, DatabaseName);
  if (backupFile_.Count() == 0) throw EDatabaseError("Backup file is missing");
  for (int i = 0; i < backupFile_.Count(); ++i) {
    auto [file, length] = FileAndLength(backupFile_.Strings(i));
    AddText(spb, isc_spb_bkp_file, file);
    if (length) AddInt(spb, isc_spb_bkp_length, length);
  }
  // A BlockingFactor of zero or less is left out, leaving the server's default.
  if (BlockingFactor > 0) AddInt(spb, isc_spb_bkp_factor, uint32_t(BlockingFactor));
  if (Verbose) AddByte(spb, isc_spb_verbose);
  AddInt(spb, isc_spb_options,
         Bits(Options, {{IgnoreChecksums, isc_spb_bkp_ignore_checksums},
                        {IgnoreLimbo, isc_spb_bkp_ignore_limbo},
                        {MetadataOnly, isc_spb_bkp_metadata_only},
                        {NoGarbageCollection, isc_spb_bkp_no_garbage_collect},
                        {OldMetadataDesc, isc_spb_bkp_old_descriptions},
                        {NonTransportable, isc_spb_bkp_non_transportable},
                        {ConvertExtTables, isc_spb_bkp_convert}}));
  return spb;
}

TpFIBRestoreService::TpFIBRestoreService(classes::TComponent* owner) : TpFIBBackupRestoreService(owner) {}

// Lengths given on backup lines are dropped here. Database lines carry them for every file but the
// last: "d1=5000", "d2=5000", "d3=9" write lengths for d1 and d2 only.
std::string TpFIBRestoreService::StartParams() {
  std::string spb;
  AddByte(spb, isc_action_svc_restore);
  if (backupFile_.Count() == 0) throw EDatabaseError("Backup file is missing");
  if (databaseName_.Count() == 0) throw EDatabaseError("Database name is missing");
  for (int i = 0; i < backupFile_.Count(); ++i) AddText(spb, isc_spb_bkp_file, FileAndLength(backupFile_.Strings(i)).first);
  for (int i = 0; i < databaseName_.Count(); ++i) {
    auto [file, length] = FileAndLength(databaseName_.Strings(i));
    AddDatabaseName(spb, file);
    if (length && i + 1 < databaseName_.Count()) AddInt(spb, isc_spb_res_length, length);
  }
  if (PageSize > 0) AddInt(spb, isc_spb_res_page_size, uint32_t(PageSize));
  if (PageBuffers > 0) AddInt(spb, isc_spb_res_buffers, uint32_t(PageBuffers));
  if (Verbose) AddByte(spb, isc_spb_verbose);
  AddInt(spb, isc_spb_options,
         Bits(Options, {{DeactivateIndexes, isc_spb_res_deactivate_idx},
                        {NoShadow, isc_spb_res_no_shadow},
                        {NoValidityCheck, isc_spb_res_no_validity},
                        {OneRelationAtATime, isc_spb_res_one_at_a_time},
                        {Replace, isc_spb_res_replace},
                        {CreateNewDB, isc_spb_res_create},
                        {UseAllSpace, isc_spb_res_use_all_space}}));
  return spb;
}

// ---- TpFIBValidationService ------------------------------------------------------------------

TpFIBValidationService::~TpFIBValidationService() = default;

// The chosen repair options go as one bit set over DatabaseName.
std::string TpFIBValidationService::StartParams() {
  std::string spb;
  AddByte(spb, isc_action_svc_repair);
  AddDatabaseName(spb, DatabaseName);
  AddInt(spb, isc_spb_options,
         Bits(Options, {{LimboTransactions, isc_spb_rpr_list_limbo_trans},
                        {CheckDB, isc_spb_rpr_check_db},
                        {IgnoreChecksum, isc_spb_rpr_ignore_checksum},
                        {KillShadows, isc_spb_rpr_kill_shadows},
                        {MendDB, isc_spb_rpr_mend_db},
                        {SweepDB, isc_spb_rpr_sweep_db},
                        {ValidateDB, isc_spb_rpr_validate_db},
                        {ValidateFull, isc_spb_rpr_full}}));
  return spb;
}

namespace {
// Raises EListError outside 0..size-1. The vector keeps ownership; the raw pointer returned stays
// valid until the list is cleared.
template <class T>
T* Listed(const std::vector<std::unique_ptr<T>>& list, int32_t index) {
  if (index < 0 || size_t(index) >= list.size())
    throw rtl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return list[size_t(index)].get();
}
}  // namespace

// The pointer is valid until the next FetchLimboTransactionInfo clears the list.
TLimboTransactionInfo* TpFIBValidationService::LimboTransactionInfo(int32_t index) const {
  return Listed(limbo_, index);
}

// The flag is cleared before starting, so a failed start leaves it false. It is set only when the
// started action already lists limbo transactions, letting FetchLimboTransactionInfo read that
// output instead of starting another.
void TpFIBValidationService::ServiceStart() {
  listingStarted_ = false;
  TpFIBControlService::ServiceStart();
  listingStarted_ = Options.Contains(LimboTransactions);
}

void TpFIBValidationService::FetchLimboTransactionInfo() {
  // Starts a listing action of its own unless ServiceStart has just started one; the flag is used
  // up either way.
  if (!listingStarted_) {
    std::string spb;
    AddByte(spb, isc_action_svc_repair);
    AddDatabaseName(spb, DatabaseName);
    AddInt(spb, isc_spb_options, isc_spb_rpr_list_limbo_trans);
    StartAction(spb);
  }
  listingStarted_ = false;
  // The list is cleared before parsing, so a parse error leaves only the entries read so far.
  limbo_.clear();
  Reply r(QueryList(isc_info_svc_limbo_trans));
  TLimboTransactionInfo* cur = nullptr;
  while (!r.AtEnd()) {
    uint8_t item = r.Byte();
    switch (item) {
      // Each transaction-id item opens a new entry, and the following items fill it; the _64 forms
      // carry eight bytes.
      case isc_spb_single_tra_id:
      case isc_spb_multi_tra_id:
      case isc_spb_single_tra_id_64:
      case isc_spb_multi_tra_id_64: {
        if (limbo_.size() >= Limits.maxEntries)
          throw EDatabaseError("The service lists more than " + std::to_string(Limits.maxEntries) + " transactions");
        limbo_.push_back(std::make_unique<TLimboTransactionInfo>());
        cur = limbo_.back().get();
        cur->MultiDatabase = item == isc_spb_multi_tra_id || item == isc_spb_multi_tra_id_64;
        bool wide = item == isc_spb_single_tra_id_64 || item == isc_spb_multi_tra_id_64;
        cur->ID = int32_t(wide ? r.Int64() : r.Int());
        break;
      }
      // This id is read only to keep the position in the reply.
      case isc_spb_tra_id: r.Int(); break;
      case isc_spb_tra_id_64: r.Int64(); break;
      case isc_spb_tra_host_site:
      case isc_spb_tra_remote_site:
      case isc_spb_tra_db_path: {
        std::string text = r.Text();
        // Texts that arrive before any entry has been opened are read and dropped.
        if (!cur) break;
        if (item == isc_spb_tra_host_site) cur->HostSite = text;
        else if (item == isc_spb_tra_remote_site) cur->RemoteSite = text;
        else cur->RemoteDatabasePath = text;
        break;
      }
      case isc_spb_tra_state: {
        uint8_t v = r.Byte();
        if (cur)
          cur->State = v == isc_spb_tra_state_limbo      ? LimboState
                       : v == isc_spb_tra_state_commit   ? CommitState
                       : v == isc_spb_tra_state_rollback ? RollbackState
                                                         : UnknownState;
        break;
      }
      case isc_spb_tra_advise: {
        uint8_t v = r.Byte();
        if (cur) {
          cur->Advise = v == isc_spb_tra_advise_commit     ? CommitAdvise
                        : v == isc_spb_tra_advise_rollback ? RollbackAdvise
                                                           : UnknownAdvise;
          // Rollback is chosen only when rollback is advised; commit and unknown advice both lead
          // to commit.
          cur->Action = cur->Advise == RollbackAdvise ? RollbackAction : CommitAction;
        }
        break;
      }
      default: throw EDatabaseError("The service's reply holds an unknown item " + std::to_string(item));
    }
  }
}

// GlobalAction, when set to commit, rollback or two-phase recovery, overrides each entry's own
// Action. For example CommitGlobal with two listed entries writes two commit items.
void TpFIBValidationService::FixLimboTransactionErrors() {
  std::string spb;
  AddByte(spb, isc_action_svc_repair);
  AddDatabaseName(spb, DatabaseName);
  size_t items = 0;
  for (const auto& t : limbo_) {
    uint8_t item = GlobalAction == CommitGlobal           ? isc_spb_rpr_commit_trans
                   : GlobalAction == RollbackGlobal       ? isc_spb_rpr_rollback_trans
                   : GlobalAction == RecoverTwoPhaseGlobal ? isc_spb_rpr_recover_two_phase
                   : t->Action == CommitAction            ? isc_spb_rpr_commit_trans
                                                          : isc_spb_rpr_rollback_trans;
    AddInt(spb, item, uint32_t(t->ID));
    ++items;
  }
  // With no entries listed, no action is started at all.
  if (items == 0) return;
  StartAction(spb);
  Drain();
}

// ---- TpFIBSecurityService --------------------------------------------------------------------

TpFIBSecurityService::~TpFIBSecurityService() = default;

// The pointer is valid until the next fetch clears users_.
TUserInfo* TpFIBSecurityService::UserInfo(int32_t index) const { return Listed(users_, index); }

// Lists every user, or only the one named; each username item opens a new entry, and later items
// fill it.
void TpFIBSecurityService::FetchUsers(const std::string& only) {
  std::string spb;
  AddByte(spb, isc_action_svc_display_user);
  if (!only.empty()) AddText(spb, isc_spb_sec_username, only);
  StartAction(spb);
  users_.clear();
  Reply r(QueryList(isc_info_svc_get_users));
  TUserInfo* cur = nullptr;
  while (!r.AtEnd()) {
    uint8_t item = r.Byte();
    switch (item) {
      case isc_spb_sec_username:
        if (users_.size() >= Limits.maxEntries)
          throw EDatabaseError("The service lists more than " + std::to_string(Limits.maxEntries) + " users");
        users_.push_back(std::make_unique<TUserInfo>());
        cur = users_.back().get();
        cur->UserName = r.Text();
        break;
      case isc_spb_sec_firstname:
      case isc_spb_sec_middlename:
      case isc_spb_sec_lastname:
      case isc_spb_sec_groupname: {
        std::string text = r.Text();
        // Name texts read before any username are dropped.
        if (!cur) break;
        if (item == isc_spb_sec_firstname) cur->FirstName = text;
        else if (item == isc_spb_sec_middlename) cur->MiddleName = text;
        else if (item == isc_spb_sec_lastname) cur->LastName = text;
        break;
      }
      case isc_spb_sec_userid:
      case isc_spb_sec_groupid:
      // Each of these is read as a four-byte number, even when it is not stored, to keep the
      // position.
      case isc_spb_sec_admin: {
        int32_t v = int32_t(r.Int());
        if (cur && item == isc_spb_sec_userid) cur->UserID = v;
        if (cur && item == isc_spb_sec_groupid) cur->GroupID = v;
        break;
      }
      default: throw EDatabaseError("The service's reply holds an unknown item " + std::to_string(item));
    }
  }
}

void TpFIBSecurityService::DisplayUsers() { FetchUsers({}); }
void TpFIBSecurityService::DisplayUser(const std::string& userName) {
  if (userName.empty()) throw EDatabaseError("User name is missing");
  FetchUsers(userName);
}

// A user name is required. Other fields are sent only when non-empty or nonzero, so an ID of 0
// cannot be sent this way; the password goes only when withPassword is set.
std::string TpFIBSecurityService::UserItems(bool withPassword) const {
  if (UserName.empty()) throw EDatabaseError("User name is missing");
  std::string items;
  AddText(items, isc_spb_sec_username, UserName);
  if (withPassword && !Password.empty()) AddText(items, isc_spb_sec_password, Password);
  if (!FirstName.empty()) AddText(items, isc_spb_sec_firstname, FirstName);
  if (!MiddleName.empty()) AddText(items, isc_spb_sec_middlename, MiddleName);
  if (!LastName.empty()) AddText(items, isc_spb_sec_lastname, LastName);
  if (UserID) AddInt(items, isc_spb_sec_userid, uint32_t(UserID));
  if (GroupID) AddInt(items, isc_spb_sec_groupid, uint32_t(GroupID));
  if (!SQlRole.empty()) AddText(items, isc_spb_sql_role_name, SQlRole);
  return items;
}

void TpFIBSecurityService::AddUser() {
  // Adding needs a password, which UserItems would otherwise leave out.
  if (Password.empty()) throw EDatabaseError("Password is missing");
  StartAction(char(isc_action_svc_add_user) + UserItems(true));
  Drain();
}

// Deleting sends only the name and, when set, the role.
void TpFIBSecurityService::DeleteUser() {
  if (UserName.empty()) throw EDatabaseError("User name is missing");
  std::string spb(1, char(isc_action_svc_delete_user));
  AddText(spb, isc_spb_sec_username, UserName);
  if (!SQlRole.empty()) AddText(spb, isc_spb_sql_role_name, SQlRole);
  StartAction(spb);
  Drain();
}

// The same items as AddUser, but with no password check, so an empty password leaves the stored
// one unchanged.
void TpFIBSecurityService::ModifyUser() {
  StartAction(char(isc_action_svc_modify_user) + UserItems(true));
  Drain();
}

void TpFIBSecurityService::ClearParams() {
  SQlRole.clear();
  UserName.clear();
  FirstName.clear();
  MiddleName.clear();
  LastName.clear();
  Password.clear();
  UserID = GroupID = 0;
}

// Display with an empty UserName lists every user; with a name it lists only that user.
void TpFIBSecurityService::ServiceStart() {
  switch (SecurityAction) {
    case ActionAddUser: AddUser(); break;
    case ActionDeleteUser: DeleteUser(); break;
    case ActionModifyUser: ModifyUser(); break;
    case ActionDisplayUser: UserName.empty() ? DisplayUsers() : DisplayUser(UserName); break;
  }
}

}  // namespace scriptlib::db::svc

CV_CLASS_INFO(scriptlib::db::svc::TpFIBCustomService)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBServerProperties)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBControlService)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBControlAndQueryService)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBConfigService)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBLicensingService)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBLogService)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBStatisticalService)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBBackupRestoreService)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBBackupService)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBRestoreService)
CV_CLASS_INFO(scriptlib::db::svc::TLimboTransactionInfo)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBValidationService)
CV_CLASS_INFO(scriptlib::db::svc::TUserInfo)
CV_CLASS_INFO(scriptlib::db::svc::TpFIBSecurityService)
