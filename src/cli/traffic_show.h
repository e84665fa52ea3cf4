#pragma once
// `kvx show`: decodes a traffic file into lines, one per entry, with the columns and texts of the
// window that shows such a file. A bus traffic file (".trf", with its edges file ".tre" when present)
// is read with the bus traffic log's file class and its rows built by the list's row builder; a
// driver traffic file (".trc") is read with the driver traffic file class and its rows built by the
// driver traffic log. The files are opened for reading only and never changed.

#include "cli_options.h"
#include "cli_output.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class TKVXTexts;
class TCanTrafficLog;
struct TKVXLogData;
struct TKVXLogEdges;

enum TTrafficFileKind : uint8_t { tkForeign, tkBus, tkDriver };

// The kind of a traffic file by its marker. tkForeign with *why set for a file that is not one (or
// cannot be read).
TTrafficFileKind IdentifyTrafficFile(const QString& fileName, QString* why);

// The edges file of a bus traffic file: the same name with the extension ".tre".
QString EdgesFileNameOf(const QString& trafficFileName);

struct TShowResult {
    qint64 Printed = 0;   // entries written
    QString Error;        // empty when the file was read without fault
    QStringList Warnings; // for example an edges file that cannot be used
};

class TTrafficShow {
public:
    // texts: the protocol texts of the bus traffic list (null: numbers); driver: the driver traffic
    // log whose description names the driver packets (null: numbers).
    TTrafficShow(const TKVXTexts* texts, const TCanTrafficLog* driver, TShowFormat format, TLineOutput& out);

    // Writes entries from..from+count-1 (count 0: to the end). With a damaged file the entries that
    // could be read are written and Error says what is wrong.
    TShowResult Show(const QString& fileName, qint64 from, qint64 count);

    // The pieces, for the benchmark and the tests.
    void BusHeader();
    void BusLine(qint64 index, const TKVXLogData& entry, const TKVXLogEdges& edges);
    // The same for an entry without a waveform, read from its record in the file.
    void BusLine(qint64 index, const uint8_t* record, const TKVXLogData& entry);

private:
    TShowResult ShowBus(const QString& fileName, qint64 from, qint64 count);
    TShowResult ShowDriver(const QString& fileName, qint64 from, qint64 count);
    void DriverHeader();
    void WriteLine(qint64 index, const QString* cells, int cellCount, const char* const* keys, const int* widths,
                   const QByteArray* tail = nullptr);
    // starts (optional, cellCount entries): where each appended cell's own text begins in b, behind
    // its separator, key and opening quote.
    void AppendCells(QByteArray& b, const QString* cells, int first, int count, const char* const* keys,
                     const int* widths, qsizetype* starts = nullptr) const;
    // The line of an entry without a waveform from its record; entry: the record read already, or
    // null (read only when the columns after the time must be built).
    void BusRecordLine(qint64 index, const uint8_t* record, const TKVXLogData* entry);

    // The record bytes that decide the columns after the time: all but the time itself and the bytes
    // sent and received, in four words.
    using TTailKey = std::array<uint64_t, 4>;
    // A run of record bytes shown in hexadecimal in the tail ("0A 1F ..."): written into the copied
    // tail for each line, so that records that differ only in those bytes share their slot.
    struct THexRun {
        uint16_t At = 0;    // offset of the first digit in the tail
        uint8_t Source = 0; // offset of the first byte in the record
        uint8_t Count = 0;  // bytes shown
    };
    // The prepared rest of the line after the time (with the line end), by the record's other bytes,
    // in a table indexed by a hash of them (a slot taken by another record is built again).
    struct TTailSlot {
        TTailKey Key{};
        bool Used = false;
        bool Blank = false; // text: nothing but blanks after the time
        uint8_t RunCount = 0;
        THexRun Runs[2];
        QByteArray Tail;
    };
    static constexpr int cTailSlotBits = 12;
    static constexpr size_t cTailProbes = 4;

    const TKVXTexts* FTexts;
    const TCanTrafficLog* FDriver;
    TShowFormat FFormat;
    TLineOutput& FOut;
    std::unique_ptr<TTailSlot[]> FTails;
    size_t FTailVictim = 0;
};
