/*
 * Drives the module exchange for the bus test programme. Read and Write send the common record
 * first; RecvCommon stores the answer and starts per-cycle requests, and each RecvCycle stores one
 * cycle and asks for or sends the next until the cycle count is reached. FChain tells which chain
 * runs, FDataState whether answers feed a write (dsSend) or a read, and FWaitCycle which record is
 * awaited; one single-shot timer, restarted on every send, ends a stalled chain through Timeout.
 * Write and LoadFromFile refuse while a chain runs, and Start must run before answers can arrive.
 */
#include "bus_test_engine.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

TBusTestEngine::TBusTestEngine(TCOM& hub, QObject* parent) : QObject(parent), FHub(hub) {
    // Single shot: each start() below restarts the full 2000 ms, so the limit runs per request,
    // not per chain.
    FAnswerTimer.setSingleShot(true);
    FAnswerTimer.setInterval(AnswerTimeoutMs);
    connect(&FAnswerTimer, &QTimer::timeout, this, &TBusTestEngine::Timeout);
}

void TBusTestEngine::Start() {
    // A second call returns at once, so each receiver is registered only once.
    if (FInitialized) return;
    FInitialized = true;
    // The registry cannot take back a single receiver: a guard ignores answers after the end.
    FHub.RegisterReceiver(DTMPBusTestCommonRespond, [self = QPointer<TBusTestEngine>(this)](const TDebugDatagram& d) {
        // The QPointer turns null when the engine is destroyed, so answers arriving later are
        // dropped.
        if (self) self->RecvCommon(d);
    });
    FHub.RegisterReceiver(DTMPBusTestCycleRespond, [self = QPointer<TBusTestEngine>(this)](const TDebugDatagram& d) {
        if (self) self->RecvCycle(d);
    });
}

void TBusTestEngine::SetChain(TChain c) {
    // The timer stops even when no chain ran; BusyChanged fires only when Busy flips, so chRead to
    // chWrite emits nothing.
    if (c == chNone) FAnswerTimer.stop();
    if (FChain == c) return;
    const bool wasBusy = Busy();
    FChain = c;
    if (wasBusy != Busy()) emit BusyChanged(Busy());
}

void TBusTestEngine::Read() {
    // A read never continues a stalled write: that would write the tree unasked.
    FDataState = dsUnchanged;
    FSetCycles.clear();
    SetChain(chRead);
    // −1 marks the common record as awaited, which Timeout names in its message; the get request
    // carries no data (Size 0).
    FWaitCycle = -1;
    emit Status(QStringLiteral("Reading the bus test programme"));
    TDebugDatagram d;
    d.DType = DTPMBusTestCommonGet;
    d.Size = 0;
    FHub.SendDebugDatagram(d);
    FAnswerTimer.start();
}

bool TBusTestEngine::Write(QString* error) {
    if (Busy()) {
        if (error) *error = QStringLiteral("The module is still busy with the programme; nothing was written.");
        return false;
    }
    // Checked before any state changes, so a refused write leaves the chain and data state as they
    // were.
    if (!FProgramme.CheckComplete(error)) return false;
    FDataState = dsSend;
    FSetCycles.clear();
    SetChain(chWrite);
    FWaitCycle = -1;
    emit Status(QStringLiteral("Writing the bus test programme"));
    TDebugDatagram d;
    FProgramme.BuildCommon().Write(d, DTPMBusTestCommonSet);
    FHub.SendDebugDatagram(d);
    FAnswerTimer.start();
    return true;
}

void TBusTestEngine::SendCycle(int n) {
    TKvxBusTestCycleDatagram c;
    c.Cycle = uint8_t(n);
    if (!FProgramme.BuildCycle(n + 1, &c.Record)) {
        // Not sent without an "Address": the chain stops here.
        Finish(false, QStringLiteral("Cycle %1 has no \"Address\"; the programme was not written completely").arg(n + 1));
        return;
    }
    FWaitCycle = n;
    // FCycleCount is 0 after an unprogrammed common record, hence the max with 1 in the progress
    // text.
    emit Status(QStringLiteral("Writing cycle %1 of %2").arg(n + 1).arg(std::max(FCycleCount, 1)));
    TDebugDatagram d;
    c.Write(d, DTPMBusTestCycleSet);
    FHub.SendDebugDatagram(d);
    FAnswerTimer.start();
}

void TBusTestEngine::AskCycle(int n) {
    FWaitCycle = n;
    emit Status(QStringLiteral("Reading cycle %1 of %2").arg(n + 1).arg(std::max(FCycleCount, 1)));
    TDebugDatagram d;
    d.DType = DTPMBusTestCycleGet;
    d.Size = 1;
    d.Data[0] = uint8_t(n);
    FHub.SendDebugDatagram(d);
    FAnswerTimer.start();
}

void TBusTestEngine::RecvCommon(const TDebugDatagram& d) {
    TKvxBusTestCommon c;
    if (!TKvxBusTestCommon::Read(d, &c)) return; // a short answer carries no record
    FProgramme.SetCommon(c);
    // A count above maxCycleCount means no programme: zero cycles and loop 1. Otherwise the wire's
    // loop is 0-based, so 0 becomes cycle 1, and BuildCommon subtracts 1 again.
    if (c.CycleCount > maxCycleCount) { // unprogrammed
        FCycleCount = 0;
        FCycleLoop = 1;
    } else {
        FCycleCount = c.CycleCount;
        FCycleLoop = c.CycleLoop + 1;
    }
    FProgramme.Sort();
    // An answer with no chain running starts one, a write when dsSend is still set, so even an
    // unasked common answer leads through the cycles.
    if (FChain == chNone) SetChain(FDataState == dsSend ? chWrite : chRead);
    FSetCycles.clear();
    emit ProgrammeChanged();
    // Cycle 0 is asked even with zero cycles; its answer then meets n + 1 >= 0 in RecvCycle and
    // ends the chain.
    if (FDataState == dsSend) SendCycle(0);
    else AskCycle(0);
}

void TBusTestEngine::ApplyLoop() {
    // Sets each cycle's SortKey from its number and marks only the cycle equal to FCycleLoop as
    // the loop start, then sorts.
    auto& nodes = FProgramme.Nodes();
    for (int i = 0; i < nodes.size(); ++i) {
        if (!FProgramme.IsCycle(i)) continue;
        const int k = FProgramme.CycleNumberAt(i);
        nodes[i].SortKey = k + cCycleSortBase;
        nodes[i].LoopMark = k == FCycleLoop ? stLoop : stNormal;
    }
    FProgramme.Sort();
}

void TBusTestEngine::RecvCycle(const TDebugDatagram& d) {
    TKvxBusTestCycleDatagram c;
    // Short records and cycle numbers from maxCycleCount up are ignored, and the answer timer
    // keeps running for them.
    if (!TKvxBusTestCycleDatagram::Read(d, &c) || c.Cycle >= maxCycleCount) return;
    const int n = c.Cycle;
    FProgramme.SetCycle(n + 1, c.Record);
    FSetCycles.insert(n + 1);
    ApplyLoop();
    // The chain ends on the last expected cycle: with FCycleCount 3 that is the answer for cycle
    // index 2.
    if (n + 1 >= FCycleCount) {
        const bool write = FDataState == dsSend || FChain == chWrite;
        FDataState = dsUnchanged;
        if (FChain != chNone) {
            // Cycles the chain did not set are not in the module: they go.
            FProgramme.KeepCycles(FSetCycles.values());
        } else {
            // Without a chain the answers were not asked for, so no cycle is dropped; the numbers
            // are only closed up.
            FProgramme.Renumber();
        }
        FCycleCount = FProgramme.CycleEntries();
        FCycleLoop = 1;
        // The tree now equals the module's content, so nothing counts as unsaved.
        FUnsaved = false;
        emit ProgrammeChanged();
        const int cycles = int(FSetCycles.size());
        Finish(true, write ? QStringLiteral("%1 cycles written").arg(cycles) : QStringLiteral("%1 cycles read").arg(cycles));
        return;
    }
    emit ProgrammeChanged();
    // The next step follows FDataState, so a write keeps sending and a read keeps asking.
    if (FDataState == dsSend) SendCycle(n + 1);
    else AskCycle(n + 1);
}

void TBusTestEngine::Finish(bool ok, const QString& text) {
    // Taken before SetChain clears the chain. A failure drops dsSend, so later unasked answers are
    // only read in.
    const bool write = FChain == chWrite;
    if (!ok) FDataState = dsUnchanged;
    SetChain(chNone);
    FWaitCycle = -1;
    emit Status(text);
    emit ChainFinished(write, ok);
}

void TBusTestEngine::Timeout() {
    // A timeout that fires after the chain has ended does nothing.
    if (!Busy()) return;
    const QString what = FChain == chWrite ? QStringLiteral("written") : QStringLiteral("read");
    const QString where = FWaitCycle < 0 ? QStringLiteral("the common data") : QStringLiteral("cycle %1").arg(FWaitCycle + 1);
    Finish(false, QStringLiteral("The module did not answer for %1; the programme was not %2 completely").arg(where, what));
}

void TBusTestEngine::Changed() {
    // dsSend is kept, so an edit during a write does not turn the remaining answers into a read.
    if (FDataState != dsSend) FDataState = dsChanged;
    FUnsaved = true;
    emit ProgrammeChanged();
}

bool TBusTestEngine::SetValue(TBusTestPos p, int value) {
    if (!FProgramme.SetValue(p, value)) return false;
    Changed();
    return true;
}

TBusTestPos TBusTestEngine::AddItem(TBusTestPos p) {
    const TBusTestPos r = FProgramme.AddItem(p);
    if (r.Valid()) {
        // Adding or removing can change the number of cycles, so the count follows the tree.
        FCycleCount = FProgramme.CycleEntries();
        Changed();
    }
    return r;
}

TBusTestPos TBusTestEngine::RemoveItem(TBusTestPos p) {
    const TBusTestPos r = FProgramme.RemoveItem(p);
    if (r.Valid()) {
        FCycleCount = FProgramme.CycleEntries();
        Changed();
    }
    return r;
}

bool TBusTestEngine::SetLoopRestart(TBusTestPos p) {
    if (!FProgramme.SetLoopRestart(p)) return false;
    Changed();
    return true;
}

bool TBusTestEngine::LoadFromFile(const QString& path, QString* error) {
    const QString name = QFileInfo(path).fileName();
    if (Busy()) {
        if (error) *error = QStringLiteral("The module is still busy with the programme; %1 was not loaded.").arg(name);
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1 cannot be read: %2").arg(name, f.errorString());
        return false;
    }
    TBusTestFileError e;
    int loop = 1;
    if (!FProgramme.FromFile(f.readAll(), &loop, &e)) {
        if (error) *error = QStringLiteral("%1, line %2: %3. The programme was not loaded.").arg(name).arg(e.Line).arg(e.Text);
        return false;
    }
    FCycleCount = FProgramme.CycleEntries();
    FCycleLoop = 1;
    FDataState = dsChanged; // the module does not hold it yet
    // The tree matches the file just read, so it is not unsaved, although the module does not hold
    // it.
    FUnsaved = false;
    emit ProgrammeChanged();
    emit Status(QStringLiteral("%1 loaded").arg(name));
    return true;
}

bool TBusTestEngine::SaveToFile(const QString& path, QString* error) {
    const QString name = QFileInfo(path).fileName();
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the previous file in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(FProgramme.ToFile(FCycleLoop)) < 0 || !f.commit()) {
        if (error) *error = QStringLiteral("%1 could not be written: %2").arg(name, f.errorString());
        return false;
    }
    FUnsaved = false;
    emit Status(QStringLiteral("%1 saved").arg(name));
    return true;
}
