/*
 * Reads a pin description file into one port object per pin and lays the pins out in two columns
 * around a chip for drawing. LoadFile reads the file, checks its size and passes the bytes to
 * LoadText. LoadText takes the first line with content as the title, stores each further line as a
 * TIoPort at its pin number, records rejected lines in Problems, and calls Layout. The rectangle
 * methods place each row by file order on its side, and ProblemTexts turns Problems into messages
 * naming the file.
 */
#include "io_ports.h"

#include <QFile>
#include <QFileInfo>

QString TIoPort::ShownName(const QString& name) { return Underlined(name) ? name.mid(1) : name; }

int TIoPort::LevelImage(bool enabled) const {
    // A level can be switched only when enabled is set, the port's control is enabled and HasPort
    // holds.
    if (!enabled || !FControlEnabled || !HasPort()) return cImgCrtlDisabled;
    return FState ? cImgLevel1 : cImgLevel0;
}

int TIoPort::DirectionImage(bool enabled) const {
    const bool changeable = enabled && FModeEnabled && HasPort();
    if (FMode == ioOutput) return changeable ? cImgOutput : cImgOutputDisabled;
    return changeable ? cImgInput : cImgInputDisabled;
}

TIoPorts::TIoPorts() = default;

void TIoPorts::Clear() {
    for (auto& p : Ports) p.reset();
    FPortsTitle.clear();
    FileName.clear();
    ConfigFileLoaded = false;
    FMaxPorts = 0;
    Problems.clear();
    FHeightL = FHeightR = 0;
}

bool TIoPorts::LoadFile(const QString& path) {
    Clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Problems.append({0, f.errorString()});
        FileName = path;
        return false;
    }
    if (f.size() > cMaxDescriptionFileSize) {
        Problems.append({0, QStringLiteral("the file is larger than 1 MiB")});
        FileName = path;
        return false;
    }
    // Reading at most one byte more than the limit also catches a file that has grown past the
    // size checked above.
    const QByteArray bytes = f.read(cMaxDescriptionFileSize + 1);
    if (bytes.size() > cMaxDescriptionFileSize) {
        Problems.append({0, QStringLiteral("the file is larger than 1 MiB")});
        FileName = path;
        return false;
    }
    LoadText(bytes);
    FileName = path;
    ConfigFileLoaded = true;
    return true;
}

namespace {
QString Field(const QStringList& f, int i) { return i < f.size() ? f[i].trimmed().left(cPinNameLength) : QString(); }
} // namespace

void TIoPorts::LoadText(const QByteArray& bytes) {
    // FileName is kept across Clear so that problems found here name the file.
    const QString fileName = FileName;
    Clear();
    FileName = fileName;
    const QString text = QString::fromLatin1(bytes.left(cMaxDescriptionFileSize));
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool haveTitle = false;
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Everything from "//" on is a comment, even in the middle of a field.
        const int comment = line.indexOf(QLatin1String("//"));
        if (comment >= 0) line.truncate(comment);
        line = line.trimmed(); // also drops the CR of a CR LF line end
        if (line.isEmpty()) continue;
        // The first line with content is the title, even if it looks like a pin line.
        if (!haveTitle) {
            FPortsTitle = line;
            haveTitle = true;
            continue;
        }
        const QStringList f = line.split(QLatin1Char(','));
        const QString pinText = Field(f, 0);
        if (pinText.isEmpty()) continue;
        // Problems carry the file's 1-based line number, which counts comment and empty lines.
        const int lineNr = i + 1;
        bool ok = false;
        const int pinNr = pinText.toInt(&ok, 10);
        if (!ok) {
            Problems.append({lineNr, QStringLiteral("pin number \"%1\" is not a decimal number").arg(pinText)});
            continue;
        }
        if (pinNr < 1 || pinNr > cPinCount) {
            Problems.append({lineNr, QStringLiteral("pin number %1 is outside 1..%2").arg(pinNr).arg(cPinCount)});
            continue;
        }
        // A repeated pin keeps its first line; the later line becomes a problem.
        if (Ports[size_t(pinNr)]) {
            Problems.append({lineNr, QStringLiteral("pin %1 is already used").arg(pinNr)});
            continue;
        }
        const QString portName = Field(f, 6);
        // The port number is built from every digit in the port name. "P0012" gives 12, "PA1234"
        // is rejected as above 255, and a name without digits gives -1.
        QString digits;
        for (const QChar c : portName)
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
        int portNr = -1;
        if (!digits.isEmpty()) {
            // Leading zeros do not count; more than three significant digits is above 255 anyway.
            while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
            portNr = digits.size() > 3 ? 256 : digits.toInt();
            if (portNr > 255) {
                Problems.append({lineNr, QStringLiteral("port %1 is above 255").arg(digits)});
                continue;
            }
        }
        auto p = std::make_unique<TIoPort>();
        p->PinNr = pinNr;
        p->FLine = lineNr;
        p->FPortNr = portNr;
        p->FLeftRight = Field(f, 1).startsWith(QLatin1Char('L')) ? coLeft : coRight;
        const QString spacing = Field(f, 2);
        // 1: a full row, 2: one and a half, anything else 0.6 of a row (10 pixels).
        p->FSpacing = spacing == QLatin1String("1")   ? cRowHeight
                      : spacing == QLatin1String("2") ? qRound(cRowHeight * 1.5)
                                                      : qRound(cRowHeight * 0.6);
        p->FMode = Field(f, 3).startsWith(QLatin1Char('I')) ? ioInput : ioOutput;
        // Only outputs start with their level control enabled; a nonzero field 5 sets the control
        // to 1.
        p->FControlEnabled = p->FMode == ioOutput;
        p->FModeEnabled = Field(f, 4) == QLatin1String("E");
        p->FControl = Field(f, 5).toInt() ? 1 : 0;
        p->Names[pnPinNr] = pinText;
        p->Names[pnPortNr] = portName;
        p->Names[pnName1] = Field(f, 7);
        p->Names[pnName2] = Field(f, 8);
        p->Names[pnName3] = Field(f, 9);
        p->FObjectState = osConfiguration;
        Ports[size_t(pinNr)] = std::move(p);
        FMaxPorts = qMax(FMaxPorts, pinNr);
    }
    Layout();
}

void TIoPorts::Layout() {
    // Sums the spacings on each side; FHeightL and FHeightR set the height of ChipRect.
    int yl = 0, yr = 0;
    for (int n = 1; n <= cPinCount; ++n) {
        TIoPort* p = Ports[size_t(n)].get();
        if (!p) continue;
        p->FObjectState = osOperating;
        (p->FLeftRight == coLeft ? yl : yr) += p->FSpacing;
    }
    FHeightL = yl;
    FHeightR = yr;
}

const TIoPort* TIoPorts::Port(int pinNr) const {
    return pinNr >= 1 && pinNr <= cPinCount ? Ports[size_t(pinNr)].get() : nullptr;
}
TIoPort* TIoPorts::Port(int pinNr) { return pinNr >= 1 && pinNr <= cPinCount ? Ports[size_t(pinNr)].get() : nullptr; }

TIoPort* TIoPorts::ByPortNr(int portNr) {
    // Returns the lowest pin with that port number; -1 finds ports whose name had no digits.
    for (int n = 1; n <= cPinCount; ++n)
        if (Ports[size_t(n)] && Ports[size_t(n)]->FPortNr == portNr) return Ports[size_t(n)].get();
    return nullptr;
}

QList<int> TIoPorts::PinNumbers() const {
    QList<int> r;
    for (int n = 1; n <= cPinCount; ++n)
        if (Ports[size_t(n)]) r << n;
    return r;
}

int TIoPorts::FirstPin() const { return NextPin(0); }

int TIoPorts::NextPin(int afterPinNr) const {
    // Returns 0 when no pin follows, so FirstPin is 0 when no port was loaded.
    for (int n = qMax(1, afterPinNr + 1); n <= cPinCount; ++n)
        if (Ports[size_t(n)]) return n;
    return 0;
}

QStringList TIoPorts::ProblemTexts() const {
    const QString name = QFileInfo(FileName).fileName();
    QStringList r;
    for (const TPortFileProblem& p : Problems) {
        if (p.Line == 0) r << QStringLiteral("%1: %2").arg(name, p.Text);
        else r << QStringLiteral("%1, line %2: %3 (line skipped)").arg(name).arg(p.Line).arg(p.Text);
    }
    return r;
}

int TIoPorts::RowTop(int pinNr) const {
    const TIoPort* p = Port(pinNr);
    if (!p) return -1;
    // Rows follow the file's order on each side, not the pin numbers.
    int y = FTop;
    for (int n = 1; n <= cPinCount; ++n) {
        const TIoPort* q = Ports[size_t(n)].get();
        if (q && q->FLeftRight == p->FLeftRight && q->FLine < p->FLine) y += q->FSpacing;
    }
    return y;
}

QRect TIoPorts::LevelRect(int pinNr) const {
    const TIoPort* p = Port(pinNr);
    if (!p) return {};
    // A control is at most one row high minus a pixel, so a spacing of one and a half rows leaves
    // a gap below it.
    const int h = qMin(p->FSpacing, cRowHeight) - 1;
    const int x = p->FLeftRight == coLeft ? 20 : cWindowWidth - 20 - cControlWidth;
    return {x, RowTop(pinNr), cControlWidth, h};
}

QRect TIoPorts::DirectionRect(int pinNr) const {
    const TIoPort* p = Port(pinNr);
    if (!p) return {};
    const int h = qMin(p->FSpacing, cRowHeight) - 1;
    // The direction control sits 6 pixels further in than the level control: after it on the left,
    // before it on the right.
    const int x = p->FLeftRight == coLeft ? 20 + cControlWidth + 6 : cWindowWidth - 20 - 2 * cControlWidth - 6;
    return {x, RowTop(pinNr), cControlWidth, h};
}

QRect TIoPorts::NameRect(int pinNr) const {
    const TIoPort* p = Port(pinNr);
    if (!p) return {};
    const int h = qMin(p->FSpacing, cRowHeight) - 1;
    const int inner = 20 + 2 * cControlWidth + 12;
    // The name fills the space between the inner controls and the chip's edge at FLeft or FRight.
    if (p->FLeftRight == coLeft) return {inner, RowTop(pinNr), FLeft - inner, h};
    return {FRight, RowTop(pinNr), cWindowWidth - inner - FRight, h};
}

// The chip reaches 10 pixels above the first row and 10 below the taller column.
QRect TIoPorts::ChipRect() const { return {FLeft, FTop - 10, FRight - FLeft, qMax(FHeightL, FHeightR) + 20}; }
