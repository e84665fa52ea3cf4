#pragma once
// The simulated KVX bus behind the virtual module: the topology of the scenario's "Bus" block, the
// module's line switches (KVX, AUX/ERT, the 12 V relays of the stubs), the elements with their
// addresses, line switches, chip currents and registers, and the electrics the module measures
// (bus current, line voltages at the stubs, AUX voltages, the short, ground fault and AUX detectors).
//
// Headless and deterministic: the fed state of every point is recomputed only when a switch, an
// address or a fault changes; an element that has been unpowered for the forget time (500 ms times
// the time scale) forgets its address when it is next looked at.
//
// Power: a point is fed when line a reaches a connector whose A switch is closed and line b reaches,
// through closed line switches (FETs) and branch switches, a connector whose B switch is closed. An
// element is powered when either of its sides is fed. Line a, AUX and ERT pass through every element.

#include "sim_bus_layout.h"
#include "sim_scenario.h"
#include "text_helpers.h" // the answer status bits and the chip current list

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <vector>

// The module's line switch bits (DTPMKVXSwitchSet) and AUX switch bits (DTPMERTSwitchSet).
constexpr uint8_t cSimKvxStub1B = 0x03, cSimKvxStub1A = 0x0C, cSimKvxStub2B = 0x30, cSimKvxStub2A = 0xC0;
constexpr uint8_t cSimErt1B = 0x01, cSimErt1A = 0x02, cSimErt2B = 0x04, cSimErt2A = 0x08;


// What the model knows of one element, for the console and the tests.
struct TSimTruthEntry {
    QString Id;
    int Type = 0;
    int SubType = -1;
    int SubType2 = 0;
    quint32 Serial = 0;
    int Address = -1;    // held address, -1 none
    QString Addressing;  // "classic", "rotary:17", ...
    QString TowardStub1; // neighbour element id, "stub1", "stub2" or "-"
    QString TowardStub2;
    QString ZelBox;      // the ZelBox whose branch holds the element
    QString Where;       // "loop", "stub1" or "stub2"
    bool Powered = false;
    bool FetOn = false;
};

class TSimBus {
public:
    explicit TSimBus(const TSimBusLayout& layout);

    // The clock (ms) and the time scale the forget time is multiplied by.
    void SetClock(std::function<qint64()> nowMs, std::function<int(int)> scaled);

    const TSimBusLayout& Layout() const { return FLayout; }

    // Normal operation: stubs on, every element at its home address, FETs and branch switch 1 closed.
    void NormalStart();
    // The elements that hold an address, for the module's polling (address, type, draw).
    QList<TSimBusElement> Polled();

    // ---- Module switches ----
    // Sets the masked line switches and returns the state after a possible trip.
    uint8_t SetKvxSwitches(uint8_t mask, uint8_t states);
    uint8_t SetErtSwitches(uint8_t mask, uint8_t states);
    uint8_t KvxSwitches() const { return FKvx; }
    uint8_t ErtSwitches() const { return FErt; }
    // The 12 V relay of a stub (1, 2; 0 = both).
    void SetStubRelay(int stub, bool on);
    bool StubRelay(int stub) const { return FRelay[size_t(stub == 2 ? 1 : 0)]; }
    void SetLineMeasureRelay(bool on) { FLineMeasure = on; }
    void SetCurrentLimit(double amperes);
    void SetShortThreshold(double amperes);

    // ---- Telegrams ----
    // One telegram (address, command, data); returns the received bytes and sets the status bits.
    QByteArray Telegram(const QByteArray& bytes, uint8_t* status);

    // ---- Measurements ----
    static bool IsModelChannel(int channel);
    // The channel's value without noise (A or V).
    double Channel(int channel);
    uint8_t ShortDetector();        // hardware test 3
    std::array<uint8_t, 2> AuxPlusMinus(); // hardware test 7
    uint8_t GroundFaultDetector();  // hardware test 18
    // The controller's AUX measurement (3055 aux 1, 3054 aux 2) from the supply value.
    double ControllerAux(int aux, double supply);
    // Bit 2 of the KVX bus status: while limiting and after a trip until the status was read.
    uint8_t BusStatusBits();
    void StatusRead() { FTripLatched = false; }
    bool Limiting();

    // ---- Faults ----
    bool AddFault(const TSimBusFault& fault, QString* error);
    bool RemoveFault(int index);
    void ClearFaults();
    QList<TSimBusFault> Faults() const { return FLayout.Faults; }
    // Turns the address switch of a switch-addressed element.
    bool TurnSwitch(const QString& id, int setting, QString* error);

    // ---- Truth ----
    QList<TSimTruthEntry> Truth();
    QString TruthText();
    // Signalling commands the element carried out, as hex texts ("24", "12 06").
    QStringList SignalRecords(const QString& id) const;
    // Resistance of one wire ('a' or 'b') from a connector (1, 2) to an element's near side, in Ω;
    // -1 when the wire does not reach it. Line switches are taken as closed.
    double PathResistance(const QString& id, char wire, int connector);
    // The line a resistance from stub 1 to stub 2, -1 without a closed loop.
    double LoopResistance();
    // The total draw in A as the elements and faults would take it, before limiting.
    double NaturalCurrent();

private:
    struct TSeg {
        int P = -1, Q = -1;
        double R = 0; // per wire, Ω
        double SeriesA = 0, SeriesB = 0;
        bool OpenA = false, OpenB = false;
    };
    struct TElem {
        TSimElementDesc Desc;
        int S1 = -1, S2 = -1, H = -1, Zb1 = -1, Zb2 = -1;
        int SegFront = -1, SegAfter = -1, SegBranch = -1;
        QString Toward1, Toward2, ZelBox, Where;
        int Setting = 0;
        // state
        int Address = -1;
        bool Fet = false, Bs1 = false, Bs2 = false;
        int ChipSet = -1;
        bool LowBaud = false, AppReset = false, TypeUnlocked = false;
        std::array<uint8_t, 8> Out = {};
        int PendingCmd = -1;
        int PendingData = 0;
        bool Powered = false;
        qint64 UnpoweredSince = -1;
        QStringList Signals;
        // faults
        bool NoType = false, LowBaudFault = false, Silent = false, ZeroCurrent = false;
        int RegFail = -1;
    };
    struct TPlaced {
        TSimBusFault Fault;
        int Node = -1;
        int Seg = -1;
    };

    int NewNode() { return FNodes++; }
    int NewSeg(int p, int q, double lengthM);
    int BuildLine(const TSimBusLine& line, int start, const QString& towardStub1, const QString& zelBox,
                  const QString& where, bool fromStub2, QString* lastId);
    TElem* Find(const QString& id);
    const TElem* Find(const QString& id) const;
    bool Place(const TSimBusFault& f, TPlaced* placed, QString* error);
    void ApplyFaults();
    void Recompute();
    void Forget();
    bool TripCondition();
    double ElementDraw(const TElem& e) const;
    std::vector<double> Distances(char wire, int connector, bool asSwitched) const;
    uint16_t SwitchRegister(const TElem& e) const;
    bool TakesClassic(const TElem& e) const;
    bool TakesNeo(const TElem& e) const;
    int RotaryCode(int setting) const;
    QList<int> GroupCodes(const TElem& e) const;
    bool ExecuteCommand(TElem& e, int cmd, int data);
    bool ElementAnswer(TElem& e, const QByteArray& t, uint8_t* answer); // false: wrong answer
    double NodeVoltage(int node, char wire);
    double AuxNet(int net, bool toEarth);
    bool HomeAddresses();

    TSimBusLayout FLayout;
    int FNodes = 0;
    int FC1 = -1, FC2 = -1;
    QList<TSeg> FSegs;
    std::vector<TElem> FElems;
    QList<TPlaced> FPlaced;
    bool FJoinedAux = false;

    uint8_t FKvx = 0, FErt = 0;
    std::array<bool, 2> FRelay = {false, false};
    bool FLineMeasure = false;
    double FLimit = 0.3, FShortThreshold = 2.0;
    bool FTripLatched = false;

    // fed state
    std::vector<char> FAFed, FBFed;
    std::vector<double> FRa, FRb; // path resistance from the feeding connectors
    double FNatural = 0;

    std::function<qint64()> FNow;
    std::function<int(int)> FScaled;
};
