#pragma once
// The serial rates of the link to the module: the entries of the "Baudrate:" list, whose index the
// baud switch datagram carries. The hub, the virtual module and its pseudo-terminal share this list.

constexpr int BaudRateCount = 6;
inline constexpr int BaudRates[BaudRateCount] = {2400, 4800, 9600, 19200, 38400, 115200};

// The index of a rate in the list; -1 when the rate is not in it.
constexpr int BaudRateIndexOf(int rate) {
    for (int i = 0; i < BaudRateCount; ++i)
        if (BaudRates[i] == rate) return i;
    return -1;
}
