#pragma once
// The output speed of a terminal in baud, also when it was set as an arbitrary rate (Linux BOTHER).
// 0 when it cannot be read.
int SimTerminalBaud(int fd);
// Sets both speeds of a terminal as an arbitrary rate (BOTHER), as some serial layers do even for
// standard rates. For tests of the speed reading.
bool SimSetTerminalBaudExact(int fd, int baud);
