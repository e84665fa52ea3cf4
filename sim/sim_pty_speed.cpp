// Kept apart from <termios.h>: the kernel's termios2 record, which carries the speed as a number,
// is declared in headers that clash with the C library's.
#include "sim_pty_speed.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace {

int BaudOfCode(unsigned code) {
    switch (code) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
    }
}

} // namespace

int SimTerminalBaud(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return 0;
    const unsigned code = tio.c_cflag & CBAUD;
    if (code == BOTHER) return int(tio.c_ospeed);
    return BaudOfCode(code);
}

bool SimSetTerminalBaudExact(int fd, int baud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;
    tio.c_cflag &= ~CBAUD;
    tio.c_cflag |= BOTHER;
    tio.c_cflag &= ~(CBAUD << IBSHIFT);
    tio.c_cflag |= BOTHER << IBSHIFT;
    tio.c_ospeed = speed_t(baud);
    tio.c_ispeed = speed_t(baud);
    return ioctl(fd, TCSETS2, &tio) == 0;
}
