// The configuration download engine against scripted acknowledgements: which packets go out in which
// order, the results for a caller with a call-back and for the window (boxes), wrong responses, a
// refused packet, the progress and the stop.

#include "com_hub.h"
#include "config_transfer.h"
#include "strtools.h"

#include <QSignalSpy>
#include <QTest>

// Makes TConfigBox usable as a Qt meta-type value; it is also registered at run time in
// initTestCase.
Q_DECLARE_METATYPE(TConfigBox)

namespace {

QStringList Lines(const QString& text) { return text.split(QLatin1Char('\n')); }

// Writes the packet into a datagram with its own Write and hex-encodes all written bytes in
// lowercase. This is the form the expected packet strings are compared against.
QString Hex(const TCanPacket& p) {
    TDebugDatagram dg;
    p.Write(dg);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(dg.Data), dg.Size).toHex());
}

// Builds the datagram a module would answer with: an acknowledgement packet of the given type and
// result, with its middle field 0.
TDebugDatagram AckDatagram(uint8_t type, uint8_t result) {
    TDebugDatagram dg;
    TKvxConfigAckPacket{type, 0, result}.ToPacket().Write(dg);
    return dg;
}

// Stands in for the module link: the engine's send function records each packet it accepts. The
// lambda captures this, so a rig must not be copied or moved once built.
struct TRig {
    QList<TCanPacket> Sent;
    bool Refuse = false;
    int RefuseFrom = -1; // refuse from this packet on (counted from 0)
    TKvxConfigTransfer Engine{[this](const TCanPacket& p) {
        // A refused send returns false and is not recorded, so Sent.size() counts accepted packets
        // only. With RefuseFrom 3, the three packets 0 to 2 go out and the fourth attempt is
        // refused.
        if (Refuse || (RefuseFrom >= 0 && Sent.size() >= RefuseFrom)) return false;
        Sent << p;
        return true;
    }};
    QList<TConfigBox> Boxes;
    QList<bool> Results;
    TRig() {
        // Every box the engine asks for is kept. An empty list shows the call-back path was taken
        // instead of the window path.
        QObject::connect(&Engine, &TKvxConfigTransfer::ShowBox, [this](const TConfigBox& b) { Boxes << b; });
    }
    // Passing this call-back to ConfigDownloadStart selects the mode where results go to the
    // caller and no boxes are shown.
    TKvxConfigTransfer::TDownloadDone Callback() {
        return [this](bool ok) { Results << ok; };
    }
    // Feeds the acknowledgement straight to RecvConfigData, bypassing the hub and its channel
    // selection.
    void Ack(uint8_t type, uint8_t result = KvxConfigResultOk) { Engine.RecvConfigData(AckDatagram(type, result)); }
    QStringList SentHex() const {
        QStringList l;
        for (const TCanPacket& p : Sent) l << Hex(p);
        return l;
    }
    // Answers every packet the way a module would until nothing new is sent.
    void AnswerAll(uint8_t crcResult, uint8_t dataResult, uint8_t endResult) {
        // Answers according to the type of the last sent packet, masked with CanPacketTypeMask so
        // a continue flag does not change the choice. It stops after the end acknowledgement, when
        // an answer produces no new packet, when the engine goes inactive, or after 1000 rounds.
        for (int i = 0; i < 1000 && Engine.Active() && !Sent.isEmpty(); ++i) {
            const int before = Sent.size();
            const uint8_t t = Sent.last().PacketType & CanPacketTypeMask;
            if (t == KvxConfigCrcReq_60)
                Ack(KvxConfigCrcAck_60, crcResult);
            else if (t == KvxConfigEnd_60) {
                Ack(KvxConfigEndAck_60, endResult);
                return;
            } else
                Ack(KvxConfigDataAck_60, dataResult);
            if (Sent.size() == before) return;
        }
    }
};

// Four lowercase hexadecimal digits with zero padding, for example 0x1A becomes "001a". This
// matches Hex's output so it can replace the "CCCC" placeholder.
QString CrcHex(int crc) { return QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')); }

} // namespace

class TstConfigTransfer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<TConfigBox>(); }

    // Bytes 4..11 of every packet sent; "C" stands for the CRC, high byte first.
    void packetSequence_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("dataResult");
        QTest::addColumn<QStringList>("packets");
        // With a CRC mismatch the engine sends all three module packets (0x62, 0x63, 0x64),
        // filling rows that were not read with 0xFF. Each element then goes out as a 0x66 packet,
        // address first, followed by the end packet 0x6A carrying the same CRC as the request.
        QTest::newRow("one module line, two elements: three module packets with 0xFF fill")
            << "[ModuleConfig]\n1,2,3,4,5,0\n[NeConfig]\n7,1,2,3,4,5\n9\n" << 1
            << QStringList{"6000CCCC00000000", "6200010203040500", "6300ffffffffffff", "6400ffffffffffff",
                           "6600070102030405", "6600090000000000", "6a00CCCC00000000"};
        // A data acknowledgement with result 2 advances exactly as one with result 1.
        QTest::newRow("data acknowledgements with result 2 advance")
            << "[ModuleConfig]\n1,2,3,4,5,0\n[NeConfig]\n7,1,2,3,4,5\n9\n" << 2
            << QStringList{"6000CCCC00000000", "6200010203040500", "6300ffffffffffff", "6400ffffffffffff",
                           "6600070102030405", "6600090000000000", "6a00CCCC00000000"};
        // After the elements, version 1 sends the two framing records as 0x65 packets, zeros first
        // and then 0xFF, even though no extended line exists.
        QTest::newRow("version 1 without extended lines sends both framing records")
            << "[ModuleConfig]\n1,1,1,1,1,1\n2\n3\n[NeConfig]\n4\n[ExtendedConfig]\n" << 1
            << QStringList{"6000CCCC00000000", "6200010101010101", "6300020000000000", "6400030000000000",
                           "6600040000000000", "6500000000000000", "6500ffffffffffff", "6a00CCCC00000000"};
        // Extended lines go out as 0x65 packets between the two framing records, in text order.
        QTest::newRow("extended lines between the framing records")
            << "[ModuleConfig]\n0,0,0,0,0,1\n[NeConfig]\n1\n[ExtendedConfig]\n$11,$22\n" << 1
            << QStringList{"6000CCCC00000000", "6200000000000001", "6300ffffffffffff", "6400ffffffffffff",
                           "6600010000000000", "6500000000000000", "6500112200000000", "6500ffffffffffff",
                           "6a00CCCC00000000"};
        // With a CRC mismatch and no element lines, the end packet follows the CRC request
        // directly, with no module packets.
        QTest::newRow("no element lines: the end packet at once")
            << "[ModuleConfig]\n1,2,3,4,5,0\n[NeConfig]\n" << 1 << QStringList{"6000CCCC00000000", "6a00CCCC00000000"};
    }
    // The CRC is taken from the engine after the start, because the expected strings only hold a
    // placeholder. The CRC acknowledgement reports an error so that a download takes place.
    void packetSequence() {
        QFETCH(QString, text);
        QFETCH(int, dataResult);
        QFETCH(QStringList, packets);
        TRig r;
        QVERIFY(r.Engine.ConfigDownloadStart(Lines(text), r.Callback()));
        const QString crc = CrcHex(r.Engine.ActCrc());
        for (QString& p : packets) p.replace(QStringLiteral("CCCC"), crc);
        r.AnswerAll(KvxConfigResultError, uint8_t(dataResult), KvxConfigResultOk);
        QCOMPARE(r.SentHex(), packets);
        QCOMPARE(r.Results, QList<bool>{true});
        QVERIFY(r.Boxes.isEmpty());
        QCOMPARE(r.Engine.LastOutcome().PacketsSent, packets.size());
        QCOMPARE(r.Engine.LastOutcome().Crc, r.Engine.ActCrc());
        // With a call-back the caller ends the transfer.
        QVERIFY(r.Engine.Active());
        r.Engine.TransferProgressEnd();
        QVERIFY(!r.Engine.Active());
    }

    void callbackResults_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("crcResult");
        QTest::addColumn<int>("endResult");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("packets");
        QTest::addColumn<QString>("reason");
        // Result 1 to the CRC request ends after that single packet as a success. Result 2 sends
        // six packets: the request, three module packets, one element packet and the end packet.
        // An end result of 2 turns the outcome into a failure.
        const QString good = QStringLiteral("[ModuleConfig]\n1\n[NeConfig]\n1\n");
        QTest::newRow("module holds it") << good << 1 << 1 << true << 1 << "Configuration is ok.\r\n\r\nNo download needed.";
        QTest::newRow("transmitted") << good << 2 << 1 << true << 6 << "Configuration has been transmitted properly.";
        QTest::newRow("end refused") << good << 2 << 2 << false << 6
                                     << "Transmission of configuration failed !\r\n\r\nKVX halted in idle state !";
        QTest::newRow("faulty text") << "[ModuleConfig]\n1,256\n[NeConfig]\n" << 2 << 1 << false << 0
                                     << "Error in Config file (line 2)\r\n\r\nValue above 255.";
    }
    // In call-back mode the outcome is reported once through the call-back and in LastOutcome, and
    // no box is shown.
    void callbackResults() {
        QFETCH(QString, text);
        QFETCH(int, crcResult);
        QFETCH(int, endResult);
        QFETCH(bool, ok);
        QFETCH(int, packets);
        QFETCH(QString, reason);
        TRig r;
        r.Engine.ConfigDownloadStart(Lines(text), r.Callback());
        r.AnswerAll(uint8_t(crcResult), 1, uint8_t(endResult));
        QCOMPARE(r.Results, QList<bool>{ok});
        QVERIFY(r.Boxes.isEmpty());
        QCOMPARE(r.Sent.size(), packets);
        QCOMPARE(r.Engine.LastOutcome().Ok, ok);
        QCOMPARE(r.Engine.LastOutcome().Reason, reason);
    }

    // Forcing the download sends all six packets even though the CRC acknowledgement reports the
    // configuration as held; AlreadyHeld still records that answer.
    void forcedDownloadOfAHeldConfiguration() {
        TRig r;
        r.Engine.SetForceDownload(true);
        r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n"), r.Callback());
        r.AnswerAll(KvxConfigResultOk, 1, 1);
        QCOMPARE(r.Sent.size(), 6);
        QCOMPARE(r.Results, QList<bool>{true});
        QVERIFY(r.Engine.LastOutcome().AlreadyHeld);
    }

    // Without a call-back, the start emits ActiveChanged once and the result arrives as a box. The
    // transfer stays active until TransferProgressEnd, which also resets the progress text to
    // "---". The second rig shows that an end error produces an error box instead.
    void boxesWithoutCallback() {
        TRig r;
        QSignalSpy active(&r.Engine, &TKvxConfigTransfer::ActiveChanged);
        QVERIFY(r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n")));
        QCOMPARE(active.count(), 1);
        r.AnswerAll(KvxConfigResultError, 1, KvxConfigResultOk);
        QCOMPARE(r.Boxes.size(), 1);
        QCOMPARE(r.Boxes[0].Kind, cbInformation);
        QCOMPARE(r.Boxes[0].Caption, QString("Information"));
        QCOMPARE(r.Boxes[0].Text, QString("Configuration has been transmitted properly."));
        // The transfer ends when the box is closed; until then a repeated acknowledgement does nothing.
        QVERIFY(r.Engine.Active());
        r.Ack(KvxConfigEndAck_60, 2);
        QCOMPARE(r.Boxes.size(), 1);
        r.Engine.TransferProgressEnd();
        QVERIFY(!r.Engine.Active());
        QCOMPARE(r.Engine.ProgressText(), QString("---"));

        TRig f;
        f.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n"));
        f.AnswerAll(KvxConfigResultError, 1, KvxConfigResultError);
        QCOMPARE(f.Boxes.size(), 1);
        QCOMPARE(f.Boxes[0].Kind, cbError);
        QCOMPARE(f.Boxes[0].Caption, QString("Error"));
        QCOMPARE(f.Boxes[0].Text, QString("Transmission of configuration failed !\r\n\r\nKVX halted in idle state !"));
    }

    // In window mode a held configuration raises a question box. Answering no ends the transfer,
    // so the later acknowledgement sends nothing. Answering yes sends packet types 96, 98, 99, 100
    // and 106, which are 0x60, 0x62, 0x63, 0x64 and 0x6A.
    void heldConfigurationAsks() {
        const QString text = QStringLiteral("[ModuleConfig]\n1,2,3,4,5,0\n[NeConfig]\n");
        TRig no;
        no.Engine.ConfigDownloadStart(Lines(text));
        no.Ack(KvxConfigCrcAck_60, KvxConfigResultOk);
        QCOMPARE(no.Boxes.size(), 1);
        QCOMPARE(no.Boxes[0].Kind, cbQuestion);
        QCOMPARE(no.Boxes[0].Caption, QString("Information"));
        QCOMPARE(no.Boxes[0].Text,
                 QString("Configuration is ok.\r\n\r\nNo download needed.\r\n\r\nDo you want to download it anyhow ?"));
        no.Engine.DownloadAnyhow(false);
        QVERIFY(!no.Engine.Active());
        no.Ack(KvxConfigCrcAck_60, KvxConfigResultError);
        QCOMPARE(no.Sent.size(), 1); // only the CRC request

        // Yes without element lines: the module packets, then straight to the end packet.
        TRig yes;
        yes.Engine.ConfigDownloadStart(Lines(text));
        yes.Ack(KvxConfigCrcAck_60, KvxConfigResultOk);
        yes.Engine.DownloadAnyhow(true);
        yes.AnswerAll(KvxConfigResultOk, 1, 1);
        QStringList types;
        for (const TCanPacket& p : yes.Sent) types << QString::number(p.PacketType);
        QCOMPARE(types, (QStringList{"96", "98", "99", "100", "106"}));
    }

    // The digits are the reported type in two uppercase hexadecimal digits; the 0x80 flag is
    // dropped, so 0xE6 shows as "66".
    void wrongResponse_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("digits");
        QTest::newRow("module packet") << 0x62 << "62";
        QTest::newRow("crc request") << 0x60 << "60";
        QTest::newRow("end") << 0x6A << "6A";
        QTest::newRow("bus start") << 0x6E << "6E";
        QTest::newRow("with continue flag") << (0x66 | 0x80) << "66";
    }
    // In window mode an unexpected response type ends the transfer at once and shows an error box.
    // In call-back mode nothing is reported and the transfer stays active, but LastOutcome already
    // holds the reason.
    void wrongResponse() {
        QFETCH(int, type);
        QFETCH(QString, digits);
        TRig r;
        r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n"));
        r.Ack(uint8_t(type), 0);
        QCOMPARE(r.Boxes.size(), 1);
        QCOMPARE(r.Boxes[0].Caption, QString("Error"));
        QCOMPARE(r.Boxes[0].Text, "Wrong response message (" + digits +
                                      ") !\r\nTransmission of configuration failed !\r\n\r\nKVX halted in idle state !");
        // Ended at once: a later acknowledgement carries nothing on.
        QVERIFY(!r.Engine.Active());
        r.Ack(KvxConfigCrcAck_60, KvxConfigResultError);
        QCOMPARE(r.Sent.size(), 1);

        // With a call-back nothing happens; the caller ends the transfer.
        TRig c;
        c.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n"), c.Callback());
        c.Ack(uint8_t(type), 0);
        QVERIFY(c.Results.isEmpty());
        QVERIFY(c.Boxes.isEmpty());
        QVERIFY(c.Engine.Active());
        QVERIFY(c.Engine.LastOutcome().Reason.startsWith("Wrong response message (" + digits + ")"));
    }

    // Acknowledgements are ignored before any start. While the CRC answer is awaited, type 20 and
    // data or end acknowledgements are dropped without an error, and the state stays
    // ctDownloadCrcReq.
    void otherPacketsIgnored() {
        TRig r;
        r.Ack(KvxConfigCrcAck_60, KvxConfigResultError); // no transfer: ignored
        QVERIFY(r.Sent.isEmpty());
        r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n"));
        r.Ack(20, 0);                                // another driver packet type
        r.Ack(KvxConfigDataAck_60, 1);               // an acknowledgement of the wrong kind for the state
        r.Ack(KvxConfigEndAck_60, 1);
        QCOMPARE(r.Sent.size(), 1);
        QVERIFY(r.Boxes.isEmpty());
        QVERIFY(r.Engine.Active());
        QCOMPARE(r.Engine.ConfigTransferState(), ctDownloadCrcReq);
    }

    void interpretationErrorInABox() {
        TRig r;
        QVERIFY(!r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n\n1,1\n2,$1FF\n[NeConfig]\n")));
        QVERIFY(r.Sent.isEmpty());
        QVERIFY(!r.Engine.Active());
        QCOMPARE(r.Boxes.size(), 1);
        QCOMPARE(r.Boxes[0].Caption, QString("Error"));
        QCOMPARE(r.Boxes[0].ErrorLine, 4);
        QCOMPARE(r.Boxes[0].Text, QString("Error in Config file (line 4)\r\n\r\nValue above 255."));
        QVERIFY(r.Engine.ActCrc() < 0);
    }

    // When the first packet is refused, the start itself returns false and an error box appears.
    // With RefuseFrom 3 in call-back mode, the refusal yields false through the call-back,
    // PacketsSent counts the three accepted packets, and no box is shown.
    void refusedPacketEndsTheTransfer() {
        TRig r;
        r.Refuse = true;
        QVERIFY(!r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n")));
        QVERIFY(!r.Engine.Active());
        QCOMPARE(r.Boxes.size(), 1);
        QCOMPARE(r.Boxes[0].Kind, cbError);
        QVERIFY(r.Boxes[0].Text.startsWith("Transmission of configuration failed !"));

        TRig c;
        c.RefuseFrom = 3; // the third module packet
        c.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n"), c.Callback());
        c.AnswerAll(KvxConfigResultError, 1, 1);
        QCOMPARE(c.Results, QList<bool>{false});
        QVERIFY(!c.Engine.Active());
        QCOMPARE(c.Engine.LastOutcome().PacketsSent, 3);
        QVERIFY(c.Boxes.isEmpty());
    }

    // Four elements give 0% at the start and then 100 / 4 = 25 points after each element.
    void progressAfterEachElement() {
        TRig r;
        QSignalSpy progress(&r.Engine, &TKvxConfigTransfer::ProgressChanged);
        r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n2\n3\n4\n"), r.Callback());
        r.AnswerAll(KvxConfigResultError, 1, 1);
        QStringList seen;
        for (const auto& args : progress) seen << args.at(0).toString();
        QCOMPARE(seen, (QStringList{"0%", "25%", "50%", "75%", "100%"}));
        r.Engine.TransferProgressEnd();
        QCOMPARE(r.Engine.ProgressText(), QString("---"));
    }

    // After a CRC mismatch, the first module packet is out and the state is ctDownloadModule.
    // Stopping returns the state to ctReady, so the later data acknowledgement sends nothing. The
    // next start sends a CRC request again, with the module counter back at 1.
    void stopWhileWaiting() {
        TRig r;
        r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n"));
        r.Ack(KvxConfigCrcAck_60, KvxConfigResultError);
        QCOMPARE(r.Engine.ConfigTransferState(), ctDownloadModule);
        r.Engine.TransferProgressEnd(); // "&Stop"
        QCOMPARE(r.Engine.ConfigTransferState(), ctReady);
        r.Ack(KvxConfigDataAck_60, 1);
        QCOMPARE(r.Sent.size(), 2);
        // A new download starts from the beginning.
        QVERIFY(r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n")));
        QCOMPARE(r.Sent.last().PacketType, KvxConfigCrcReq_60);
        QCOMPARE(r.Engine.ActModuleDataNr(), 1);
    }

    // A start while a transfer is active returns false, reports false through its own call-back,
    // sends nothing and leaves the running transfer in its state.
    void secondStartWhileActiveIsRefused() {
        TRig r;
        r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n"));
        QVERIFY(!r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n2\n[NeConfig]\n"), r.Callback()));
        QCOMPARE(r.Results, QList<bool>{false});
        QCOMPARE(r.Sent.size(), 1);
        QCOMPARE(r.Engine.ConfigTransferState(), ctDownloadCrcReq);
    }

    // The receiver sees the module's packets but not those of a driver program on the layer-3 socket.
    void receiverChannel() {
        // The frame lambda adds SerialFrameOverhead to the size so the hub receives framed
        // datagrams. The same CRC acknowledgement is ignored on tcLayer3PC but advances the
        // transfer on tcKVXModule.
        TCOM hub;
        TRig r;
        r.Engine.RegisterReceivers(hub);
        r.Engine.ConfigDownloadStart(Lines("[ModuleConfig]\n1\n[NeConfig]\n1\n"));
        auto frame = [](uint8_t type) {
            TDebugDatagram dg = AckDatagram(type, KvxConfigResultError);
            dg.Size = uint16_t(dg.Size + SerialFrameOverhead);
            return dg;
        };
        hub.DoTransceiveEvents(frame(KvxConfigModuleData_60), tcLayer3PC); // a driver's request
        QVERIFY(r.Boxes.isEmpty());
        QVERIFY(r.Engine.Active());
        hub.DoTransceiveEvents(frame(KvxConfigCrcAck_60), tcKVXModule);
        QCOMPARE(r.Sent.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstConfigTransfer)
#include "tst_config_transfer.moc"
