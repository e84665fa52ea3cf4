/*
 * Writes a range of traffic log entries as an RTF table through TDocOutput. Range and ExportRange
 * pick the first and last entry from the file's selection ends, or from the cursor entry. Parts
 * packages a header step, a row writer and a closing step as callbacks that a TDocExportJob runs,
 * either all at once (WriteDataTable) or in slices from the event loop (StartDataTable).
 * WriteTrafficEntry keeps NormalCycle from one call to the next, so rows must arrive in file order
 * for abstracted sequences to open and close their blocks.
 */
#include "traffic_export.h"

#include "kvx_texts.h"
#include "traffic_log_file.h"
#include "traffic_row_texts.h"

#include <QList>
#include <cmath>

namespace {
constexpr int cExportColumns = cListColumnCount - 2; // all but "Recv Win" and "Edges"
} // namespace

bool TKVXTrafficExport::FileSelectionValid() const {
    const qint64 p1 = FTraffic.SelectionPos1, p2 = FTraffic.SelectionPos2;
    // Both ends must be set and must differ, and the lower end must lie inside the file; the upper
    // end may run past the file and is cut later in ExportRange.
    return p1 >= 0 && p2 >= 0 && p1 != p2 && qMin(p1, p2) < FTraffic.Count;
}

QString TKVXTrafficExport::ExportDialogTitle() const {
    return QStringLiteral("Export as RTF  (") + QString::number(std::llabs(FTraffic.SelectionPos2 - FTraffic.SelectionPos1)) +
           QStringLiteral("  lines)");
}

bool TKVXTrafficExport::ExportRange(bool forFile, qint64& first, qint64& last) const {
    const qint64 count = FTraffic.Count;
    const qint64 p1 = FTraffic.SelectionPos1, p2 = FTraffic.SelectionPos2;
    if (forFile && !FileSelectionValid()) return false;
    if (p1 >= 0 && p2 >= 0) {
        first = qMin(p1, p2);
        // For example, ends 7 and 3 in a file of 5 entries give first 3 and last 4.
        last = qMin(qMax(p1, p2), count - 1);
    } else if (p1 >= 0 || p2 >= 0) {
        // Only one end is set and the other is -1, so qMax takes the set one: -1 and 6 give the
        // single entry 6.
        first = last = qMax(p1, p2);
    } else {
        // No selection: the clipboard exports take the cursor entry.
        first = last = FTraffic.ItemFocused;
    }
    // Fails on a cursor of -1, on an empty file, or on a single end at or past the count.
    return first >= 0 && first <= last && last < count;
}

bool TKVXTrafficExport::Range(bool forFile, qint64& first, qint64& last) {
    if (ExportRange(forFile, first, last)) return true;
    // Any failed range reports the hint to mark an area, whatever the cause was.
    FLastError = QString::fromLatin1(cHint);
    return false;
}

void TKVXTrafficExport::WriteColumnHeaders(TDocOutput& doc) const {
    QList<TDocColumn> columns;
    for (int c = 0; c < cExportColumns; ++c) {
        const TListColumnDef& d = ListColumnDef(c);
        columns.append({QString::fromLatin1(d.Header), d.Tag, taLeftJustify});
    }
    doc.WriteColumnHeaders(columns, rtfBlack, opListFontSize, fsBold);
}

void TKVXTrafficExport::WriteIcon(TDocOutput& doc, int trafficStatus) const {
    // The symbol size scales with the font: 5 points give lround(187.5) = 188, and the landscape 8
    // points give 300.
    const int size = int(std::lround(opListFontSize / 8.0 * 300));
    int symbol = -1;
    switch (trafficStatus) {
    case 0: symbol = symRtfSendRepetitive; break;
    case 4: symbol = symRtfError; break;
    case 8: symbol = symRtfLowestPriority; break;
    case 9: symbol = symRtfLowPriority; break;
    case 10: symbol = symRtfMiddlePriority; break;
    case 11: symbol = symRtfHighPriority; break;
    default: break;
    }
    // A status without a symbol leaves the icon cell empty but still gets the frame spacing and
    // the tab, so the columns stay in place.
    if (symbol >= 0) doc.WriteSymbol(TRtfSymbols(symbol), size);
    doc.FrameWithSpaceLine();
    doc.Tab();
}

void TKVXTrafficExport::WriteTrafficEntry(TDocOutput& doc, const TKVXLogData& entry) {
    // Works on a copy because the address mode text may rewrite TrafficStatus for the icon.
    TKVXLogData e = entry;
    TDocFontStyles style = fsBold;
    // A start entry opens a block that lasts until the matching stop entry; the rows between them
    // take the last branch below and are not bold.
    if (e.Has(adCycleAbstractionStart)) {
        doc.BlockStart();
        doc.FrameBackground(rtfLightYellow, false);
        doc.ParagraphKeepWithNext();
        NormalCycle = false;
    } else if (e.Has(adCycleAbstractionStop)) {
        doc.FrameBackground(rtfLightYellow, true);
        NormalCycle = false;
    } else if (NormalCycle) {
        doc.FrameBackground(rtfWhite, true);
    } else {
        doc.FrameBackground(rtfWhite, false);
        style = 0;
    }
    doc.TextStyleStart(rtfBlack, opListFontSize, style, taLeftJustify);
    const TRowTexts row = BuildRowTexts(e, TKVXLogEdges(), FTexts, FShowCommands);
    // The address mode text is worked out before the icon: its leading digit sets the status.
    QString addrMode;
    if (e.Has(adAddrMode)) {
        addrMode = FTexts ? FTexts->AddrModeStr(e.AddrMode) : QString::number(e.AddrMode);
        if (addrMode.size() >= 2 && addrMode.at(0).isDigit() && addrMode.at(1) == QLatin1Char(' ')) {
            // For example, the text "2 xyz" sets status 10, which WriteIcon draws as the middle
            // priority symbol, and leaves "xyz" as the cell text.
            e.TrafficStatus = int8_t(addrMode.at(0).digitValue() + 8);
            addrMode.remove(0, 2);
        }
    }
    doc.WriteTableEntry(row.Text[lcTime]);
    WriteIcon(doc, e.TrafficStatus);
    doc.WriteTableEntry(addrMode);
    // Both branches write nine cells, so the cells after the address mode line up for events and
    // traffic alike.
    if (e.IsEvent()) {
        doc.WriteTableEntry(QString());
        doc.WriteTableEntry(QString());
        doc.WriteTableEntry(row.Text[lcCommand]);
        for (int i = 0; i < 6; ++i) doc.WriteTableEntry(QString());
    } else {
        for (int c : {lcAddress, lcElType, lcCommand, lcExtension, lcExpectedRecvCount, lcRecvDataCount})
            doc.WriteTableEntry(row.Text[size_t(c)]);
        // An entry that carries a receive error gets an empty status cell.
        doc.WriteTableEntry(e.Has(adRecvError) ? QString() : row.Text[lcRecvStatus]);
        doc.WriteTableEntry(row.Text[lcAnswer]);
        doc.WriteTableEntry(row.Text[lcSendPause]);
    }
    doc.TextStyleEnd();
    doc.WriteParagraph();
    // The stop entry's row goes inside its block before BlockEnd, and the next entry starts as a
    // normal cycle again.
    if (e.Has(adCycleAbstractionStop)) {
        NormalCycle = true;
        doc.BlockEnd();
    }
}

TDocExportJob::TParts TKVXTrafficExport::Parts(bool landscape, qint64 last) {
    TDocExportJob::TParts parts;
    parts.Begin = [this, landscape](TDocOutput& doc) {
        if (landscape) {
            doc.SectionA4Landscape();
            opListFontSize = 8;
        }
        // Each document starts outside an abstracted sequence.
        NormalCycle = true;
        LastEntry = false;
        // This outer block is closed by the last BlockEnd in End.
        doc.BlockStart();
        doc.TextStyleStart(rtfBlack, 14, fsBold, taCenter);
        doc.WriteParagraph(QString::fromLatin1(cTitle));
        doc.TextStyleEnd();
        doc.WriteParagraph();
        doc.WriteFrameBegin(opListFontSize);
        WriteColumnHeaders(doc);
    };
    parts.Rows = [this, last](TDocOutput& doc, qint64 first, qint64 count) -> qint64 {
        QByteArray block;
        // At most 4096 entries are read per call, and the number actually read is returned, which
        // may be less than count.
        const qint64 n = FTraffic.ReadBlock(first, qMin<qint64>(count, 4096), block);
        const auto* base = reinterpret_cast<const uint8_t*>(block.constData());
        for (qint64 i = 0; i < n; ++i) {
            LastEntry = first + i == last;
            // Each entry is cut from the block at its fixed record size and decoded before it is
            // written.
            WriteTrafficEntry(doc, TKVXLogData::ReadFrom(base + i * cKVXLogDataSize, cKVXLogDataSize));
        }
        return n;
    };
    parts.End = [this, landscape](TDocOutput& doc) {
        // A range that ends inside an abstracted sequence closes its block.
        if (!NormalCycle) {
            doc.BlockEnd();
            NormalCycle = true;
        }
        doc.BlockEnd();
        doc.WriteParagraph();
        if (landscape) doc.SectionEnd();
    };
    return parts;
}

bool TKVXTrafficExport::WriteDataTable(const QString& fileName, bool landscape, TDocOuputMode mode,
                                       TDocClipboardSink sink) {
    qint64 first = 0, last = 0;
    // An empty file name means the clipboard, which falls back to the cursor entry when nothing is
    // selected; a file needs a selection of at least two entries.
    if (!Range(!fileName.isEmpty(), first, last)) return false;
    TDocExportJob job(first, last, Parts(landscape, last));
    const bool ok = job.RunToEnd(fileName, mode, std::move(sink));
    // The job's error replaces any earlier one, so LastError tells why the writing failed.
    if (!ok) FLastError = job.LastError();
    return ok;
}

TDocExportJob* TKVXTrafficExport::StartDataTable(const QString& fileName, bool landscape, TDocClipboardSink sink,
                                                 QObject* parent) {
    qint64 first = 0, last = 0;
    if (!Range(!fileName.isEmpty(), first, last)) return nullptr;
    auto* job = new TDocExportJob(first, last, Parts(landscape, last), parent);
    // A job that cannot start is deleted here, so the caller gets either a started job or null.
    if (!job->Start(fileName, doRtf, std::move(sink))) {
        FLastError = job->LastError();
        delete job;
        return nullptr;
    }
    return job;
}
