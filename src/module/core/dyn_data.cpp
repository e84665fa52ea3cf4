/*
 * Reads a module's dynamic data over debug datagrams and turns it into display rows, element sums,
 * a ".dyn" file and an RTF document. ResetView builds empty columns and rows from the two sections
 * of the chosen ".msg" layout. SendRequest starts a chain in which every answer is passed to
 * SendNextRequest, which asks for the next part. FAwaiting lets each receiver accept only the
 * answer the chain expects. Each received common or element datagram is kept whole in OrgDynData,
 * so ShowSlots, SaveToFile and LoadFromDevice can rebuild the same rows without the module.
 */
#include "dyn_data.h"

#include "data_dir.h"
#include "datagram_file.h"
#include "datagram_types.h"
#include "kvx_texts.h"
#include "msg_reader.h"
#include "strtools.h"
#include "text_helpers.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

namespace {
// Formatter byte limits: common data is formatted only when it has 1 to 1024 bytes, element data
// only when it has 2 to 1023 bytes.
constexpr int cMaxCommonBytes = 1024;
constexpr int cMinElementBytes = 2;
constexpr int cMaxElementBytes = 1023;

// The datagram's data as the formatter takes it: copied when the count lies within [lo, hi],
// otherwise no bytes at all (every field then shows "???").
TByteArray FormatterBytes(const TDebugDatagram& d, int lo, int hi) {
    TByteArray b;
    const int n = d.Size;
    // A datagram outside [lo, hi], or larger than the formatter's buffer, leaves b as constructed
    // and copies nothing.
    if (n >= lo && n <= hi && n <= int(sizeof(b.Data))) {
        b.Count = n;
        memcpy(b.Data, d.Data, size_t(n));
    }
    return b;
}

// The bytes as two-digit hexadecimal pairs separated by blanks.
QString HexPairs(const TDebugDatagram& d) {
    // The count is capped at DebugDataSize, so a Size above the buffer never reads past it;
    // trimmed drops the trailing separator.
    return hex_buf(d.Data, qMin<int>(d.Size, DebugDataSize), 3).trimmed();
}

// The name of a layout entry: the text without its display type, up to "|".
QString EntryName(const QString& text) {
    const QString t = RemoveMsgType(text);
    const qsizetype bar = t.indexOf(QLatin1Char('|'));
    return bar < 0 ? t : t.left(bar);
}

// The hint of a layout entry is the text after the first "|", or empty without one: "Count|Number
// of starts" gives name "Count" and hint "Number of starts".
QString EntryHint(const QString& text) {
    const QString t = RemoveMsgType(text);
    const qsizetype bar = t.indexOf(QLatin1Char('|'));
    return bar < 0 ? QString() : t.mid(bar + 1);
}

// Days, hours, minutes and seconds of whole seconds: "2d 03:04:05".
QString OperatingTimeText(quint32 ms) {
    // Example: 183845000 ms gives s = 183845, which is 2 days, 3 h, 4 min and 5 s, so "2d
    // 03:04:05". Days are neither padded nor wrapped; milliseconds are dropped.
    const quint32 s = ms / 1000;
    return QStringLiteral("%1d %2:%3:%4")
        .arg(s / 86400)
        .arg((s / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

QString DynFileMarker() {
    // LoadFromDevice compares the first string of a file with this marker, so any change makes
    // existing ".dyn" files unloadable.
    return QStringLiteral("KVXDynamicalData") + QChar(26);
}

TKVXDynData::TKVXDynData(TDebugDatagramSender& sender, QObject* parent) : QObject(parent), FSender(sender) {
    // These start widths are set again in ResetView; the two places must agree.
    CommonColumns = {TDynColumn{QStringLiteral("Common Data Description"), {}, false, 180},
                     TDynColumn{QStringLiteral("Value"), {}, false, 47}};
}

TKVXDynData::~TKVXDynData() = default;

void TKVXDynData::RegisterReceivers(TCOM& hub) {
    // A second call registers nothing, so each answer type reaches this object through one
    // receiver only.
    if (FRegistered) return;
    FRegistered = true;
    // The registry cannot take back a single receiver: the receivers hold a guard instead.
    QPointer<TKVXDynData> self(this);
    auto common = [self](const TDebugDatagram& d) {
        if (self) self->RecvCommonData(d);
    };
    // The common data answer and the controller answer share one receiver; RecvCommonData tells
    // them apart by DType.
    hub.RegisterReceiver(DTMPCommonDynData, common);
    hub.RegisterReceiver(DTCPGetValues, common);
    hub.RegisterReceiver(DTMPElementDynData, [self](const TDebugDatagram& d) {
        if (self) self->RecvElementData(d);
    });
}

QString TKVXDynData::NewestLayoutFile() {
    // Numbers are compared as integers, so KVXDyn10.msg beats KVXDyn2.msg, unlike a text sort.
    // With no match, "KVXDyn2.msg" is returned. Because the test is strictly greater, the first
    // file found keeps a tie such as KVXDyn3 and kvxdyn03.
    static const QRegularExpression re(QStringLiteral("^KVXDyn(\\d+)\\.msg$"), QRegularExpression::CaseInsensitiveOption);
    int best = -1;
    QString name = QStringLiteral("KVXDyn2.msg");
    const QStringList files = QDir(KvxDataDir()).entryList({QStringLiteral("KVXDyn*.msg")}, QDir::Files);
    for (const QString& f : files) {
        const auto m = re.match(f);
        if (!m.hasMatch()) continue;
        const int n = m.captured(1).toInt();
        if (n > best) {
            best = n;
            name = f;
        }
    }
    return name;
}

int TKVXDynData::TextWidth(const QString& text) const {
    // Without a measuring function each character counts 7 pixels.
    return FTextWidth ? FTextWidth(text) : int(text.size()) * 7;
}

bool TKVXDynData::IsHub() const {
    // Without a hardware type source the module is never treated as a hub, so the controller
    // request is skipped.
    return FHardwareType && FHardwareType() == HwKVXiHub;
}

// Columns only grow, with 12 pixels of margin: "Value" measures 35 by the default rule, giving 47,
// the start width of the value column.
void TKVXDynData::Widen(TDynColumn& column, const QString& text) {
    const int w = TextWidth(text) + 12;
    if (column.TabWidth < w) column.TabWidth = w;
}

void TKVXDynData::SetCommonValue(int row, const QString& value) {
    // Out-of-range rows are ignored, which lets callers pass -1 from FSummaryRow for columns
    // without a summary.
    if (row < 0 || row >= CommonRows.size()) return;
    TDynRow& r = CommonRows[row];
    if (r.Texts.isEmpty()) r.Texts.append(QString());
    r.Texts[0] = value;
    Widen(CommonColumns[1], value);
}

int TKVXDynData::StoredSlots() const {
    int n = 0;
    // Counts the filled slots; empty slots between filled ones are not counted.
    for (const auto& s : OrgDynData) n += s.has_value() ? 1 : 0;
    return n;
}

void TKVXDynData::ClearSlots() {
    for (auto& s : OrgDynData) s.reset();
}

// Rebuilds columns and rows only; the stored slots are kept, so ChooseLayout can show them again
// under the new layout.
void TKVXDynData::ResetView() {
    CommonRows.clear();
    ElementRows.clear();
    ColumnHints.clear();
    ElementColumns.clear();
    FSummaryRow.clear();
    ElementCount = 0;
    CommonDynTypes.Clear();
    ElementDynTypes.Clear();
    CommonColumns[0].TabWidth = 180;
    CommonColumns[1].TabWidth = 47;

    // Only the two sections of the layout are read: the user's file never replaces other lists.
    const TMsgReadResult read = ReadMsgSections(FMsgFileName, {{QStringLiteral("[DynCommonTypes]"), &CommonDynTypes},
                                                               {QStringLiteral("[DynElementTypes]"), &ElementDynTypes}});
    for (const QString& w : read.Warnings) emit Warning(w);
    QString versionWarning;
    // The format version comes from the layout file; SendRequest sends it with every request, so
    // the layout decides which format the module is asked for.
    ActFormatVersion = GetFormatVersion(ResolveDataFile(FMsgFileName), &versionWarning);
    if (!versionWarning.isEmpty()) emit Warning(versionWarning);
    Panel0 = QStringLiteral("Version %1").arg(ActFormatVersion);

    // Without element entries one empty column is made; ShowElementData then shows each datagram
    // as hex in it.
    if (ElementDynTypes.IsEmpty()) {
        ElementColumns.append(TDynColumn{});
        ColumnHints.append(QString());
    } else {
        for (int i = 0; i < ElementDynTypes.Count(); ++i) {
            TDynColumn c;
            c.Caption = EntryName(ElementDynTypes.Text(i));
            c.Hint = EntryHint(ElementDynTypes.Text(i));
            // Captions that start with a digit are right-aligned.
            c.RightAligned = !c.Caption.isEmpty() && c.Caption.at(0).isDigit();
            Widen(c, c.Caption);
            ElementColumns.append(c);
            ColumnHints.append(c.Hint);
        }
    }

    for (int i = 0; i < CommonDynTypes.Count(); ++i) {
        // Each common row shows "-" until data arrives; ShowCommonData finds the row again by this
        // caption.
        CommonRows.append(TDynRow{EntryName(CommonDynTypes.Text(i)), {QStringLiteral("-")}});
        Widen(CommonColumns[0], CommonRows.last().Caption);
    }
    // Element columns 0 and 1 get no sum. Each further column adds a common row, and FSummaryRow
    // records its index. With five common entries and four element columns, FSummaryRow becomes
    // {-1, -1, 5, 6}.
    for (int c = 0; c < ElementColumns.size(); ++c) {
        if (c < 2) {
            FSummaryRow.append(-1);
            continue;
        }
        FSummaryRow.append(int(CommonRows.size()));
        CommonRows.append(TDynRow{QStringLiteral("D") + ElementColumns[c].Caption + QStringLiteral(" - ") +
                                      ElementColumns[c].Hint,
                                  {QStringLiteral("-")}});
        Widen(CommonColumns[0], CommonRows.last().Caption);
    }
    emit Changed();
}

void TKVXDynData::SendRequest() {
    // Slots are emptied before ResetView, so the old data of an incompatible layout is not shown
    // again.
    ClearSlots();
    ResetView();
    ActElementNr = 0;
    ElementCount = 0;
    ControllerReaded = false;
    ControllerDataRequest = false;
    // The chain expects the common data first; any other answer is ignored until it arrives.
    FAwaiting = awCommon;
    SendDebugCommand(FSender, DTPMCommonDynRequest, uint8_t(ActFormatVersion));
    Panel1 = QStringLiteral("Requested");
    emit Changed();
}

void TKVXDynData::SendNextRequest() {
    // On a hub the controller time is asked once per reading, after the common data and before the
    // first element.
    if (IsHub() && !ControllerReaded) {
        ControllerReaded = true;
        ControllerDataRequest = true;
        FAwaiting = awController;
        SendDebugCommand(FSender, DTPCGetValues, 1);
    } else if (ActElementNr < ElementCount) {
        // Panel1 names the part just received: "Common Dynamical Data" while element 1 is
        // requested, "Element 1" while element 2 is requested.
        Panel1 = ActElementNr == 0 ? QStringLiteral("Common Dynamical Data") : QStringLiteral("Element %1").arg(ActElementNr);
        ++ActElementNr;
        FAwaiting = awElement;
        // Element numbers start at 1: with ElementCount 3, elements 1, 2 and 3 are requested, and
        // the fourth call takes the final branch.
        SendDebugCommand(FSender, DTPMElementDynRequest, uint8_t(ActFormatVersion), uint8_t(ActElementNr));
    } else {
        FAwaiting = awNone;
        // The sums are computed only once, after the last element has been received.
        ComputeSummary();
        Panel1 = QStringLiteral("Ready");
    }
    emit Changed();
}

void TKVXDynData::ClearList() {
    // Nothing is awaited afterwards, so late answers no longer add rows.
    FAwaiting = awNone;
    ClearSlots();
    ResetView();
}

void TKVXDynData::ResetData() {
    SendDebugCommand(FSender, DTPMDynDataReset);
    SendRequest();
}

bool TKVXDynData::ChooseLayout(const QString& fileName) {
    // The file name is kept even when its version differs, so the next SendRequest reads with the
    // new layout.
    const int version = GetFormatVersion(ResolveDataFile(fileName));
    FMsgFileName = fileName;
    if (version != ActFormatVersion) return false;
    ResetView();
    ShowSlots();
    return true;
}

void TKVXDynData::ShowSlots() {
    // Showing the common data again also sets ElementCount from its first byte.
    if (OrgDynData[0]) ShowCommonData(*OrgDynData[0]);
    // Showing puts each element datagram into the next slot again: take them out first.
    std::array<std::optional<TDebugDatagram>, SlotCount> elements;
    // ShowElementData stores each datagram in slot ElementRows.size(), and ResetView emptied
    // ElementRows. Without taking the slots out first, a gap would move a later datagram into an
    // earlier slot and show it twice.
    for (int i = 1; i < SlotCount; ++i) elements[size_t(i)].swap(OrgDynData[size_t(i)]);
    for (int i = 1; i < SlotCount; ++i)
        if (elements[size_t(i)]) ShowElementData(*elements[size_t(i)]);
    emit Changed();
}

// Only the answer awaited is taken: a late answer of an earlier reading must not become a row of
// the current one.
void TKVXDynData::RecvCommonData(const TDebugDatagram& d) {
    if (d.DType == DTCPGetValues) {
        // A controller answer counts only while its single request is open.
        if (!ControllerDataRequest || FAwaiting != awController) return;
        ShowControllerData(d);
    } else {
        if (FAwaiting != awCommon) return;
        ShowCommonData(d);
    }
    emit Changed();
    // Each accepted answer advances the chain; ignored answers do not.
    SendNextRequest();
}

void TKVXDynData::RecvElementData(const TDebugDatagram& d) {
    if (FAwaiting != awElement) return;
    ShowElementData(d);
    emit Changed();
    SendNextRequest();
}

void TKVXDynData::ShowControllerData(const TDebugDatagram& d) {
    ControllerDataRequest = false;
    quint32 ms = 0;
    // The first four bytes are a little-endian count of milliseconds. Missing bytes stay zero: 10
    // 27 00 00 (hex) gives 10000 ms, shown as "0d 00:00:10".
    for (int i = 0; i < 4 && i < d.Size; ++i) ms |= quint32(d.Data[i]) << (8 * i);
    // The row is added after the layout rows. The datagram is not stored in a slot, so redraws and
    // ".dyn" files leave it out.
    CommonRows.append(TDynRow{OperatingTimeCaption(), {}});
    Widen(CommonColumns[0], OperatingTimeCaption());
    SetCommonValue(int(CommonRows.size()) - 1, OperatingTimeText(ms));
}

void TKVXDynData::ShowCommonData(const TDebugDatagram& d) {
    // The first byte is the number of elements to request; an empty datagram means none.
    ElementCount = d.Size >= 1 ? d.Data[0] : 0;
    OrgDynData[0] = d;
    if (CommonDynTypes.IsEmpty()) {
        CommonRows.append(TDynRow{QStringLiteral("???"), {}});
        Widen(CommonColumns[0], CommonRows.last().Caption);
        SetCommonValue(int(CommonRows.size()) - 1, HexPairs(d) + QStringLiteral("h"));
        return;
    }
    const TByteArray bytes = FormatterBytes(d, 1, cMaxCommonBytes);
    for (int i = 0; i < CommonDynTypes.Count(); ++i) {
        const QString name = EntryName(CommonDynTypes.Text(i));
        const QString value = ::FormatMsgValue(&CommonDynTypes, i, bytes, FTexts);
        // The first row whose caption matches, ignoring case, takes the value. With duplicate
        // names, that first row ends with the last value and later rows keep "-".
        for (int r = 0; r < CommonRows.size(); ++r) {
            if (CommonRows[r].Caption.compare(name, Qt::CaseInsensitive) == 0) {
                SetCommonValue(r, value);
                break;
            }
        }
    }
}

void TKVXDynData::ShowElementData(const TDebugDatagram& d) {
    TDynRow row;
    if (ElementDynTypes.IsEmpty()) {
        row.Caption = HexPairs(d);
        Widen(ElementColumns[0], row.Caption);
    } else {
        const TByteArray bytes = FormatterBytes(d, cMinElementBytes, cMaxElementBytes);
        row.Caption = ::FormatMsgValue(&ElementDynTypes, 0, bytes, FTexts);
        Widen(ElementColumns[0], row.Caption);
        // Entry i fills column i. ResetView made one column per entry, so ElementColumns[i]
        // exists.
        for (int i = 1; i < ElementDynTypes.Count(); ++i) {
            row.Texts.append(::FormatMsgValue(&ElementDynTypes, i, bytes, FTexts));
            Widen(ElementColumns[i], row.Texts.last());
        }
    }
    ElementRows.append(row);
    // The first element row goes into slot 1. Rows past slot 256 are shown but not kept, so they
    // are neither redrawn nor saved.
    const int slot = int(ElementRows.size());
    if (slot < SlotCount) OrgDynData[size_t(slot)] = d;
}

void TKVXDynData::ComputeSummary() {
    // Column c is stored at Texts[c - 1], because column 0 is the caption.
    for (int c = 2; c < ElementColumns.size() && c < ElementDynTypes.Count(); ++c) {
        TMsgType width = mtByte;
        TMsgType format = mtDecimal;
        GetMsgType(ElementDynTypes.Text(c), width, format);
        qint64 sum = 0;
        for (const TDynRow& row : ElementRows) {
            if (c - 1 >= row.Texts.size()) continue;
            const QString& t = row.Texts[c - 1];
            bool ok = false;
            if (format == mtDecimal) {
                const qint64 v = t.toLongLong(&ok);
                if (ok) sum += v;
            } else if (format == mtHexadecimal) {
                const quint64 v = t.toULongLong(&ok, 16);
                if (ok) sum += qint64(v);
            }
        }
        // The value is looked up with a -1 default, so a column without a summary row is ignored
        // by SetCommonValue.
        SetCommonValue(FSummaryRow.value(c, -1), QString::number(sum));
    }
}

bool TKVXDynData::SaveToFile(const QString& fileName) {
    // Written beside the old file and put in its place only when complete: a failed save never
    // leaves a cut file behind.
    QSaveFile f(fileName);
    // The file holds the marker, then every filled slot in slot order: common data first, then
    // elements. Empty slots are skipped.
    bool ok = f.open(QIODevice::WriteOnly) && WriteStringBuf(f, DynFileMarker());
    for (const auto& slot : OrgDynData) {
        if (!ok) break;
        if (slot) ok = WriteDebugDatagram(f, &*slot);
    }
    ok = ok && f.commit();
    if (!ok) f.cancelWriting();
    Panel0 = ok ? QStringLiteral("Saved to file") : QStringLiteral("Error saving to file");
    emit Changed();
    return ok;
}

bool TKVXDynData::LoadFromFile(const QString& fileName) {
    // A file that cannot be opened still empties the view and the slots, just as a file with a bad
    // marker does.
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        FAwaiting = awNone;
        ClearSlots();
        ResetView();
        Panel0 = QStringLiteral("Error loading from file");
        emit Changed();
        return false;
    }
    return LoadFromDevice(f);
}

bool TKVXDynData::LoadFromDevice(QIODevice& f) {
    // Everything is cleared first: on failure the view shows only the records read before the
    // error.
    FAwaiting = awNone;
    ClearSlots();
    ResetView();
    bool complete = false;
    if (ReadString(f, &complete) != DynFileMarker() || !complete) {
        Panel0 = QStringLiteral("Error loading from file");
        emit Changed();
        return false;
    }
    bool ok = true;
    bool first = true;
    while (!f.atEnd()) {
        TDebugDatagram d;
        if (!ReadDebugDatagram(f, d)) {
            ok = false; // a cut record or one larger than a datagram
            break;
        }
        // Showing refills the slots, so a loaded file can be redrawn or saved again. A later
        // common record or an unknown type stops reading without an error.
        if (first && d.DType == DTMPCommonDynData) {
            ShowCommonData(d);
        } else if (d.DType == DTMPElementDynData) {
            // Also the first record: a file saved from slots without common data.
            ShowElementData(d);
        } else {
            break;
        }
        first = false;
    }
    Panel0 = ok ? QStringLiteral("Loaded from file") : QStringLiteral("Error loading from file");
    emit Changed();
    return ok;
}

void TKVXDynData::BuildDocument(TDocOutput& doc) const {
    const QString dashes(44, QLatin1Char('-'));
    // This outer style stays open until the end; the title style started next is closed after the
    // title.
    doc.TextStyleStart(0, 10, 0, taLeftJustify);
    doc.TextStyleStart(7, 10, fsBold, taCenter);
    doc.WriteParagraph(dashes);
    doc.WriteParagraph(QStringLiteral(" KVX Dynamic Data Overview"));
    doc.WriteParagraph(dashes);
    doc.TextStyleEnd();
    doc.ParagraphFormatDefault();
    doc.WriteParagraph();

    // A clock set with SetClock fixes the date line; without one the current time is used.
    const QDateTime now = FClock ? FClock() : QDateTime::currentDateTime();
    const QLocale locale;
    doc.WriteParagraph(locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                       locale.toString(now.time(), QLocale::LongFormat));
    doc.WriteParagraph();

    auto heading = [&doc](const QString& text) {
        doc.ParagraphFormatDefault();
        doc.TextStyleStart(7, 10, fsBold, taLeftJustify);
        doc.WriteParagraph(text);
        doc.TextStyleEnd();
    };
    auto list = [&doc](const QList<TDynColumn>& columns, const QList<TDynRow>& rows) {
        int pos = 0;
        bool firstStop = true;
        for (const TDynColumn& c : columns) {
            if (c.TabWidth <= 0) continue;
            // Tab stops accumulate the widths: the default common columns give a left stop at 180
            // and a centered stop at 227. Columns with width 0 get no stop.
            pos += c.TabWidth;
            doc.SetTabStop(pos, firstStop ? taLeftJustify : taCenter);
            firstStop = false;
        }
        doc.TextStyleStart(0, 10, fsBold, taLeftJustify);
        for (const TDynColumn& c : columns) {
            doc.WriteText(c.Caption);
            doc.Tab();
        }
        doc.TextStyleEnd();
        doc.WriteParagraph();
        for (const TDynRow& r : rows) {
            for (int c = 0; c < columns.size(); ++c) {
                // Rows with fewer texts than columns write empty cells.
                doc.WriteText(c == 0 ? r.Caption : r.Texts.value(c - 1));
                if (columns[c].TabWidth > 0) doc.Tab();
            }
            doc.WriteParagraph();
        }
    };

    heading(QStringLiteral("-------------------- Common Dynamic Data --------------------"));
    list(CommonColumns, CommonRows);
    doc.WriteParagraph();
    heading(QStringLiteral("-------------------- Elements' Dynamic Data --------------------"));
    list(ElementColumns, ElementRows);
    doc.WriteParagraph();
    doc.ParagraphFormatDefault(); // the outer style ends with the document
}

bool TKVXDynData::ExportRtf(const QString& fileName, TDocClipboardSink sink) {
    TDocOutput doc;
    // The sink is used only when one is given; the header says it takes the document when the file
    // name is empty.
    if (sink) doc.SetClipboardSink(std::move(sink));
    doc.StartDoc(fileName, doRtf);
    BuildDocument(doc);
    return doc.EndDoc();
}
