#pragma once
// What one row of the traffic list shows for an entry: the texts of the 14 columns with their
// alignment, the status icon, and the lines that join a send with its answer and bracket abstracted
// sequences. Headless, so that the list, the exports and the tests share one rendering.

#include "kvx_log_data.h"
#include "kvx_log_edges.h"

#include <QString>
#include <array>

class TKVXTexts;

enum TListColumn : uint8_t {
    lcTime = 0,
    lcTrafficStatus,
    lcAddrMode,
    lcAddress,
    lcElType,
    lcCommand,
    lcExtension,
    lcExpectedRecvCount,
    lcRecvDataCount,
    lcRecvStatus,
    lcAnswer,
    lcSendPause,
    lcRecvWin,
    lcEdges,
};
constexpr int cListColumnCount = 14;
constexpr int maxColumnCount = 20;

enum TColumnAlign : uint8_t { caLeft, caRight, caCenter };

struct TListColumnDef {
    const char* Header;
    const char* Panel; // name of the header panel, also the settings key of its width
    const char* Hint;
    int DefaultWidth;
    int Tag; // width unit of the document export
};
const TListColumnDef& ListColumnDef(int column);

// Status icons of the image list.
constexpr int imRepetitiveError = 3;
constexpr int imCycleError = 7;
constexpr int imLowestPriority = 11;
constexpr int imLowPriority = 12;
constexpr int imMiddlePriority = 13;
constexpr int imHighPriority = 14;

// The joining line at the "Recv" column.
enum TJoinLine : uint8_t {
    jlNone,
    jlThrough,  // vertical line over the whole row
    jlSendDown, // from the left into the column edge, then down to the row's bottom
    jlRecvUp,   // from the right into the column edge, then up to the row's top
};
// The abstraction bracket left of the icon column.
enum TBracket : uint8_t { brNone, brStart, brInside, brStop };

struct TRowTexts {
    std::array<QString, cListColumnCount> Text;
    std::array<TColumnAlign, cListColumnCount> Align{};
    int Icon = -1; // image index, -1 none
    TJoinLine Join = jlNone;
    TBracket Bracket = brNone;
    bool AbstractionMark = false; // start or stop row: own background
};

// The row of an entry. texts may be null (numbers are shown instead of names).
TRowTexts BuildRowTexts(const TKVXLogData& e, const TKVXLogEdges& edges, const TKVXTexts* texts, bool showCommands);

// Two hexadecimal digits followed by a blank for each byte.
QString HexBytes(const uint8_t* bytes, int count);
