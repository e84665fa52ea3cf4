/*
 * Turns one decoded log entry into the texts, alignments, icon, join line and bracket of a list
 * row, using a fixed table of column definitions and two hand-written hex formatters.
 * BuildRowTexts fills a column only when the entry's flags say the matching field is present, so
 * absent fields stay empty. Events stop after the command column; sends go on through address,
 * type, command, extension, counts, answer, status, edges and pause. The icon is first taken from
 * the traffic status, then from the address-mode text, and can be raised by a negative receive
 * status.
 */
#include "traffic_row_texts.h"

#include "kvx_texts.h"
#include "strtools.h"

namespace {
const TListColumnDef cColumns[cListColumnCount] = {
    {"Time", "LCTime", "time (hour : min : sec . millisec)", 74, 55},
    {"", "LCTrafficStatus", "send cycle / abstraction cycle state / event (icon)", 18, 20},
    {"AddrMode / Event", "LCAddrMode", "address mode / event (dec)", 158, 120},
    {"Addr", "LCAddress", "element address (dec)", 35, 20},
    {"El-Type", "LCElType", "element type (hex)", 55, 40},
    {"Command", "LCCommand", "send command / event data (hex)", 80, 70},
    {"Extension", "LCExtension", "send extension (hex)", 80, 80},
    {"Exp.", "LCExpectedRecvCount", "expected receive bytes count", 30, 25},
    {"Recv", "LCRecvDataCount", "real received bytes count", 30, 25},
    {"Receive Status", "LCRecvStatus", "receive status (hex)", 130, 120},
    {"Answer", "LCAnswer", "receive data (hex) or error", 70, 80},
    {"SendPause", "LCSendPause", "send pause (ms)", 60, 45},
    {"Recv Win", "LCRecvWin", "receive window length (only if wave form available)", 49, 40},
    {"Edges", "LCEdges", "nr of valid / total receive edges (only if wave form available)", 49, 30},
};

const char cHexDigits[] = "0123456789ABCDEF";

// Two upper-case hexadecimal digits, without formatting on the way (rows are built by the million).
QString Hex2(int v) {
    // Only the low byte is shown: 0x1AB becomes "AB".
    const QChar t[2] = {QLatin1Char(cHexDigits[(v >> 4) & 15]), QLatin1Char(cHexDigits[v & 15])};
    return QString(t, 2);
}
} // namespace

// Out-of-range column numbers are clamped, so -1 yields the first definition and 99 the last.
const TListColumnDef& ListColumnDef(int column) { return cColumns[qBound(0, column, cListColumnCount - 1)]; }

QString HexBytes(const uint8_t* bytes, int count) {
    if (count <= 0) return QString();
    // Exactly three characters per byte, trailing blank included: 3 bytes give a string of length
    // 9.
    QString s(qsizetype(count) * 3, Qt::Uninitialized);
    QChar* p = s.data();
    for (int i = 0; i < count; ++i) {
        *p++ = QLatin1Char(cHexDigits[bytes[i] >> 4]);
        *p++ = QLatin1Char(cHexDigits[bytes[i] & 15]);
        *p++ = QLatin1Char(' ');
    }
    return s;
}

TRowTexts BuildRowTexts(const TKVXLogData& e, const TKVXLogEdges& edges, const TKVXTexts* texts, bool showCommands) {
    TRowTexts r;
    r.Align.fill(caLeft);
    const int ts = e.TrafficStatus;
    // Traffic statuses 8..11 map onto the four priority icons 11..14; values above 11 leave no
    // icon.
    if (ts >= 0 && ts <= 3) r.Icon = imRepetitiveError;
    else if (ts >= 4 && ts <= 7) r.Icon = imCycleError;
    else if (ts >= 8 && ts <= 11) r.Icon = imLowestPriority + (ts - 8);

    if (e.Has(adTime)) r.Text[lcTime] = TimeStampStr(e.LTime);
    if (e.Has(adAddrMode)) {
        QString t = texts ? texts->AddrModeStr(e.AddrMode) : QString::number(e.AddrMode);
        // A text of the form "digit blank name" carries a priority: "2 X" becomes "X" and, when
        // the status gave no icon, the icon becomes imLowestPriority + 2.
        if (t.size() >= 2 && t.at(0).isDigit() && t.at(1) == QLatin1Char(' ')) {
            if (r.Icon < 0) r.Icon = imLowestPriority + t.at(0).digitValue();
            t.remove(0, 2);
        }
        r.Text[lcAddrMode] = t;
    }
    r.AbstractionMark = e.Has(adCycleAbstractionStart) || e.Has(adCycleAbstractionStop);
    if (e.Has(adCycleAbstractionStart)) r.Bracket = brStart;
    else if (e.Has(adCycleAbstractionStop)) r.Bracket = brStop;
    else if (e.Has(adCycleInAbstraction)) r.Bracket = brInside;

    // Events show their data bytes in the command column and nothing right of it, so the return
    // skips the send and receive columns.
    if (e.IsEvent()) {
        r.Text[lcCommand] = HexBytes(e.Extension, qMin<int>(e.SendDataCount, KVXExtensionSize));
        if (e.Has(adWaitingForRecvData)) r.Join = jlThrough;
        return r;
    }
    if (e.Has(adAddress)) {
        r.Text[lcAddress] = QString::number(e.Address);
        r.Align[lcAddress] = caCenter;
    }
    if (e.Has(adElType)) r.Text[lcElType] = texts ? texts->ElementTypStr(e.ElType, 0, 0, 255) : Hex2(e.ElType);
    // mask can become nonzero only through ElSpecCommandStr; it then picks the bits of the command
    // repeated in front of the extension bytes.
    uint8_t mask = 0;
    if (e.Has(adCommand)) {
        if (showCommands && texts) {
            r.Text[lcCommand] = texts->ElSpecCommandStr(e.ElType, e.Command, mask);
        } else {
            r.Text[lcCommand] = Hex2(e.Command);
            r.Align[lcCommand] = caCenter;
        }
    }
    if (e.Has(adSendData)) {
        QString t;
        if (mask != 0) t = Hex2(e.Command & mask) + QLatin1Char(' ');
        // The first two send bytes are not part of the extension: a SendDataCount of 5 shows 3
        // bytes, one of 1 shows none.
        t += HexBytes(e.Extension, qBound(0, int(e.SendDataCount) - 2, KVXExtensionSize));
        r.Text[lcExtension] = t;
    }
    if (e.Has(adExpectedRecvCount)) {
        r.Text[lcExpectedRecvCount] = QString::number(e.ExpectedRecvCount);
        r.Align[lcExpectedRecvCount] = caCenter;
    }
    if (e.Has(adRecvCount)) {
        r.Text[lcRecvDataCount] = QString::number(e.RecvDataCount);
        r.Align[lcRecvDataCount] = caCenter;
    }
    if (e.Has(adRecvData)) r.Text[lcAnswer] = HexBytes(e.RecvData, qMin<int>(e.RecvDataCount, KVXRecvDataSize));
    if (e.Has(adRecvStatus)) {
        r.Text[lcRecvStatus] = texts ? texts->RecvStatusStr(e.RecvStatus) : QString::number(e.RecvStatus);
        // Only an addressed element with an expected answer raises the icon for a negative status;
        // status -2 gives 12, -4 and below cap at imHighPriority, and qMax keeps a higher icon
        // already set.
        if (e.Address != 0 && e.ExpectedRecvCount != 0 && e.RecvStatus < 0)
            r.Icon = qMax(r.Icon, qMin(imHighPriority, 10 - int(e.RecvStatus)));
    }
    // Runs after the status text, so an error text replaces it.
    if (e.Has(adRecvError))
        r.Text[lcRecvStatus] = texts ? texts->RecvErrorStr(e.RecvStatus) : QString::number(e.RecvStatus);
    // The order matters: a repetitive-error row waiting for data gets the through line even when
    // counts are missing; otherwise a missing receive count draws the line down from the send and
    // a missing expected count draws it up to the answer.
    if (r.Icon == imRepetitiveError && e.Has(adWaitingForRecvData))
        r.Join = jlThrough;
    else if (e.Has(adWaitingForRecvData) && !e.Has(adRecvCount))
        r.Join = jlSendDown;
    else if (e.Has(adWaitingForRecvData) && !e.Has(adExpectedRecvCount))
        r.Join = jlRecvUp;
    if (e.Has(adEdges) && e.PEdges > 0) {
        r.Text[lcRecvWin] = RecvWinListStr(edges.RecvWin);
        r.Text[lcEdges] = QStringLiteral("%1/%2").arg(edges.TotalEdges).arg(edges.ValidEdges);
    }
    if (e.Has(adSendPause)) {
        r.Text[lcSendPause] = QString::number(e.SendPause);
        r.Align[lcSendPause] = caCenter;
    }
    return r;
}
