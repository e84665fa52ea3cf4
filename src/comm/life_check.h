#pragma once
// The life check: finds out whether the module answers and at which baud rate, brings it to the
// selected rate, keeps asking periodically, and tells the hub when the module comes back. A state
// machine with one timer; it sends through a datagram sender and reaches the link only through the
// small face below, so that its table runs in a test without any port or socket.

#include "baud_rates.h"
#include "frame.h"

#include <QObject>
#include <QTimer>

enum TComStatus : uint8_t { psSearching = 0, psNOK = 1, psOK = 2, psFixed = 3 };

enum TBaudSearchStatus : uint8_t {
    bsTry = 0,
    bsTrying = 1,
    bsSearching = 2,
    bsSwitching = 3,
    bsSwitched = 4,
    bsSendStatusUpdate = 5,
    bsLifeTesting = 6,
    bsLifeTested = 7,
    bsFix = 8,
    bsFixed = 9,
};

constexpr int BaudSearchInterval = 200;
constexpr int SearchStepInterval = 300;
constexpr int LifeCheckStartInterval = 1000; // the first step after the hub starts

// What the life check needs of the link it supervises.
class TLifeCheckLink {
public:
    virtual ~TLifeCheckLink() = default;
    // The connection-lost flag: while it is set nothing happens.
    virtual bool LinkLost() const = 0;
    // Called before each step (the hub reopens a serial port that hung up).
    virtual void BeforeLifeCheckStep() = 0;
    // Sets the serial port to the rate of the given list index.
    virtual void SetPortRate(int index) = 0;
    virtual void ReportComStatus(TComStatus status) = 0;
    // The module was found (again): run the comm-start procedures.
    virtual void ModuleFound() = 0;
    virtual void EnableStartButtons() = 0;
};

// The settings the life check works with; the hub keeps them in its "COM" section.
struct TLifeCheckSettings {
    bool SerialIF = true;
    int BaudIndex = BaudRateCount - 1;
    bool SwitchModuleBaud = true;
    bool LifeTest = true;
    int LifeTestTenths = 10;
    bool LifeCheckOpMode = false;
};

class TLifeCheck : public QObject {
    Q_OBJECT
public:
    TLifeCheck(TLifeCheckLink& link, TDebugDatagramSender& sender, TLifeCheckSettings& settings, QObject* parent = nullptr);

    // The timer runs from the hub's start with its initial interval.
    void Start() { FTimer.start(); }
    void Stop() { FTimer.stop(); }

    void SendLifeCheck();
    // The answer handler (701 and 2002): only the expected type moves the state.
    void RecvLifeCheck(const TDebugDatagram& datagram);
    // One step, as the timer's tick does it.
    void Tick();
    void SetLifeTestTimer();
    void SwitchBaudrate(bool TryOld);
    // "TCP" is selected: the fixed-rate state, stepped at once.
    void SelectFixedRate();
    // "Serial" is selected again: the search starts, also when the timer stood still.
    void SelectSerial();

    // Setting reactions.
    void SetBaudIndex(int index);
    void SetSwitchModuleBaud(bool on);
    void SetLifeTest(bool on);
    void SetLifeTestTenths(int tenths);

    TBaudSearchStatus Status() const { return FStatus; }
    int SearchBaud() const { return FSearchBaud; }
    int ExpectedLifeCheckPacket() const { return FExpectedPacket; }
    int Interval() const { return FTimer.interval(); }
    bool TimerActive() const { return FTimer.isActive(); }

signals:
    void BaudIndexChanged(int index);
    void LifeTestChanged(bool on);
    void SettingsChanged();

private:
    TLifeCheckLink& FLink;
    TDebugDatagramSender& FSender;
    TLifeCheckSettings& FSettings;
    QTimer FTimer;
    TBaudSearchStatus FStatus = bsTry;
    int FSearchBaud = -1;
    int FExpectedPacket = 701;
};
