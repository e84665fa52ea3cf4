// Assembly of serial frames and of the main TCP link's stream.

#include "frame_assembler.h"

#include <QTest>

namespace {
// Collects what one feed produced: the complete frames in order and the status of each refused
// frame.
struct TResult {
    QList<QByteArray> Frames; // serial: whole frames; tcp: type + data
    QList<int> Errors;
};

TResult FeedSerial(TSerialFrameAssembler& a, const QByteArray& bytes, int chunk = 0) {
    TResult r;
    // Consume stops after at most one frame or error, so it is called again until the part is used
    // up. While Rescanning() holds, the assembler still has bytes of a refused frame to hunt
    // through, so it is called with zero new bytes until that ends; the do-while also makes one
    // call for an empty part.
    auto feed = [&](const QByteArray& part) {
        qsizetype pos = 0;
        do {
            const auto* p = reinterpret_cast<const uint8_t*>(part.constData()) + pos;
            const TAssemblyStep s = a.Consume(p, part.size() - pos);
            pos += s.Consumed;
            if (s.Kind == TAssemblyStep::akFrame)
                r.Frames.append(QByteArray(reinterpret_cast<const char*>(a.Frame().Data), a.Frame().Msg.Datagram.Size));
            else if (s.Kind == TAssemblyStep::akError)
                r.Errors.append(s.Status);
        } while (pos < part.size() || a.Rescanning());
    };
    // A chunk of 0 or less feeds the whole input as one part; otherwise it goes in pieces of chunk
    // bytes, the last one possibly shorter.
    if (chunk <= 0) {
        feed(bytes);
    } else {
        for (qsizetype i = 0; i < bytes.size(); i += chunk) feed(bytes.mid(i, chunk));
    }
    return r;
}

QByteArray Frame(int dtype, int n, char fill = 'a') { return SerialFrameOf(MakeDatagram(dtype, QByteArray(n, fill))); }

// Only the sync byte and the little-endian length field, with no type, data or checksum; used
// where the length alone must be refused.
QByteArray RawFrameWithLength(int len) {
    QByteArray f(3, '\0');
    f[0] = 2;
    f[1] = char(len & 0xFF);
    f[2] = char(len >> 8);
    return f;
}
} // namespace

class TstFrameAssembler : public QObject {
    Q_OBJECT
private slots:
    void frameSplitAtEveryBoundary() {
        const QByteArray f = Frame(651, 103);
        // The assembler keeps its partial state between calls: nothing may come out of the first
        // part, and the frame must appear exactly once, whole, from the second.
        for (int cut = 1; cut < f.size(); ++cut) {
            TSerialFrameAssembler a;
            TResult r = FeedSerial(a, f.left(cut));
            QVERIFY(r.Frames.isEmpty());
            const TResult r2 = FeedSerial(a, f.mid(cut));
            QCOMPARE(r2.Frames.size(), 1);
            QCOMPARE(r2.Frames[0], f);
        }
    }

    void byteByByteAndCoalesced() {
        const QByteArray stream = Frame(701, 8) + Frame(2002, 1) + Frame(801, 6);
        for (int chunk : {0, 1, 2, 7}) {
            TSerialFrameAssembler a;
            const TResult r = FeedSerial(a, stream, chunk);
            QCOMPARE(r.Frames.size(), 3);
            // Bytes 3 and 4 of a serial frame hold the type, low byte first.
            QCOMPARE(uint8_t(r.Frames[1][3]) | (uint8_t(r.Frames[1][4]) << 8), 2002);
            QVERIFY(r.Errors.isEmpty());
        }
    }

    void garbageBeforeSyncIsSkippedSilently() {
        TSerialFrameAssembler a;
        // None of these noise bytes is 0x02, so no frame starts and no error is reported before
        // the real sync.
        const TResult r = FeedSerial(a, QByteArray("\x00\x01\xFF\x03xyz", 7) + Frame(700, 0));
        QCOMPARE(r.Frames.size(), 1);
        QVERIFY(r.Errors.isEmpty());
    }

    void lengthLimits_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("error");
        QTest::newRow("7") << 7 << int(pkSizeLoError);
        QTest::newRow("0") << 0 << int(pkSizeLoError);
        QTest::newRow("8") << 8 << -1;
        QTest::newRow("500") << 500 << -1;
        QTest::newRow("501") << 501 << int(pkSizeHiError);
        QTest::newRow("65535") << 65535 << int(pkSizeHiError);
    }
    void lengthLimits() {
        QFETCH(int, length);
        QFETCH(int, error);
        TSerialFrameAssembler a;
        QByteArray bytes;
        // Accepted lengths get a real frame with length - 8 data bytes; refused ones get only the
        // 3-byte header.
        if (error < 0) {
            bytes = Frame(5, length - 8);
        } else {
            bytes = RawFrameWithLength(length);
        }
        // A good frame behind it must still come through: hunting resumes.
        const QByteArray good = Frame(700, 0);
        const TResult r = FeedSerial(a, bytes + good);
        if (error < 0) {
            QCOMPARE(r.Frames.size(), 2);
            QCOMPARE(r.Frames[0].size(), length);
            QVERIFY(r.Errors.isEmpty());
        } else {
            // Exactly one error per refused length, and the frame behind it is delivered whole.
            QCOMPARE(r.Errors, QList<int>{error});
            QCOMPARE(r.Frames.size(), 1);
            QCOMPARE(r.Frames[0], good);
        }
    }

    void checksumMismatchDropsOnlyThatFrame() {
        QByteArray bad = Frame(701, 8);
        // Flips one bit in the checksum's low byte, three bytes from the end.
        bad[bad.size() - 3] = char(bad[bad.size() - 3] ^ 0x40);
        const QByteArray good = Frame(2002, 1);
        TSerialFrameAssembler a;
        const TResult r = FeedSerial(a, bad + good + good);
        // The refused frame's own bytes are hunted through again: its type holds a byte 2, which
        // starts a frame of impossible length.
        QCOMPARE(r.Errors, (QList<int>{pkChecksumError, pkSizeHiError}));
        // Worked through: the bad frame is 02 10 00 BD 02 followed by 'a' bytes; hunting from its
        // second byte finds the 02 of type 701 (0x02BD), and the next two bytes 'a' 'a' read as
        // length 0x6161, far above 500.
        QCOMPARE(r.Frames.size(), 2);
        QCOMPARE(r.Frames[0], good);

        TSerialFrameAssembler lax;
        lax.SetCheckChecksum(false);
        // With checksum checking off, the same corrupted frame is delivered.
        QCOMPARE(FeedSerial(lax, bad).Frames.size(), 1);
    }

    // A sync byte in line noise starts a frame whose length field decides its fate; whatever that
    // bogus frame swallowed is looked at again, so the good frames behind the noise all arrive.
    void straySyncCostsNoGoodFrame_data() {
        QTest::addColumn<QByteArray>("noise");
        QTest::addColumn<int>("error");
        // Worked lengths: 0x11 = 17 bytes from the noise sync take all 8 bytes of good[0] and 6 of
        // good[1]; 0x0C = 12 ends inside good[0]; a lone 02 reads good[0]'s 02 08 as 0x0802 =
        // 2050; 02 41 followed by good[0]'s 02 gives 0x0241 = 577; 5 is below 8.
        QTest::newRow("plausible length over two frames") << QByteArray("\x02\x11\x00", 3) << int(pkChecksumError);
        QTest::newRow("plausible length into a frame") << QByteArray("\x02\x0C\x00", 3) << int(pkChecksumError);
        QTest::newRow("right before a frame") << QByteArray("\x02", 1) << int(pkSizeHiError);
        QTest::newRow("one noise byte between") << QByteArray("\x02\x41", 2) << int(pkSizeHiError);
        QTest::newRow("length below 8") << QByteArray("\x02\x05\x00", 3) << int(pkSizeLoError);
    }
    void straySyncCostsNoGoodFrame() {
        QFETCH(QByteArray, noise);
        QFETCH(int, error);
        const QList<QByteArray> good = {Frame(700, 0), Frame(2002, 1), Frame(801, 30)};
        // The leading 55 AA holds no sync byte and is skipped without error before the noise.
        const QByteArray stream = QByteArray("\x55\xAA", 2) + noise + good[0] + good[1] + good[2];
        for (int chunk : {0, 1, 5}) {
            TSerialFrameAssembler a;
            const TResult r = FeedSerial(a, stream, chunk);
            QCOMPARE(r.Errors, QList<int>{error});
            // Every good frame arrives in order however the stream is chunked, with exactly one
            // error for the noise.
            QCOMPARE(r.Frames, good);
        }
    }

    void wrongEndFlagIsAccepted() {
        QByteArray f = Frame(701, 8);
        // The end byte is not checked: a frame ending in 0x7E is still delivered.
        f[f.size() - 1] = 0x7E;
        TSerialFrameAssembler a;
        QCOMPARE(FeedSerial(a, f).Frames.size(), 1);
    }

    void resetDropsPartialFrame() {
        const QByteArray f = Frame(701, 8);
        TSerialFrameAssembler a;
        // Six bytes leave the assembler inside a frame.
        FeedSerial(a, f.left(6));
        QVERIFY(a.Assembling());
        const quint64 syncs = a.SyncCount();
        a.Reset();
        QVERIFY(!a.Assembling());
        // The dropped frame's tail yields nothing; only the full copy behind it comes out, and
        // finding its sync raises SyncCount.
        const TResult r = FeedSerial(a, f.mid(6) + f);
        QCOMPARE(r.Frames.size(), 1);
        QCOMPARE(r.Frames[0], f);
        QVERIFY(a.SyncCount() > syncs);
    }

    // The driver program's stream: any first byte starts a frame, checksum and end flag are not
    // looked at, and a length outside 8..500 leaves the stream failed (the connection is dropped).
    void driverFrames() {
        // The copy gets a non-sync first byte, a changed checksum byte and a zero end byte, none
        // of which driver mode checks.
        QByteArray odd = Frame(1002, 3);
        odd[0] = 0x55;
        odd[odd.size() - 3] = 0x7F;
        odd[odd.size() - 1] = 0;
        const QByteArray stream = odd + Frame(1002, 8) + odd;
        for (int chunk : {0, 1, 3}) {
            TSerialFrameAssembler a;
            a.SetDriverFrames(true);
            const TResult r = FeedSerial(a, stream, chunk);
            QVERIFY(r.Errors.isEmpty());
            QCOMPARE(r.Frames, (QList<QByteArray>{odd, Frame(1002, 8), odd}));
        }
        TSerialFrameAssembler a;
        a.SetDriverFrames(true);
        // A length of 7 fails the stream; the frame behind it is not looked for.
        const QByteArray bad = RawFrameWithLength(7) + Frame(1002, 1);
        TAssemblyStep s = a.Consume(reinterpret_cast<const uint8_t*>(bad.constData()), bad.size());
        QCOMPARE(int(s.Kind), int(TAssemblyStep::akError));
        QCOMPARE(int(s.Status), int(pkSizeLoError));
        QVERIFY(a.Failed());
        // Unlike serial hunting, driver mode does not look at the refused bytes again.
        QVERIFY(!a.Rescanning());
        s = a.Consume(reinterpret_cast<const uint8_t*>(bad.constData()) + s.Consumed, bad.size() - s.Consumed);
        QCOMPARE(int(s.Kind), int(TAssemblyStep::akError)); // stays failed until reset
        a.Reset();
        // Only Reset clears the failed state; afterwards a normal frame assembles.
        QCOMPARE(FeedSerial(a, Frame(1002, 1)).Frames.size(), 1);
    }

    void tcpStreamSplitAndCoalesced() {
        QByteArray stream;
        QList<QByteArray> sent;
        // Sizes cover empty, one byte, mid sizes and 8189, whose TCP length field of 8193 is
        // accepted, while the tcpSizeErrors rows show 8194 refused.
        for (int n : {0, 1, 103, 492, 8189}) {
            const TDebugDatagram d = MakeDatagram(600 + n % 100, QByteArray(n, char('a' + n % 26)));
            stream += TcpBytesOf(d);
            // Dropping the two length bytes leaves type plus data, the form rebuilt from the
            // assembler's Datagram() below.
            sent.append(TcpBytesOf(d).mid(2));
        }
        for (int chunk : {0, 1, 3, 1000}) {
            TTcpStreamAssembler a;
            QList<QByteArray> got;
            // A chunk of 0 means the whole stream as one part. The TCP assembler has no
            // rescanning, so Consume is called only while bytes remain.
            for (qsizetype i = 0; i < stream.size(); i += (chunk ? chunk : stream.size())) {
                const QByteArray part = stream.mid(i, chunk ? chunk : stream.size());
                qsizetype pos = 0;
                while (pos < part.size()) {
                    const TAssemblyStep s = a.Consume(reinterpret_cast<const uint8_t*>(part.constData()) + pos, part.size() - pos);
                    pos += s.Consumed;
                    QVERIFY(s.Kind != TAssemblyStep::akError);
                    if (s.Kind == TAssemblyStep::akFrame) {
                        const TDebugDatagram& d = a.Datagram();
                        got.append(QByteArray(reinterpret_cast<const char*>(&d.DType), 2) +
                                   QByteArray(reinterpret_cast<const char*>(d.Data), d.Size));
                    }
                }
            }
            QCOMPARE(got, sent);
        }
    }

    void tcpSizeErrors_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("error");
        // The length field counts itself and the type, so 3 is below the 4-byte minimum and 8194
        // above the maximum.
        QTest::newRow("3") << 3 << int(pkSizeLoError);
        QTest::newRow("8194") << 8194 << int(pkSizeHiError);
    }
    void tcpSizeErrors() {
        QFETCH(int, size);
        QFETCH(int, error);
        TTcpStreamAssembler a;
        QByteArray h(4, '\0');
        h[0] = char(size & 0xFF);
        h[1] = char(size >> 8);
        TAssemblyStep s = a.Consume(reinterpret_cast<const uint8_t*>(h.constData()), h.size());
        QCOMPARE(int(s.Kind), int(TAssemblyStep::akError));
        QCOMPARE(int(s.Status), error);
        // A bad length fails the stream: further input is refused until Reset, after which a
        // normal datagram assembles.
        QVERIFY(a.Failed());
        s = a.Consume(reinterpret_cast<const uint8_t*>(h.constData()), h.size());
        QCOMPARE(int(s.Kind), int(TAssemblyStep::akError)); // stays failed until reset
        a.Reset();
        const QByteArray ok = TcpBytesOf(MakeDatagram(700));
        s = a.Consume(reinterpret_cast<const uint8_t*>(ok.constData()), ok.size());
        QCOMPARE(int(s.Kind), int(TAssemblyStep::akFrame));
    }
};

QTEST_GUILESS_MAIN(TstFrameAssembler)
#include "tst_frame_assembler.moc"
