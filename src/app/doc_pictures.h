#pragma once
// The fixed pictures of the document writer: the tree line pictures (15 x 15 device-independent
// bitmaps) and the small symbols (16 x 16 Windows metafiles holding a 4-bit bitmap).

#include "doc_output.h"

#include <QByteArray>
#include <QList>

// imTreeVertical, imTreeVerticalRight, imTreeTopRight, in this order.
QList<TDocBitmap> DocTreeLinePictures();
// A picture of the tree line size with no line (for an ancestor without a next sibling).
TDocBitmap DocEmptyTreePicture();
// The metafile of a symbol; the error and low-priority symbols share one picture.
QByteArray DocSymbolMetafile(TRtfSymbols aSymbol);
