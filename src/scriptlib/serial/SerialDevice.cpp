/*
 * Maps a port component's control block, queue and escape requests onto a Linux tty. DevicePath
 * turns a port name into a path, and SerialDevice opens the tty non-blocking and exclusive.
 * ToTermios and FromTermios, with SetLineRate and GetLineRate, carry the line format and rate both
 * ways. What termios cannot hold lives in shadow_: SetState writes it, and GetState returns it
 * overlaid with the device's real format and rate. SerialEventWaiter watches the same descriptor
 * through an epoll set that also holds an eventfd for stopping, and polls the driver's interrupt
 * counters between waits to report line changes.
 */
#include "scriptlib/serial/SerialDevice.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace scriptlib::serial {

// A name beginning with "/" is used as the path unchanged.
std::string DevicePath(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  if (name.size() > 3 && (name[0] | 0x20) == 'c' && (name[1] | 0x20) == 'o' && (name[2] | 0x20) == 'm') {
    unsigned n = 0;
    // At most six digits are accepted, so n stays well inside unsigned. For example "com3" becomes
    // /dev/ttyS2, while "COM0" and the seven-digit "COM1234567" fall through to "/dev/COM0" and
    // "/dev/COM1234567".
    bool digits = name.size() <= 3 + 6;
    for (size_t i = 3; digits && i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') digits = false;
      else n = n * 10 + unsigned(name[i] - '0');
    }
    if (digits && n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return "/dev/" + std::string(name);
}

bool SerialDevice::Open(std::string_view deviceName) {
  if (fd_.Valid()) return false;
  std::string path = DevicePath(deviceName);
  // O_NONBLOCK keeps the open from waiting for carrier and makes later reads and writes return at
  // once. O_NOCTTY keeps the tty from becoming the controlling terminal. On any early return
  // below, UniqueFd closes the descriptor.
  rtl::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return false;
  // A port is one program's: a second opener (other than root) is refused
  // while this one holds it.
  if (!::isatty(fd.Get()) || ::ioctl(fd.Get(), TIOCEXCL) != 0) return false;
  fd_ = std::move(fd);
  // A fresh open starts from default settings, so nothing carries over from an earlier device.
  shadow_ = ControlBlock{};
  return true;
}

void SerialDevice::Close() {
  if (!fd_.Valid()) return;
  ::ioctl(fd_.Get(), TIOCNXCL);
  fd_.Reset();
}

bool ValidBlock(const ControlBlock& b) {
  // Parity codes run 0..4 and stop-bit codes 0..2, where 0, 1 and 2 stand for 1, 1.5 and 2 stop
  // bits.
  if (b.ByteSize < 5 || b.ByteSize > 8 || b.Parity > 4 || b.StopBits > 2 || b.BaudRate == 0) return false;
  // One and a half stop bits go only with five data bits, two only with more.
  if (b.StopBits == 1 && b.ByteSize != 5) return false;
  if (b.StopBits == 2 && b.ByteSize == 5) return false;
  return true;
}

void ToTermios(const ControlBlock& b, termios& tio) {
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  // Every bit that is set below is cleared first, so a previous setting leaves nothing behind.
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // The index is ByteSize minus 5, so ByteSize 7 gives kSizes[2], which is CS7. The clamp keeps
  // the index within 0..3.
  tio.c_cflag |= kSizes[std::clamp<int>(b.ByteSize, 5, 8) - 5];
  // The codes are 1 odd, 2 even, 3 mark (CMSPAR with PARODD) and 4 space (CMSPAR alone).
  switch (b.Parity) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // Both the 1.5 and the 2 codes set CSTOPB. FromTermios tells them apart by the data bits.
  if (b.StopBits != 0) tio.c_cflag |= CSTOPB;
  // termios has one hardware handshake, both directions at once.
  if (b.Flags & (cfOutxCtsFlow | cfRtsHandshake)) tio.c_cflag |= CRTSCTS;
  // DTR stays up after closing only when the settings say so.
  if (!(b.Flags & cfDtrEnable) || (b.Flags & cfDtrHandshake)) tio.c_cflag |= HUPCL;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR);
  // IXON stops and resumes output on received XOFF/XON. IXOFF lets the driver send them for input.
  if (b.Flags & cfOutX) tio.c_iflag |= IXON;
  if (b.Flags & cfInX) tio.c_iflag |= IXOFF;
  if (b.Flags & cfParity) tio.c_iflag |= INPCK;
  tio.c_cc[VSTART] = static_cast<cc_t>(b.XonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(b.XoffChar);
  // With VMIN and VTIME both 0, a read returns whatever is queued, possibly nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

void FromTermios(const termios& tio, ControlBlock& block) {
  switch (tio.c_cflag & CSIZE) {
    case CS5: block.ByteSize = 5; break;
    case CS6: block.ByteSize = 6; break;
    case CS7: block.ByteSize = 7; break;
    // Any size bits other than CS5..CS7 read back as 8 data bits.
    default: block.ByteSize = 8; break;
  }
  if (!(tio.c_cflag & PARENB)) block.Parity = 0;
  else if (tio.c_cflag & CMSPAR) block.Parity = (tio.c_cflag & PARODD) ? 3 : 4;
  else block.Parity = (tio.c_cflag & PARODD) ? 1 : 2;
  // Two stop bits with five data bits are sent as one and a half.
  if (!(tio.c_cflag & CSTOPB)) block.StopBits = 0;
  else block.StopBits = block.ByteSize == 5 ? 1 : 2;
  // Only the format and the two flow characters come from termios. Flags and the other characters
  // stay as the caller's block held them.
  block.XonChar = char(tio.c_cc[VSTART]);
  block.XoffChar = char(tio.c_cc[VSTOP]);
}

bool SerialDevice::GetState(ControlBlock& block) {
  termios tio{};
  if (!fd_.Valid() || ::tcgetattr(fd_.Get(), &tio) != 0) return false;
  // shadow_ goes in first; the rate and format then overwrite their fields with what the device
  // really has.
  block = shadow_;
  uint32_t rate = 0;
  // If the rate query fails, the rate stays the one last written.
  if (GetLineRate(fd_.Get(), rate)) block.BaudRate = rate;
  FromTermios(tio, block);
  return true;
}

namespace {
// Best effort: a device without modem lines (a pseudo terminal) has nothing
// to raise or lower, which is no reason to refuse the settings.
void SetModemLine(int fd, int line, bool on) {
  ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}
}  // namespace

bool SerialDevice::SetState(const ControlBlock& b) {
  termios tio{};
  // An invalid block is refused before the device is touched.
  if (!fd_.Valid() || !ValidBlock(b) || ::tcgetattr(fd_.Get(), &tio) != 0) return false;
  ToTermios(b, tio);
  if (::tcsetattr(fd_.Get(), TCSANOW, &tio) != 0) return false;
  // The rate goes last, through termios2, so the speed bits carried in the termios record cannot
  // replace it.
  if (!SetLineRate(fd_.Get(), b.BaudRate)) return false;
  // Under RTS handshake the driver drives RTS, so RTS is raised or lowered by hand only otherwise.
  if (!(b.Flags & cfRtsHandshake)) SetModemLine(fd_.Get(), TIOCM_RTS, (b.Flags & cfRtsEnable) != 0);
  // DTR is raised for either enable or handshake.
  SetModemLine(fd_.Get(), TIOCM_DTR, (b.Flags & (cfDtrEnable | cfDtrHandshake)) != 0);
  // shadow_ changes only once every device call has succeeded.
  shadow_ = b;
  return true;
}

bool SerialDevice::Purge(bool input, bool output) {
  if (!fd_.Valid()) return false;
  if (input && output) return ::tcflush(fd_.Get(), TCIOFLUSH) == 0;
  if (input) return ::tcflush(fd_.Get(), TCIFLUSH) == 0;
  if (output) return ::tcflush(fd_.Get(), TCOFLUSH) == 0;
  // With neither queue asked for, the result is true and nothing is flushed.
  return true;
}

bool SerialDevice::EscapeFunction(Escape what) {
  if (!fd_.Valid()) return false;
  // TIOCMBIS and TIOCMBIC take a pointer to the line bitmask.
  int line = 0;
  switch (what) {
    case Escape::SetXoff: return ::tcflow(fd_.Get(), TCOOFF) == 0;  // as if XOFF came: hold output
    case Escape::SetXon: return ::tcflow(fd_.Get(), TCOON) == 0;
    case Escape::SetBreak: return ::ioctl(fd_.Get(), TIOCSBRK) == 0;
    case Escape::ClrBreak: return ::ioctl(fd_.Get(), TIOCCBRK) == 0;
    case Escape::SetRts: line = TIOCM_RTS; return ::ioctl(fd_.Get(), TIOCMBIS, &line) == 0;
    case Escape::ClrRts: line = TIOCM_RTS; return ::ioctl(fd_.Get(), TIOCMBIC, &line) == 0;
    case Escape::SetDtr: line = TIOCM_DTR; return ::ioctl(fd_.Get(), TIOCMBIS, &line) == 0;
    case Escape::ClrDtr: line = TIOCM_DTR; return ::ioctl(fd_.Get(), TIOCMBIC, &line) == 0;
  }
  return false;
}

bool SerialDevice::Status(uint32_t& inQueue, uint32_t& outQueue, uint32_t& status) {
  inQueue = outQueue = status = 0;
  if (!fd_.Valid()) return false;
  int in = 0, out = 0;
  if (::ioctl(fd_.Get(), TIOCINQ, &in) != 0 || ::ioctl(fd_.Get(), TIOCOUTQ, &out) != 0) return false;
  // Negative counts from the driver are reported as 0.
  inQueue = uint32_t(in > 0 ? in : 0);
  outQueue = uint32_t(out > 0 ? out : 0);
  // Only the CTS hold can be told: hardware handshake on and CTS down.
  int lines = 0;
  termios tio{};
  if (::tcgetattr(fd_.Get(), &tio) == 0 && (tio.c_cflag & CRTSCTS) && ::ioctl(fd_.Get(), TIOCMGET, &lines) == 0 &&
      !(lines & TIOCM_CTS))
    status |= stCtsHold;
  return true;
}

long SerialDevice::Write(const void* data, uint32_t count) {
  if (!fd_.Valid()) return -1;
  ssize_t n = rtl::RetryAfterSignal([&] { return ::write(fd_.Get(), data, count); });
  if (n >= 0) return long(n);
  // EAGAIN means the non-blocking device had no room or no bytes, so it is reported as 0 moved
  // rather than as an error.
  return errno == EAGAIN ? 0 : -1;
}

long SerialDevice::Read(void* data, uint32_t count) {
  if (!fd_.Valid()) return -1;
  ssize_t n = rtl::RetryAfterSignal([&] { return ::read(fd_.Get(), data, count); });
  if (n >= 0) return long(n);
  return errno == EAGAIN ? 0 : -1;
}

// ---- events ------------------------------------------------------------------------

namespace {
bool ReadCounters(int fd, uint32_t (&c)[8]) {
  serial_icounter_struct ic{};
  if (::ioctl(fd, TIOCGICOUNT, &ic) != 0) return false;
  // The order is fixed: Wait's kBits maps each position to an event, in the order cts, dsr, dcd,
  // brk, frame, overrun, parity, rng.
  uint32_t now[8] = {uint32_t(ic.cts), uint32_t(ic.dsr), uint32_t(ic.dcd), uint32_t(ic.brk),
                     uint32_t(ic.frame), uint32_t(ic.overrun), uint32_t(ic.parity), uint32_t(ic.rng)};
  std::memcpy(c, now, sizeof now);
  return true;
}
}  // namespace

SerialEventWaiter::SerialEventWaiter(int fd) : fd_(fd) {
  epoll_.Reset(::epoll_create1(EPOLL_CLOEXEC));
  // The eventfd's counter is the stop signal.
  stop_.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!epoll_.Valid() || !stop_.Valid()) return;
  // Edge-triggered: each arrival is one event, also while earlier bytes wait
  // unread in the queue.
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLET;
  ev.data.fd = fd_;
  epoll_event st{};
  st.events = EPOLLIN;
  st.data.fd = stop_.Get();
  if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd_, &ev) != 0 ||
      ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, stop_.Get(), &st) != 0) {
    // Resetting epoll_ makes Valid false, so Wait refuses.
    epoll_.Reset();
    return;
  }
  // Takes the baseline counts. On a driver without TIOCGICOUNT counted_ stays false, and Wait then
  // blocks with no time slices.
  counted_ = ReadCounters(fd_, counters_);
}

void SerialEventWaiter::Stop() {
  uint64_t one = 1;
  // The eventfd is never read back, so it stays readable and every later Wait also returns false
  // at once.
  if (stop_.Valid()) [[maybe_unused]] ssize_t n = ::write(stop_.Get(), &one, sizeof one);
}

bool SerialEventWaiter::Wait(uint32_t mask, uint32_t& events) {
  events = 0;
  if (!Valid()) return false;
  // Line counters cannot be waited on with the rest, so they are looked at
  // between waits of a tenth of a second.
  const int slice = counted_ ? 100 : -1;
  for (;;) {
    epoll_event got[2];
    // Only two descriptors are registered, so two slots suffice. A timed-out wait returns 0 and
    // goes straight to the counter check.
    int n = ::epoll_wait(epoll_.Get(), got, 2, slice);
    // On EINTR, n is negative, the loop below does nothing, and waiting goes on.
    if (n < 0 && errno != EINTR) return false;
    for (int i = 0; i < n; ++i) {
      if (got[i].data.fd == stop_.Get()) return false;
      if (got[i].events & (EPOLLERR | EPOLLHUP)) return false;
      if (got[i].events & EPOLLIN) events |= evRxChar;
    }
    uint32_t now[8];
    if (counted_ && ReadCounters(fd_, now)) {
      static constexpr uint32_t kBits[8] = {evCts, evDsr, evRlsd, evBreak, evErr, evErr, evErr, evRing};
      // For example, a frame counter going from 3 to 4 gives evErr. All three error counters share
      // evErr.
      for (int k = 0; k < 8; ++k)
        if (now[k] != counters_[k]) events |= kBits[k];
      // The baseline moves on even for changes outside the mask, so a masked change is never
      // reported later.
      std::memcpy(counters_, now, sizeof now);
    }
    // Bits outside the mask are dropped on each pass; only a pass that leaves a wanted bit
    // returns.
    events &= mask;
    if (events != 0) return true;
  }
}

}  // namespace scriptlib::serial
