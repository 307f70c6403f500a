// SerialDevice: the serial line under the port component, over termios.
//
// The component thinks in the terms of a port's control block (a flag word,
// the rate, the byte format and five special characters), queue counts,
// purges and line escapes; this layer turns those into termios settings and
// tty ioctls on a /dev/tty* device. Device names: "COMn" (any case, n >= 1)
// is /dev/ttyS<n-1>, a name starting with "/" is taken as the path it is,
// any other name is looked up in /dev ("ttyUSB0" is /dev/ttyUSB0).
//
// What termios cannot express is kept as written and read back as written:
// the DSR flow and sensitivity flags, the DTR handshake, abort-on-error,
// null discarding, the error character and the XON/XOFF limits. The port's
// queue sizes and read/write time-outs are not device settings here: reads
// and writes never block (they move what fits now) and the component's own
// loops do the waiting.
#pragma once

#include "rtl/UniqueFd.h"

#include <cstdint>
#include <string>
#include <string_view>

struct termios;

namespace scriptlib::serial {

enum ControlFlag : uint32_t {
  cfBinary = 1u << 0,
  cfParity = 1u << 1,  // check input parity
  cfOutxCtsFlow = 1u << 2,
  cfOutxDsrFlow = 1u << 3,
  cfDtrEnable = 1u << 4,
  cfDtrHandshake = 1u << 5,
  cfDsrSensitivity = 1u << 6,
  cfTXContinueOnXoff = 1u << 7,
  cfOutX = 1u << 8,
  cfInX = 1u << 9,
  cfErrorChar = 1u << 10,
  cfNull = 1u << 11,
  cfRtsEnable = 1u << 12,
  cfRtsHandshake = 1u << 13,
  cfAbortOnError = 1u << 14,
};

struct ControlBlock {
  uint32_t Flags = cfBinary;
  uint32_t BaudRate = 9600;
  uint16_t XonLim = 0;
  uint16_t XoffLim = 0;
  uint8_t ByteSize = 8;  // 5..8
  uint8_t Parity = 0;    // none, odd, even, mark, space
  uint8_t StopBits = 0;  // 1, 1.5, 2
  char XonChar = 17, XoffChar = 19, ErrorChar = 0, EofChar = 0, EvtChar = 10;
};

enum class Escape { SetXoff, SetXon, SetRts, ClrRts, SetDtr, ClrDtr, SetBreak, ClrBreak };

// Bits of the status word, in the component's order.
enum StatusBit : uint32_t { stCtsHold = 1, stDsrHold = 2, stRlsdHold = 4, stXoffHold = 8, stXoffSent = 16, stEofSent = 32, stTxim = 64 };

// Bits of the event mask: bit n is the component's device event n.
enum EventBit : uint32_t {
  evRxChar = 1u << 0,
  evRxFlag = 1u << 1,
  evTxEmpty = 1u << 2,
  evCts = 1u << 3,
  evDsr = 1u << 4,
  evRlsd = 1u << 5,
  evBreak = 1u << 6,
  evErr = 1u << 7,
  evRing = 1u << 8,
};

// False for what no line can carry: a byte size outside 5..8, an unknown
// parity or stop-bits code, 1.5 stop bits without or 2 with five data bits,
// rate 0.
bool ValidBlock(const ControlBlock& block);
// The line format of a block in termios terms (raw bytes, no echo, reads
// that never wait) and back; the rate travels separately (SetLineRate).
void ToTermios(const ControlBlock& block, termios& tio);
void FromTermios(const termios& tio, ControlBlock& block);

// The maximum-rate value the device reports when any rate can be set.
constexpr uint32_t kMaxBaudUser = 0x10000000;

std::string DevicePath(std::string_view deviceName);

class SerialDevice {
 public:
  SerialDevice() = default;
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;
  ~SerialDevice() { Close(); }

  // Opens the terminal device for this process alone (exclusive mode);
  // False when it cannot be opened or is not a terminal.
  bool Open(std::string_view deviceName);
  void Close();
  bool IsOpen() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }

  bool GetState(ControlBlock& block);
  // False when the device refuses the setting (a byte size it lacks, an
  // unknown parity or stop-bits code); nothing is changed then.
  bool SetState(const ControlBlock& block);
  bool Purge(bool input, bool output);
  bool EscapeFunction(Escape what);
  // The queue counts and status word; False when the query fails.
  bool Status(uint32_t& inQueue, uint32_t& outQueue, uint32_t& status);
  // The rate flag and the current queue sizes (0: the device does not say).
  uint32_t MaxBaud() const { return kMaxBaudUser; }
  void CurrentQueueSizes(uint32_t& in, uint32_t& out) const { in = out = 0; }

  // Move what fits now; 0 when nothing could be moved, -1 on an error.
  long Write(const void* data, uint32_t count);
  long Read(void* data, uint32_t count);

 private:
  rtl::UniqueFd fd_;
  ControlBlock shadow_;  // what termios cannot hold
};

// Waits for device events in a thread of its own: new input (evRxChar) and,
// on devices whose driver counts them, modem-line changes, breaks and line
// errors. A tty cannot be read ahead without taking the bytes, so the event
// character (evRxFlag) is not seen here.
class SerialEventWaiter {
 public:
  explicit SerialEventWaiter(int fd);
  ~SerialEventWaiter() = default;
  SerialEventWaiter(const SerialEventWaiter&) = delete;
  SerialEventWaiter& operator=(const SerialEventWaiter&) = delete;

  bool Valid() const { return epoll_.Valid() && stop_.Valid(); }
  // Blocks until events in `mask` occur (True, with them in `events`), the
  // stop is signalled or the device fails (False).
  bool Wait(uint32_t mask, uint32_t& events);
  // Any thread; makes the current and every later Wait return False.
  void Stop();

 private:
  int fd_;  // the device's, which its SerialDevice owns
  rtl::UniqueFd epoll_;
  rtl::UniqueFd stop_;
  bool counted_ = false;  // the driver keeps line counters
  uint32_t counters_[8] = {};
};

// In SerialBaud.cpp: the kernel's own termios record, which holds any rate.
bool SetLineRate(int fd, uint32_t rate);
bool GetLineRate(int fd, uint32_t& rate);

}  // namespace scriptlib::serial
