// Scenario files: the shipped default, faults reported with their place, the effect of the hardware
// type on the answers, the element types known to the text lists, and the EEPROM file.

#include "sim_bus.h"
#include "sim_module.h"
#include "sim_tcp_link.h"
#include "sim_test_client.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// Tests loading scenarios and what a scenario changes in a running module. JSON goes through
// ParseSimScenario as text or LoadSimScenario as a file. A refused scenario must name the
// offending key in its error, and bus errors must start with the quoted key path. Some cases build
// a module from a scenario, serve it over TCP, and compare life check and identification bytes per
// hardware type. Others read the shipped data directory: default.json against DefaultSimScenario,
// element types against the XML type list, and each bus's truth table after NormalStart. The
// EEPROM tests write through a bound file and reload it in a second module.
class TstSimScenario : public QObject {
    Q_OBJECT
private slots:
    void shippedDefaultIsTheBuiltIn();
    void faultsAreReported_data();
    void faultsAreReported();
    void hardwareTypeInAnswers_data();
    void hardwareTypeInAnswers();
    void busElementTypesHaveTexts();
    void shippedBusesHaveAConsistentTruth_data();
    void shippedBusesHaveAConsistentTruth();
    void busFaultsNameTheKeyPath_data();
    void busFaultsNameTheKeyPath();
    void eepromFileKeepsWrites();
    void eepromFileTooLargeIsRefused();
};

// Only the listed fields are compared, not the whole scenario. The size and password checks keep
// the built-in from being trivially empty.
void TstSimScenario::shippedDefaultIsTheBuiltIn() {
    const QString path = kvxtest::DataDir() + QStringLiteral("/scenarios/default.json");
    QString error;
    const auto shipped = LoadSimScenario(path, &error);
    QVERIFY2(shipped.has_value(), qPrintable(error));
    const TSimScenario builtIn = DefaultSimScenario();
    QCOMPARE(builtIn.Name, QStringLiteral("default"));
    QCOMPARE(shipped->HardwareType, builtIn.HardwareType);
    QCOMPARE(shipped->PowerOnBaud, builtIn.PowerOnBaud);
    QCOMPARE(shipped->Bus.size(), builtIn.Bus.size());
    QCOMPARE(shipped->SwVersionText, builtIn.SwVersionText);
    QVERIFY(builtIn.Bus.size() >= 5);
    QVERIFY(!builtIn.Password.isEmpty());
}

// Hardware types are refused both as a number (7) and as a name. A version needs three entries,
// each fitting a byte. An EEPROM block of two bytes at 8191 runs past the end. Analog channel 64
// is refused, while the requests test uses channels 0 to 63. Bus address 256 and a repeated
// address are refused.
void TstSimScenario::faultsAreReported_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("not JSON") << QByteArray("{ nope") << "JSON error";
    QTest::newRow("not an object") << QByteArray("[1,2]") << "must be a JSON object";
    QTest::newRow("hardware type") << QByteArray(R"({"HardwareType": 7})") << "HardwareType";
    QTest::newRow("hardware type name") << QByteArray(R"({"HardwareType": "KVX-XL"})") << "HardwareType";
    QTest::newRow("baud rate") << QByteArray(R"({"PowerOnBaud": 9601})") << "PowerOnBaud";
    QTest::newRow("password too long") << QByteArray(R"({"Password": "12345678901"})") << "Password";
    QTest::newRow("version list") << QByteArray(R"({"Firmware": {"Version": [1, 2]}})") << "Firmware.Version";
    QTest::newRow("version byte") << QByteArray(R"({"Firmware": {"Version": [1, 2, 300]}})") << "Firmware.Version";
    QTest::newRow("part number too long") << QByteArray(R"({"Identification": {"PcbIdNumber": "12345678901"}})")
                                          << "Identification.PcbIdNumber";
    QTest::newRow("not Latin-1") << QByteArray(R"({"Firmware": {"Date": "\u20ac"}})") << "Latin-1";
    QTest::newRow("loop side") << QByteArray(R"({"Status": {"LoopSide": 4}})") << "Status.LoopSide";
    QTest::newRow("eeprom hex") << QByteArray(R"({"Eeprom": {"Blocks": [{"Address": 0, "Bytes": "0g"}]}})")
                                << "Eeprom.Blocks[0].Bytes";
    QTest::newRow("eeprom past the end") << QByteArray(R"({"Eeprom": {"Blocks": [{"Address": 8191, "Bytes": "01 02"}]}})")
                                         << "past the end";
    QTest::newRow("analog channel") << QByteArray(R"({"Analog": {"Values": {"64": 1.0}}})") << "Analog.Values";
    QTest::newRow("analog value") << QByteArray(R"({"Analog": {"Values": {"3": "x"}}})") << "Analog.Values";
    QTest::newRow("element without type") << QByteArray(R"({"Bus": [{"Address": 1}]})") << "Bus[0]";
    QTest::newRow("element address") << QByteArray(R"({"Bus": [{"Address": 256, "Type": 1}]})") << "Bus[0].Address";
    QTest::newRow("repeated address") << QByteArray(R"({"Bus": [{"Address": 3, "Type": 1}, {"Address": 3, "Type": 2}]})")
                                      << "repeats address 3";
    QTest::newRow("sub types") << QByteArray(R"({"Bus": [{"Address": 1, "Type": 80, "SubTypes": [1, "a"]}]})")
                               << "Bus[0].SubTypes";
    QTest::newRow("bus neither object nor list") << QByteArray(R"({"Bus": 5})") << "Bus";
}

// Only a substring is required, so the wording around the named key may change.
void TstSimScenario::faultsAreReported() {
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!ParseSimScenario(json, &error).has_value());
    QVERIFY2(error.contains(message), qPrintable(error));
}

// modeByte is life check byte 0 and hwByte is byte 7. Hardware type 1 gives different bytes when
// OldStyleHardwareType is set. The type may be written as a name ("KVX-S") or a number (1).
void TstSimScenario::hardwareTypeInAnswers_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("modeByte");
    QTest::addColumn<int>("hwByte");
    QTest::addColumn<QByteArray>("pcb");
    QTest::addColumn<bool>("controller");
    QTest::newRow("KVX-S") << QByteArray(R"({"HardwareType": "KVX-S"})") << 0x81 << 0x80 << QByteArray("6203481957") << false;
    QTest::newRow("KVX-L") << QByteArray(R"({"HardwareType": 1})") << 0x81 << 0x81 << QByteArray("6203490335") << false;
    QTest::newRow("KVX-L old style") << QByteArray(R"({"HardwareType": 1, "OldStyleHardwareType": true})") << 0x91 << 0x00
                                     << QByteArray("6203490335") << false;
    QTest::newRow("gateway") << QByteArray(R"({"HardwareType": "TwGateway"})") << 0x81 << 0x82 << QByteArray("Q07K551902")
                             << false;
    QTest::newRow("hub, loop side 2, no autostart")
        << QByteArray(R"({"HardwareType": 3, "Status": {"LoopSide": 2, "AutoStart": false}})") << 0x41 << 0x83
        << QByteArray("6203490335") << true;
}

void TstSimScenario::hardwareTypeInAnswers() {
    QFETCH(QByteArray, json);
    QFETCH(int, modeByte);
    QFETCH(int, hwByte);
    QFETCH(QByteArray, pcb);
    QFETCH(bool, controller);
    QString error;
    const auto scenario = ParseSimScenario(json, &error);
    QVERIFY2(scenario.has_value(), qPrintable(error));
    // Default settings, so timing runs unscaled here.
    TSimModule module(*scenario, TSimSettings{});
    TSimTcpLink tcp(module);
    QVERIFY(tcp.Listen(QHostAddress::LocalHost, 0, &error));
    TSimTcpClient client;
    QVERIFY(client.Connect(tcp.Port()));
    client.Send(DTPMLifeCheck);
    auto r = client.WaitFor(DTMPLifeCheck);
    QVERIFY(r.has_value());
    QCOMPARE(int(uint8_t(r->Data[0])), modeByte);
    QCOMPARE(int(uint8_t(r->Data[7])), hwByte);
    client.Send(DTPMModuleHwIdRequest);
    r = client.WaitFor(DTMPModuleHwIdRespond);
    QVERIFY(r.has_value());
    // The answer data is wrapped back into a datagram so the shared Read parser decodes it field
    // by field.
    const auto id = TModuleHwIdRespondDatagram::Read(MakeDatagram(DTMPModuleHwIdRespond, r->Data));
    QCOMPARE(id.PcbIdNumber, pcb);
    QCOMPARE(int(id.HardwareType), scenario->HardwareType);
    // Only the hub's controller answers the controller life check.
    client.Send(DTPCLifeCheck);
    client.Send(DTPMModuleOperatingModeRequest);
    // Next() returns whichever reply comes first. A module without the controller skips the
    // controller life check, so its first reply is the operating mode answer.
    r = client.Next();
    QVERIFY(r.has_value());
    QCOMPARE(r->DType, controller ? int(DTCPLifeCheck) : int(DTMPModuleOperatingModeRespond));
}

// The test skips when the XML is absent. Type attributes of every ElementType element form the
// known set, and at least six scenario files must be present. A failure names the file, the
// element id and the type.
void TstSimScenario::busElementTypesHaveTexts() {
    QFile f(kvxtest::DataDir() + QStringLiteral("/KVXElTyp.xml"));
    if (!f.exists()) QSKIP("the element type list is not shipped yet");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QSet<int> known;
    QXmlStreamReader xml(&f);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"ElementType")
            known.insert(xml.attributes().value(QStringLiteral("Type")).toInt());
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    // Every shipped bus, in the form it is written in.
    const QDir dir(kvxtest::DataDir() + QStringLiteral("/scenarios"));
    const QStringList files = dir.entryList({QStringLiteral("*.json")});
    QVERIFY(files.size() >= 6);
    for (const QString& name : files) {
        QString error;
        const auto s = LoadSimScenario(dir.filePath(name), &error);
        QVERIFY2(s.has_value(), qPrintable(error));
        for (const TSimElementDesc* e : s->BusLayout.Elements())
            QVERIFY2(known.contains(e->Type), qPrintable(name + u' ' + e->Id + u' ' + QString::number(e->Type)));
    }
    // The types a later, larger bus draws from.
    for (int t : {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 38, 44, 64, 65, 66, 67, 68, 80, 81, 82, 83,
                  84, 85, 200, 249})
        QVERIFY2(known.contains(t), qPrintable(QString::number(t)));
}

// One case per shipped scenario file.
void TstSimScenario::shippedBusesHaveAConsistentTruth_data() {
    QTest::addColumn<QString>("file");
    for (const char* f : {"default.json", "classic-loop-20.json", "classic-loop-127.json", "stubs-mixed.json", "kvxi-loop-200.json",
                          "ttap-tree.json"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

// A shipped bus runs on a hub, numbers its elements e1, e2, ... in line order (b1, ... in a branch),
// names only known neighbours and, in normal operation, powers every element at its home address
// well below 300 mA.
void TstSimScenario::shippedBusesHaveAConsistentTruth() {
    QFETCH(QString, file);
    QString error;
    const auto s = LoadSimScenario(kvxtest::DataDir() + QStringLiteral("/scenarios/") + file, &error);
    QVERIFY2(s.has_value(), qPrintable(error));
    // Every shipped bus must run on a hub.
    QCOMPARE(s->HardwareType, int(HwKVXiHub));
    TSimBus bus(s->BusLayout);
    bus.NormalStart();
    const QList<TSimTruthEntry> truth = bus.Truth();
    QVERIFY(!truth.isEmpty());
    QSet<QString> ids;
    for (const TSimTruthEntry& t : truth) ids.insert(t.Id);
    // The set has as many ids as there are entries only if no id repeats.
    QCOMPARE(ids.size(), truth.size());
    int lineNr = 0;
    QMap<QString, int> branchNr;
    for (const TSimTruthEntry& t : truth) {
        // An empty ZelBox means the main line, whose ids must run e1, e2, ... in order. Otherwise
        // the id must start with b, and ZelBox must name another entry.
        if (t.ZelBox.isEmpty()) {
            QCOMPARE(t.Id, QStringLiteral("e%1").arg(++lineNr));
        } else {
            QVERIFY(t.Id.startsWith(u'b'));
            QVERIFY2(ids.contains(t.ZelBox), qPrintable(t.Id));
            ++branchNr[t.ZelBox];
        }
        // Each neighbour name is a known id, a stub end or "-".
        for (const QString& n : {t.TowardStub1, t.TowardStub2})
            QVERIFY2(ids.contains(n) || n == u"stub1" || n == u"stub2" || n == u"-", qPrintable(t.Id + u' ' + n));
        QVERIFY2(t.Powered, qPrintable(t.Id));
        QVERIFY2(t.Address >= 1 || t.Addressing == u"rotary:299", qPrintable(t.Id)); // 299 is no bus address
    }
    for (int n : branchNr) QVERIFY(n >= 1);
    // NaturalCurrent is compared in amperes, so 0.3 is the 300 mA from the comment above.
    QVERIFY2(bus.NaturalCurrent() < 0.3, qPrintable(QString::number(bus.NaturalCurrent())));
    // Scenario elements are counted only where the truth gives an address of 1 or more, so an
    // entry left on rotary:299 is not one of them.
    QCOMPARE(int(s->Bus.size()), int(std::count_if(truth.begin(), truth.end(), [](const TSimTruthEntry& t) { return t.Address >= 1; })));
}

// Each fragment is wrapped as the value of "Bus". rotary:299 is accepted elsewhere while
// rotary:300 is refused. Branch is refused on type 1 but taken on type 38 in the first row. Stub2
// is refused beside Loop, and AuxSplitAfter may name only an existing element.
void TstSimScenario::busFaultsNameTheKeyPath_data() {
    QTest::addColumn<QByteArray>("bus");
    QTest::addColumn<QString>("path");
    QTest::newRow("type in a branch") << QByteArray(R"({"Line": [{"Type": 1}, {"Type": 38, "Branch": [{"Type": 1}, {"Type": 300}]}]})")
                                      << "\"Bus.Line[1].Branch[1].Type\"";
    QTest::newRow("missing type in a tap line") << QByteArray(R"({"Line": [{"Tap": [[{"Type": 1}], [{"Id": "x"}]]}]})")
                                                << "\"Bus.Line[0].Tap[1][0].Type\"";
    QTest::newRow("tap not a list") << QByteArray(R"({"Line": [{"Tap": 3}]})") << "\"Bus.Line[0].Tap\"";
    QTest::newRow("rotary out of range") << QByteArray(R"({"Line": [{"Type": 1, "Addressing": "rotary:300"}]})")
                                         << "\"Bus.Line[0].Addressing\"";
    QTest::newRow("binary out of range") << QByteArray(R"({"Line": [{"Type": 1, "Addressing": "binary:255"}]})")
                                         << "\"Bus.Line[0].Addressing\"";
    QTest::newRow("branch on another type") << QByteArray(R"({"Line": [{"Type": 1, "Branch": []}]})") << "\"Bus.Line[0].Branch\"";
    QTest::newRow("repeated id") << QByteArray(R"({"Line": [{"Id": "a", "Type": 1}, {"Id": "a", "Type": 2}]})") << "\"Bus.Line[1].Id\"";
    QTest::newRow("stub 2 line beside a loop") << QByteArray(R"({"Line": [], "Loop": 5, "Stub2": [{"Type": 1}]})") << "\"Bus.Stub2\"";
    QTest::newRow("split after nobody") << QByteArray(R"({"Line": [{"Type": 1}], "AuxSplitAfter": "e9"})")
                                        << "\"Bus.AuxSplitAfter\"";
    QTest::newRow("fault text") << QByteArray(R"({"Line": [{"Id": "e1", "Type": 1}], "Faults": ["short", "leak 3mA"]})")
                                << "\"Bus.Faults[0]\"";
    QTest::newRow("fault at an unknown element") << QByteArray(R"({"Line": [{"Id": "e1", "Type": 1}], "Faults": ["open a after e2"]})")
                                                 << "\"Bus.Faults[0]\"";
    QTest::newRow("hard short of 10 ohm") << QByteArray(R"({"Line": [{"Id": "e1", "Type": 1}], "Faults": ["short 10ohm stub1"]})")
                                          << "\"Bus.Faults[0]\"";
    QTest::newRow("line voltage") << QByteArray(R"({"LineVoltage": "28"})") << "\"Bus.LineVoltage\"";
    QTest::newRow("cable") << QByteArray(R"({"Line": [{"Type": 1, "CableM": -1}]})") << "\"Bus.Line[0].CableM\"";
}

void TstSimScenario::busFaultsNameTheKeyPath() {
    QFETCH(QByteArray, bus);
    QFETCH(QString, path);
    QString error;
    QVERIFY(!ParseSimScenario("{\"Bus\": " + bus + "}", &error).has_value());
    // The quoted path must open the error, not merely appear in it.
    QVERIFY2(error.startsWith(path), qPrintable(error));
}

// The module lives in the inner block, so the bound file is read back only after it is gone. The
// write request uses the same little-endian address and count as the read: 00 04 02 00 means 2
// bytes at 0x400, followed by 12 34.
void TstSimScenario::eepromFileKeepsWrites() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("module.eep"));
    TSimScenario scenario = DefaultSimScenario();
    scenario.Password = "pw";
    {
        TSimModule module(scenario, TSimSettings{});
        QString error;
        QVERIFY2(module.BindEepromFile(path, &error), qPrintable(error));
        // Binding alone does not create the file.
        QVERIFY(!QFile::exists(path)); // created at the first change
        TSimTcpLink tcp(module);
        QVERIFY(tcp.Listen(QHostAddress::LocalHost, 0, &error));
        TSimTcpClient client;
        QVERIFY(client.Connect(tcp.Port()));
        client.Send(DTPMPasswordEepromWrite, Hex("02 70 77 00 00 00 00 00 00 00 00"));
        client.Send(DTPMEepromWrite, Hex("00 04 02 00 12 34"));
        QVERIFY(client.WaitFor(DTMPEepromData).has_value());
        client.Send(DTPMModuleOperatingModeCommand, Hex("03")); // stored mode: bus test, no autostart
        client.Send(DTPMLifeCheck);
        QVERIFY(client.WaitFor(DTMPLifeCheck).has_value());
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file holds exactly one EEPROM image.
    QCOMPARE(f.size(), qint64(TSimEeprom::Size));
    f.close();
    TSimModule again(scenario, TSimSettings{});
    QString error;
    QVERIFY(again.BindEepromFile(path, &error));
    QCOMPARE(again.Eeprom().Read(0x400, 2), Hex("12 34"));
    // The second module takes both the written bytes and the stored mode byte from the file.
    QCOMPARE(int(again.StoredModeByte()), 0x03);
    // Without the file, a module starts from its scenario.
    TSimModule fresh(scenario, TSimSettings{});
    QCOMPARE(fresh.Eeprom().Read(0x400, 2), Hex("ff ff"));
}

// A file one byte longer than TSimEeprom::Size is refused at bind time, with an error that says
// so.
void TstSimScenario::eepromFileTooLargeIsRefused() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.eep"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(TSimEeprom::Size + 1, 'x'));
    f.close();
    TSimModule module(DefaultSimScenario(), TSimSettings{});
    QString error;
    QVERIFY(!module.BindEepromFile(path, &error));
    QVERIFY(error.contains(QStringLiteral("larger than the EEPROM")));
}

QTEST_GUILESS_MAIN(TstSimScenario)
#include "tst_sim_scenario.moc"
