/*
 * Builds the clipboard content of a finished document (plain text plus two RTF formats) and turns
 * a picture into an 8-bit, bottom-up device-independent bitmap.
 */
#include "doc_clipboard.h"

#include "byte_io.h"

#include <QClipboard>
#include <QGuiApplication>

QMimeData* DocMimeData(const QString& plainText, const QByteArray& rtf) {
    auto* mime = new QMimeData;
    mime->setText(plainText);
    if (!rtf.isEmpty()) {
        mime->setData(QStringLiteral("Rich Text Format"), rtf);
        QByteArray bare = rtf;
        // The text/rtf copy drops the one trailing zero byte that the Rich Text Format copy keeps.
        if (bare.endsWith('\0')) bare.chop(1);
        mime->setData(QStringLiteral("text/rtf"), bare);
    }
    return mime;
}

bool DocPutOnClipboard(const QString& plainText, const QByteArray& rtf) {
    // With no application object, or one that is not a GUI application, there is no clipboard, so
    // nothing is put.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    // The clipboard takes ownership of the mime data.
    clipboard->setMimeData(DocMimeData(plainText, rtf));
    return true;
}

TDocClipboardSink DocClipboardSink() { return &DocPutOnClipboard; }

TDocBitmap DocImageToDib(const QImage& image) {
    if (image.isNull()) return {};
    // The picture is squeezed to 15 x 15 regardless of its aspect ratio and reduced to a palette.
    const QImage src = image.scaled(15, 15).convertToFormat(QImage::Format_Indexed8);
    const QList<QRgb> table = src.colorTable();
    const int colours = int(table.size());
    const int w = src.width(), h = src.height();
    // Each row is padded to a multiple of 4 bytes: a width of 15 gives 16 bytes, so bits = 16 * 15
    // = 240.
    const int rowBytes = (w + 3) & ~3;
    const int header = 40, palette = 4 * colours, bits = rowBytes * h;
    QByteArray dib(header + palette + bits, '\0');
    TByteWriter out(reinterpret_cast<uint8_t*>(dib.data()), dib.size());
    out.U32(0, header);
    out.I32(4, w);
    out.I32(8, h);
    out.U16(12, 1);
    out.U16(14, 8);
    out.U32(20, bits);
    out.U32(32, colours);
    out.U32(36, colours);
    for (int i = 0; i < colours; ++i) {
        // Palette entries are stored blue, green, red, with the fourth byte left zero.
        out.U8(header + 4 * i, uint8_t(qBlue(table[i])));
        out.U8(header + 4 * i + 1, uint8_t(qGreen(table[i])));
        out.U8(header + 4 * i + 2, uint8_t(qRed(table[i])));
    }
    for (int y = 0; y < h; ++y) {
        const int row = h - 1 - y; // bottom-up
        out.Bytes(header + palette + row * rowBytes, src.constScanLine(y), w);
    }
    return dib;
}
