#pragma once
// The module's dynamic data: the running counters and states the module keeps for itself (common
// data) and for every element on its bus (element data). A reading is a chain of requests: the common
// data, on a hub the controller's operating time, then every element in turn. The layout of the data
// comes from a ".msg" text list file of the user's choice ("[DynCommonTypes]", "[DynElementTypes]"),
// so one engine serves every data format version. The received datagrams are kept whole in slots;
// they are what a redraw shows again and what a ".dyn" file holds. The engine builds the rows the
// window shows, the element sums, the ".dyn" file and the RTF document.

#include "com_hub.h"
#include "doc_output.h"
#include "frame.h"
#include "value_string_list.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class TKVXTexts;

// One column of a list: caption, hint, alignment and the width reached (the RTF tab width).
struct TDynColumn {
    QString Caption;
    QString Hint;
    bool RightAligned = false;
    int TabWidth = 0;
};

// One row: the caption (column 0) and the texts of the further columns.
struct TDynRow {
    QString Caption;
    QStringList Texts;
};

// The ".dyn" file marker: "KVXDynamicalData" followed by the character 26, written with a length byte.
QString DynFileMarker();

class TKVXDynData : public QObject {
    Q_OBJECT
public:
    static constexpr int SlotCount = 257;
    static constexpr int AutoUpdateMs = 10000;
    // The row caption of the hub controller's operating time.
    static QString OperatingTimeCaption() { return QStringLiteral("KVXiHub Microcontroller operating time"); }

    explicit TKVXDynData(TDebugDatagramSender& sender, QObject* parent = nullptr);
    ~TKVXDynData() override;

    // Registers the receivers of the answers at the hub (once): 502 and 3031 -> common data,
    // 504 -> element data.
    void RegisterReceivers(TCOM& hub);
    // The connected module's hardware type (THardwareType); without it the module is no hub.
    void SetHardwareTypeSource(std::function<int()> source) { FHardwareType = std::move(source); }
    // Measures a text in pixels for the column widths; without it every character counts 7 pixels.
    void SetTextWidth(std::function<int(const QString&)> measure) { FTextWidth = std::move(measure); }
    // Names element types for the "E" display type; optional.
    void SetTexts(const TKVXTexts* texts) { FTexts = texts; }
    // The clock of the RTF date line.
    void SetClock(std::function<QDateTime()> clock) { FClock = std::move(clock); }

    // The layout file (".msg"); a name that is not absolute lies in the data folder.
    QString MsgFileName() const { return FMsgFileName; }
    void SetMsgFileName(const QString& name) { FMsgFileName = name; }
    // The newest layout file shipped in the data folder ("KVXDyn<n>.msg" with the highest n).
    static QString NewestLayoutFile();

    // Builds the empty view from the layout file.
    void ResetView();
    // Starts a reading.
    void SendRequest();
    // Decides the next request after an answer.
    void SendNextRequest();
    // Empties the slots and builds the empty view.
    void ClearList();
    // Sends the reset of the counters and starts a reading.
    void ResetData();
    // A new layout file was chosen: true when its format version equals the current one (the view is
    // rebuilt and the stored data shown again); false when it is not compatible: the file stays
    // chosen for the next reading and the caller asks whether to read now.
    bool ChooseLayout(const QString& fileName);

    // The receivers.
    void RecvCommonData(const TDebugDatagram& d);
    void RecvElementData(const TDebugDatagram& d);

    // The ".dyn" file. Both set panel 0 and return whether they succeeded.
    bool SaveToFile(const QString& fileName);
    bool LoadFromFile(const QString& fileName);
    // The same from an open device.
    bool LoadFromDevice(QIODevice& device);
    // The RTF document: to the file, or to the sink when the name is empty.
    bool ExportRtf(const QString& fileName, TDocClipboardSink sink = {});
    // The document as TDocOutput builds it (the export and the tests).
    void BuildDocument(TDocOutput& doc) const;

    // ---- State ----
    int ElementCount = 0;
    int ActElementNr = 0;
    int ActFormatVersion = 0;
    bool ControllerReaded = false;
    bool ControllerDataRequest = false;
    QStringList ColumnHints;
    TValueStringList CommonDynTypes;
    TValueStringList ElementDynTypes;
    // Slot 0: common data; slots 1..256: element data in the order of arrival.
    std::array<std::optional<TDebugDatagram>, SlotCount> OrgDynData;

    // The lists as shown.
    QList<TDynColumn> CommonColumns;
    QList<TDynRow> CommonRows;
    QList<TDynColumn> ElementColumns;
    QList<TDynRow> ElementRows;
    // Status panels: 0 version and file messages, 1 the progress of a reading.
    QString Panel0;
    QString Panel1;
    // Whether an answer is awaited (a reading in progress).
    bool Reading() const { return FAwaiting != awNone; }
    int StoredSlots() const;

signals:
    void Changed();
    // A warning of the layout file (missing, unreadable), to be shown to the user.
    void Warning(const QString& text);

private:
    enum TAwaiting { awNone, awCommon, awController, awElement };
    void ShowCommonData(const TDebugDatagram& d);
    void ShowElementData(const TDebugDatagram& d);
    void ShowControllerData(const TDebugDatagram& d);
    void ShowSlots();
    void ComputeSummary();
    void ClearSlots();
    void Widen(TDynColumn& column, const QString& text);
    void SetCommonValue(int row, const QString& value);
    int TextWidth(const QString& text) const;
    bool IsHub() const;

    TDebugDatagramSender& FSender;
    std::function<int()> FHardwareType;
    std::function<int(const QString&)> FTextWidth;
    std::function<QDateTime()> FClock;
    const TKVXTexts* FTexts = nullptr;
    QString FMsgFileName;
    TAwaiting FAwaiting = awNone;
    bool FRegistered = false;
    // Common row of the summary of element column c (c >= 2), -1 none.
    QList<int> FSummaryRow;
};
