/*
 * Records the debug values of a running state machine and writes them to two CSV files. StartDebug
 * opens both files, but no line is written until a header line has been written successfully.
 * SetValue keeps each variable's new and previous value. WriteOutputLine joins the new values into
 * one semicolon-separated line. SaveList closes the files and stops writing until the next
 * StartDebug.
 */
#include "debug_values.h"

#include <QDir>
#include <QTime>

TDebugValues::TDebugValues(const QString& folder, QObject* parent) : QObject(parent), FFolder(folder) {}

TDebugValues::~TDebugValues() {
    FFile1.close();
    FFile2.close();
}

QString TDebugValues::FileName(int kind) const {
    return QDir(FFolder).filePath(kind == 2 ? QStringLiteral("Debug2.csv") : QStringLiteral("Debug.csv"));
}

QString TDebugValues::StartDebug() {
    for (int i = 0; i < VarCount; ++i) {
        FPrevious[size_t(i)].clear();
        FNew[size_t(i)].clear();
    }
    FFile1.close();
    FFile2.close();
    bCanWrite = false;
    sLastOutput.clear();
    iActLine = 1;
    // Creates the folder if needed; a failure here shows up as the open errors below.
    QDir().mkpath(FFolder);
    QString error;
    FFile1.setFileName(FileName(1));
    if (!FFile1.open(QIODevice::WriteOnly | QIODevice::Truncate)) error = QStringLiteral("Error creating Debug.csv File");
    FFile2.setFileName(FileName(2));
    // Only the first error is reported, so when both files fail, the Debug.csv message is
    // returned.
    if (!FFile2.open(QIODevice::WriteOnly | QIODevice::Truncate) && error.isEmpty())
        error = QStringLiteral("Error creating Debug2.csv File");
    emit Changed();
    return error;
}

void TDebugValues::SetLabel(int n, const QString& name) {
    if (!Valid(n)) return;
    FLabels[size_t(n - 1)] = name;
    emit Changed();
}

void TDebugValues::SetValue(int n, const QString& value) {
    // An unchanged value does not shift the previous one, so the previous value is always the last
    // different one.
    if (!Enabled || !Valid(n)) return;
    QString& cur = FNew[size_t(n - 1)];
    if (cur == value) return;
    FPrevious[size_t(n - 1)] = cur;
    cur = value;
    emit Changed();
}

bool TDebugValues::WriteLine(QFile& f, const QString& line) {
    if (!f.isOpen()) return false;
    // Lines end in CR LF. Characters outside Latin-1 become '?'.
    const QByteArray bytes = line.toLatin1() + "\r\n";
    if (f.write(bytes) != bytes.size()) return false;
    f.flush();
    return true;
}

void TDebugValues::SetHeaderLine(int kind, const QString& text) {
    if (!Enabled) return;
    // A header written to either file enables writing to both.
    if (!WriteLine(kind == 2 ? FFile2 : FFile1, text)) return;
    bCanWrite = true;
}

bool TDebugValues::WriteOutputLine(const QString& function, int count) {
    if (!Enabled || !bCanWrite) return false;
    QString line = function + QLatin1Char(';');
    // count is capped at VarCount. With count 3 and function "Init", the line reads "Init;"
    // followed by the first three values, each ending in ';'.
    for (int i = 1; i <= qMin(count, int(VarCount)); ++i) line += FNew[size_t(i - 1)] + QLatin1Char(';');
    // The repeat test runs before the time stamp is added, so a repeated line is caught even when
    // the time has changed.
    if (line == sLastOutput) return false;
    // Without Details, only lines containing " START", " END" or " OK" are written.
    if (!Details && !line.contains(QLatin1String(" START")) && !line.contains(QLatin1String(" END")) &&
        !line.contains(QLatin1String(" OK")))
        return false;
    QString out = line;
    if (TimeStamp) {
        const QTime now = QTime::currentTime();
        // Milliseconds are padded to three digits, so 9 ms gives ":009".
        out = now.toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(':') +
              QStringLiteral("%1").arg(now.msec(), 3, 10, QLatin1Char('0')) + QLatin1Char(';') + line;
    }
    if (!WriteLine(FFile1, out)) return false;
    // The last line and the counter advance only when the write succeeded.
    sLastOutput = line;
    ++iActLine;
    emit Changed();
    return true;
}

bool TDebugValues::WriteOutputLine2(const QString& text) {
    if (!Enabled || !bCanWrite) return false;
    return WriteLine(FFile2, text);
}

QString TDebugValues::SaveList() {
    QString error;
    if (FFile1.isOpen()) {
        FFile1.close();
        // Only Debug.csv is checked for a close error; Debug2.csv is closed without a check.
        if (FFile1.error() != QFileDevice::NoError) error = QStringLiteral("Error closing Debug.csv File");
    }
    FFile2.close();
    bCanWrite = false;
    return error;
}
