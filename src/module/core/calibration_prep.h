#pragma once
// The datagrams that prepare the module for a calibration ("FETs, Bypass, ..."), and the switching
// steps they are made of, as pure functions: each returns the datagrams with the delay before each
// one, so a window, a script or the autodetection can send them on its own timer.
//
// Stubs are numbered as the switching datagrams see them: 1 (Stub1), 2 (Stub2), 3 (AllStubs).

#include "frame.h"

#include <QList>

struct TTimedDatagram {
    int DelayMs = 0; // wait before sending this one
    TDebugDatagram Datagram;
};

// SendStubFetCommand: all four line switches of the stub on (or off); the step after it waits
// cPrepFetDelay (100 ms).
QList<TTimedDatagram> StubFetCommand(int stub, bool on);
// SendAuxFetCommand: in 28 V AUX mode switching on sets the stub's AUX switches on; otherwise (off, or
// "12 V AUX") they go off and the controller's AUX relay follows (3080, 10 x stub + on).
QList<TTimedDatagram> AuxFetCommand(int stub, bool on, bool aux12V);
// "FETs, Bypass, ...": single step mode, the bypass current (hardware test 4 with 2.0), the test
// switch (hardware test 8; its second byte 0 for channels 20 and 21, else FFh), all line switches on,
// 100 ms later all AUX switches on, 100 ms later single step mode left.
QList<TTimedDatagram> CalibrationPrepSequence(int channel, bool aux12V);

constexpr int cPrepFetDelay = 100;
