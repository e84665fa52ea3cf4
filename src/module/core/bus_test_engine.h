#pragma once
// The bus test programme editor's engine: holds the programme, reads it from the module
// (DTPMBusTestCommonGet, then one DTPMBusTestCycleGet per cycle) and writes it (DTPMBusTestCommonSet,
// then one DTPMBusTestCycleSet per cycle). Both chains are driven by the module's answers, which are
// also the acknowledgements of a write: the programme then shows what the module stored. A chain
// that gets no answer for AnswerTimeoutMs ends with a message; each request is sent once.

#include "bus_test_programme.h"
#include "com_hub.h"

#include <QObject>
#include <QSet>
#include <QTimer>

class TBusTestEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int AnswerTimeoutMs = 2000;

    explicit TBusTestEngine(TCOM& hub, QObject* parent = nullptr);

    // Registers the two receivers (once).
    void Start();
    bool Initialized() const { return FInitialized; }

    TBusTestProgramme& Programme() { return FProgramme; }
    const TBusTestProgramme& Programme() const { return FProgramme; }
    TDataState DataState() const { return FDataState; }
    int CycleCount() const { return FCycleCount; }
    int CycleLoop() const { return FCycleLoop; }
    // A read or write chain waits for the module.
    bool Busy() const { return FChain != chNone; }
    // Edits not yet written to the module nor saved to a file.
    bool Unsaved() const { return FUnsaved; }

    // Reads the programme; a stalled write is not continued.
    void Read();
    // Writes the programme when it is complete; false with *error (naming cycle and field) and
    // nothing sent otherwise, or while a chain runs.
    bool Write(QString* error);

    // Edits (the window's): each marks the programme changed.
    bool SetValue(TBusTestPos p, int value);
    TBusTestPos AddItem(TBusTestPos p);
    TBusTestPos RemoveItem(TBusTestPos p);
    bool SetLoopRestart(TBusTestPos p);

    // ".kbt" files; false with *error naming the file and line (the programme stays).
    bool LoadFromFile(const QString& path, QString* error);
    bool SaveToFile(const QString& path, QString* error);

    void RecvCommon(const TDebugDatagram& d);
    void RecvCycle(const TDebugDatagram& d);

signals:
    // The programme changed (redraw the tree).
    void ProgrammeChanged();
    // Progress and errors for the status line.
    void Status(const QString& text);
    // A chain ended; ok when it ran to its last cycle.
    void ChainFinished(bool write, bool ok);
    void BusyChanged(bool busy);

private:
    enum TChain : uint8_t { chNone, chRead, chWrite };
    void SetChain(TChain c);
    void SendCycle(int n);
    void AskCycle(int n);
    void Timeout();
    void Changed();
    void ApplyLoop();
    void Finish(bool ok, const QString& text);

    TCOM& FHub;
    bool FInitialized = false;
    TBusTestProgramme FProgramme = TBusTestProgramme::Defaults();
    TDataState FDataState = dsUnchanged;
    int FCycleCount = 1;
    int FCycleLoop = 1;
    bool FUnsaved = false;
    TChain FChain = chNone;
    int FWaitCycle = -1; // 0-based cycle awaited, -1: the common record
    QSet<int> FSetCycles; // 1-based cycles the running chain set
    QTimer FAnswerTimer;
};
