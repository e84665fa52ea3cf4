#pragma once
// TKVXTexts: the protocol text lists that turn numbers into words. The application object owns the
// one instance; there is no global.
//
// Text lists come from ".msg" files (bus commands, dynamic data layouts, analog and calibration
// channels per hardware type, driver packet texts). Two XML documents hold the element types
// ("KVXElTyp.xml") and the other lists ("KVXDebug.xml": datagram types, address modes and events,
// receive statuses and states, module status messages and sources).
//
// Start-up, as the application does it:
//   1. construct, set a warning handler (a message box), call LoadTextLists();
//   2. set an XML failure handler and call ActivateDocuments(). A missing or unreadable XML document
//      makes it return false; XmlFailureMessage() then holds the text to show ("File not found:\r",
//      the full path tried, "\r", "Application stopped!"), after which the application ends with
//      exit code cExitCodeMissingXml (3). The engine itself never ends the process.
// A document that was not activated at start-up is loaded on first use; should that fail, the
// failure handler is called once and every lookup returns its default from then on.

#include "msg_reader.h"
#include "text_helpers.h"
#include "value_string_list.h"
#include "xml_document.h"

#include <QDomElement>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// Exit code of the program when an XML document of the protocol texts is missing or unreadable.
constexpr int cExitCodeMissingXml = 3;

// A datagram's data as handed to the value formatter.
struct TByteArray {
    int32_t Count = 0; // number of valid bytes
    uint8_t Data[1024] = {};
};

class TKVXTexts;

// Formats one value of a datagram's data as described by entry `Entry` of `List`: the entry's value is
// the byte offset, its display type the width and format. "???" when the field lies outside the valid
// bytes; an empty text when List is null or Entry is not one of its indexes. Element type fields are
// named with Texts (the type in hexadecimal without it). The string format shows the zero-terminated
// 8-bit string at the offset, bounded by Count.
QString FormatMsgValue(const TValueStringList* List, int Entry, const TByteArray& Buffer,
                       const TKVXTexts* Texts = nullptr);

class TKVXTexts {
public:
    static constexpr const char* cKVXCommandsFile = "KVXCommands.msg";
    static constexpr const char* cAnalogInputsFile = "AnalogInputs.msg";
    static constexpr const char* cCanTrafficFile = "CanTraffic.msg";
    static constexpr const char* cElementTypeXmlFile = "KVXElTyp.xml";
    static constexpr const char* cDebugCommandsXmlFile = "KVXDebug.xml";

    // XML list paths.
    static constexpr const char* cXmlDebugDatagramTypes = "/KvxDebug/DebugDatagramTypes";
    static constexpr const char* cXmlAddressMode = "/KvxDebug/AddressMode";
    static constexpr const char* cXmlRecvStatus = "/KvxDebug/RecvStatus";
    static constexpr const char* cXmlRecvStates = "/KvxDebug/RecvStates";
    static constexpr const char* cXmlCommonStatusMessages = "/KvxDebug/CommonStatusMessages";
    static constexpr const char* cXmlCommonStatusSources = "/KvxDebug/CommonStatusSources";

    TKVXTexts();
    TKVXTexts(const TKVXTexts&) = delete;
    TKVXTexts& operator=(const TKVXTexts&) = delete;

    // ---- Text list files ----
    // Reads "KVXCommands.msg", "AnalogInputs.msg" and "CanTraffic.msg" in this order. True when all
    // three were read.
    bool LoadTextLists();
    // Reads one ".msg" file into the lists (the ten sections below). A name that is not absolute is
    // taken relative to the data folder. A missing file warns "File not found:\r" + path, one that
    // cannot be opened "Cannot open:\r" + path; nothing is read then. An entry whose value is out of
    // the string value range is reported with the bounds error text and left out.
    TMsgReadResult ReadTextList(const QString& FName);

    // The format version of a ".msg" file (see ::GetFormatVersion); a missing or unreadable file warns
    // as ReadTextList does and gives 0.
    int GetFormatVersion(const QString& FName);

    // Warnings are passed to the handler as they arise and collected in Warnings().
    void SetWarningHandler(std::function<void(const QString&)> handler) { FOnWarning = std::move(handler); }
    QStringList Warnings() const { return FWarnings; }

    TValueStringList KVXCommands;                                 // "[KVXCommands]": bus commands
    TValueStringList CommonDynTypes;                              // "[DynCommonTypes]"
    TValueStringList ElementDynTypes;                             // "[DynElementTypes]"
    TValueStringList AdcInputsKvxS, AdcInputsKvxL, AdcInputsTwGw; // analog input channel names
    TValueStringList CalInputsKvxS, CalInputsKvxL, CalInputsTwGw; // calibration channels
    TValueStringList DriverData; // "[DriverData]": texts of driver interface packets

    // The analog input and calibration channel lists of a hardware type (THardwareType): KVX-S, the
    // Tarrow gateway, and KVX-L for the large module and the hub (and any other type).
    const TValueStringList& AdcInputs(int aHwType) const;
    const TValueStringList& CalInputs(int aHwType) const;

    // Labels used when element names are extended; indexes 0 "Current", 1 "SubType", 2 "SubType2".
    // The translation may replace them.
    QStringList cKvxElementStr{QStringLiteral("Current"), QStringLiteral("SubType"),
                               QStringLiteral("SubType2")};

    // The element type learned for each bus address by the bus traffic log.
    uint8_t KVXElementTypes[256] = {};
    void KVXElementTypesClear();

    // ---- Lookups over the text lists ----
    // MsgString(DriverData, key, nfClear) with key = aDrvPacketType when aMsgNr is negative, otherwise
    // (aDrvPacketType * 256 + aMsgNr mod 256) mod 65536.
    QString DriverDataStr(int aDrvPacketType, int aMsgNr) const;
    static int DriverDataKey(int aDrvPacketType, int aMsgNr);
    // The name of bus command Command for element type ElType and its data mask (the complement of the
    // hexadecimal "/mask " prefix of the command text, else 0). Default: two hexadecimal digits, mask 0.
    QString ElSpecCommandStr(int ElType, int Command, uint8_t& DataMask) const;
    QString ElSpecCommandStr(int ElType, int Command) const;

    // ---- XML documents ----
    void SetElementTypeFile(const QString& fileName);   // default "KVXElTyp.xml"
    void SetDebugCommandsFile(const QString& fileName); // default "KVXDebug.xml"
    // Loads both documents now. False when one is missing or unreadable (see XmlFailureMessage()).
    bool ActivateDocuments();
    // Takes both documents from memory instead of the files (tools and tests). False when one is not
    // well-formed; that document then stays unloaded and XmlFailureMessage() says why.
    bool SetDocumentContents(const QByteArray& elementTypesXml, const QByteArray& debugCommandsXml);
    bool XmlFailed() const { return FXmlFailed; }
    QString XmlFailureMessage() const { return FXmlFailure; }
    // Called once, with the failure message, when a document cannot be loaded.
    void SetXmlFailureHandler(std::function<void(const QString&)> handler) {
        FOnXmlFailure = std::move(handler);
    }
    // Once the program is ending no document is loaded any more; lookups return their defaults.
    void SetProgramEnding(bool ending) { FEnding = ending; }

    // The element type entry: ID = ElTyp * 65536, plus Current * 256 + SubType for types 80..85, plus
    // SubType * 256 + SubType2 for type 16; for type 16 then the ID without SubType2; then the entry
    // with ID 0 (unknown element). Null when there is none.
    QDomElement ElementNode(int ElTyp, int Current, int SubType, int SubType2) const;
    // The entry's "Name" (extended by sub types and current where "CurrentValue" is "?"), or the type
    // in two hexadecimal digits.
    QString ElementTypStr(int ElTyp, int Current, int SubType, int SubType2) const;
    // The entry's "CurrentValue", or Current when there is no entry or it is not a number.
    uint8_t ElementCurrentKvxChipValue(int ElTyp, int Current, int SubType, int SubType2) const;
    // The entry's "CurrentMA" (mA; "," or "." as decimal separator), else the chip current of the code
    // Current (0 for a code outside 0..63).
    double ElementCurrentValue(int ElTyp, int Current, int SubType, int SubType2) const;
    // The entry's "CurrentPowerOn" (mA), default 5.
    double ElementCurrentPowerOn(int ElTyp, int Current, int SubType, int SubType2) const;

    // The "Text" of the entry with this ID in the list at aPath of the debug document, else the number
    // in decimal.
    QString XmlString(const QString& aPath, qint64 aNumber) const;
    // True, with the text, when the list at aPath has an entry with this ID (for callers that show a
    // text of their own for a missing entry, such as "Unknown message: ").
    bool FindXmlString(const QString& aPath, qint64 aNumber, QString& aText) const;
    QString DebugCommTypeStr(int DType) const;
    QString AddrModeStr(int AddrMode) const; // only the low 8 bits are used
    QString RecvStatusStr(int aStatus) const;
    QString StatusMessageStr(int MessNr) const;
    QString StatusSourceStr(int SourceNr) const;
    // The texts of every "RecvStates" entry whose ID mask meets the low 8 bits of Error, joined by
    // ", "; else "error " + two hexadecimal digits + "h".
    QString RecvErrorStr(int Error) const;

    // Fills aStrings from the list at aNodePath (the element type document first, then the debug
    // document): every entry with a non-empty "ID" and "Text" as "ID  Text" with the value ID.
    void SetStringListXml(TValueStringList& aStrings, const QString& aNodePath) const;
    // The entries of a list (as SetStringListXml finds it), for check lists and selections.
    QVector<TXmlListEntry> XmlListEntries(const QString& aNodePath) const;

    QString FormatMsgValue(const TValueStringList* List, int Entry, const TByteArray& Buffer) const {
        return ::FormatMsgValue(List, Entry, Buffer, this);
    }

private:
    void Warn(const QString& text);
    bool Activate(TKvxXmlDocument& doc, const QString& fileName) const;
    const TKvxXmlDocument* ElementTypeDoc() const;
    const TKvxXmlDocument* DebugDoc() const;

    std::function<void(const QString&)> FOnWarning;
    QStringList FWarnings;

    QString FElementTypeFile = QString::fromLatin1(cElementTypeXmlFile);
    QString FDebugCommandsFile = QString::fromLatin1(cDebugCommandsXmlFile);
    mutable TKvxXmlDocument KvxElementTypeXML;
    mutable TKvxXmlDocument DebugCommandsXML;
    mutable bool FXmlFailed = false;
    mutable QString FXmlFailure;
    std::function<void(const QString&)> FOnXmlFailure;
    bool FEnding = false;
};
