/*
 * Converts the module identification between its datagram fields and the six edit texts, and
 * drives the reading of identification answers. Read sends two requests. Each module answer,
 * stored by a Recv method, updates one text, emits Changed and asks for the next item: software
 * version, date, time, build number, build type, then the hardware identification, whose arrival
 * ends Reading. The controller's version answer is stored on its own and asks for nothing. Start
 * registers the receivers once, and each reaches the object only through a QPointer guard.
 */
#include "module_id_data.h"

#include <QPointer>

namespace {
// The characters of a text record up to the first zero byte.
QString NullText(const QByteArray& s) {
    // A record without a zero byte is taken whole, and each byte becomes one Latin-1 character.
    const qsizetype end = s.indexOf('\0');
    return QString::fromLatin1(end < 0 ? s : s.left(end));
}

// Three numbers joined by dots: {2, 10, 3} gives "2.10.3".
QString VersionText(const TSwVersion& v) {
    return QStringLiteral("%1.%2.%3").arg(v.Nr[0]).arg(v.Nr[1]).arg(v.Nr[2]);
}
} // namespace

QString BcdToStr(const TProductionData& data) {
    static const char digits[] = "0123456789ABCDEF";
    QString s;
    // Each byte gives two digits, high nibble first: bytes 0x21, 0x05, 0x19 give "210519". Only
    // the first six digits are returned, so bytes past the third never show.
    for (uint8_t b : data) {
        s += QLatin1Char(digits[b >> 4]);
        s += QLatin1Char(digits[b & 15]);
    }
    return s.left(6);
}

uint8_t CharToHex(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return uint8_t(u - u'0');
    if (u >= u'A' && u <= u'F') return uint8_t(u - u'A' + 10);
    if (u >= u'a' && u <= u'f') return uint8_t(u - u'a' + 10);
    return 0;
}

TProductionData StrToProductionData(const QString& text) {
    TProductionData d{};
    for (int i = 0; i < int(d.size()); ++i) {
        // Character 2i is the high nibble and 2i+1 the low one: "1A3" gives 0x1A, 0x30, then zero
        // bytes. A character that is not a hex digit counts as 0.
        const uint8_t hi = 2 * i < text.size() ? CharToHex(text[2 * i]) : 0;
        const uint8_t lo = 2 * i + 1 < text.size() ? CharToHex(text[2 * i + 1]) : 0;
        d[size_t(i)] = uint8_t(hi << 4 | lo);
    }
    return d;
}

QString PartsNrToStr(const QByteArray& nr) {
    QString s;
    for (qsizetype i = 0; i < nr.size() && i < PartsNumberLength; ++i) {
        const uint8_t c = uint8_t(nr[i]);
        // A blank, a control character or a zero byte ends the number, so the zero padding written
        // by StrToPartsNr never shows.
        if (c < 33) break;
        s += QChar(c);
    }
    return s;
}

QByteArray StrToPartsNr(const QString& text) {
    QByteArray nr(PartsNumberLength, '\0');
    int n = 0;
    for (QChar c : text) {
        if (n >= PartsNumberLength) break;
        if (c.unicode() <= 32 || c == u'.') continue;
        nr[n++] = char(c.toLatin1());
    }
    return nr;
}

QString GroupPartsNr(const QString& text, int& caret) {
    QString chars;
    int before = 0; // characters kept in front of the caret
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only letters and digits up to U+00FF are kept. before counts the kept characters left of
        // the caret.
        if (!text[i].isLetterOrNumber() || text[i].unicode() > 0xFF) continue;
        chars += text[i];
        if (i < caret) ++before;
    }
    QString r;
    int newCaret = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (i == 1 || (i > 1 && (i - 1) % 3 == 0)) r += QLatin1Char('.');
        r += chars[i];
        // The caret lands just after the before-th kept character. For "620348" with caret 3, the
        // characters 6, 2 and 0 lie in front, r is "6.20" at that point, so the caret becomes 4 in
        // "6.203.48".
        if (i + 1 == before) newCaret = int(r.size());
    }
    caret = before == 0 ? 0 : newCaret;
    return r;
}

QString GroupPartsNr(const QString& text) {
    int caret = 0;
    return GroupPartsNr(text, caret);
}

// Both pointers are written for each listed type, so they must be valid then; the default case
// leaves both untouched.
bool DefaultPartsNumbers(int hwType, QString* pcbId, QString* moduleId) {
    switch (hwType) {
    case HwKvxS:
        *pcbId = QStringLiteral("6203481957");
        *moduleId = QStringLiteral("6203486412");
        return true;
    case HwKvxL:
    case HwKVXiHub:
        *pcbId = QStringLiteral("6203490335");
        *moduleId = QStringLiteral("6203493768");
        return true;
    case HwTarrowGateway:
        *pcbId = QStringLiteral("Q07K551902");
        *moduleId = QStringLiteral("xxxxxxxxxx");
        return true;
    default: return false;
    }
}

TModuleIdTexts IdTextsOf(const TModuleIdWriteDatagram& id) {
    TModuleIdTexts t;
    // The address shows as unsigned 32-bit, so a stored -1 shows as 4294967295.
    t.CanAddress = QString::number(quint32(id.CanAddress));
    t.ProductionData = BcdToStr(id.ProductionData);
    t.PcbIdNumber = GroupPartsNr(PartsNrToStr(id.PcbIdNumber));
    t.PcbRelease = QString::number(id.PcbRelease);
    t.ModuleIdNumber = GroupPartsNr(PartsNrToStr(id.ModuleIdNumber));
    t.PartsListRelease = QString::number(id.PartsListRelease);
    return t;
}

TModuleIdWriteDatagram IdWriteOf(const TModuleIdTexts& t) {
    TModuleIdWriteDatagram id;
    // The text is parsed as 64-bit unsigned and cut to 32 bits, so "4294967295" comes back as -1.
    // Text that does not convert gives 0.
    id.CanAddress = int32_t(quint32(t.CanAddress.trimmed().toULongLong()));
    id.ProductionData = StrToProductionData(t.ProductionData.trimmed());
    // No trim is needed here, because StrToPartsNr itself skips blanks and the grouping dots.
    id.PcbIdNumber = StrToPartsNr(t.PcbIdNumber);
    // Releases are clamped: "300" gives 255 and "-5" gives 0.
    id.PcbRelease = uint8_t(qBound(0, t.PcbRelease.trimmed().toInt(), 255));
    id.ModuleIdNumber = StrToPartsNr(t.ModuleIdNumber);
    id.PartsListRelease = uint8_t(qBound(0, t.PartsListRelease.trimmed().toInt(), 255));
    return id;
}

TModuleIdData::TModuleIdData(TCOM& hub, QObject* parent) : QObject(parent), FHub(hub) {}

// The hub's registry has no way to take back a single receiver; the receivers hold a guard instead,
// so that an answer after the engine is gone is ignored.
TModuleIdData::~TModuleIdData() = default;

TTransceiveEvent TModuleIdData::Guarded(void (TModuleIdData::*recv)(const TDebugDatagram&)) {
    // The QPointer is cleared when this object is destroyed, so a late answer finds it null and
    // calls nothing.
    return [self = QPointer<TModuleIdData>(this), recv](const TDebugDatagram& d) {
        if (self) (self.data()->*recv)(d);
    };
}

void TModuleIdData::Start() {
    // A second call returns here, so each receiver is registered only once.
    if (FStarted) return;
    FStarted = true;
    FHub.RegisterReceiver(DTMPModuleHwIdRespond, Guarded(&TModuleIdData::RecvModuleHwIdData));
    FHub.RegisterReceiver(DTMPSwVersion, Guarded(&TModuleIdData::RecvModuleSwVersion));
    FHub.RegisterReceiver(DTPMSwDate, Guarded(&TModuleIdData::RecvModuleSwDate));
    FHub.RegisterReceiver(DTMPSwTime, Guarded(&TModuleIdData::RecvModuleSwTime));
    FHub.RegisterReceiver(DTMPSwBuildType, Guarded(&TModuleIdData::RecvModuleSwBuildType));
    FHub.RegisterReceiver(DTMPSwBuildNumber, Guarded(&TModuleIdData::RecvModuleSwBuildNumber));
    FHub.RegisterReceiver(DTCPSoftwareVersion, Guarded(&TModuleIdData::RecvModuleKVXiHubSwVersion));
}

void TModuleIdData::Read() {
    // Changed is emitted before anything is sent, so listeners already see Reading set. Reading
    // stays true until the hardware identification arrives.
    Reading = true;
    emit Changed();
    // This request starts the module chain. The controller version request is answered by
    // RecvModuleKVXiHubSwVersion, which ends there.
    SendDebugCommand(FHub, DTPMSwVersionGet);
    SendDebugCommand(FHub, DTPCSoftwareVersion);
}

bool TModuleIdData::Write(const TModuleIdWriteDatagram& id) {
    // If the password cannot be sent, nothing else is sent.
    if (!FHub.SendPassword()) return false;
    TDebugDatagram d;
    id.Write(d); // all 29 bytes set, unused characters zero
    FHub.SendDebugDatagram(d);
    return true;
}

void TModuleIdData::RecvModuleSwVersion(const TDebugDatagram& d) {
    SwVersion = VersionText(TModuleSwIdRespondDatagram::Read(d).SwVersion);
    emit Changed();
    // Each answer asks for the next item, so a missing answer stops the chain with Reading still
    // true.
    SendDebugCommand(FHub, DTMPSwDateGet);
}

void TModuleIdData::RecvModuleSwDate(const TDebugDatagram& d) {
    SwDate = NullText(TModuleSwIdRespondDatagram::Read(d).SwDate);
    emit Changed();
    SendDebugCommand(FHub, DTPMSwTimeGet);
}

void TModuleIdData::RecvModuleSwTime(const TDebugDatagram& d) {
    SwTime = NullText(TModuleSwIdRespondDatagram::Read(d).SwTime);
    emit Changed();
    SendDebugCommand(FHub, DTPMSwBuildNumberGet);
}

void TModuleIdData::RecvModuleSwBuildNumber(const TDebugDatagram& d) {
    // The number is zero-padded to four digits: 42 shows as "0042".
    SwBuildNumber = QStringLiteral("%1").arg(TModuleSwIdRespondDatagram::Read(d).SwBuildNumber.Nr, 4, 10, QLatin1Char('0'));
    emit Changed();
    SendDebugCommand(FHub, DTPMSwBuildTypeGet);
}

void TModuleIdData::RecvModuleSwBuildType(const TDebugDatagram& d) {
    SwBuildType = QString::number(TModuleSwIdRespondDatagram::Read(d).SwBuildType.Nr);
    emit Changed();
    SendDebugCommand(FHub, DTPMModuleHwIdRequest);
}

void TModuleIdData::RecvModuleHwIdData(const TDebugDatagram& d) {
    // The chain ends here, so no request follows. HwIdReceived comes before Changed.
    HwId = TModuleHwIdRespondDatagram::Read(d);
    HaveHwId = true;
    Reading = false;
    LastRead = QTime::currentTime();
    emit HwIdReceived();
    emit Changed();
}

void TModuleIdData::RecvModuleKVXiHubSwVersion(const TDebugDatagram& d) {
    ControllerVersion = VersionText(TModuleSwIdRespondDatagram::Read(d).SwVersion);
    emit Changed();
}
