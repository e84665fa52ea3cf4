/*
 * Turns configuration text lines into TKvxConfigData and a 16-bit CRC, and converts between file
 * bytes and lines. TInterpreter strips comments and blanks from every line once, in its
 * constructor. Run then reads the sections in a fixed order: module lines, element lines, and the
 * extended records when the version asks for them. Every byte passes through ReadByte, so the CRC
 * follows text order. Any fault is thrown as TConfigError and caught only in ConfigInterpreter,
 * which turns it into a negative result and a message.
 */
#include "config_interpreter.h"

#include "strtools.h"
#include "text_helpers.h"

void TKvxConfigData::Fill() {
    // Run calls this before every interpretation, so no value of an earlier text survives.
    BytesPerNE = ModuleCount = NECount = NumberOfElements = BusType = ExtendedCount = -1;
    for (auto& m : Module) m.fill(0xFF);
    for (auto& e : Elements) {
        e.NEAddr = 0xFF;
        e.Data.fill(0xFF);
    }
    for (auto& x : Extended) x.fill(0xFF);
}

namespace {

const QString cErrorInConfigFile = QStringLiteral("Error in Config file");

// An interpretation fault: thrown inside the interpreter only, caught at its end.
struct TConfigError {
    int Line = 0; // counted from 1; 0 for a missing section
    QString Reason;
};

class TInterpreter {
public:
    TInterpreter(const QStringList& lines, TKvxConfigData& data) : FData(data) {
        FLines.reserve(lines.size());
        for (const QString& l : lines) FLines.append(RemoveBlanks(RemoveComment(l)));
    }

    // Each count is set to 0 only when its section is reached. After a fault, the counts and rows
    // show how far reading got.
    uint16_t Run() {
        CrcInit(FCrc);
        FData.Fill();
        FData.ModuleCount = 0;
        ReadSection(QStringLiteral("[ModuleConfig]"), [this](QString& text, int line) {
            // The check comes before the increment, so rows 0 to MaxModuleConfigPackets - 1 are
            // the only ones written.
            if (FData.ModuleCount >= MaxModuleConfigPackets)
                throw TConfigError{line, QStringLiteral("More than %1 lines in [ModuleConfig].").arg(MaxModuleConfigPackets)};
            auto& row = FData.Module[size_t(FData.ModuleCount)];
            ++FData.ModuleCount;
            for (auto& b : row) b = ReadByte(text, line);
        });

        FData.NECount = 0;
        // Fixed: every element line carries exactly MaxNeConfigSendData data bytes.
        FData.BytesPerNE = MaxNeConfigSendData;
        FData.NumberOfElements = 0;
        ReadSection(QStringLiteral("[NeConfig]"), [this](QString& text, int line) {
            if (FData.NECount >= MaxNeConfigElements)
                throw TConfigError{line, QStringLiteral("More than %1 lines in [NeConfig].").arg(MaxNeConfigElements)};
            TKvxConfigNEData& e = FData.Elements[size_t(FData.NECount)];
            // With address set, an out-of-range address gives an empty reason, so the message is
            // only "Error in Config file (line n)".
            e.NEAddr = ReadByte(text, line, true);
            ++FData.NECount;
            // Any Data entries past MaxNeConfigSendData keep the 0xFF that Fill left.
            for (int i = 0; i < MaxNeConfigSendData; ++i) e.Data[size_t(i)] = ReadByte(text, line);
            ++FData.NumberOfElements;
        });

        // The version is read only after the module section. Without any module line it is 0xFF,
        // that is 255, so "[ExtendedConfig]" is then required.
        if (FData.Version() >= 1) {
            FData.ExtendedCount = 0;
            // The header is looked up before the 0x00 record is appended, so a missing section
            // throws before any frame enters the CRC.
            const int header = FindHeader(QStringLiteral("[ExtendedConfig]"));
            AppendExtended(0x00);
            ReadLines(header, [this](QString& text, int line) {
                // Slot 0 holds the 0x00 frame and one slot is kept for the 0xFF frame. Text lines
                // therefore fill slots 1 to MaxExtendedConfigPackets - 2.
                if (FData.ExtendedCount >= MaxExtendedConfigPackets - 1)
                    throw TConfigError{line, QStringLiteral("More than %1 lines in [ExtendedConfig].").arg(MaxExtendedConfigLines)};
                auto& row = FData.Extended[size_t(FData.ExtendedCount)];
                ++FData.ExtendedCount;
                for (auto& b : row) b = ReadByte(text, line);
            });
            AppendExtended(0xFF);
        }
        CrcFinish(FCrc);
        return FCrc;
    }

    qsizetype LineCount() const { return FLines.size(); }

private:
    template <typename F>
    void ReadSection(const QString& name, F&& readLine) {
        ReadLines(FindHeader(name), std::forward<F>(readLine));
    }

    // Only the first exactly matching stripped line counts. The lines under a repeated header are
    // never read, because ReadLines stops at any "[" line.
    int FindHeader(const QString& name) const {
        for (int i = 0; i < FLines.size(); ++i)
            if (FLines[i] == name) return i;
        throw TConfigError{0, QStringLiteral("Section %1 not found.").arg(name)};
    }

    // The lines after the header up to the next line that starts with "["; empty lines are skipped.
    template <typename F>
    void ReadLines(int header, F&& readLine) {
        for (int i = header + 1; i < FLines.size(); ++i) {
            QString text = FLines[i];
            if (text.isEmpty()) continue;
            if (text.startsWith(QLatin1Char('['))) break;
            // i is 0-based, so i + 1 is the user's line number.
            readLine(text, i + 1);
        }
    }

    // The next number of the line as a byte, fed to the CRC. A missing number reads 0.
    uint8_t ReadByte(QString& text, int line, bool address = false) {
        QString bad;
        const qint64 v = get_word(text, &bad);
        if (!bad.isEmpty()) throw TConfigError{line, QStringLiteral("Not a number: \"%1\"").arg(bad)};
        // A value that wrapped below 0 (16 hexadecimal digits) is as much out of range as one above 255.
        if (v < 0 || v > 255) throw TConfigError{line, address ? QString() : QStringLiteral("Value above 255.")};
        const uint8_t b = uint8_t(v);
        CrcCalculateByte(FCrc, b);
        return b;
    }

    void AppendExtended(uint8_t fill) {
        if (FData.ExtendedCount >= MaxExtendedConfigPackets) return; // cannot happen: at most 4 lines
        auto& row = FData.Extended[size_t(FData.ExtendedCount)];
        row.fill(fill);
        ++FData.ExtendedCount;
        // The whole frame row enters the CRC, six equal bytes after the text lines or before them.
        CrcCalculateBuffer(FCrc, row.data(), int(row.size()));
    }

    TKvxConfigData& FData;
    QStringList FLines;
    uint16_t FCrc = 0;
};

} // namespace

// On a fault, data keeps whatever was read up to that point. Without outcome, the message is lost
// and only the number remains.
int ConfigInterpreter(const QStringList& aList, TKvxConfigData& data, TConfigInterpretation* outcome) {
    TInterpreter interpreter(aList, data);
    TConfigInterpretation r;
    try {
        r.Result = interpreter.Run();
    } catch (const TConfigError& e) {
        r.ErrorLine = e.Line;
        if (e.Line > 0) {
            r.Result = -e.Line;
            r.Message = QStringLiteral("%1 (line %2)").arg(cErrorInConfigFile).arg(e.Line);
        } else {
            // A missing section has no line of its own. With 10 lines, including empty ones, the
            // result is -11 and ErrorLine stays 0.
            r.Result = -int(interpreter.LineCount() + 1);
            r.Message = cErrorInConfigFile;
        }
        // The reason follows after a blank line.
        if (!e.Reason.isEmpty()) r.Message += QStringLiteral("\r\n\r\n") + e.Reason;
    }
    if (outcome) *outcome = r;
    return r.Result;
}

QStringList ConfigLinesOfBytes(const QByteArray& bytes) {
    // Latin-1 maps each byte to one character, so no byte is lost or merged.
    QStringList lines = QString::fromLatin1(bytes).split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    // A final line end closes the last line; it starts no empty one.
    if (lines.size() > 1 && lines.last().isEmpty() && bytes.endsWith('\n')) lines.removeLast();
    return lines;
}

QByteArray ConfigBytesOfLines(const QStringList& lines) {
    QByteArray out;
    for (const QString& l : lines) {
        out += l.toLatin1();
        // Every line, including the last, gets CR LF, so ConfigLinesOfBytes gives the same lines
        // back.
        out += "\r\n";
    }
    return out;
}
