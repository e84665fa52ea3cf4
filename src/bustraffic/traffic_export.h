#pragma once
// The RTF export of the bus traffic log: the selected entries as a table titled "KVX Traffic", to a
// file or to the clipboard, portrait or landscape. Each row's cells come from the list's own row
// texts, so the document says what the list says. Large ranges are written by a TDocExportJob a
// slice at a time.

#include "doc_export_job.h"
#include "doc_output.h"
#include "kvx_log_data.h"

#include <QString>

class TKVXTexts;
class TLogFile;

class TKVXTrafficExport {
public:
    static constexpr const char* cTitle = "KVX Traffic";
    static constexpr const char* cHint =
        "Please mark the area which shall be exported\rwith the cursor line by holding the shift key.";

    TKVXTrafficExport(TLogFile& traffic, const TKVXTexts* texts) : FTraffic(traffic), FTexts(texts) {}

    // The list's "Show Command Texts".
    void SetShowCommands(bool on) { FShowCommands = on; }

    // The range of the file export: the selection spans at least two entries.
    bool FileSelectionValid() const;
    // "Export as RTF  (" + |SelectionPos2 - SelectionPos1| + "  lines)"
    QString ExportDialogTitle() const;
    // The range of an export: the selection's ends in ascending order; without a selection (clipboard
    // only) the cursor entry. False when there is nothing to export.
    bool ExportRange(bool forFile, qint64& first, qint64& last) const;

    // Writes the whole document at once (fileName empty: to the sink). False with LastError.
    bool WriteDataTable(const QString& fileName, bool landscape, TDocOuputMode mode = doRtf,
                        TDocClipboardSink sink = {});
    // The same as a job that writes a slice at a time from the event loop (null with LastError when
    // it cannot start). The job belongs to parent.
    TDocExportJob* StartDataTable(const QString& fileName, bool landscape, TDocClipboardSink sink, QObject* parent);
    QString LastError() const { return FLastError; }

    // The parts of the document (public for the tests).
    void WriteColumnHeaders(TDocOutput& doc) const;
    void WriteTrafficEntry(TDocOutput& doc, const TKVXLogData& entry);
    void WriteIcon(TDocOutput& doc, int trafficStatus) const;

    // List font size of the rows in points: 5, and 8 for the rest of the run after a landscape export.
    int opListFontSize = 5;
    bool NormalCycle = true;
    bool LastEntry = false;

private:
    TDocExportJob::TParts Parts(bool landscape, qint64 last);
    bool Range(bool forFile, qint64& first, qint64& last);

    TLogFile& FTraffic;
    const TKVXTexts* FTexts;
    bool FShowCommands = true;
    QString FLastError;
};
