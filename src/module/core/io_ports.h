#pragma once
// The controller's I/O pins as a port description file lists them, and the chip drawing's layout.
//
// The description file: Latin-1 text, CR LF or LF, "//" starts a comment. The first non-empty line is
// the chip title; every further line is one pin: number, side, row spacing, direction, "E" when the
// direction may be changed, initial output level, port name (its digits form the port bit number)
// and up to three further names. Lines with a bad pin number or port are skipped and reported.

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

constexpr int cPinCount = 100;
constexpr int cPinNamesCount = 5;
constexpr int cPinNameLength = 30;
constexpr int cRowHeight = 16;
constexpr qint64 cMaxDescriptionFileSize = 1024 * 1024;

enum TIoMode : int { ioOutput = 0, ioInput = 1 };
enum TLeftRight : int { coLeft = 0, coRight = 1 };
enum TObjectState : int { osDestroyed, osCreating, osConfiguration, osOperating, osDestroying, osPainting };
// Indexes into TPinNames (1-based as written in the file's field order).
enum TPinNameIndex : int { pnPinNr = 1, pnPortNr = 2, pnName1 = 3, pnName2 = 4, pnName3 = 5 };
using TPinNames = std::array<QString, cPinNamesCount + 1>; // index 0 unused

// Images of a pin's controls.
constexpr int cImgOutput = 0;
constexpr int cImgInput = 1;
constexpr int cImgOutputDisabled = 2;
constexpr int cImgInputDisabled = 3;
constexpr int cImgLevel0 = 4;
constexpr int cImgLevel1 = 5;
constexpr int cImgCrtlDisabled = 6;

struct TIoPort {
    int PinNr = 0;
    int FPortNr = -1; // -1: the port name has no digit (a power pin): no port, never read or switched
    int FState = 0;
    int FControl = 0;
    bool FControlEnabled = false;
    TIoMode FMode = ioInput;
    bool FModeEnabled = false;
    TLeftRight FLeftRight = coLeft;
    int FSpacing = cRowHeight;
    TPinNames Names;
    TObjectState FObjectState = osCreating;
    int FLine = 0; // line of the description file

    bool HasPort() const { return FPortNr >= 0; }
    // A name as shown: without a leading "_", which underlines it.
    static QString ShownName(const QString& name);
    static bool Underlined(const QString& name) { return name.startsWith(QLatin1Char('_')); }
    // Picture of the level control (it shows the level read, FState) and of the direction control.
    int LevelImage(bool enabled) const;
    int DirectionImage(bool enabled) const;
};

// A line of the description file that was skipped.
struct TPortFileProblem {
    int Line = 0;
    QString Text;
};

class TIoPorts {
public:
    TIoPorts();
    // Reads a description file; a file that cannot be opened gives no pins and one problem (line 0).
    bool LoadFile(const QString& path);
    // Reads the text of a description file (Latin-1).
    void LoadText(const QByteArray& bytes);
    void Clear();

    const TIoPort* Port(int pinNr) const;
    TIoPort* Port(int pinNr);
    // The pin with the port bit number (first in pin order), or null.
    TIoPort* ByPortNr(int portNr);
    QList<int> PinNumbers() const;
    int FirstPin() const;                // 0 when there is none
    int NextPin(int afterPinNr) const;   // 0 past the last

    QString FPortsTitle;
    QString FileName; // path of the loaded file, empty when none was loaded
    bool ConfigFileLoaded = false;
    int FMaxPorts = 0;
    QList<TPortFileProblem> Problems;
    // "file, line n: what is wrong (line skipped)" for each problem (the reason for line 0).
    QStringList ProblemTexts() const;

    // ---- Layout of the chip drawing --------------------------------------------------------------
    int FTop = 60;
    int FLeft = 330;   // chip body's left edge
    int FRight = 750;  // chip body's right edge
    int FHeightL = 0;  // height of the left column of pins
    int FHeightR = 0;
    static constexpr int cWindowWidth = 1080;
    static constexpr int cControlWidth = 22;
    // Where each pin's row starts (y) and its height.
    int RowTop(int pinNr) const;
    QRect LevelRect(int pinNr) const;
    QRect DirectionRect(int pinNr) const;
    QRect NameRect(int pinNr) const; // the names between the controls and the chip body
    QRect ChipRect() const;

private:
    void Layout();
    std::array<std::unique_ptr<TIoPort>, cPinCount + 1> Ports;
};
