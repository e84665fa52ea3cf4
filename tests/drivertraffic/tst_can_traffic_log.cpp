// The driver traffic log engine: the description file, the receivers and their channels, the module's
// reporting switched on and off, the filters, display throttling, the modes of the log file (clear,
// save, logging mode, load), the cell texts and title, the lost-packets notice and the RTF export.

#include "can_traffic_log.h"
#include "com_hub.h"
#include "datagram_records.h"
#include "datagram_types.h"
#include "rtf_text_reader.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// A hub that is not connected anywhere: datagrams are injected as if they arrived, and what the log
// sends is seen through the TX hook.
struct TRig {
    QTemporaryDir Dir;
    TCOM Hub;
    TCanTrafficLog Log;
    QList<QPair<int, QByteArray>> Sent;

    TRig() {
        Hub.SetApplicationStarted(true);
        Hub.RegisterReceiver(DTPMData, [this](const TDebugDatagram& d) {
            Sent.append({d.DType, QByteArray(reinterpret_cast<const char*>(d.Data), d.Size - SerialFrameOverhead)});
        });
        Log.ReadDescription();
        Log.SetTempFileBase(Dir.filePath("~tmp0001"));
        Log.AttachHub(&Hub);
        Log.DriverConnected = [this] { return Driver; };
        Log.LostCounter = [this] { return Lost; };
    }
    // A datagram arriving from a link: Size holds the frame length.
    void Arrive(int dtype, const QByteArray& data, TTCChannel from) {
        TDebugDatagram d = MakeDatagram(dtype, data);
        d.Size = uint16_t(d.Size + SerialFrameOverhead);
        Hub.DoTransceiveEvents(d, from);
    }
    TCanLogData Entry(int i) {
        TCanLogData e;
        if (!Log.ReadEntry(i, e)) qWarning() << "entry" << i << "not readable";
        return e;
    }
    QList<int> SentModes() const {
        QList<int> out;
        for (const auto& s : Sent)
            if (s.first == DTPMCanModeSet) out << (s.second.isEmpty() ? -1 : uint8_t(s.second[0]));
        return out;
    }
    bool Driver = false;
    int Lost = 0;
};

QByteArray Packet(uint8_t type, uint8_t address, QByteArray data = {}) {
    return QByteArray(1, char(type)) + QByteArray(1, char(address)) + data;
}

} // namespace

class TstCanTrafficLog : public QObject {
    Q_OBJECT
private slots:
    void descriptionFile() {
        TCanTrafficLog log;
        const TMsgReadResult r = log.ReadDescription();
        QVERIFY(r.Ok());
        QCOMPARE(log.CanSourceStr(csDriver), QString("Driver"));
        QCOMPARE(log.CanTypeStr(17), QString("NE Command Not Possible"));
        QCOMPARE(log.CanTypeStr(0x55), QString("55")); // no text: two hexadecimal digits
        QCOMPARE(log.TypeSelection().size(), log.CanMgsTypeStrList.Count());
        QVERIFY(log.TypeFilterTexts().contains("11h  NE Command Not Possible"));
        QCOMPARE(TCanTrafficLog::AddressFilterTexts().first(), QString("000"));
        QCOMPARE(TCanTrafficLog::AddressFilterTexts().last(), QString("255"));

        // A missing file warns and leaves hexadecimal texts.
        TCanTrafficLog none;
        const TMsgReadResult m = none.ReadDescription("/nonexistent/CanTraffic.msg");
        QVERIFY(!m.Ok());
        QVERIFY(m.Warnings.join("").startsWith("File not found:\r"));
        QCOMPARE(none.CanSourceStr(2), QString("02"));
        QCOMPARE(none.CanTypeStr(127), QString("7F"));
        QVERIFY(none.IsTypeSelected(127));
    }

    void channels() {
        TRig r;
        QVERIFY(r.Log.StartLogging());
        // The module's own 1002 does not reach this receiver; a driver program's does.
        r.Arrive(DTCanMessage, Packet(23, 5, "\x01"), tcKVXModule);
        QCOMPARE(r.Log.TrafficFile.Count, 0);
        r.Arrive(DTCanMessage, Packet(1, 9), tcLayer3PC);
        QCOMPARE(r.Log.TrafficFile.Count, 1);
        // The module's reports: 1003 from the module to the driver, 1004 from the driver.
        r.Arrive(DTMPCanLogMCData, Packet(0x91, 7, QByteArray("\x01\x02\x03\x04\x05\x06\x07", 7)), tcKVXModule);
        r.Arrive(DTMPCanLogCMData, Packet(127, 3), tcKVXModule);
        QCOMPARE(r.Log.TrafficFile.Count, 3);
        QCOMPARE(r.Entry(0).Source, uint8_t(csDriver));
        QCOMPARE(r.Entry(0).PacketType, uint8_t(1));
        QCOMPARE(r.Entry(0).Address, uint8_t(9));
        const TCanLogData m = r.Entry(1);
        QCOMPARE(m.Source, uint8_t(csModule));
        QCOMPARE(m.PacketType, uint8_t(0x91));
        for (int k = 0; k < 6; ++k) QCOMPARE(m.Data[k], uint8_t(k + 1)); // at most six data bytes
        QCOMPARE(r.Entry(2).Source, uint8_t(csDriver));
        for (int k = 0; k < 6; ++k) QCOMPARE(r.Entry(2).Data[k], uint8_t(0)); // not carried: 0

        // The driver packet service: a packet the tool sends and the module's answer.
        TCanPacket p;
        p.PacketType = 23;
        p.Address = 4;
        p.Data[0] = 1;
        r.Log.LogDriverPacketSent(p);
        r.Log.LogModulePacketReceived(p);
        QCOMPARE(r.Entry(3).Source, uint8_t(csDriver));
        QCOMPARE(r.Entry(4).Source, uint8_t(csModule));
        QCOMPARE(r.Entry(4).Data[0], uint8_t(1));

        // A time of day, now.
        const double now = double(QTime::currentTime().msecsSinceStartOfDay()) / 86400000.0;
        QVERIFY(qAbs(r.Entry(4).LTime - now) < 5.0 / 86400.0);

        // Nothing is stored while the log is stopped or shows a file, but the statistics see all.
        int seen = 0;
        r.Log.DriverStatistics = [&](const TDebugDatagram&) { ++seen; };
        r.Log.StopLogging();
        r.Arrive(DTMPCanLogMCData, Packet(4, 1), tcKVXModule);
        QCOMPARE(seen, 1);
        QVERIFY(r.Log.StartLogging());
        QCOMPARE(r.Log.TrafficFile.Count, 5);
    }

    void trafficRequest_data() {
        QTest::addColumn<bool>("logTraffic");
        QTest::addColumn<bool>("driver");
        QTest::addColumn<QList<int>>("modes");
        QTest::newRow("logging") << true << false << QList<int>{3};
        QTest::newRow("Log Traffic unchecked") << false << false << QList<int>{};
        QTest::newRow("driver program connected") << true << true << QList<int>{};
    }
    void trafficRequest() {
        QFETCH(bool, logTraffic);
        QFETCH(bool, driver);
        QFETCH(QList<int>, modes);
        TRig r;
        r.Log.LogTraffic = logTraffic;
        r.Driver = driver;
        r.Hub.DoCommStartEvents(); // the link came up
        QCOMPARE(r.SentModes(), modes);
    }

    void trafficRequestOnOff() {
        TRig r;
        // Switched off once: 0 is sent; again: nothing changes.
        r.Log.SetTrafficRequestOnOff(false);
        r.Log.SetTrafficRequestOnOff(false);
        QCOMPARE(r.SentModes(), QList<int>{0});
        QVERIFY(r.Log.ForcedOff());
        // The comm start does not switch it on while forced off.
        r.Hub.DoCommStartEvents();
        QCOMPARE(r.SentModes(), QList<int>{0});
        // Back on: the request goes out.
        r.Log.SetTrafficRequestOnOff(true);
        QCOMPARE(r.SentModes(), (QList<int>{0, 3}));
        r.Log.SetTrafficRequestOnOff(true);
        QCOMPARE(r.SentModes(), (QList<int>{0, 3}));
        // Hiding the window switches the reporting off.
        r.Log.StartLogging();
        r.Log.StopLogging();
        QCOMPARE(r.SentModes(), (QList<int>{0, 3, 0}));
    }

    void filter_data() {
        QTest::addColumn<bool>("filterOn");
        QTest::addColumn<int>("uncheckType");    // type value, -1 none
        QTest::addColumn<int>("uncheckAddress"); // -1 none
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("logged");
        QTest::newRow("type unchecked, continue flag set") << true << 17 << -1 << 0x91 << 5 << false;
        QTest::newRow("type unchecked") << true << 17 << -1 << 17 << 5 << false;
        QTest::newRow("other type") << true << 17 << -1 << 18 << 5 << true;
        QTest::newRow("type missing from the description") << true << 17 << -1 << 0x02 << 5 << true;
        QTest::newRow("address unchecked") << true << -1 << 5 << 18 << 5 << false;
        QTest::newRow("other address") << true << -1 << 5 << 18 << 6 << true;
        QTest::newRow("filter off") << false << 17 << 5 << 17 << 5 << true;
    }
    void filter() {
        QFETCH(bool, filterOn);
        QFETCH(int, uncheckType);
        QFETCH(int, uncheckAddress);
        QFETCH(int, type);
        QFETCH(int, address);
        QFETCH(bool, logged);
        TRig r;
        r.Log.StartLogging();
        if (uncheckType >= 0) r.Log.SetTypeChecked(r.Log.CanMgsTypeStrList.IndexOfValue(uncheckType), false);
        if (uncheckAddress >= 0) r.Log.SetAddressChecked(uncheckAddress, false);
        r.Log.SetFilterOn(filterOn);
        r.Arrive(DTMPCanLogMCData, Packet(uint8_t(type), uint8_t(address)), tcKVXModule);
        QCOMPARE(r.Log.TrafficFile.Count, logged ? 1 : 0);
    }

    void filterOnNeedsAnUncheckedItem() {
        TCanTrafficLog log;
        log.ReadDescription();
        QVERIFY(!log.FilterPossible());
        log.SetFilterOn(true);
        QVERIFY(!log.FilterOn()); // all checked: off
        log.SetAddressChecked(200, false);
        QVERIFY(log.FilterOn());
        QVERIFY(log.AddressFilterIncomplete());
        QVERIFY(!log.TypeFilterIncomplete());
        log.SetAllAddresses(true);
        QVERIFY(!log.FilterOn());
        log.SetAllTypes(false);
        QVERIFY(log.TypeFilterIncomplete());
        QVERIFY(!log.IsTypeSelected(1));
        QVERIFY(log.IsTypeSelected(2)); // not in the description
        // Stored marks: missing ones stay checked.
        log.SetTypeSelection({true, false});
        QVERIFY(log.IsTypeSelected(1));
        QVERIFY(!log.IsTypeSelected(3));
        QVERIFY(log.IsTypeSelected(4));
    }

    void throttling() {
        TRig r;
        r.Log.StartLogging();
        r.Log.DisplayTimer().stop(); // ticks are driven by hand
        QSignalSpy redraws(&r.Log, &TCanTrafficLog::Redraw);
        for (int i = 0; i < 5; ++i) r.Arrive(DTMPCanLogMCData, Packet(4, 1), tcKVXModule);
        QCOMPARE(redraws.size(), 5); // at once
        QCOMPARE(r.Log.DisplayControl.Mode, dmAtOnce);
        r.Arrive(DTMPCanLogMCData, Packet(4, 1), tcKVXModule); // the sixth
        QCOMPARE(r.Log.DisplayControl.Mode, dmTimed);
        QCOMPARE(redraws.size(), 5);
        for (int i = 0; i < 50; ++i) r.Arrive(DTMPCanLogMCData, Packet(4, 1), tcKVXModule);
        QCOMPARE(redraws.size(), 5);
        r.Log.DisplayTick(); // one redraw per tick
        QCOMPARE(redraws.size(), 6);
        QCOMPARE(r.Log.DisplayControl.Mode, dmTimed);
        r.Arrive(DTMPCanLogMCData, Packet(4, 1), tcKVXModule);
        QCOMPARE(redraws.size(), 6);
        r.Log.DisplayTick(); // one entry arrived: drawn, then back to drawing at once
        QCOMPARE(redraws.size(), 7);
        QCOMPARE(r.Log.DisplayControl.Mode, dmAtOnce);
        r.Arrive(DTMPCanLogMCData, Packet(4, 1), tcKVXModule);
        QCOMPARE(redraws.size(), 8);

        // LoggingActiv stays on for five ticks after the last entry.
        QVERIFY(r.Log.LoggingActiv());
        for (int i = 0; i < 5; ++i) r.Log.DisplayTick();
        QVERIFY(r.Log.LoggingActiv());
        r.Log.DisplayTick();
        QVERIFY(!r.Log.LoggingActiv());
        QCOMPARE(r.Log.DisplayTimer().interval(), 500);
    }

    void loggingFlagRunsOutWhenStopped() {
        // Hiding the window stops the log during traffic: "logging active" still ends 2.5 s later.
        TRig r;
        r.Log.StartLogging();
        r.Arrive(DTMPCanLogMCData, Packet(4, 1), tcKVXModule);
        QVERIFY(r.Log.LoggingActiv());
        r.Log.StopLogging();
        QVERIFY(r.Log.LoggingActiv());
        QVERIFY(r.Log.DisplayTimer().isActive());
        for (int i = 0; i < TCanTrafficLog::cActiveTicks; ++i) r.Log.DisplayTick();
        QVERIFY(r.Log.LoggingActiv());
        r.Log.DisplayTick();
        QVERIFY(!r.Log.LoggingActiv());
        QVERIFY(!r.Log.DisplayTimer().isActive());
        // Stopped while quiet: the timer stops at once.
        r.Log.StartLogging();
        r.Log.StopLogging();
        QVERIFY(!r.Log.DisplayTimer().isActive());
    }

    void autoScroll() {
        TRig r;
        r.Log.SetLogPageLines(10);
        r.Log.StartLogging();
        for (int i = 0; i < 25; ++i) r.Arrive(DTMPCanLogMCData, Packet(4, uint8_t(i)), tcKVXModule);
        QCOMPARE(r.Log.TrafficFile.DisplayStart, 15);
        QCOMPARE(r.Log.TrafficFile.ItemFocused, 24);
        r.Log.AutoScroll = false;
        r.Log.TrafficFile.DisplayStart = 3;
        r.Arrive(DTMPCanLogMCData, Packet(4, 1), tcKVXModule);
        QCOMPARE(r.Log.TrafficFile.DisplayStart, 3);
        QCOMPARE(r.Log.TrafficFile.ItemFocused, 24);
    }

    void saveThenLoggingMode() {
        TRig r;
        QSignalSpy modes(&r.Log, &TCanTrafficLog::ModeChanged);
        r.Log.StartLogging();
        QCOMPARE(r.Log.Title(), QString("CAN Traffic  (KVX Module -> temp.trf --- )"));
        for (int i = 0; i < 3; ++i) r.Arrive(DTMPCanLogMCData, Packet(4, uint8_t(i)), tcKVXModule);
        QVERIFY(r.Log.LoggedSinceSave());
        // Saving over an existing file replaces it; the log is moved, not copied.
        const QString saved = r.Dir.filePath("saved.trc");
        {
            QFile f(saved);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old content");
        }
        QVERIFY(r.Log.SaveToFile(saved));
        QCOMPARE(r.Log.ViewMode(), vmFileView);
        QVERIFY(!QFile::exists(r.Log.TempLogFileName()));
        QCOMPARE(r.Log.TrafficFile.Count, 3);
        QVERIFY(!r.Log.LoggedSinceSave());
        QCOMPARE(r.Log.Title("CAN Traffic  (KVX Module -> temp.trf --- )"), QString("CAN Traffic  (saved.trc)"));
        // While a file is shown nothing is logged.
        r.Arrive(DTMPCanLogMCData, Packet(4, 9), tcKVXModule);
        QCOMPARE(r.Log.TrafficFile.Count, 3);
        QVERIFY(!r.Log.SaveToFile(r.Dir.filePath("again.trc")));

        // "Logging Mode" starts a new empty temporary log.
        QVERIFY(r.Log.StartLogging());
        QCOMPARE(r.Log.ViewMode(), vmLogView);
        QCOMPARE(r.Log.TrafficFile.Count, 0);
        QCOMPARE(r.Log.TrafficFile.Name, r.Log.TempLogFileName());
        QVERIFY(modes.size() >= 3);

        // The saved file loads again with its three entries, from the top and without a focus.
        QVERIFY(r.Log.LoadFromFile(saved));
        QCOMPARE(r.Log.TrafficFile.Count, 3);
        QCOMPARE(r.Log.TrafficFile.ItemFocused, -1);
        QCOMPARE(r.Entry(2).Address, uint8_t(2));
    }

    void hideAndShowKeepsTheLog() {
        TRig r;
        r.Log.StartLogging();
        r.Arrive(DTMPCanLogMCData, Packet(4, 1), tcKVXModule);
        r.Log.StopLogging();
        QCOMPARE(r.Log.ViewMode(), vmStopped);
        QVERIFY(!r.Log.TrafficFile.IsOpen());
        r.Log.StartLogging();
        QCOMPARE(r.Log.TrafficFile.Count, 1);
        QVERIFY(r.Log.LoggedSinceSave());
        // Clear: a new empty log.
        QVERIFY(r.Log.ClearList());
        QCOMPARE(r.Log.TrafficFile.Count, 0);
        QCOMPARE(r.Log.ViewMode(), vmLogView);
        QVERIFY(!r.Log.LoggedSinceSave());
    }

    void loadRejectsOtherFiles_data() {
        QTest::addColumn<QByteArray>("content");
        QByteArray wrongMarker(80, '\0');
        wrongMarker[0] = 5;
        wrongMarker.replace(1, 5, "Other");
        wrongMarker[64] = 17;
        QByteArray wrongSize(80, '\0');
        const QByteArray marker = CanTrafficFileMarker();
        wrongSize[0] = char(marker.size());
        wrongSize.replace(1, marker.size(), marker);
        wrongSize[64] = 37;
        QTest::newRow("wrong marker") << wrongMarker;
        QTest::newRow("wrong record size") << wrongSize;
        QTest::newRow("short") << QByteArray("CanTraffic");
    }
    void loadRejectsOtherFiles() {
        QFETCH(QByteArray, content);
        TRig r;
        const QString name = r.Dir.filePath("other.trc");
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content + QByteArray(170, '\x11'));
        f.close();
        QVERIFY(!r.Log.LoadFromFile(name));
        QVERIFY(!r.Log.LastError().isEmpty());
        QCOMPARE(r.Log.ViewMode(), vmFileView);
        QCOMPARE(r.Log.TrafficFile.Count, 0);
        TCanLogData e;
        QVERIFY(!r.Log.ReadEntry(0, e));
    }

    void writeFailureIsReportedOnce() {
        TRig r;
        r.Log.StartLogging();
        QSignalSpy failed(&r.Log, &TCanTrafficLog::LogWriteFailed);
        QSignalSpy recovered(&r.Log, &TCanTrafficLog::LogWriteRecovered);
        r.Log.TrafficFile.Close(); // the file went away under the log
        r.Arrive(DTMPCanLogMCData, Packet(4, 1), tcKVXModule);
        r.Arrive(DTMPCanLogMCData, Packet(4, 2), tcKVXModule);
        QCOMPARE(failed.size(), 1);
        QVERIFY(r.Log.TrafficFile.Open());
        r.Arrive(DTMPCanLogMCData, Packet(4, 3), tcKVXModule);
        QCOMPARE(recovered.size(), 1);
        QCOMPARE(r.Log.TrafficFile.Count, 1);
    }

    void cellTexts_data() {
        QTest::addColumn<double>("time");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("cells");
        const double t = (9 * 3600000.0 + 5 * 60000 + 7 * 1000 + 42) / 86400000.0;
        QTest::newRow("module, continue flag")
            << t << int(csModule) << 0x91
            << QStringList{" 9:05:07.042", "1", "Module", "11h NE Command Not Possible", "200", "01 02 03 04 05 06 "};
        QTest::newRow("unknown source and type")
            << (23 * 3600000.0 + 59 * 60000 + 59 * 1000 + 999) / 86400000.0 << 7 << 0x55
            << QStringList{"23:59:59.999", "0", "07", "55h 55", "200", "01 02 03 04 05 06 "};
    }
    void cellTexts() {
        QFETCH(double, time);
        QFETCH(int, source);
        QFETCH(int, type);
        QFETCH(QStringList, cells);
        TCanTrafficLog log;
        log.ReadDescription();
        TCanLogData e;
        e.LTime = time;
        e.Source = uint8_t(source);
        e.PacketType = uint8_t(type);
        e.Address = 200;
        for (int k = 0; k < 6; ++k) e.Data[k] = uint8_t(k + 1);
        QCOMPARE(log.CellTexts(e), cells);
    }

    void lostPacketsNotice() {
        TRig r;
        QVERIFY(!r.Log.CheckLostPackets());
        QVERIFY(r.Log.LostPacketsText().isEmpty());
        r.Lost = 3;
        QVERIFY(r.Log.CheckLostPackets());
        QVERIFY(!r.Log.CheckLostPackets());
        QCOMPARE(r.Log.LostPacketsText(), QString("3 Driver Message(s) lost"));
    }

    void exportHint() {
        TRig r;
        r.Log.StartLogging();
        for (int i = 0; i < 4; ++i) r.Arrive(DTMPCanLogMCData, Packet(4, uint8_t(i)), tcKVXModule);
        // The cursor on one entry, no Shift: nothing is written.
        r.Log.TrafficFile.ItemFocused = 2;
        r.Log.TrafficFile.MoveSelection(false);
        QVERIFY(!r.Log.ExportSelectionValid());
        const QString file = r.Dir.filePath("export.rtf");
        QVERIFY(!r.Log.ExportRtf(file));
        QCOMPARE(r.Log.LastError(), QString(TCanTrafficLog::cExportHint));
        QVERIFY(!QFile::exists(file));
    }

    void exportSelection() {
        TRig r;
        r.Log.StartLogging();
        for (int i = 0; i < 6; ++i) r.Arrive(DTMPCanLogMCData, Packet(17, uint8_t(i), "{\\}"), tcKVXModule);
        r.Log.TrafficFile.ItemFocused = 1;
        r.Log.TrafficFile.MoveSelection(false);
        r.Log.TrafficFile.ItemFocused = 3;
        r.Log.TrafficFile.MoveSelection(true);
        QVERIFY(r.Log.ExportSelectionValid());
        QCOMPARE(r.Log.ExportDialogTitle(), QString("Export as RTF  (2  lines)"));
        const QString file = r.Dir.filePath("export.rtf");
        QVERIFY(r.Log.ExportRtf(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray rtf = f.readAll();
        // Tab stops follow the column tags at 8 points: 60, 80, 125, 245, 275, 395 points.
        QVERIFY(QByteArray(rtf).replace("\r\n", "").contains("\\tql\\tx1200\\tql\\tx1600\\tql\\tx2500\\tql\\tx4900\\tql\\tx5500\\tql\\tx7900"));
        QVERIFY(rtf.contains("\\cbpat3"));
        QVERIFY(rtf.contains("\\fs28\\b\\qc"));
        const TRtfReadResult text = RtfToText(rtf);
        QVERIFY(text.Balanced);
        QStringList lines = text.Text.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QString("Module <-> Driver Traffic"));
        QCOMPARE(lines.value(1), QString("Time\tC\tSource\tType\tAddr\tData\t"));
        QCOMPARE(lines.size(), 2 + 3);
        QVERIFY(lines[2].endsWith("\t0\tModule\t11h NE Command Not Possible\t1\t7B 5C 7D 00 00 00 \t"));
        QVERIFY(lines[4].contains("\t3\t"));

        // To the clipboard sink: the same document.
        QByteArray got;
        QVERIFY(r.Log.ExportRtf(QString(), [&](const QString&, const QByteArray& doc) {
            got = doc;
            return true;
        }));
        QVERIFY(got.startsWith("{\\rtf1"));
        QVERIFY(got.endsWith('\0'));
    }

    void exportJobOfALongSelection() {
        // A long selection is written a slice per event-loop turn, into a file as a stream: the
        // document is the one written at once, and a cancelled export leaves the file as it was.
        TRig r;
        r.Log.StartLogging();
        const int n = 3 * int(TDocExportJob::cRowsPerStep) + 17;
        for (int i = 0; i < n; ++i) {
            TCanLogData e;
            e.LTime = i / 86400000.0;
            e.Source = csModule;
            e.PacketType = uint8_t(i & 0x7F);
            e.Address = uint8_t(i);
            QVERIFY(r.Log.TrafficFile.Write(e.ToBytes()));
        }
        r.Log.TrafficFile.SelectionPos1 = 0;
        r.Log.TrafficFile.SelectionPos2 = n - 1;
        QByteArray atOnce;
        QVERIFY(r.Log.ExportRtf(QString(), [&](const QString&, const QByteArray& doc) {
            atOnce = doc;
            return true;
        }));
        atOnce.chop(1); // the clipboard's closing zero byte

        const QString file = r.Dir.filePath("long.rtf");
        std::unique_ptr<TDocExportJob> job(r.Log.StartExportRtf(file));
        QVERIFY(job);
        QSignalSpy progress(job.get(), &TDocExportJob::Progress);
        QSignalSpy finished(job.get(), &TDocExportJob::Finished);
        int turns = 0; // event-loop turns seen while the export runs
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
        ticker.start();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(progress.size(), 4);
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(n));
        QVERIFY(turns >= 3);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), atOnce);
        f.close();
        const TRtfReadResult text = RtfToText(atOnce);
        QVERIFY(text.Balanced);
        QCOMPARE(text.Text.split('\n', Qt::SkipEmptyParts).size(), 2 + n);

        // Cancelled after its first slice: the earlier file is untouched and nothing else is left.
        job.reset(r.Log.StartExportRtf(file));
        QVERIFY(job);
        QSignalSpy finished2(job.get(), &TDocExportJob::Finished);
        QObject::connect(job.get(), &TDocExportJob::Progress, job.get(), &TDocExportJob::Cancel);
        QVERIFY(finished2.wait(10000));
        QCOMPARE(finished2.at(0).at(0).toBool(), false);
        QVERIFY(job->Cancelled());
        QVERIFY(job->RowsDone() < n);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), atOnce);
        QCOMPARE(QDir(r.Dir.path()).entryList({"long.rtf*"}, QDir::Files).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstCanTrafficLog)
#include "tst_can_traffic_log.moc"
