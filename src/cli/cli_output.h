#pragma once
// Output of `kvx`: lines gathered in a buffer and written in blocks (a decoded traffic file can have
// millions of lines), and the quoting of CSV fields and JSON strings. Text goes out as UTF-8.

#include <QByteArray>
#include <QString>
#include <cstdio>

class TLineOutput {
public:
    explicit TLineOutput(FILE* file) : FFile(file) { FBuffer.reserve(cBlock + 4096); }
    ~TLineOutput() { Flush(); }
    TLineOutput(const TLineOutput&) = delete;
    TLineOutput& operator=(const TLineOutput&) = delete;

    // The line being built; Line() ends it.
    QByteArray& Buffer() { return FBuffer; }
    void Line() {
        FBuffer.append('\n');
        if (FBuffer.size() >= cBlock) Flush();
    }
    // A whole line (with its line end) was put into Buffer() directly.
    void LineWritten() {
        if (FBuffer.size() >= cBlock) Flush();
    }
    void Line(const QByteArray& text) {
        FBuffer.append(text);
        Line();
    }
    // False when a write failed (a closed pipe, a full disk).
    bool Flush();
    bool Failed() const { return FFailed; }
    // Bytes handed to the file so far.
    qint64 Written() const { return FWritten; }

private:
    static constexpr qsizetype cBlock = 64 * 1024;
    FILE* FFile;
    QByteArray FBuffer;
    bool FFailed = false;
    qint64 FWritten = 0;
};

// Appends a text as a JSON string (quotes and escapes included).
void AppendJsonString(QByteArray& out, const QString& text);
// Appends a CSV field, quoted when it holds a separator, a quote or a line end.
void AppendCsvField(QByteArray& out, const QString& text);

// The end of a command: its result on standard output (the JSON object or the text, as chosen) and,
// when it failed, "kvx COMMAND: reason" on standard error.
void WriteCommandResult(const char* command, bool ok, const QString& output, const QString& reason);
