/*
 * Polls the module's analog channels for a fixed set of display rows, shows the answers in the
 * rows and on an oscilloscope, and can log each cycle as a tab-separated line. A cycle starts in
 * RequestChannels, sends one request per active row through RequestNextChannel, and each matching
 * answer in OnAnswer stores the value and asks for the next active row; FinishCycle then clocks
 * the oscilloscope and writes the line. FActChannel holds the awaited row, or -1 when idle, and is
 * shared by the cycle, the abandon timer and every settings change that must drop a waiting cycle.
 * A one-second timer follows the hardware type, which picks the channel name list.
 */
#include "analog_inputs.h"

#include "datagram_records.h"
#include "datagram_types.h"
#include "kvx_texts.h"
#include "module_state.h"
#include "settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cmath>

namespace {
const QString cSection = QStringLiteral("AnalogInputs");
// 24 hours in milliseconds, 86,400,000, still fits in an int; it is the upper bound in CycleMsOf.
constexpr int cMaxCycleMs = 24 * 3600 * 1000;
} // namespace

TAnalogInputsEngine::TAnalogInputsEngine(TCOM& hub, const TModuleStateKeeper& state, const TKVXTexts& texts,
                                         TAnalogMailbox* mailbox, QObject* parent)
    : QObject(parent), FHub(hub), FState(state), FTexts(texts), FMailbox(mailbox) {
    // Without a given mailbox the engine makes and owns one, so FMailbox always points to a
    // mailbox for the engine's lifetime.
    if (!FMailbox) {
        FOwnMailbox = std::make_unique<TAnalogMailbox>(hub);
        FMailbox = FOwnMailbox.get();
    }
    // Row i starts on AD channel i with colour i; ReadSettings may move a row to another channel.
    for (int i = 0; i < DisplayChannelCount; ++i) {
        FRows[size_t(i)].ADChannelNr = i;
        FOsc.Channel(i).Color = ChColors[size_t(i)];
    }
    FCycleTimer.setInterval(FCycleMs);
    connect(&FCycleTimer, &QTimer::timeout, this, &TAnalogInputsEngine::RequestChannels);
    FTypeTimer.setInterval(1000);
    connect(&FTypeTimer, &QTimer::timeout, this, &TAnalogInputsEngine::CheckHardwareType);
    FTypeTimer.start();
    FAbandonTimer.setSingleShot(true);
    // Started on the first request of a cycle; if an answer is lost it frees the cycle without a
    // log line, so the next tick can start a new one.
    connect(&FAbandonTimer, &QTimer::timeout, this, [this] {
        if (FActChannel < 0) return;
        FActChannel = -1; // no log line for a cycle whose answer was lost
        emit CycleAbandoned();
    });
    // The registry keeps its receivers; these are silent once the engine is gone.
    auto alive = std::make_shared<TAnalogInputsEngine*>(this);
    FAlive = alive;
    FHub.RegisterReceiver(DTMPAnalogRespond, [alive](const TDebugDatagram& dg) {
        if (*alive) (*alive)->RecvAnalogValues(dg);
    });
    FHub.RegisterReceiver(DTMPAnalogIntRespond, [alive](const TDebugDatagram& dg) {
        if (*alive) (*alive)->RecvAnalogIntValues(dg);
    });
    CheckHardwareType();
    UpdateDisplay();
}

TAnalogInputsEngine::~TAnalogInputsEngine() {
    if (FAlive) *FAlive = nullptr;
}

// Empty for an inactive row or before the first answer; integer answers show as a whole number,
// float answers with their unit.
QString TDisplayChannel::ValueText() const {
    if (!Active || !HasValue) return {};
    return Raw ? QString::number(qint64(Value)) : AnalogValueText(Value, Unit);
}

// ---- Settings ----

void TAnalogInputsEngine::ReadSettings(const TSettingsStore& s) {
    for (int i = 0; i < DisplayChannelCount; ++i) {
        TDisplayChannel& r = FRows[size_t(i)];
        r.Active = s.ReadBool(cSection, QStringLiteral("Channel%1_Active").arg(i), false);
        // The default is the row's own index, with 0 to ADChannelCount-1 as the bounds passed to
        // the store.
        r.ADChannelNr = s.ReadInteger(cSection, QStringLiteral("Channel%1_Nr").arg(i), i, 0, ADChannelCount - 1);
    }
    UpdateDisplay();
}

void TAnalogInputsEngine::WriteSettings(TSettingsStore& s) const {
    for (int i = 0; i < DisplayChannelCount; ++i) {
        s.WriteBool(cSection, QStringLiteral("Channel%1_Active").arg(i), FRows[size_t(i)].Active);
        s.WriteInteger(cSection, QStringLiteral("Channel%1_Nr").arg(i), FRows[size_t(i)].ADChannelNr);
    }
}

// ---- Rows ----

const TValueStringList* TAnalogInputsEngine::ChannelList() const {
    // Only hardware types up to 3 have a name list; otherwise this is nullptr and ChannelText
    // returns an empty string.
    return FActHwType <= 3 ? &FTexts.AdcInputs(FActHwType) : nullptr;
}

QString TAnalogInputsEngine::ChannelText(int channel) const {
    const TValueStringList* list = ChannelList();
    if (!list) return {};
    const int i = list->IndexOfValue(channel);
    return i >= 0 ? list->Text(i) : QString();
}

bool TAnalogInputsEngine::CheckHardwareType() {
    const int type = FState.HardwareType();
    // A type above 3 is ignored, so the last known type stays; true only on a real change.
    if (type == FActHwType || type > 3) return false;
    FActHwType = type;
    emit ListsChanged();
    return true;
}

void TAnalogInputsEngine::OnChannelChange(int row, bool active, int channel) {
    if (row < 0 || row >= DisplayChannelCount) return;
    FOsc.ResetChannel(row);
    TDisplayChannel& r = FRows[size_t(row)];
    // An out-of-range channel keeps the old number but turns the row off; e.g. channel -1
    // deactivates the row.
    if (channel >= 0 && channel < ADChannelCount) r.ADChannelNr = channel;
    r.Active = active && channel >= 0 && channel < ADChannelCount;
    r.ClearValue();
    // The log's columns change: a cycle still waiting would write its values under the wrong ones.
    FActChannel = -1;
    FAbandonTimer.stop();
    UpdateDisplay();
    // With the cycle timer off, a change fetches once so the row gets a value; with it on, the
    // next tick does.
    if (!FTimerOn) RequestChannels();
    // Restarting the log moves the old file aside and writes a header for the new columns.
    if (FLogToFile) StartLog();
}

void TAnalogInputsEngine::UpdateDisplay() {
    for (int i = 0; i < DisplayChannelCount; ++i) {
        TDisplayChannel& r = FRows[size_t(i)];
        if (!r.Active) r.ClearValue();
        FOsc.Channel(i).Visible = r.Active;
        FOsc.Channel(i).Color = ChColors[size_t(i)];
    }
    emit RowsChanged();
}

int TAnalogInputsEngine::FirstActiveRowOf(int channel) const {
    for (int i = 0; i < DisplayChannelCount; ++i)
        if (FRows[size_t(i)].Active && FRows[size_t(i)].ADChannelNr == channel) return i;
    return -1;
}

// ---- Cycle ----

void TAnalogInputsEngine::SetShown(bool shown) {
    FShown = shown;
    // Hiding only stops the timer; a waiting cycle is left for the abandon timer to end.
    if (!shown) {
        FCycleTimer.stop();
        return;
    }
    CheckHardwareType();
    if (FTimerOn) FCycleTimer.start(FCycleMs);
    RequestChannels();
}

int TAnalogInputsEngine::CycleMsOf(const QString& seconds) {
    QString t = seconds.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double s = QLocale::c().toDouble(t, &ok);
    // Example: "0,5" becomes "0.5" and 500 ms; "abc" gives 1000 ms; "100000" gives 100,000,000,
    // bounded to 86,400,000; the lower bound is MinCycleMs.
    if (!ok || !std::isfinite(s)) return 1000;
    return int(qBound(double(MinCycleMs), std::round(s * 1000.0), double(cMaxCycleMs)));
}

void TAnalogInputsEngine::SetCycleTimeText(const QString& seconds) {
    FCycleMs = CycleMsOf(seconds);
    // Restarted only while running, so a stopped timer stays stopped.
    if (FCycleTimer.isActive()) FCycleTimer.start(FCycleMs);
}

void TAnalogInputsEngine::SetTimerOn(bool on) {
    FTimerOn = on;
    // The timer runs only while it is switched on and the engine is shown.
    if (on && FShown)
        FCycleTimer.start(FCycleMs);
    else
        FCycleTimer.stop();
}

void TAnalogInputsEngine::SetAnalog(bool analog) {
    FAnalog = analog;
    FOsc.ResetChannels();
    // Integer mode uses 1024, the same span as the integer channel scale set in OnAnswer.
    FOsc.ValueScaleMain = analog ? 40.0f : 1024.0f;
    FOsc.ValueUnit = analog ? 10.0f : 100.0f;
    // The waiting cycle is dropped and the log restarted, since the kind of request changes.
    FActChannel = -1;
    FAbandonTimer.stop();
    if (FLogToFile) StartLog();
}

// A tick that finds the cycle still waiting is skipped; the abandon timer ends a lost one.
void TAnalogInputsEngine::RequestChannels() {
    // Skipped while hidden or while a cycle still waits for an answer.
    if (!FShown || FActChannel >= 0) return;
    CheckHardwareType();
    // A log file removed from outside is created again with its header.
    if (FLogToFile && !QFile::exists(LogPath())) StartLog();
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale l;
    // Each line begins with local date and time and a tab; each answered row appends its value and
    // a tab.
    FActLogLine = l.toString(now.date(), QLocale::ShortFormat) + u' ' + l.toString(now.time(), QLocale::LongFormat) + u'\t';
    RequestNextChannel(0);
}

// Its answer goes through OnAnswer like any other and only counts for the cycle if it matches the
// awaited row.
void TAnalogInputsEngine::RequestFreeAreaValue() { FHub.SendDebugDatagram(MakeDatagram(DTPMAnalogRequest, {uint8_t(0)})); }

void TAnalogInputsEngine::RequestNextChannel(int fromRow) {
    for (int i = qMax(0, fromRow); i < DisplayChannelCount; ++i)
        if (FRows[size_t(i)].Active) {
            SendRowRequest(i);
            return;
        }
    // No active row left: a cycle that requested something ends; one that found nothing ends nothing.
    if (FActChannel >= 0) FinishCycle();
}

void TAnalogInputsEngine::SendRowRequest(int row) {
    // Started only on the first request of a cycle, so AbandonMs bounds the whole cycle, not each
    // row.
    if (FActChannel < 0) FAbandonTimer.start(AbandonMs);
    FActChannel = row;
    // Remembered so an answer of the other kind is not taken as this row's answer.
    FActAsFloat = FAnalog;
    const uint8_t ch = uint8_t(FRows[size_t(row)].ADChannelNr);
    FHub.SendDebugDatagram(MakeDatagram(FAnalog ? DTPMAnalogRequest : DTPMAnalogIntRequest, {ch}));
}

void TAnalogInputsEngine::FinishCycle() {
    FActChannel = -1;
    FAbandonTimer.stop();
    FOsc.ClockChannels();
    if (FLogToFile && FLogStarted) WriteLogLine((FActLogLine + QStringLiteral("\r\n")).toLatin1());
    emit CycleFinished();
}

void TAnalogInputsEngine::RecvAnalogValues(const TDebugDatagram& dg) {
    if (dg.Size < TRecvFloatDatagram::DataSize) return;
    const TRecvFloatDatagram r = TRecvFloatDatagram::Read(dg);
    if (r.Channel >= ADChannelCount) return;
    CheckHardwareType();
    const int unit = EffectiveUnit(r.Channel, r.VUnit);
    const float value = CheckSingle(r.Value);
    OnAnswer(r.Channel, true, value, unit);
}

void TAnalogInputsEngine::RecvAnalogIntValues(const TDebugDatagram& dg) {
    if (dg.Size < TRecvIntegerDatagram::DataSize) return;
    const TRecvIntegerDatagram r = TRecvIntegerDatagram::Read(dg);
    if (r.Channel >= ADChannelCount) return;
    CheckHardwareType();
    OnAnswer(r.Channel, false, float(r.Value), -1);
}

// The answer to the current row advances the cycle; any other answer only updates its row's text.
void TAnalogInputsEngine::OnAnswer(int channel, bool asFloat, float value, int unit) {
    // Example: rows 0 and 2 both on channel 5 with row 2 awaited: an answer for channel 5 fills
    // row 2 and advances; outside a cycle it fills row 0 only.
    const bool current = FActChannel >= 0 && FActAsFloat == asFloat && FRows[size_t(FActChannel)].ADChannelNr == channel;
    const int row = current ? FActChannel : FirstActiveRowOf(channel);
    if (row < 0) return;
    TDisplayChannel& r = FRows[size_t(row)];
    r.HasValue = true;
    r.Raw = !asFloat;
    r.Value = value;
    r.Unit = unit;
    emit RowsChanged();
    // Answers that are not current leave the oscilloscope and the log alone.
    if (!current) return;
    if (asFloat) {
        // Without a known list type the scale falls back to the module state's hardware type.
        const TChannelScale s = ChannelScaleFor(unit, FActHwType <= 3 ? FActHwType : FState.HardwareType());
        FOsc.SetChannelScale(row, s.Offset, s.Scale);
    } else {
        FOsc.SetChannelScale(row, 0.0f, 1024.0f);
    }
    FOsc.StoreValue(row, value);
    FActLogLine += (asFloat ? AnalogLogText(value, unit) : QString::number(qint64(value))) + u'\t';
    RequestNextChannel(row + 1);
}

// ---- Log ----

QString TAnalogInputsEngine::LogPath() const {
    // An empty folder means the current directory.
    return QDir(FLogFolder.isEmpty() ? QStringLiteral(".") : FLogFolder).filePath(QString::fromLatin1(LogFileName));
}

void TAnalogInputsEngine::SetLogToFile(bool on) {
    FLogToFile = on;
    // Switching off closes the file; switching on starts a new log and moves the old one aside.
    FLogStarted = false;
    FLog.reset();
    if (on) StartLog();
}

// The old log is moved aside under a dated name, then a new one begins with its header line.
void TAnalogInputsEngine::StartLog() {
    FLogStarted = false;
    FLog.reset();
    const QString path = LogPath();
    QString problem;
    if (QFile::exists(path)) {
        const QFileInfo info(path);
        // The old file becomes KvxAnalog-<stamp>.csv; if that exists, -1, -2 and so on are added
        // until a name is free.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        QString aside = info.dir().filePath(QStringLiteral("KvxAnalog-%1.csv").arg(stamp));
        for (int n = 1; QFile::exists(aside); ++n)
            aside = info.dir().filePath(QStringLiteral("KvxAnalog-%1-%2.csv").arg(stamp).arg(n));
        if (QFile::rename(path, aside))
            FMovedLog = aside;
        else
            problem = tr("the old log could not be moved aside");
    }
    auto f = std::make_unique<QFile>(path);
    // If the move failed the new file is not opened, so the old log is never truncated.
    if (problem.isEmpty() && !f->open(QIODevice::WriteOnly | QIODevice::Truncate)) problem = f->errorString();
    if (problem.isEmpty()) {
        QString header = QStringLiteral("Date/Time\t");
        for (const TDisplayChannel& r : FRows)
            if (r.Active) header += ChannelText(r.ADChannelNr) + u'\t';
        header += QStringLiteral("\r\n");
        if (f->write(header.toLatin1()) < 0 || !f->flush()) problem = f->errorString();
    }
    if (!problem.isEmpty()) {
        const QString notice = tr("The log file %1 cannot be created: %2").arg(QDir::toNativeSeparators(path), problem);
        // The notice is emitted only when its text changes, so repeated failed starts from
        // RequestChannels do not repeat it.
        if (notice != FLogNotice) {
            FLogNotice = notice;
            emit LogNoticeChanged(notice);
        }
        return;
    }
    FLog = std::move(f);
    FLogStarted = true;
    if (!FLogNotice.isEmpty()) {
        FLogNotice.clear();
        emit LogNoticeChanged(FLogNotice);
    }
}

void TAnalogInputsEngine::WriteLogLine(const QByteArray& line) {
    // A failed write or flush stops the log lines until StartLog runs again.
    if (!FLog || FLog->write(line) < 0 || !FLog->flush()) FLogStarted = false;
}

// ---- Mailbox ----

void TAnalogInputsEngine::RequestExternalValue(int channel, int timeoutMs, std::function<void(bool, float)> done) {
    // FExternal is reset for this request; the waiting count rises per request and falls in the
    // callback.
    FExternal = NoValue;
    ++FExternalWaiting;
    QPointer<TAnalogInputsEngine> self(this);
    // A timeout of zero or below becomes 5000 ms.
    FMailbox->Request(channel, timeoutMs > 0 ? timeoutMs : 5000, [self, done = std::move(done)](bool ok, float value) {
        // If the engine is gone its fields are left alone, but done is still called.
        if (self) {
            --self->FExternalWaiting;
            if (ok) self->FExternal = CheckSingle(value);
        }
        if (done) done(ok, ok ? CheckSingle(value) : 0.0f);
    });
}
