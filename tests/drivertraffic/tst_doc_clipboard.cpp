// The document on the clipboard: plain text, "Rich Text Format" with its closing zero byte, and
// "text/rtf"; and pictures turned into the bitmaps the document embeds.

#include "doc_clipboard.h"
#include "doc_output.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QtTest>

class TstDocClipboard : public QObject {
    Q_OBJECT
private slots:
    void rtfDocumentOnClipboard();
    void plainDocumentOnClipboard();
    void imageToDib();
};

// With an empty file name, EndDoc hands the document to the DocClipboardSink. Three formats come
// back: plain text, "Rich Text Format" with one zero byte appended, and "text/rtf", which equals
// Document(). The RTF escapes ü, ß and braces as \'fc, \'df, \{ and \}.
void TstDocClipboard::rtfDocumentOnClipboard() {
    TDocOutput doc;
    doc.SetClipboardSink(DocClipboardSink());
    doc.StartDoc(QString(), doRtf);
    doc.WriteTableEntry(QStringLiteral("12:00:00.000"));
    doc.WriteParagraph(QStringLiteral("Grüße {x}"));
    QVERIFY(doc.EndDoc());
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QCOMPARE(mime->text(), QStringLiteral("12:00:00.000\tGrüße {x}\n\n"));
    const QByteArray rtf = mime->data(QStringLiteral("Rich Text Format"));
    QVERIFY(rtf.startsWith("{\\rtf1"));
    QVERIFY(rtf.endsWith(QByteArray("}\r\n") + '\0'));
    QVERIFY(rtf.contains("Gr\\'fc\\'dfe \\{x\\}\\par"));
    QCOMPARE(mime->data(QStringLiteral("text/rtf")), doc.Document());
}

void TstDocClipboard::plainDocumentOnClipboard() {
    TDocOutput doc;
    doc.SetClipboardSink(DocClipboardSink());
    doc.StartDoc(QString(), doText);
    doc.WriteParagraph(QStringLiteral("C:\\temp {a}"));
    QVERIFY(doc.EndDoc());
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QCOMPARE(mime->text(), QStringLiteral("C:\\temp {a}\n\n"));
    // A text-mode document offers no rich text to the clipboard.
    QVERIFY(!mime->hasFormat(QStringLiteral("Rich Text Format")));
}

void TstDocClipboard::imageToDib() {
    QImage img(15, 15, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setPixel(0, 0, qRgb(255, 0, 0)); // top left
    const TDocBitmap dib = DocImageToDib(img);
    QVERIFY(!dib.isEmpty());
    // Offsets 4, 14 and 32 of the 40-byte info header hold the width, the bits per pixel and the
    // colours used.
    QCOMPARE(qFromLittleEndian<qint32>(dib.constData() + 4), 15);
    QCOMPARE(qFromLittleEndian<quint16>(dib.constData() + 14), quint16(8));
    const quint32 colours = qFromLittleEndian<quint32>(dib.constData() + 32);
    // Each 15-pixel row of one-byte indices is padded to 16 bytes, a multiple of 4.
    QCOMPARE(dib.size(), qsizetype(40 + 4 * colours + 16 * 15));
    // the top row is stored last; its first pixel refers to red in the colour table
    const uchar index = uchar(dib[40 + 4 * colours + 16 * 14]);
    // Colour table entries run blue, green, red, reserved, so byte 2 of an entry is red.
    const int at = 40 + 4 * index;
    QCOMPARE(uchar(dib[at + 2]), uchar(255));
    QCOMPARE(uchar(dib[at + 1]), uchar(0));
    QVERIFY(DocImageToDib(QImage()).isEmpty());
}

QTEST_MAIN(TstDocClipboard)
#include "tst_doc_clipboard.moc"
