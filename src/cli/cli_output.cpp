/*
 * Gathers output lines in a buffer that is written to a FILE in blocks, and appends text as UTF-8
 * to a byte array, either as a quoted JSON string or as a CSV field. WriteCommandResult prints the
 * end of a command: its result on stdout and, on failure, the reason on stderr.
 */
#include "cli_output.h"

#include <QTextStream>

// After one write or flush fails, no later block is written or flushed and the result stays false,
// but the buffer is still emptied so memory does not grow.
bool TLineOutput::Flush() {
    if (!FBuffer.isEmpty()) {
        if (!FFailed && std::fwrite(FBuffer.constData(), 1, size_t(FBuffer.size()), FFile) != size_t(FBuffer.size()))
            FFailed = true;
        FWritten += FBuffer.size();
        FBuffer.resize(0); // keeps the block's memory for the next lines
    }
    if (!FFailed && std::fflush(FFile) != 0) FFailed = true;
    return !FFailed;
}

void AppendJsonString(QByteArray& out, const QString& text) {
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    for (char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 15]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

void AppendCsvField(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    bool quote = false;
    for (char c : utf8) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        out.append(utf8);
        return;
    }
    out.append('"');
    // Each inner quote is doubled, so a"b becomes "a""b".
    for (char c : utf8) {
        if (c == '"') out.append('"');
        out.append(c);
    }
    out.append('"');
}

// The output is written as it is, with no line end added.
void WriteCommandResult(const char* command, bool ok, const QString& output, const QString& reason) {
    QTextStream(stdout) << output;
    if (!ok) QTextStream(stderr) << "kvx " << command << ": " << reason << Qt::endl;
}
