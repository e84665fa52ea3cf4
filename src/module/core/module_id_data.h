#pragma once
// The module's identification: software version, date, time, build number and type, the hardware
// identification stored in its EEPROM and the controller board's version. Reading runs as a chain
// (each answer asks for the next item); the hardware identification can be written back after the
// write password. The text forms of the identification fields live here too.

#include "com_hub.h"
#include "datagram_records.h"

#include <QObject>
#include <QTime>

// Production data as six hexadecimal digits: per byte the high, then the low nibble.
QString BcdToStr(const TProductionData& data);
// "0".."9" -> 0..9, "A".."F" in either case -> 10..15, anything else 0.
uint8_t CharToHex(QChar c);
// Pairs of characters back into bytes; a missing character leaves the rest 0.
TProductionData StrToProductionData(const QString& text);
// The characters up to the first byte below 33, at most 10.
QString PartsNrToStr(const QByteArray& nr);
// Ten zero bytes, then the text's characters in order, skipping blanks, control characters and
// dots, at most ten.
QByteArray StrToPartsNr(const QString& text);
// A parts number grouped for showing: letters and digits only, one character, a dot, then groups
// of three separated by dots ("6.203.481.957"). caret (in and out) stays behind the same character.
QString GroupPartsNr(const QString& text, int& caret);
QString GroupPartsNr(const QString& text);
// The default parts numbers of a hardware type (not grouped); false for a type without defaults.
bool DefaultPartsNumbers(int hwType, QString* pcbId, QString* moduleId);

// The six edit texts of the identification.
struct TModuleIdTexts {
    QString CanAddress, ProductionData, PcbIdNumber, PcbRelease, ModuleIdNumber, PartsListRelease;
    bool operator==(const TModuleIdTexts&) const = default;
};
TModuleIdTexts IdTextsOf(const TModuleIdWriteDatagram& id);
// The record to write from the texts (numbers that do not convert are 0; releases are cut to a byte).
TModuleIdWriteDatagram IdWriteOf(const TModuleIdTexts& texts);

class TModuleIdData : public QObject {
    Q_OBJECT
public:
    explicit TModuleIdData(TCOM& hub, QObject* parent = nullptr);
    ~TModuleIdData() override;

    // Registers the receivers of the answers (once).
    void Start();
    bool Started() const { return FStarted; }
    // Starts the chain: the module's version and the controller's version.
    void Read();
    // Sends the password, and the identification only when the password was sent. The module does
    // not answer; a read shows the result. Returns whether the identification was sent.
    bool Write(const TModuleIdWriteDatagram& id);

    void RecvModuleSwVersion(const TDebugDatagram& d);
    void RecvModuleSwDate(const TDebugDatagram& d);
    void RecvModuleSwTime(const TDebugDatagram& d);
    void RecvModuleSwBuildNumber(const TDebugDatagram& d);
    void RecvModuleSwBuildType(const TDebugDatagram& d);
    void RecvModuleHwIdData(const TDebugDatagram& d);
    void RecvModuleKVXiHubSwVersion(const TDebugDatagram& d);

    // The texts shown; "???", "??.??.????" and "??:??:??" until an answer arrives.
    QString SwVersion = QStringLiteral("???");
    QString SwDate = QStringLiteral("??.??.????");
    QString SwTime = QStringLiteral("??:??:??");
    QString SwBuildNumber = QStringLiteral("???");
    QString SwBuildType = QStringLiteral("???");
    QString ControllerVersion = QStringLiteral("???");
    bool HaveHwId = false;
    TModuleHwIdRespondDatagram HwId;
    // Whether a read waits for the hardware identification, and when the last one arrived.
    bool Reading = false;
    QTime LastRead;

signals:
    void Changed();
    void HwIdReceived();

private:
    TTransceiveEvent Guarded(void (TModuleIdData::*recv)(const TDebugDatagram&));
    TCOM& FHub;
    bool FStarted = false;
};
