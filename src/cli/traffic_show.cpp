#include "traffic_show.h"

#include "byte_io.h"
#include "can_log_data.h"
#include "can_traffic_log.h"
#include "kvx_log_data.h"
#include "kvx_log_edges.h"
#include "traffic_file.h"
#include "traffic_log_file.h"
#include "traffic_row_texts.h"

#include <QFile>
#include <QtEndian>
#include <QFileInfo>
#include <charconv>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Field names of the JSON lines and widths of the text columns, in the order of the list columns.
const char* const cBusKeys[cListColumnCount] = {"time",     "status",    "addrMode",   "address", "elType",
                                                "command",  "extension", "expected",   "received", "recvStatus",
                                                "answer",   "sendPause", "recvWin",    "edges"};
const int cBusWidths[cListColumnCount] = {12, 8, 22, 4, 14, 14, 15, 4, 4, 18, 15, 9, 9, 7};
const char* const cDriverKeys[cCanTrafficColumnCount] = {"time", "continue", "source", "type", "address", "data"};
const int cDriverWidths[cCanTrafficColumnCount] = {12, 1, 8, 28, 4, 18};

constexpr qint64 cBlockEntries = 4096;
constexpr int cTimeOffset = 4;       // LTime in the traffic file record
constexpr int cExtensionOffset = 18; // Extension in the traffic file record
constexpr int cRecvDataOffset = 26;  // RecvData in the traffic file record
const char cHexUpper[] = "0123456789ABCDEF";

// Hexadecimal byte lists end in a blank in the lists; the lines do not.
void ChopBlanks(QString& t) {
    qsizetype n = t.size();
    while (n > 0 && t.at(n - 1) == QLatin1Char(' ')) --n;
    if (n != t.size()) t.truncate(n);
}

// The status column shows an icon in the window; here its meaning.
QString StatusText(int icon) {
    switch (icon) {
    case imRepetitiveError: return QStringLiteral("repeated");
    case imCycleError: return QStringLiteral("error");
    case imLowestPriority: return QStringLiteral("lowest");
    case imLowPriority: return QStringLiteral("low");
    case imMiddlePriority: return QStringLiteral("middle");
    case imHighPriority: return QStringLiteral("high");
    default: return QString();
    }
}

QString Damage(const QString& fileName, qint64 whole, qint64 rest, int entrySize) {
    return QStringLiteral("%1: damaged: the file ends inside entry %2 (%3 of %4 bytes); %2 whole entries were read")
        .arg(fileName)
        .arg(whole)
        .arg(rest)
        .arg(entrySize);
}

} // namespace

TTrafficFileKind IdentifyTrafficFile(const QString& fileName, QString* why) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1: cannot be read: %2").arg(fileName, f.errorString());
        return tkForeign;
    }
    const QByteArray head = f.read(cTrafficFileHeaderSize);
    const QByteArray bus = TrafficFileHeaderBytes();
    if (head.startsWith(bus)) return tkBus;
    const QByteArray driverMarker = CanTrafficFileMarker();
    if (head.size() >= 2 && uint8_t(head[0]) == driverMarker.size() &&
        driverMarker.startsWith(head.mid(1, driverMarker.size())))
        return tkDriver;
    if (head.isEmpty())
        *why = QStringLiteral("%1: the file is empty").arg(fileName);
    else if (bus.startsWith(head))
        *why = QStringLiteral("%1: damaged: the header of the bus traffic file is cut short").arg(fileName);
    else
        *why = QStringLiteral("%1: not a bus or driver traffic file (unknown marker)").arg(fileName);
    return tkForeign;
}

QString EdgesFileNameOf(const QString& trafficFileName) {
    const QFileInfo info(trafficFileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString dir = trafficFileName.left(trafficFileName.size() - name.size());
    return dir + base + QStringLiteral(".tre");
}

TTrafficShow::TTrafficShow(const TKVXTexts* texts, const TCanTrafficLog* driver, TShowFormat format, TLineOutput& out)
    : FTexts(texts), FDriver(driver), FFormat(format), FOut(out) {}

void TTrafficShow::AppendCells(QByteArray& b, const QString* cells, int first, int count, const char* const* keys,
                               const int* widths, qsizetype* starts) const {
    for (int c = first; c < count; ++c) {
        switch (FFormat) {
        case sfJson:
            b.append(",\"");
            b.append(keys[c]);
            b.append("\":");
            if (starts) starts[c] = b.size() + 1; // behind the opening quote
            AppendJsonString(b, cells[c]);
            break;
        case sfCsv: {
            if (c > 0) b.append(',');
            const qsizetype start = b.size();
            AppendCsvField(b, cells[c]);
            // A quoted field begins with the quote; an unquoted one holds none.
            if (starts) starts[c] = (b.size() > start && b.at(start) == '"') ? start + 1 : start;
            break;
        }
        case sfText: {
            if (c > 0) b.append("  ");
            const qsizetype start = b.size();
            if (starts) starts[c] = start;
            b.append(cells[c].toUtf8());
            const qsizetype pad = widths[c] - (b.size() - start);
            if (pad > 0) b.append(pad, ' ');
            break;
        }
        }
    }
}

void TTrafficShow::WriteLine(qint64 index, const QString* cells, int cellCount, const char* const* keys,
                             const int* widths, const QByteArray* tail) {
    QByteArray& b = FOut.Buffer();
    const qsizetype lineStart = b.size();
    if (FFormat == sfJson) {
        b.append("{\"index\":");
        b.append(QByteArray::number(index));
    }
    // The first column here, the others from the tail when it is given.
    AppendCells(b, cells, 0, 1, keys, widths);
    if (tail)
        b.append(*tail);
    else
        AppendCells(b, cells, 1, cellCount, keys, widths);
    if (FFormat == sfJson) b.append('}');
    if (FFormat == sfText) {
        qsizetype end = b.size();
        while (end > lineStart && b.at(end - 1) == ' ') --end;
        b.truncate(end);
    }
    FOut.Line();
}

void TTrafficShow::BusHeader() {
    if (FFormat != sfCsv) return;
    QString cells[cListColumnCount];
    for (int c = 0; c < cListColumnCount; ++c) cells[c] = QString::fromLatin1(ListColumnDef(c).Header);
    cells[lcTrafficStatus] = QStringLiteral("Status");
    WriteLine(-1, cells, cListColumnCount, cBusKeys, cBusWidths);
}

void TTrafficShow::BusLine(qint64 index, const TKVXLogData& entry, const TKVXLogEdges& edges) {
    TRowTexts row = BuildRowTexts(entry, edges, FTexts, true);
    row.Text[lcTrafficStatus] = StatusText(row.Icon);
    for (QString& t : row.Text) ChopBlanks(t);
    WriteLine(index, row.Text.data(), cListColumnCount, cBusKeys, cBusWidths);
}

void TTrafficShow::BusLine(qint64 index, const uint8_t* record, const TKVXLogData& entry) {
    BusRecordLine(index, record, &entry);
}

void TTrafficShow::BusRecordLine(qint64 index, const uint8_t* record, const TKVXLogData* entry) {
    // Every column but the time depends on the record's other bytes alone (the texts do not change
    // while a file is shown), and a log repeats the same cycles over and over: the rest of the line
    // is built once per distinct record and kept in a hashed table. The bytes sent and received are
    // only shown as hexadecimal digits and decide nothing else in the line: they are left out of the
    // key and written into the copied line, so that an answer that changes costs no new build.
    // The key: the record without its time, as four words (bytes 0-3, 12-36), the sent and received
    // bytes masked out.
    static_assert(cExtensionOffset == 18 && cRecvDataOffset == 26 && cKVXLogDataSize == 37);
    constexpr uint64_t cBytes2To6 = 0x00FFFFFFFFFF0000ull;
    const TTailKey key = {
        uint64_t(qFromLittleEndian<uint32_t>(record)) | (uint64_t(qFromLittleEndian<uint32_t>(record + 12)) << 32),
        qFromLittleEndian<uint64_t>(record + 16) & ~cBytes2To6, // Extension at 18..22
        qFromLittleEndian<uint64_t>(record + 24) & ~cBytes2To6, // RecvData at 26..30
        uint64_t(qFromLittleEndian<uint32_t>(record + 32)) | (uint64_t(record[36]) << 32)};
    uint64_t h = key[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ key[1]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ key[2]) * 0x94D049BB133111EBull;
    h = (h ^ (h >> 29) ^ key[3]) * 0x9E3779B97F4A7C15ull;
    if (!FTails) FTails = std::make_unique<TTailSlot[]>(size_t(1) << cTailSlotBits);
    // Up to four neighbouring slots hold a record's tail: two records with the same slot do not
    // push each other out by turns. With all four taken, one of them is built again in turn.
    constexpr size_t cMask = (size_t(1) << cTailSlotBits) - 1;
    const size_t home = size_t(h >> (64 - cTailSlotBits));
    TTailSlot* found = nullptr;
    TTailSlot* free = nullptr;
    for (size_t k = 0; k < cTailProbes; ++k) {
        TTailSlot& s = FTails[(home + k) & cMask];
        if (!s.Used) {
            free = &s;
            break;
        }
        if (s.Key == key) {
            found = &s;
            break;
        }
    }
    TTailSlot& slot = found ? *found : free ? *free : FTails[(home + (FTailVictim++ % cTailProbes)) & cMask];
    if (!found) {
        TKVXLogData e = entry ? *entry : TKVXLogData::ReadFrom(record, cKVXLogDataSize);
        e.ActiveData &= ~AdBit(adTime); // the time is not part of the tail
        // The tail is built with zeros for the bytes written into each line.
        std::fill(std::begin(e.Extension), std::end(e.Extension), uint8_t(0));
        std::fill(std::begin(e.RecvData), std::end(e.RecvData), uint8_t(0));
        TRowTexts row = BuildRowTexts(e, TKVXLogEdges(), FTexts, true);
        row.Text[lcTrafficStatus] = StatusText(row.Icon);
        for (QString& t : row.Text) ChopBlanks(t);
        QByteArray& tail = slot.Tail;
        tail.resize(0);
        qsizetype starts[cListColumnCount] = {};
        AppendCells(tail, row.Text.data(), 1, cListColumnCount, cBusKeys, cBusWidths, starts);
        slot.Blank = false;
        if (FFormat == sfText) {
            // The line's trailing blanks go; they can only be the tail's.
            qsizetype end = tail.size();
            while (end > 0 && tail.at(end - 1) == ' ') --end;
            tail.truncate(end);
            slot.Blank = end == 0;
        }
        if (FFormat == sfJson) tail.append('}');
        tail.append('\n');
        // Where the digits of the bytes stand: at the end of their cell ("XX " of a command mask may
        // come first), count * 3 - 1 characters.
        slot.RunCount = 0;
        auto addRun = [&](int column, int source, int count) {
            if (count <= 0) return;
            const qsizetype digits = qsizetype(count) * 3 - 1;
            const qsizetype at = starts[column] + row.Text[column].size() - digits;
            slot.Runs[slot.RunCount++] = THexRun{uint16_t(at), uint8_t(source), uint8_t(count)};
        };
        if (e.IsEvent()) {
            addRun(lcCommand, cExtensionOffset, qMin<int>(e.SendDataCount, KVXExtensionSize));
        } else {
            if (e.Has(adSendData))
                addRun(lcExtension, cExtensionOffset, qBound(0, int(e.SendDataCount) - 2, KVXExtensionSize));
            if (e.Has(adRecvData)) addRun(lcAnswer, cRecvDataOffset, qMin<int>(e.RecvDataCount, KVXRecvDataSize));
        }
        slot.Key = key;
        slot.Used = true;
    }

    // The line: the time cell (or its blanks), then the prepared rest, written in one piece.
    const TByteReader r(record, cKVXLogDataSize);
    const bool hasTime = (r.U32(0) & AdBit(adTime)) != 0;
    QByteArray& b = FOut.Buffer();
    const qsizetype start = b.size();
    b.resize(start + 64 + TimeStampChars + slot.Tail.size());
    char* p = b.data() + start;
    switch (FFormat) {
    case sfJson: {
        std::memcpy(p, "{\"index\":", 9);
        p = std::to_chars(p + 9, p + 9 + 24, index).ptr;
        std::memcpy(p, ",\"time\":\"", 9);
        p += 9;
        if (hasTime) {
            TimeStampToChars(r.F64(cTimeOffset), p);
            p += TimeStampChars;
        }
        *p++ = '"';
        break;
    }
    case sfCsv:
        if (hasTime) {
            TimeStampToChars(r.F64(cTimeOffset), p);
            p += TimeStampChars;
        }
        break;
    case sfText:
        if (hasTime) {
            TimeStampToChars(r.F64(cTimeOffset), p);
            p += TimeStampChars;
        } else if (!slot.Blank) {
            std::memset(p, ' ', size_t(cBusWidths[0]));
            p += cBusWidths[0];
        }
        break;
    }
    std::memcpy(p, slot.Tail.constData(), size_t(slot.Tail.size()));
    for (int k = 0; k < slot.RunCount; ++k) {
        const THexRun& run = slot.Runs[k];
        char* d = p + run.At;
        for (int i = 0; i < run.Count; ++i, d += 3) {
            const uint8_t v = record[run.Source + i];
            d[0] = cHexUpper[v >> 4];
            d[1] = cHexUpper[v & 15];
        }
    }
    p += slot.Tail.size();
    b.resize(p - b.constData());
    FOut.LineWritten();
}

void TTrafficShow::DriverHeader() {
    if (FFormat != sfCsv) return;
    QString cells[cCanTrafficColumnCount];
    for (int c = 0; c < cCanTrafficColumnCount; ++c) cells[c] = QString::fromLatin1(cCanTrafficColumns[c].Caption);
    WriteLine(-1, cells, cCanTrafficColumnCount, cDriverKeys, cDriverWidths);
}

TShowResult TTrafficShow::Show(const QString& fileName, qint64 from, qint64 count) {
    QString why;
    switch (IdentifyTrafficFile(fileName, &why)) {
    case tkBus: return ShowBus(fileName, from, count);
    case tkDriver: return ShowDriver(fileName, from, count);
    default: {
        TShowResult r;
        r.Error = why;
        return r;
    }
    }
}

TShowResult TTrafficShow::ShowBus(const QString& fileName, qint64 from, qint64 count) {
    TShowResult r;
    TLogFile traffic(cKVXLogDataSize);
    traffic.Name = fileName;
    if (!traffic.OpenReadOnly() || !traffic.HeaderValid()) {
        r.Error = QStringLiteral("%1: cannot be read as a bus traffic file").arg(fileName);
        return r;
    }
    TLogFile edges(cKVXLogEdgesSize);
    edges.Name = EdgesFileNameOf(fileName);
    bool haveEdges = false;
    if (QFileInfo::exists(edges.Name)) {
        haveEdges = edges.OpenReadOnly() && edges.HeaderValid();
        if (!haveEdges)
            r.Warnings << QStringLiteral("%1: not a usable edges file; the waveform columns stay empty").arg(edges.Name);
    }
    BusHeader();
    const qint64 last = count > 0 ? qMin(traffic.Count, from + count) : traffic.Count;
    QByteArray block;
    for (qint64 first = from; first < last;) {
        const qint64 n = traffic.ReadBlock(first, qMin(cBlockEntries, last - first), block);
        if (n <= 0) {
            r.Error = QStringLiteral("%1: read error at entry %2").arg(fileName).arg(first);
            break;
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.constData());
        for (qint64 i = 0; i < n; ++i) {
            const uint8_t* record = bytes + i * cKVXLogDataSize;
            const TByteReader fields(record, cKVXLogDataSize);
            if (haveEdges && (fields.U32(0) & AdBit(adEdges)) != 0 && fields.I32(31) > 0) {
                const TKVXLogData e = TKVXLogData::ReadFrom(record, cKVXLogDataSize);
                TKVXLogEdges ed;
                ReadEdges(edges, e.PEdges, ed);
                BusLine(first + i, e, ed);
            } else {
                BusRecordLine(first + i, record, nullptr);
            }
            ++r.Printed;
        }
        first += n;
        if (FOut.Failed()) break; // nobody reads any more (a closed pipe)
    }
    const qint64 rest = (traffic.Size - TrafficFileHeader) % cKVXLogDataSize;
    if (r.Error.isEmpty() && rest != 0 && last >= traffic.Count)
        r.Error = Damage(fileName, traffic.Count, rest, cKVXLogDataSize);
    return r;
}

TShowResult TTrafficShow::ShowDriver(const QString& fileName, qint64 from, qint64 count) {
    TShowResult r;
    TTrafficFile file;
    if (!file.OpenReadOnly(fileName, CanTrafficFileMarker(), cCanLogDataSize)) {
        r.Error = QStringLiteral("%1: damaged: %2").arg(fileName, file.LastError());
        return r;
    }
    TCanTrafficLog plain; // numbers only, without a description
    const TCanTrafficLog* texts = FDriver ? FDriver : &plain;
    DriverHeader();
    const qint64 total = file.Count;
    const qint64 last = count > 0 ? qMin(total, from + count) : total;
    QByteArray block;
    for (qint64 first = from; first < last;) {
        const int n = file.ReadBlock(int(first), int(qMin(cBlockEntries, last - first)), block);
        if (n <= 0) {
            r.Error = QStringLiteral("%1: read error at entry %2").arg(fileName).arg(first);
            break;
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block.constData());
        for (int i = 0; i < n; ++i) {
            const TCanLogData e = TCanLogData::FromBytes(bytes + qsizetype(i) * cCanLogDataSize, cCanLogDataSize);
            QStringList cells = texts->CellTexts(e);
            for (QString& t : cells) ChopBlanks(t);
            while (cells.size() < cCanTrafficColumnCount) cells << QString();
            WriteLine(first + i, cells.constData(), cCanTrafficColumnCount, cDriverKeys, cDriverWidths);
            ++r.Printed;
        }
        first += n;
        if (FOut.Failed()) break;
    }
    const qint64 rest = (file.Size - cTrafficFileHeaderSize) % cCanLogDataSize;
    if (r.Error.isEmpty() && rest != 0 && last >= total)
        r.Error = Damage(fileName, total, rest, cCanLogDataSize);
    file.Close();
    return r;
}
