#pragma once
// Puts a finished document on the system clipboard: as plain text and, for an RTF document, in the
// format "Rich Text Format" (the 8-bit document ending with a zero byte) and as "text/rtf" for the
// programs of this platform. Also turns pictures into the bitmaps the document writer embeds.

#include "doc_output.h"

#include <QImage>
#include <QMimeData>

// The clipboard content of a document (owned by the caller until handed to the clipboard).
QMimeData* DocMimeData(const QString& plainText, const QByteArray& rtf);
// Puts the document on the clipboard; false when there is no clipboard.
bool DocPutOnClipboard(const QString& plainText, const QByteArray& rtf);
// A sink for TDocOutput::SetClipboardSink that uses the system clipboard.
TDocClipboardSink DocClipboardSink();
// A 15 x 15 picture as an 8-bit device-independent bitmap for TDocOutput::BitmapToRTF.
TDocBitmap DocImageToDib(const QImage& image);
