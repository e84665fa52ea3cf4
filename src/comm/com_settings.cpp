/*
 * Reads and writes the hub's settings through a TSettingsStore, one key per field in section
 * "COM". Load takes each value with a default-constructed record as fallback and bounds the
 * numbers before resolving the test loop and driver connection clash. Save writes every field,
 * including Port and the baud rate, which Load never reads back.
 */
#include "com_settings.h"

#include "baud_rates.h"

void TComSettings::Load(const TSettingsStore& s) {
    const QString sec = QString::fromLatin1(Section);
    // Every read falls back to this default-constructed record, so a missing key yields the
    // member's initializer, e.g. AutoStart true and MainTcpHost "localhost".
    const TComSettings d;
    SerialIF = s.ReadBool(sec, QStringLiteral("CBSerialIF.Checked"), d.SerialIF);
    SwitchModuleBaud = s.ReadBool(sec, QStringLiteral("CBSwitchModuleBaud.Checked"), d.SwitchModuleBaud);
    LifeTest = s.ReadBool(sec, QStringLiteral("CBLifeTest.Checked"), d.LifeTest);
    // The bounds 1..99 go to ReadInteger with the default; the same call limits Layer3Port to
    // 0..65535 and MainTcpPort to 1..65535.
    LifeTestTenths = s.ReadInteger(sec, QStringLiteral("VLifeTest.Text"), d.LifeTestTenths, 1, 99);
    LifeCheckOpMode = s.ReadBool(sec, QStringLiteral("CBLifeCheckOpMode.Checked"), d.LifeCheckOpMode);
    ShowLifeTest = s.ReadBool(sec, QStringLiteral("CBShowLifeTest.Checked"), d.ShowLifeTest);
    AutoStart = s.ReadBool(sec, QStringLiteral("CBAutoStart.Checked"), d.AutoStart);
    TestLoop = s.ReadBool(sec, QStringLiteral("CBTestLoop.Checked"), d.TestLoop);
    Layer3Connect = s.ReadBool(sec, QStringLiteral("CBLayer3Connect.Checked"), d.Layer3Connect);
    ShowL3Packets = s.ReadBool(sec, QStringLiteral("CBShowL3Packets.Checked"), d.ShowL3Packets);
    Layer3AllowRemote = s.ReadBool(sec, QStringLiteral("CBLayer3AllowRemote.Checked"), d.Layer3AllowRemote);
    Layer3Port = s.ReadInteger(sec, QStringLiteral("VLayer3Port.Text"), d.Layer3Port, 0, 65535);
    const QString host = s.ReadString(sec, QStringLiteral("VMainTcpHost.Text"), d.MainTcpHost).trimmed();
    // A blank or whitespace-only entry trims to empty and is replaced by the default host, so Load
    // never leaves MainTcpHost empty.
    MainTcpHost = host.isEmpty() ? d.MainTcpHost : host;
    MainTcpPort = s.ReadInteger(sec, QStringLiteral("VMainTcpPort.Text"), d.MainTcpPort, 1, 65535);
    // "Test Loop:" and "Allow Connect:" exclude each other; a file with both keeps the connection off.
    if (TestLoop && Layer3Connect) Layer3Connect = false;
}

void TComSettings::Save(TSettingsStore& s) const {
    const QString sec = QString::fromLatin1(Section);
    s.WriteBool(sec, QStringLiteral("CBSerialIF.Checked"), SerialIF);
    s.WriteString(sec, QStringLiteral("VPort.Text"), Port);
    // BaudIndex is clamped into the table before indexing, so -1 writes BaudRates[0] and a
    // too-large index writes the last entry.
    s.WriteString(sec, QStringLiteral("VBaudrate"), QString::number(BaudRates[qBound(0, BaudIndex, BaudRateCount - 1)]));
    s.WriteBool(sec, QStringLiteral("CBSwitchModuleBaud.Checked"), SwitchModuleBaud);
    s.WriteBool(sec, QStringLiteral("CBLifeTest.Checked"), LifeTest);
    // Two digits, zero-padded: 5 is written as "05" and 12 as "12".
    s.WriteString(sec, QStringLiteral("VLifeTest.Text"), QStringLiteral("%1").arg(LifeTestTenths, 2, 10, QLatin1Char('0')));
    s.WriteBool(sec, QStringLiteral("CBLifeCheckOpMode.Checked"), LifeCheckOpMode);
    s.WriteBool(sec, QStringLiteral("CBShowLifeTest.Checked"), ShowLifeTest);
    s.WriteBool(sec, QStringLiteral("CBAutoStart.Checked"), AutoStart);
    s.WriteBool(sec, QStringLiteral("CBTestLoop.Checked"), TestLoop);
    s.WriteBool(sec, QStringLiteral("CBLayer3Connect.Checked"), Layer3Connect);
    s.WriteBool(sec, QStringLiteral("CBShowL3Packets.Checked"), ShowL3Packets);
    s.WriteBool(sec, QStringLiteral("CBLayer3AllowRemote.Checked"), Layer3AllowRemote);
    s.WriteInteger(sec, QStringLiteral("VLayer3Port.Text"), Layer3Port);
    s.WriteString(sec, QStringLiteral("VMainTcpHost.Text"), MainTcpHost);
    s.WriteString(sec, QStringLiteral("VMainTcpPort.Text"), QString::number(MainTcpPort));
}
