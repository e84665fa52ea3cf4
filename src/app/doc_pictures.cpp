#include "doc_pictures.h"

#include "byte_io.h"

#include <array>

namespace {

constexpr int cTreeSize = 15;
constexpr int cTreeRowBytes = 16; // 15 pixels of one byte each, padded to four bytes

// An 8-bit bitmap of 15 x 15 pixels with a two-colour table (0 white, 1 gray); rows bottom-up.
TDocBitmap TreePicture(bool vertTop, bool vertBottom, bool right) {
    constexpr int header = 40, palette = 2 * 4, bits = cTreeRowBytes * cTreeSize;
    QByteArray dib(header + palette + bits, '\0');
    TByteWriter w(reinterpret_cast<uint8_t*>(dib.data()), dib.size());
    w.U32(0, header);
    w.I32(4, cTreeSize);
    w.I32(8, cTreeSize);
    w.U16(12, 1); // planes
    w.U16(14, 8); // bits per pixel
    w.U32(16, 0); // no compression
    w.U32(20, bits);
    w.U32(32, 2); // colours used
    w.U32(36, 2);
    const uint8_t colours[8] = {0xFF, 0xFF, 0xFF, 0, 0x80, 0x80, 0x80, 0};
    w.Bytes(header, colours, 8);
    const int mid = cTreeSize / 2;
    for (int y = 0; y < cTreeSize; ++y) { // y counted from the top
        const int row = cTreeSize - 1 - y;
        uint8_t* line = reinterpret_cast<uint8_t*>(dib.data()) + header + palette + row * cTreeRowBytes;
        if ((vertTop && y <= mid) || (vertBottom && y >= mid)) line[mid] = 1;
        if (right && y == mid)
            for (int x = mid; x < cTreeSize; ++x) line[x] = 1;
    }
    return dib;
}

// The 16 colours of the symbols' 4-bit colour table, as 0xRRGGBB.
constexpr std::array<uint32_t, 16> cSymbolPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
// Colour table indexes.
enum : uint8_t { ciBlack = 0, ciSilver = 7, ciGray = 8, ciRed = 9, ciGreen = 10, ciYellow = 11, ciBlue = 12,
                 ciWhite = 15 };

// A 16 x 16 pixel picture as colour indexes, row 0 at the top.
using TPixels = std::array<std::array<uint8_t, 16>, 16>;

TPixels Disc(uint8_t fill) {
    TPixels p{};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int dx = 2 * x - 15, dy = 2 * y - 15; // twice the distance from the centre
            const int d2 = dx * dx + dy * dy;
            p[y][x] = d2 <= 13 * 13 ? fill : uint8_t(d2 <= 15 * 15 ? ciBlack : ciWhite);
        }
    return p;
}

TPixels SymbolPixels(TRtfSymbols aSymbol) {
    switch (aSymbol) {
    case symRtfSendRepetitive: {
        TPixels p = Disc(ciBlue);
        for (int x = 4; x <= 11; ++x) p[5][x] = p[10][x] = ciWhite; // two arrows
        p[4][10] = p[6][10] = p[9][5] = p[11][5] = ciWhite;
        return p;
    }
    case symRtfError:
    case symRtfLowPriority: {
        TPixels p = Disc(ciRed);
        for (int y = 3; y <= 9; ++y) p[y][7] = p[y][8] = ciWhite; // exclamation mark
        p[11][7] = p[11][8] = p[12][7] = p[12][8] = ciWhite;
        return p;
    }
    case symRtfLowestPriority: return Disc(ciGreen);
    case symRtfMiddlePriority: return Disc(ciYellow);
    case symRtfHighPriority: {
        TPixels p = Disc(ciRed);
        for (int y = 6; y <= 9; ++y)
            for (int x = 6; x <= 9; ++x) p[y][x] = ciSilver;
        return p;
    }
    }
    return Disc(ciGray);
}

} // namespace

QList<TDocBitmap> DocTreeLinePictures() {
    return {TreePicture(true, true, false), TreePicture(true, true, true), TreePicture(true, false, true)};
}

TDocBitmap DocEmptyTreePicture() { return TreePicture(false, false, false); }

QByteArray DocSymbolMetafile(TRtfSymbols aSymbol) {
    // The bitmap: info header, 16-colour table, 16 rows of 8 bytes, bottom-up.
    constexpr int dibHeader = 40, dibPalette = 16 * 4, dibBits = 16 * 8;
    constexpr int dibSize = dibHeader + dibPalette + dibBits;
    // Records: window origin, window extent, the stretched bitmap, end of file.
    constexpr int headerWords = 9, orgWords = 5, extWords = 5, bltWords = 3 + 2 + 8 + dibSize / 2, eofWords = 3;
    constexpr int totalWords = headerWords + orgWords + extWords + bltWords + eofWords;
    QByteArray wmf(totalWords * 2, '\0');
    TByteWriter w(reinterpret_cast<uint8_t*>(wmf.data()), wmf.size());
    int at = 0;
    w.U16(0, 1);            // in memory
    w.U16(2, headerWords);  // header size in words
    w.U16(4, 0x0300);       // version
    w.U32(6, totalWords);   // file size in words
    w.U16(10, 0);           // no objects
    w.U32(12, bltWords);    // largest record
    w.U16(16, 0);
    at = headerWords * 2;
    w.U32(at, orgWords); w.U16(at + 4, 0x020B); w.I16(at + 6, 0); w.I16(at + 8, 0);
    at += orgWords * 2;
    w.U32(at, extWords); w.U16(at + 4, 0x020C); w.I16(at + 6, 16); w.I16(at + 8, 16);
    at += extWords * 2;
    w.U32(at, bltWords);
    w.U16(at + 4, 0x0B41);     // stretched device-independent bitmap
    w.U32(at + 6, 0x00CC0020); // source copy
    w.I16(at + 10, 16);        // source height, width, y, x
    w.I16(at + 12, 16);
    w.I16(at + 14, 0);
    w.I16(at + 16, 0);
    w.I16(at + 18, 16);        // destination height, width, y, x
    w.I16(at + 20, 16);
    w.I16(at + 22, 0);
    w.I16(at + 24, 0);
    const int dib = at + 26;
    w.U32(dib, dibHeader);
    w.I32(dib + 4, 16);
    w.I32(dib + 8, 16);
    w.U16(dib + 12, 1);
    w.U16(dib + 14, 4);
    w.U32(dib + 16, 0);
    w.U32(dib + 20, dibBits);
    w.U32(dib + 32, 16);
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = cSymbolPalette[i]; // 0xRRGGBB written as blue, green, red, 0
        w.U8(dib + dibHeader + 4 * i, uint8_t(c >> 16));
        w.U8(dib + dibHeader + 4 * i + 1, uint8_t(c >> 8));
        w.U8(dib + dibHeader + 4 * i + 2, uint8_t(c));
    }
    const TPixels px = SymbolPixels(aSymbol);
    for (int y = 0; y < 16; ++y) {
        const int row = 15 - y;
        for (int x = 0; x < 16; x += 2)
            w.U8(dib + dibHeader + dibPalette + row * 8 + x / 2, uint8_t((px[y][x] << 4) | px[y][x + 1]));
    }
    at += bltWords * 2;
    w.U32(at, eofWords);
    w.U16(at + 4, 0);
    return wmf;
}
