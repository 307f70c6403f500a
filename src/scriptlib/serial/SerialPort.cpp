/*
 * Implements the serial port component on top of SerialDevice and SerialEventWaiter. The settings
 * objects (data format, buffers, event characters, time-outs) keep their values in their own
 * fields, read the live device while it is open, and after each change push the whole state back
 * through ApplyControlBlock, ApplyBuffers or ApplyTimeouts when Applying() says so; BeginUpdate
 * defers this until EndUpdate. OpenDevice starts an event thread whose events reach DispatchEvents
 * on the main thread through Synchronize or Post, and StopEventThread must run before the device
 * closes. Reads and writes poll the non-blocking device in 1 ms steps until done or timed out;
 * busy_ bits keep each direction's handler from re-entering it, and pauseCount_ silences events.
 */
#include "scriptlib/serial/SerialPort.h"

#include "platform/MainThreadQueue.h"

#include <algorithm>
#include <vector>

namespace scriptlib {

using namespace serial;

// Indexed by TBaudRate, so the order must match the enum's. SetBaudRate turns an index into a rate
// here, and BaudRate looks the device's rate up here; a rate not listed counts as brCustom.
const DWORD BaudRates[15] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
const char* const FlowControlNames[5] = {"None", "CTS/RTS", "DTR/DSR", "XOn/XOff", "Custom"};
const char* const ParityNames[5] = {"None", "Odd", "Even", "Mark", "Space"};
const char* const StopBitsNames[3] = {"1", "1.5", "2"};
const char* const ModemReplies[8] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR", "NO DIALTONE", "BUSY", "NO ANSWER"};

namespace {

// Queue sizes are clamped to these bounds when set: 50 becomes 128 and 10000 becomes 4096.
constexpr uint16_t kMinQueue = 128;
constexpr uint16_t kMaxQueue = 4096;
// Every event but output-empty, which Write reports itself.
constexpr uint32_t kThreadMask = 0x1FFB;

uint16_t ClampQueue(uint16_t v) { return std::clamp(v, kMinQueue, kMaxQueue); }

// The component's flag mapping, one row per setting: which control-block
// flag each member of the four sets stands for.
struct FlagRow {
  uint32_t flag;
  int member;
};
// The same tables drive both directions. ToFlags builds the block's flags in ApplyControlBlock,
// and FromFlags rebuilds the sets from the device's flags in the getters, so a flag missing here
// is neither sent nor read back.
constexpr FlagRow kRtsFlags[] = {{cfOutxCtsFlow, fsCTSOut}, {cfRtsEnable, fsRTSEnabled}, {cfRtsHandshake, fsRTSHandshake}};
constexpr FlagRow kDtrFlags[] = {{cfOutxDsrFlow, fsDSROut}, {cfDtrEnable, fsDTREnabled}, {cfDtrHandshake, fsDTRHandshake}};
constexpr FlagRow kXonFlags[] = {{cfInX, fsInX}, {cfOutX, fsOutX}};
constexpr FlagRow kOptionFlags[] = {{cfParity, coParityCheck},       {cfDsrSensitivity, coDSRSensitivity},
                                    {cfErrorChar, coErrorChar},       {cfNull, coDiscardNull},
                                    {cfAbortOnError, coAbortOnError}, {cfTXContinueOnXoff, coTXContinueOnXOff}};

template <class E, size_t N>
uint32_t ToFlags(classes::TSet<E> set, const FlagRow (&rows)[N]) {
  uint32_t flags = 0;
  for (const FlagRow& r : rows)
    if (set.Contains(E(r.member))) flags |= r.flag;
  return flags;
}

template <class E, size_t N>
classes::TSet<E> FromFlags(uint32_t flags, const FlagRow (&rows)[N]) {
  classes::TSet<E> set;
  for (const FlagRow& r : rows)
    if (flags & r.flag) set.Include(E(r.member));
  return set;
}

// Returns -1 for any non-hexadecimal character, which makes HexToBytes drop that pair.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks removed, then pairs of hexadecimal digits; an odd last digit and a
// pair that is not hexadecimal give nothing.
std::string HexToBytes(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  std::string bytes;
  // For example, "41 4G 42 3" becomes the digits "414G423". The pairs "41" and "42" give bytes
  // 0x41 and 0x42, "4G" gives nothing, and the lone "3" is dropped.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
    if (hi >= 0 && lo >= 0) bytes += char(hi * 16 + lo);
  }
  return bytes;
}

}  // namespace

// ---- settings objects ----------------------------------------------------------------

TDataBits TCommDataControl::DataBits() const {
  ControlBlock b;
  // An open device reports the live format. ByteSize 5..8 maps to 1..4, the inverse of the +4 in
  // ApplyControlBlock. A closed port or a failed query gives the stored value.
  if (comm_->device_.IsOpen() && comm_->device_.GetState(b)) return TDataBits(b.ByteSize - 4);
  return dataBits_;
}
TParity TCommDataControl::Parity() const {
  ControlBlock b;
  if (comm_->device_.IsOpen() && comm_->device_.GetState(b)) return TParity(b.Parity);
  return parity_;
}
TStopBits TCommDataControl::StopBits() const {
  ControlBlock b;
  if (comm_->device_.IsOpen() && comm_->device_.GetState(b)) return TStopBits(b.StopBits);
  return stopBits_;
}
void TCommDataControl::SetDataBits(TDataBits v) {
  // The value is stored first; ApplyControlBlock then rebuilds the whole block from every stored
  // setting, not just this one.
  dataBits_ = v;
  if (comm_->Applying()) comm_->ApplyControlBlock();
}
void TCommDataControl::SetParity(TParity v) {
  parity_ = v;
  if (comm_->Applying()) comm_->ApplyControlBlock();
}
void TCommDataControl::SetStopBits(TStopBits v) {
  stopBits_ = v;
  if (comm_->Applying()) comm_->ApplyControlBlock();
}
void TCommDataControl::Assign(classes::TPersistent* source) {
  auto* from = dynamic_cast<TCommDataControl*>(source);
  if (from == nullptr) return TPersistent::Assign(source);
  // The values are read through the source's getters, so an open source gives its device's live
  // format rather than its stored fields.
  dataBits_ = from->DataBits();
  parity_ = from->Parity();
  stopBits_ = from->StopBits();
  if (comm_->Applying()) comm_->ApplyControlBlock();
}

uint16_t TCommBuffers::InputSize() const {
  uint32_t in = 0, out = 0;
  if (comm_->device_.IsOpen()) comm_->device_.CurrentQueueSizes(in, out);
  // CurrentQueueSizes reports 0, so the stored size is what comes back.
  return in != 0 ? uint16_t(in) : inputSize_;
}
uint16_t TCommBuffers::OutputSize() const {
  uint32_t in = 0, out = 0;
  if (comm_->device_.IsOpen()) comm_->device_.CurrentQueueSizes(in, out);
  return out != 0 ? uint16_t(out) : outputSize_;
}
void TCommBuffers::SetInputSize(uint16_t v) {
  inputSize_ = ClampQueue(v);
  if (comm_->Applying()) comm_->ApplyBuffers();
}
void TCommBuffers::SetOutputSize(uint16_t v) {
  outputSize_ = ClampQueue(v);
  if (comm_->Applying()) comm_->ApplyBuffers();
}
void TCommBuffers::Assign(classes::TPersistent* source) {
  auto* from = dynamic_cast<TCommBuffers*>(source);
  if (from == nullptr) return TPersistent::Assign(source);
  // Sizes are clamped as in the setters; the time-outs are copied unchanged.
  inputSize_ = ClampQueue(from->InputSize());
  outputSize_ = ClampQueue(from->OutputSize());
  inputTimeout_ = from->InputTimeout();
  outputTimeout_ = from->OutputTimeout();
  if (comm_->Applying()) comm_->ApplyBuffers();
}

// Each getter reads the device's block while the port is open: XonChar and XoffChar then come from
// termios, the other three from what SerialDevice kept at its last SetState. Every setter goes
// through Set.
#define CV_EVENT_CHAR(Name, field, blockField)                                           \
  char TCommEventChars::Name() const {                                                     \
    ControlBlock b;                                                                        \
    if (comm_->device_.IsOpen() && comm_->device_.GetState(b)) return b.blockField;        \
    return field;                                                                          \
  }                                                                                        \
  void TCommEventChars::Set##Name(char c) { Set(&TCommEventChars::field, c); }
CV_EVENT_CHAR(XonChar, xon_, XonChar)
CV_EVENT_CHAR(XoffChar, xoff_, XoffChar)
CV_EVENT_CHAR(EofChar, eof_, EofChar)
CV_EVENT_CHAR(ErrorChar, error_, ErrorChar)
CV_EVENT_CHAR(EventChar, event_, EvtChar)
#undef CV_EVENT_CHAR

void TCommEventChars::Set(char TCommEventChars::*field, char c) {
  // The pointer to member lets all five setters share one store-and-apply path.
  this->*field = c;
  if (comm_->Applying()) comm_->ApplyControlBlock();
}
void TCommEventChars::Assign(classes::TPersistent* source) {
  auto* from = dynamic_cast<TCommEventChars*>(source);
  if (from == nullptr) return TPersistent::Assign(source);
  xon_ = from->XonChar();
  xoff_ = from->XoffChar();
  eof_ = from->EofChar();
  error_ = from->ErrorChar();
  event_ = from->EventChar();
  if (comm_->Applying()) comm_->ApplyControlBlock();
}

void TCommTimeoutsEx::Set(int i, DWORD v) {
  // i indexes v_ in the order Assign copies: 0 ReadInterval, 1 ReadMultiplier, 2 ReadConstant, 3
  // WriteMultiplier, 4 WriteConstant.
  v_[i] = v;
  if (comm_->Applying()) comm_->ApplyTimeouts();
}
void TCommTimeoutsEx::Assign(classes::TPersistent* source) {
  auto* from = dynamic_cast<TCommTimeoutsEx*>(source);
  if (from == nullptr) return TPersistent::Assign(source);
  v_[0] = from->ReadInterval();
  v_[1] = from->ReadMultiplier();
  v_[2] = from->ReadConstant();
  v_[3] = from->WriteMultiplier();
  v_[4] = from->WriteConstant();
  if (comm_->Applying()) comm_->ApplyTimeouts();
}

// ---- event thread ----------------------------------------------------------------------

struct TCustomComm::EventThread {
  // The waiter uses the open device's descriptor without owning it.
  explicit EventThread(int fd) : waiter(fd) {}
  SerialEventWaiter waiter;
  std::thread thread;
  // Set by the thread as its last act; StopEventThread polls it while pumping main-thread
  // messages.
  std::atomic<bool> finished{false};
  uint32_t lastMask = 0;
};

void TCustomComm::StopEventThread() {
  if (!thread_) return;
  // Setting closing_ first makes any dispatch already queued return without calling handlers.
  closing_ = true;
  thread_->waiter.Stop();
  // A dispatch may be waiting for the main thread; when that is us, its
  // call must run (and find the port closing) or neither side goes on.
  platform::MainThreadQueue& queue = platform::MainQueue();
  if (queue.IsMainThread()) {
    while (!thread_->finished.load()) {
      queue.ProcessMessages();
      std::this_thread::yield();
    }
  }
  // Off the main thread, this joins directly without pumping messages.
  if (thread_->thread.joinable()) thread_->thread.join();
  thread_.reset();
  // Cleared so that the thread of a later OpenDevice dispatches again.
  closing_ = false;
}

void TCustomComm::DispatchEvents(uint32_t mask) {
  // Drops events once closing has begun, on a closed device, or while the component is being
  // destroyed.
  if (closing_ || !device_.IsOpen() || (ComponentState() & classes::csDestroying)) return;
  DoCommEvent(TDeviceEvents::FromMask(mask));
}

void TCustomComm::DoCommEvent(TDeviceEvents events) {
  // Character events first report the current input count to OnData. OnCommEvent then gets only
  // the events that are also in monitorEvents_, and nothing at all while paused.
  if (events.Contains(deChar) || events.Contains(deFlag)) DoData(InCount());
  uint32_t common = events.Mask() & monitorEvents_.Mask();
  if (pauseCount_.load() == 0 && OnCommEvent.Assigned() && common != 0)
    OnCommEvent(this, TDeviceEvents::FromMask(common));
}

void TCustomComm::DoData(DWORD received) {
  if (pauseCount_.load() == 0 && OnData.Assigned()) OnData(this, received);
}

// ---- the port ------------------------------------------------------------------------------

TCustomComm::TCustomComm(classes::TComponent* owner)
    : TComponent(owner),
      dataControl_(std::make_unique<TCommDataControl>(this)),
      buffers_(std::make_unique<TCommBuffers>(this)),
      eventChars_(std::make_unique<TCommEventChars>(this)),
      timeouts_(std::make_unique<TCommTimeoutsEx>(this)),
      clock_(&rtl::SystemClock()) {
  // The queue's main thread is the one that first asks for it: settle that
  // here rather than in the event thread.
  platform::MainQueue();
}

TCustomComm::~TCustomComm() {
  // alive_ goes first: a Post already queued holds only a weak pointer, finds it expired, and
  // never touches the destroyed port.
  alive_.reset();
  Destroying();
  if (device_.IsOpen()) {
    StopEventThread();
    device_.Close();
  }
}

bool TCustomComm::OpenDevice() {
  if (device_.IsOpen()) return false;
  // A fresh open starts with no busy marks, no pause and no deferred update.
  busy_ = 0;
  pauseCount_ = 0;
  updating_ = false;
  if (!device_.Open(deviceName_)) return false;
  thread_ = std::make_unique<EventThread>(device_.Fd());
  EventThread* t = thread_.get();
  t->thread = std::thread([this, t] {
    uint32_t events = 0;
    while (t->waiter.Wait(kThreadMask, events)) {
      t->lastMask = events;
      if (events == 0) continue;
      // A handler that raises loses its event, not the thread.
      try {
        // Synchronize blocks this thread until the main thread has run the dispatch. Post does not
        // wait, is skipped while paused, and checks alive_ when it runs.
        if (synchronize_.load()) {
          platform::MainQueue().Synchronize([this, events] { DispatchEvents(events); });
        } else if (pauseCount_.load() == 0) {
          platform::MainQueue().Post([alive = std::weak_ptr<int>(alive_), this, events] {
            if (alive.lock()) DispatchEvents(events);
          });
        }
      } catch (...) {
      }
    }
    t->finished = true;
  });
  // Settings are applied after the thread starts. Their results are not checked, so the open
  // succeeds even when the device refuses a setting.
  ApplyControlBlock();
  ApplyBuffers();
  ApplyTimeouts();
  return true;
}

void TCustomComm::CloseDevice() {
  if (!device_.IsOpen()) return;
  StopEventThread();
  device_.Close();
  // The totals start over, so TotalReceived and the sent count begin at zero on the next open.
  receivedBase_ = 0;
  totalSent_ = 0;
  pauseCount_ = 0;
}

void TCustomComm::BeginUpdate() {
  // Takes effect only while open; on a closed port the setters just store.
  if (device_.IsOpen()) updating_ = true;
}

bool TCustomComm::EndUpdate() {
  if (!device_.IsOpen() || !updating_) return false;
  updating_ = false;
  // && stops at the first step that fails, and the later steps are then not applied.
  return ApplyControlBlock() && ApplyBuffers() && ApplyTimeouts();
}

bool TCustomComm::ApplyControlBlock() {
  ControlBlock b;
  // A failing GetState (for instance a closed device) stops here. Every field of the block is then
  // overwritten from the stored settings.
  if (!device_.GetState(b)) return false;
  b.Flags = cfBinary | ToFlags(dtr_, kDtrFlags) | ToFlags(rts_, kRtsFlags) | ToFlags(xonxoff_, kXonFlags) |
            ToFlags(options_, kOptionFlags);
  // coLeaveDTROpen has no block flag of its own; it forces DTR enabled.
  if (options_.Contains(coLeaveDTROpen)) b.Flags |= cfDtrEnable;
  // The XON/XOFF limits are a quarter of the stored input size: 1024 gives 256 each.
  b.XonLim = b.XoffLim = uint16_t(buffers_->inputSize_ / 4);
  b.BaudRate = baudValue_;
  b.ByteSize = uint8_t(dataControl_->dataBits_ + 4);
  b.Parity = dataControl_->parity_;
  b.StopBits = dataControl_->stopBits_;
  b.XonChar = eventChars_->xon_;
  b.XoffChar = eventChars_->xoff_;
  b.ErrorChar = eventChars_->error_;
  b.EofChar = eventChars_->eof_;
  b.EvtChar = eventChars_->event_;
  return device_.SetState(b);
}

bool TCustomComm::ApplyBuffers() {
  // Linux keeps its own queue sizes; what is left of setting them is
  // emptying both queues.
  return device_.Purge(true, true);
}

void TCustomComm::ToggleBreak(TBreakStatus s) { device_.EscapeFunction(s == brSet ? Escape::SetBreak : Escape::ClrBreak); }
void TCustomComm::ToggleDTR(TBreakStatus s) { device_.EscapeFunction(s == brSet ? Escape::SetDtr : Escape::ClrDtr); }
void TCustomComm::ToggleRTS(TBreakStatus s) { device_.EscapeFunction(s == brSet ? Escape::SetRts : Escape::ClrRts); }
// brSet resumes held output as an XON would; any other status holds it.
void TCustomComm::ToggleXonXoff(TBreakStatus s) {
  device_.EscapeFunction(s == brSet ? Escape::SetXon : Escape::SetXoff);
}

bool TCustomComm::PurgeIn() {
  if (!device_.IsOpen()) return false;
  // The bytes about to be flushed are added to receivedBase_ first, so TotalReceived still counts
  // them.
  receivedBase_ += InCount();
  return device_.Purge(true, false);
}

bool TCustomComm::PurgeOut() { return device_.IsOpen() && device_.Purge(false, true); }

// The handler runs with its direction busy, so it cannot re-enter it; the
// mark goes also when the handler raises.
void TCustomComm::CallBusy(TLockStte direction, const classes::TNotifyEvent& handler) {
  struct Mark {
    std::atomic<uint32_t>& busy;
    uint32_t bit;
    ~Mark() { busy &= ~bit; }
  } mark{busy_, 1u << direction};
  busy_ |= mark.bit;
  handler(this);
}

DWORD TCustomComm::Write(const void* buffer, DWORD count, DWORD timeout) {
  // Returns 0 while an OnSend handler is running, so a handler cannot write through this.
  if (!device_.IsOpen() || (busy_.load() & (1u << loSend)) || count == 0) return 0;
  const auto* p = static_cast<const char*>(buffer);
  DWORD done = 0;
  uint64_t start = clock_->NowMs();
  while (done < count) {
    uint32_t in = 0, out = 0, status = 0;
    device_.Status(in, out, status);
    // Room is the stored output size minus what the driver holds. With a size of 1024 and 1000
    // queued, at most 24 bytes go this pass; a full queue writes nothing and the loop waits.
    long space = long(buffers_->outputSize_) - long(out);
    long written = 0;
    if (space > 0) {
      written = std::max(0L, device_.Write(p + done, uint32_t(std::min<long>(count - done, space))));
      // Output-empty is reported here after every write attempt, because the event thread's mask
      // leaves it out.
      DispatchEvents(1u << deOutEmpty);
      if (written > 0) {
        totalSent_ += DWORD(written);
        done += DWORD(written);
        CallBusy(loSend, OnSend);
        // After progress, continue skips the time-out check, so a steadily draining line keeps
        // writing past the time-out; only a pass with no progress can end the call early.
        continue;
      }
    }
    // The time-out is in milliseconds and counts from the start of the call.
    if (clock_->NowMs() - start > timeout) break;
    clock_->SleepMs(1);
  }
  return done;
}

DWORD TCustomComm::Write(const void* buffer, DWORD count) { return Write(buffer, count, buffers_->outputTimeout_); }

DWORD TCustomComm::Read(void* buffer, DWORD count, DWORD timeout) {
  if (!device_.IsOpen() || (busy_.load() & (1u << loRead)) || count == 0) return 0;
  auto* p = static_cast<char*>(buffer);
  DWORD done = 0;
  uint64_t start = clock_->NowMs();
  while (done < count) {
    DWORD queued = InCount();
    if (queued > 0) {
      // Asks only for what the driver says is queued, and no more than is still wanted.
      long got = std::max(0L, device_.Read(p + done, std::min(count - done, queued)));
      if (got > 0) {
        // Bytes taken here move into receivedBase_, so TotalReceived is the bytes read so far plus
        // those still queued.
        receivedBase_ += DWORD(got);
        done += DWORD(got);
        CallBusy(loRead, OnRead);
        continue;
      }
    }
    if (clock_->NowMs() - start > timeout) break;
    clock_->SleepMs(1);
  }
  return done;
}

DWORD TCustomComm::Read(void* buffer, DWORD count) { return Read(buffer, count, buffers_->inputTimeout_); }

bool TCustomComm::SendByte(uint8_t value) { return Write(&value, 1) == 1; }

bool TCustomComm::SendString(const std::string& value, bool isHex, std::string& res) {
  if (!device_.IsOpen()) return false;
  // res hands back the bytes actually sent, decoded when hexadecimal. An empty result is true
  // without writing anything.
  res = isHex ? HexToBytes(value) : value;
  if (res.empty()) return true;
  return Write(res.data(), DWORD(res.size())) == res.size();
}

bool TCustomComm::ReadByte(uint8_t& value) { return Read(&value, 1) == 1; }

bool TCustomComm::ReadString(std::string& value) {
  if (!device_.IsOpen()) return false;
  char buf[96];
  // One read of up to 96 bytes within the input time-out; true when anything arrived.
  DWORD n = Read(buf, sizeof buf);
  value.assign(buf, n);
  return n > 0;
}

bool TCustomComm::ReadString(std::string& value, int len) {
  // Reads only when len bytes are already queued, so it never waits for the rest.
  if (!device_.IsOpen() || len < 1 || InCount() < DWORD(len)) return false;
  std::string buf(size_t(len), '\0');
  DWORD n = Read(buf.data(), DWORD(len));
  buf.resize(n);
  value = std::move(buf);
  return n == DWORD(len);
}

int TCustomComm::WaitForString(std::span<const std::string> value, DWORD timeout) {
  if (!device_.IsOpen() || (busy_.load() & (1u << loRead)) || value.empty()) return -1;
  // The pause silences OnData and OnCommEvent and stops event posting while this loop takes the
  // bytes itself. Unpause undoes it on every exit, including a throw.
  ++pauseCount_;
  struct Unpause {
    std::atomic<int32_t>& count;
    ~Unpause() { --count; }
  } unpause{pauseCount_};
  uint64_t start = clock_->NowMs();
  // Only the last bytes can end with one of the texts: the rest is dropped,
  // so a peer that never sends one (and no time limit) cannot fill memory.
  size_t keep = 0;
  // keep is the length of the longest text.
  for (const std::string& v : value) keep = std::max(keep, v.size());
  std::string received;
  int found = -1;
  int run = 0;
  do {
    uint8_t byte = 0;
    // With a zero time-out, each Read is a short poll.
    if (Read(&byte, 1, 0) == 1) {
      received += char(byte);
      // For example, with the texts "OK" and "NO CARRIER", keep is 10. When received reaches 21
      // bytes the first 11 are dropped, and the last 10 still hold the end of any text.
      if (received.size() > 2 * keep) received.erase(0, received.size() - keep);
      // Tested after every byte, so a text that occurs at all ends here.
      for (size_t i = 0; i < value.size(); ++i)
        if (!value[i].empty() && received.ends_with(value[i])) {
          found = int(i);
          break;
        }
      // Up to ten back-to-back bytes are taken while more are queued before the time-out is looked
      // at.
      if (++run < 10 && InCount() > 0) continue;
    }
    run = 0;
    // A time-out of 0 waits until a text arrives or the device closes.
    if (timeout != 0 && clock_->NowMs() - start >= timeout) break;
  } while (found < 0 && device_.IsOpen());
  return found;
}

// ---- status ---------------------------------------------------------------------------------

TCommStatus TCustomComm::CommStatus() {
  uint32_t in = 0, out = 0, status = 0;
  if (!device_.Status(in, out, status)) return {};
  // 0x7F keeps the seven status bits, stCtsHold through stTxim.
  return TCommStatus::FromMask(status & 0x7F);
}

TLockState TCustomComm::Locked() const {
  // A closed port reports both directions as locked.
  if (!device_.IsOpen()) return TLockState{loSend, loRead};
  return TLockState::FromMask(busy_.load());
}

TBaudRate TCustomComm::MaxBaud() const {
  // termios2 sets any rate, which is what the user-defined flag says.
  if (!device_.IsOpen()) return br110;
  return device_.MaxBaud() == kMaxBaudUser ? brCustom : br110;
}

DWORD TCustomComm::InCount() {
  uint32_t in = 0, out = 0, status = 0;
  return device_.Status(in, out, status) ? in : 0;
}

DWORD TCustomComm::OutCount() {
  uint32_t in = 0, out = 0, status = 0;
  return device_.Status(in, out, status) ? out : 0;
}

// A closed port counts as paused.
bool TCustomComm::Paused() const { return !device_.IsOpen() || pauseCount_.load() > 0; }

void TCustomComm::SetPaused(bool paused) {
  if (!device_.IsOpen()) return;
  // Pauses nest: each one needs its own unpause, and the count never goes below zero.
  if (paused) ++pauseCount_;
  else if (pauseCount_.load() > 0) --pauseCount_;
}

DWORD TCustomComm::TotalReceived() {
  if (!device_.IsOpen()) return 0;
  return receivedBase_.load() + InCount();
}

// ---- settings --------------------------------------------------------------------------------

// The device's rate is taken over as the stored one, except while an update
// is deferred: then the stored values are the changes still to be applied.
TBaudRate TCustomComm::BaudRate() {
  ControlBlock b;
  if (!device_.IsOpen() || !device_.GetState(b)) return baudRate_;
  TBaudRate index = baudRate_;
  // A selected brCustom stays custom even when the device's rate is in the table. Otherwise a
  // device at 19200 gives index 8, and one at 250000 gives brCustom.
  if (index != brCustom) {
    const DWORD* at = std::find(std::begin(BaudRates), std::end(BaudRates), b.BaudRate);
    index = at == std::end(BaudRates) ? brCustom : TBaudRate(at - std::begin(BaudRates));
  }
  if (!updating_) {
    baudValue_ = b.BaudRate;
    baudRate_ = index;
  }
  return index;
}

void TCustomComm::SetBaudRate(TBaudRate v) {
  baudRate_ = v;
  // Choosing brCustom keeps the current baudValue_ until SetBaudValue changes it.
  if (v != brCustom) baudValue_ = BaudRates[v];
  if (Applying()) ApplyControlBlock();
}

DWORD TCustomComm::BaudValue() {
  ControlBlock b;
  if (!device_.IsOpen() || !device_.GetState(b)) return baudValue_;
  if (!updating_) baudValue_ = b.BaudRate;
  return b.BaudRate;
}

void TCustomComm::SetBaudValue(DWORD v) {
  // A rate value is taken only while brCustom is selected.
  if (baudRate_ != brCustom) return;
  baudValue_ = v;
  if (Applying()) ApplyControlBlock();
}

void TCustomComm::SetDeviceName(const std::string& v) {
  // The name cannot change while the port is open.
  if (!device_.IsOpen()) deviceName_ = v;
}

TRTSSettings TCustomComm::RTSSettings() {
  ControlBlock b;
  if (device_.IsOpen() && device_.GetState(b)) return FromFlags<TRTSSetting>(b.Flags, kRtsFlags);
  return rts_;
}

TDTRSettings TCustomComm::DTRSettings() {
  ControlBlock b;
  if (device_.IsOpen() && device_.GetState(b)) return FromFlags<TDTRSetting>(b.Flags, kDtrFlags);
  return dtr_;
}

TXOnXOffSettings TCustomComm::XOnXOffSettings() {
  ControlBlock b;
  if (device_.IsOpen() && device_.GetState(b)) return FromFlags<TXOnXOffSetting>(b.Flags, kXonFlags);
  return xonxoff_;
}

TCommOptions TCustomComm::Options() {
  ControlBlock b;
  if (device_.IsOpen() && device_.GetState(b)) {
    TCommOptions o = FromFlags<TCommOption>(b.Flags, kOptionFlags);
    // coLeaveDTROpen is not among the device's flags, so it comes from the stored options.
    if (options_.Contains(coLeaveDTROpen)) o.Include(coLeaveDTROpen);
    return o;
  }
  return options_;
}

void TCustomComm::SetRTSSettings(TRTSSettings v) {
  // The individual flow sets can be set only under fcCustom; the other modes derive them.
  if (flowControl_ != fcCustom) return;
  rts_ = v;
  if (Applying()) ApplyControlBlock();
}

TDTRSettings TCustomComm::AdjustDTR(TDTRSettings v) {
  if (options_.Contains(coLeaveDTROpen)) v.Exclude(fsDTRHandshake).Include(fsDTREnabled);
  // Enable and handshake are one mode: the one just asked for wins.
  if (v.Contains(fsDTREnabled) && v.Contains(fsDTRHandshake)) {
    // If the device already runs the handshake, the newly asked enable wins and the handshake is
    // dropped. If it runs enable, the enable is dropped.
    if (DTRSettings().Contains(fsDTRHandshake)) v.Exclude(fsDTRHandshake);
    else v.Exclude(fsDTREnabled);
  }
  return v;
}

void TCustomComm::SetDTRSettings(TDTRSettings v) {
  if (flowControl_ != fcCustom) return;
  dtr_ = AdjustDTR(v);
  if (Applying()) ApplyControlBlock();
}

void TCustomComm::SetXOnXOffSettings(TXOnXOffSettings v) {
  if (flowControl_ != fcCustom) return;
  xonxoff_ = v;
  if (Applying()) ApplyControlBlock();
}

void TCustomComm::DeriveFlowSettings() {
  switch (flowControl_) {
    // Each mode resets all three sets; fcCustom resets them to DTR enabled alone.
    case fcNone: rts_ = {}; dtr_ = {}; xonxoff_ = {}; break;
    case fcRtsCts: rts_ = {fsCTSOut, fsRTSHandshake}; dtr_ = {fsDTREnabled}; xonxoff_ = {}; break;
    case fcDtrDsr: rts_ = {fsRTSEnabled}; dtr_ = {fsDSROut, fsDTREnabled}; xonxoff_ = {}; break;
    case fcSoftware: rts_ = {}; dtr_ = {fsDTREnabled}; xonxoff_ = {fsInX, fsOutX}; break;
    case fcCustom: rts_ = {}; dtr_ = {fsDTREnabled}; xonxoff_ = {}; break;
  }
  // coLeaveDTROpen overrides a DTR handshake, as AdjustDTR does.
  if (options_.Contains(coLeaveDTROpen)) dtr_.Exclude(fsDTRHandshake).Include(fsDTREnabled);
}

void TCustomComm::SetFlowControl(TFlowControl v) {
  flowControl_ = v;
  if (v != fcCustom) DeriveFlowSettings();
  if (Applying()) ApplyControlBlock();
}

void TCustomComm::SetOptions(TCommOptions v) {
  if (device_.IsOpen()) {
    // While open, coLeaveDTROpen keeps its stored state whatever v says. The change is applied at
    // once unless an update is deferred.
    if (options_.Contains(coLeaveDTROpen)) v.Include(coLeaveDTROpen);
    else v.Exclude(coLeaveDTROpen);
    options_ = v;
    if (!updating_) ApplyControlBlock();
    return;
  }
  options_ = v;
  // On a closed port the flow sets are derived again, so a new coLeaveDTROpen takes effect on DTR.
  // Under fcCustom this also resets them to their defaults.
  DeriveFlowSettings();
}

}  // namespace scriptlib

CV_CLASS_INFO(scriptlib::TCommSettings)
CV_CLASS_INFO(scriptlib::TCommDataControl)
CV_CLASS_INFO(scriptlib::TCommBuffers)
CV_CLASS_INFO(scriptlib::TCommEventChars)
CV_CLASS_INFO(scriptlib::TCommTimeoutsEx)
CV_CLASS_INFO(scriptlib::TCustomComm)
CV_CLASS_INFO(scriptlib::TXComm)
