// The kernel's termios2 record names its rate as a number, so rates without
// a B-constant (14400, 56000, 128000, 256000, anything custom) can be set
// and every rate reads back as it is. Its header clashes with the C
// library's <termios.h>, hence this file of its own.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cstdint>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace scriptlib::serial {

bool SetLineRate(int fd, uint32_t rate) {
  struct termios2 tio {};
  if (rate == 0 || ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~CBAUD;
  tio.c_cflag |= BOTHER;
  tio.c_cflag &= ~(CBAUD << IBSHIFT);  // input rate follows the output rate
  tio.c_ospeed = rate;
  tio.c_ispeed = rate;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

bool GetLineRate(int fd, uint32_t& rate) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  rate = tio.c_ospeed;
  return true;
}

}  // namespace scriptlib::serial
