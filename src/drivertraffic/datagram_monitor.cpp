/*
 * Receives each datagram the hub's TX and RX hooks report and filters it by the hub's display
 * settings. While no log file is open, it stores the datagram as a raw record in a ring of
 * ListLimit + 1 slots; while one is open, it formats the datagram at once into a byte buffer that
 * a repeating timer writes out. Ring additions are announced in batches by a zero-interval
 * single-shot timer, which tells views how many rows left the front and how many arrived. Row,
 * file and save texts are built from the records only on demand. Two single-shot timers turn the
 * TX and RX lamps off LampTime ms after their last datagram.
 */
#include "datagram_monitor.h"

#include "com_hub.h"
#include "kvx_texts.h"
#include "strtools.h"

#include <QDir>
#include <algorithm>

namespace {
// Bytes 1..10 of the password datagram are the characters; byte 0 is their count.
constexpr int cPasswordFirst = 1;
constexpr int cPasswordLast = 10;
// Replaces each masked password byte in a data group's text with two characters.
const QString cMaskedByte = QStringLiteral("**");
} // namespace

TDatagramMonitor::TDatagramMonitor(TCOM* hub, const TKVXTexts* texts, QObject* parent)
    : QObject(parent), FHub(hub), FTexts(texts), FRing(size_t(ListLimit + 1)) {
    // A single-shot timer with interval 0 fires once control returns to the event loop, so all
    // datagrams added in one turn lead to a single AnnounceBatch.
    FBatchTimer.setSingleShot(true);
    FBatchTimer.setInterval(0);
    connect(&FBatchTimer, &QTimer::timeout, this, &TDatagramMonitor::AnnounceBatch);
    // Each lamp timer is restarted by LightLamp on every datagram, so a lamp stays lit while
    // datagrams keep coming less than LampTime ms apart.
    for (QTimer* t : {&FTxdTimer, &FRxdTimer}) {
        t->setSingleShot(true);
        t->setInterval(LampTime);
    }
    connect(&FTxdTimer, &QTimer::timeout, this, [this] {
        FTxdLamp = false;
        emit LampsChanged();
    });
    connect(&FRxdTimer, &QTimer::timeout, this, [this] {
        FRxdLamp = false;
        emit LampsChanged();
    });
    // This timer repeats, unlike the others; StartFileLog starts it and StopFileLog stops it.
    FFlushTimer.setInterval(FlushInterval);
    connect(&FFlushTimer, &QTimer::timeout, this, &TDatagramMonitor::FlushFile);
}

TDatagramMonitor::~TDatagramMonitor() { StopFileLog(); }

// With no folder set, the file goes to the process's current directory.
QString TDatagramMonitor::FilePath() const {
    const QString folder = FFolder.isEmpty() ? QDir::currentPath() : FFolder;
    return QDir(folder).filePath(QString::fromLatin1(cFileName));
}

// ---- Hooks ----

void TDatagramMonitor::RegisterHooks() {
    // Without a hub no hooks are registered, and the monitor never sees a datagram.
    if (!FHub) return;
    // The hub may call the hooks after the monitor is gone; the QPointer then reads null and the
    // call is dropped.
    const QPointer<TDatagramMonitor> guard(this);
    FHub->RegisterReceiver(DTPMData, [guard](const TDebugDatagram& d) {
        if (guard) guard->TXDEvent(d);
    });
    FHub->RegisterReceiver(DTMPData, [guard](const TDebugDatagram& d) {
        if (guard) guard->RXDEvent(d);
    });
}

void TDatagramMonitor::TXDEvent(const TDebugDatagram& Datagram) { this->Datagram(Datagram, true); }

void TDatagramMonitor::RXDEvent(const TDebugDatagram& Datagram) { this->Datagram(Datagram, false); }

// The RX lamp is lit even while the window is hidden or paused, but the TX lamp only when
// datagrams are actually being listed. With a null hub, life checks and types 1000..1099 are
// always filtered out.
void TDatagramMonitor::Datagram(const TDebugDatagram& dg, bool sent) {
    if (!sent) LightLamp(false);
    if (!Visible || bPaused) return;
    if (sent) LightLamp(true);
    const int type = dg.DType;
    // The "Show Packets:" options of the hub are read at each datagram.
    if (IsLifeCheckPacket(type) && !(FHub && FHub->Settings().ShowLifeTest)) return;
    if (type >= 1000 && type <= 1099 && !(FHub && FHub->Settings().ShowL3Packets)) return;
    // In the hooks Size holds the frame length.
    const int n = qBound(0, int(dg.Size) - SerialFrameOverhead, DebugDataSize);
    Add(dg, n, sent);
}

// In file mode the record is built in the local rec and the ring is left untouched; otherwise it
// is built directly in the next ring slot.
void TDatagramMonitor::Add(const TDebugDatagram& dg, int n, bool sent) {
    TMonitorRecord rec;
    const bool toFile = FFile.isOpen();
    TMonitorRecord* r = &rec;
    if (!toFile) {
        // Example with ListLimit 2000: at FCount 2001, 1000 entries are dropped, the head moves
        // 1000 slots and the count becomes 1001, then 1002 after this add. The dropped count waits
        // in FPendingRemoved for the next announcement.
        if (FCount > ListLimit) {
            const int drop = ListLimit / 2;
            // The dropped entries give their bytes back at once: the list holds only what it lists.
            for (int i = 0; i < drop; ++i) FRing[size_t((FHead + i) % int(FRing.size()))].Data = QByteArray();
            FHead = (FHead + drop) % int(FRing.size());
            FCount -= drop;
            FPendingRemoved += drop;
        }
        // The slot just past the last live entry, wrapping modulo the ring size; whatever it held
        // before is overwritten.
        r = &FRing[size_t((FHead + FCount) % int(FRing.size()))];
        ++FCount;
    }
    r->Time = TimeOfDayNow();
    r->Sent = sent;
    r->DType = dg.DType;
    r->Data = QByteArray(reinterpret_cast<const char*>(dg.Data), n);
    r->Masked = false;
    r->Baud = 0;
    // Example: with n = 5, bytes 1..4 are zeroed; with n = 20, bytes 1..10 are zeroed. Byte 0, the
    // character count, stays visible.
    if (dg.DType == DTPMPasswordEepromWrite && n > cPasswordFirst) {
        // The write password is never kept, shown or written: its characters become blanks here.
        std::fill(r->Data.begin() + cPasswordFirst, r->Data.begin() + qMin(n, cPasswordLast + 1), '\0');
        r->Masked = true;
    }
    // A sent life check is shown as the link's rate instead of its bytes: the serial port's baud
    // rate, or -1 when there is no serial interface.
    if (sent && IsLifeCheckPacket(dg.DType)) {
        r->Baud = -1;
        if (FHub && FHub->SerialInterface()) r->Baud = FHub->PortStatus().Baudrate;
    }
    if (toFile) {
        // ComError is called only when it has been set.
        FFileBuffer += FileBytes(FileLine(*r, ComError && ComError()));
        ++FBufferedLines;
        // The buffer is written at 64 KiB at the latest; smaller amounts wait for the flush timer.
        if (FFileBuffer.size() >= FlushBytes) FlushFile();
        return;
    }
    // Example: n = 33 gives (33 + 15) / 16 = 3 columns; a baud record always needs one. The count
    // only grows, and views are told so they can add columns.
    const int groups = r->Baud != 0 ? 1 : qMax(1, (n + GroupSize - 1) / GroupSize);
    if (groups > FDataGroups) {
        FDataGroups = groups;
        emit DataGroupsChanged(groups);
    }
    // Starting the timer only when it is idle keeps a turn with many datagrams to a single
    // announcement.
    if (!FBatchTimer.isActive()) FBatchTimer.start();
}

// Removed is capped at FAnnounced because dropped rows that were never announced are not rows the
// view has. Example: FAnnounced 2001, 1000 dropped, FCount 1002 gives removed 1000 and added 1002
// - 1001 = 1.
void TDatagramMonitor::AnnounceBatch() {
    const int removed = qMin(FPendingRemoved, FAnnounced);
    const int added = FCount - (FAnnounced - removed);
    FPendingRemoved = 0;
    FAnnounced = FCount;
    if (removed > 0 || added > 0) emit EntriesChanged(removed, added);
}

// The timer restarts on every call, but LampsChanged is emitted only when the lamp turns on.
void TDatagramMonitor::LightLamp(bool txd) {
    bool& lamp = txd ? FTxdLamp : FRxdLamp;
    (txd ? FTxdTimer : FRxdTimer).start();
    if (lamp) return;
    lamp = true;
    emit LampsChanged();
}

// Stopping the batch timer keeps a stale announcement from following ListCleared. The slots are
// kept, and only their data bytes are released.
void TDatagramMonitor::ClearList() {
    FBatchTimer.stop();
    FHead = 0;
    FCount = 0;
    FAnnounced = 0;
    FPendingRemoved = 0;
    for (TMonitorRecord& r : FRing) r.Data = QByteArray();
    emit ListCleared();
}

// Counts the slot storage plus each record's allocated data capacity, which may exceed the bytes
// actually listed.
qint64 TDatagramMonitor::HeldBytes() const {
    qint64 bytes = qint64(FRing.capacity()) * qint64(sizeof(TMonitorRecord));
    for (const TMonitorRecord& r : FRing) bytes += r.Data.capacity();
    return bytes;
}

// ---- Texts ----

QString TDatagramMonitor::GroupCaption(int group) {
    if (group <= 0) return QStringLiteral("Data");
    return QStringLiteral("Data %1..%2").arg(group * GroupSize).arg(group * GroupSize + GroupSize - 1);
}

// A received type below 3000 shows "KVX"; any other type shows "µC" with a trailing blank.
QString TDatagramMonitor::DirectionText(const TMonitorRecord& r) {
    if (r.Sent) return QStringLiteral("PC");
    return r.DType < 3000 ? QStringLiteral("KVX") : QStringLiteral("\u00B5C ");
}

// With descriptions off, the type is the number rendered by dezstr with 5 as its second argument.
// With descriptions on, it is the type's text, falling back to the plain number when there are no
// texts or the text is empty.
QString TDatagramMonitor::TypeText(const TMonitorRecord& r) const {
    if (!ShowDescriptions) return dezstr(r.DType, 5);
    const QString text = FTexts ? FTexts->DebugCommTypeStr(r.DType) : QString();
    return text.isEmpty() ? QString::number(r.DType) : text;
}

// Data is cut into 16-byte groups. For a masked record, a group that starts after byte 10 is shown
// as plain hex; the first group is built byte by byte so that bytes 1..10 show as "**".
QStringList TDatagramMonitor::DataGroupTexts(const TMonitorRecord& r) {
    if (r.Baud > 0) return {QStringLiteral("Baud %1").arg(r.Baud)};
    if (r.Baud < 0) return {QStringLiteral("Baud TCP")};
    QStringList out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(r.Data.constData());
    const int n = int(r.Data.size());
    for (int first = 0; first < n; first += GroupSize) {
        const int count = qMin(GroupSize, n - first);
        if (!r.Masked || first > cPasswordLast) {
            out << hex_buf(bytes + first, count, 3);
            continue;
        }
        QString g;
        for (int i = first; i < first + count; ++i) {
            g += (i >= cPasswordFirst && i <= cPasswordLast) ? cMaskedByte : hex_buf(bytes + i, 1, 2);
            g += QLatin1Char(' ');
        }
        out << g;
    }
    return out;
}

// Three fixed cells come first and then the data groups, matching the view's column order.
QStringList TDatagramMonitor::RowTexts(int row) const {
    const TMonitorRecord& r = Record(row);
    return QStringList{TimeStampStr(r.Time), DirectionText(r), TypeText(r)} + DataGroupTexts(r);
}

// The header text is padded with blanks up to column FileDataColumn; a longer header is left as it
// is, so the data then starts later.
QString TDatagramMonitor::FileLine(const TMonitorRecord& r, bool comError) const {
    QString s = TimeStampStr(r.Time);
    if (r.Sent)
        s += QStringLiteral(" PC  ");
    else
        s += QLatin1Char(' ') + (r.DType < 3000 ? QStringLiteral("KVX ") : QStringLiteral("\u00B5C "));
    s += TypeText(r);
    if (ShowDescriptions || r.Sent) s += QLatin1Char(' ');
    if (comError) s += QStringLiteral(" !!! ComError");
    if (s.size() < FileDataColumn) s += QString(FileDataColumn - s.size(), QLatin1Char(' '));
    // Every group, one after the other: each ends with a blank, so they stay apart.
    s += DataGroupTexts(r).join(QString());
    return s;
}

QString TDatagramMonitor::SaveLine(int row) const {
    const TMonitorRecord& r = Record(row);
    return set_len(TimeStampStr(r.Time), 14) + set_len(DirectionText(r), 5) + set_len(TypeText(r), 22) +
           DataGroupTexts(r).join(QString());
}

// "µ" (U+00B5) lies within Latin-1, so the direction text survives toLatin1 unchanged.
QByteArray TDatagramMonitor::FileBytes(const QString& line) { return line.toLatin1() + "\r\n"; }

// ---- Files ----

bool TDatagramMonitor::StartFileLog(QString* error) {
    StopFileLog();
    ClearList();
    FFile.setFileName(FilePath());
    // Unbuffered: the monitor buffers itself, and a failed write is seen at once.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error) *error = FFile.errorString();
        return false;
    }
    FWriteFailing = false;
    FLostLines = 0;
    FFlushTimer.start();
    return true;
}

// The timer is stopped first so that no flush can run after the file is closed.
void TDatagramMonitor::StopFileLog() {
    FFlushTimer.stop();
    if (!FFile.isOpen()) return;
    FlushFile();
    FFile.close();
}

// unsetError makes errorString describe this write. On a short write, every buffered line is
// counted as lost and the buffer is discarded anyway. WriteFailed fires once per run of failures,
// and WriteRecovered fires at the first success after them.
void TDatagramMonitor::FlushFile() {
    if (!FFile.isOpen() || FFileBuffer.isEmpty()) return;
    FFile.unsetError();
    const bool ok = FFile.write(FFileBuffer) == FFileBuffer.size();
    if (!ok) FLostLines += FBufferedLines;
    FFileBuffer.clear();
    FBufferedLines = 0;
    if (!ok && !FWriteFailing) {
        FWriteFailing = true;
        emit WriteFailed(FFile.errorString());
    } else if (ok && FWriteFailing) {
        FWriteFailing = false;
        emit WriteRecovered();
    }
}

// Writes only the ring, oldest entry first; datagrams that went to the log file are not part of
// it.
bool TDatagramMonitor::SaveList(const QString& fileName, QString* error) const {
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error) *error = f.errorString();
        return false;
    }
    QByteArray out;
    for (int i = 0; i < FCount; ++i) out += FileBytes(SaveLine(i));
    const bool ok = f.write(out) == out.size() && f.flush();
    if (!ok && error) *error = f.errorString();
    f.close();
    // The error is checked again after close, because close flushes the file.
    return ok && f.error() == QFileDevice::NoError;
}
