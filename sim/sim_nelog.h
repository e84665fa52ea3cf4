#pragma once
// The virtual module's creeping test: in normal operation on a closed loop it feeds line b from one
// stub at a time, changing sides every 3 to 6 s (seeded, times the time scale); with the element log
// mode 2 it reports, per phase, one element log datagram (120) per operated element in address order,
// spread over the phase so that no gap reaches 1 s. An element's voltage without send current is the
// line voltage less a small quiescent drop; with send current it loses the current times the line b
// resistance from the feeding connector (injected series resistances included). An open line or a
// tripped bus feeds from both stubs without alternating and reports loop side 3.
//
// Which elements answer: with a stored configuration, a record whose fourth byte is C0h puts the i-th
// element along the main line from stub 1 at address i, any other record the element of that home
// address; elements without a record stay silent. Without a stored configuration every powered
// element on the loop answers at its home address.

#include "frame.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <random>

class TSimBus;
class TSimConfigStore;

struct TSimNeLogSettings {
    double SendCurrentMA = 10.0;
    double NoiseMv = 2.0;    // σ of every voltage
    double NoisePct = 1.0;   // send current spread per sample, ±
    bool Noise = true;
};

class TSimNeLog : public QObject {
    Q_OBJECT
public:
    struct THooks {
        std::function<bool()> Operating;       // the module is in msOperation
        std::function<int()> LogMode;          // the element log mode (104)
        std::function<int(int)> Scaled;        // a delay times the time scale
        std::function<void(const TDebugDatagram&)> Send;
    };
    TSimNeLog(TSimBus& bus, TSimConfigStore& store, THooks hooks, quint32 seed, QObject* parent = nullptr);

    TSimNeLogSettings Settings;
    // Re-examines whether the stream runs (status or log mode changed).
    void Update();
    // The side being fed: 1, 2, 3 (both) or 0 while not operating.
    int FeedSide() const { return FSide; }
    // A pinned side (console "loopside N"); -1 = automatic.
    void PinSide(int side) { FPinned = side; }
    int PinnedSide() const { return FPinned; }
    int Sent() const { return FSent; }
    // Whether the loop is closed on both wires and not tripped.
    bool LoopClosed();

private:
    struct TOperated {
        QString Id;
        int Address = 0;
    };
    QList<TOperated> Operated();
    void NewPhase();
    void OnTick();
    void SendOne(const TOperated& e);
    double Gauss(double sigma);

    TSimBus& FBus;
    TSimConfigStore& FStore;
    THooks FHooks;
    std::mt19937 FRandom;
    QTimer FTick;
    bool FRunning = false;
    int FSide = 0;
    int FPinned = -1;
    int FLastClosedSide = 2;
    QList<TOperated> FQueue;
    qint64 FPhaseEnd = 0;
    int FInterval = 100;
    int FSent = 0;
    QElapsedTimer FClock;
};
