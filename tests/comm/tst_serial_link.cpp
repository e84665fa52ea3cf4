// The serial link's receive side without a port: received bytes are fed as the port would deliver
// them, also from inside a receiver, as a nested event loop does.

#include "serial_link.h"

#include <QSignalSpy>
#include <QTest>

namespace {
QByteArray Frame(int dtype, const QByteArray& data = {}) { return SerialFrameOf(MakeDatagram(dtype, data)); }
} // namespace

class TstSerialLink : public QObject {
    Q_OBJECT
private slots:
    // A receiver that runs a nested event loop gets the next bytes delivered inside its own call;
    // they must queue behind the bytes already waiting, so every frame arrives once and in order.
    void nestedDeliveryKeepsOrder_data() {
        QTest::addColumn<QByteArray>("first");  // one delivery: frame 801, then more bytes
        QTest::addColumn<QByteArray>("nested"); // delivered while frame 801 is handled
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("whole frames") << Frame(801) + Frame(802) << Frame(803) << QList<int>{801, 802, 803};
        QTest::newRow("second frame split") << Frame(801) + Frame(802).left(4) << Frame(802).mid(4) + Frame(803)
                                            << QList<int>{801, 802, 803};
        QTest::newRow("noise between") << Frame(801) + QByteArray("\x55\x66", 2) + Frame(802, "ab")
                                       << QByteArray("\x77", 1) + Frame(803, "cd") << QList<int>{801, 802, 803};
        QTest::newRow("refused frame behind") << Frame(801) + Frame(802).replace(5, 1, "\xEE", 1) << Frame(803)
                                              << QList<int>{801, 803};
    }
    void nestedDeliveryKeepsOrder() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, nested);
        QFETCH(QList<int>, expected);
        TSerialLink link;
        QList<int> types;
        connect(&link, &TSerialLink::FrameReceived, this, [&](const TDebugDatagram& d) {
            types << d.DType;
            if (d.DType == 801) link.Receive(nested);
        });
        link.Receive(first);
        QCOMPARE(types, expected);
        // Nothing is held back or delivered twice by a later delivery.
        link.Receive(Frame(804));
        expected << 804;
        QCOMPARE(types, expected);
    }

    void haltedLinkDeliversNothing() {
        TSerialLink link;
        QSignalSpy frames(&link, &TSerialLink::FrameReceived);
        link.Receive(Frame(801).left(5));
        link.Halt();
        link.Receive(Frame(801).mid(5) + Frame(802));
        QCOMPARE(frames.size(), 0);
        QVERIFY(!link.Write(TDebugMessage{}));
    }
};

QTEST_GUILESS_MAIN(TstSerialLink)
#include "tst_serial_link.moc"
