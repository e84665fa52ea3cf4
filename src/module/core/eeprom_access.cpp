/*
 * Reads and writes a module's EEPROM through the hub, one datagram at a time. A single-shot timer
 * ends any step that gets no answer. FState decides how RecvEepromData treats each answer: a
 * reading sends the next address, a save writes each line to a QSaveFile, a write compares the
 * echo with the sent bytes, and a file transfer sends the next parsed line. Every answer,
 * including late or unexpected ones, becomes a display row. Finish, reached through Cancel or
 * Timeout or the end of a transfer, discards an unfinished save and returns to eeReady.
 */
#include "eeprom_access.h"

#include "strtools.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

TEepromAccess::TEepromAccess(TCOM& hub, QObject* parent) : QObject(parent), FHub(hub) {
    // Each send restarts this timer; if it runs out, Timeout cancels the step.
    FAnswerTimer.setSingleShot(true);
    FAnswerTimer.setInterval(AnswerTimeoutMs);
    connect(&FAnswerTimer, &QTimer::timeout, this, &TEepromAccess::Timeout);
}

TEepromAccess::~TEepromAccess() {
    // An unfinished save is discarded, so the target file keeps its old content.
    if (FSaveFile) FSaveFile->cancelWriting();
}

void TEepromAccess::Start() {
    if (FInitialized) return;
    FInitialized = true;
    // The registry cannot take back a single receiver: a guard ignores answers after the end.
    FHub.RegisterReceiver(DTMPEepromData, [self = QPointer<TEepromAccess>(this)](const TDebugDatagram& d) {
        if (self) self->RecvEepromData(d);
    });
}

void TEepromAccess::SetState(TEepromState s) {
    // eeReady stops the timer even when the state is unchanged; StateChanged is sent only on a
    // real change.
    if (s == eeReady) FAnswerTimer.stop();
    if (FState == s) return;
    FState = s;
    emit StateChanged(s);
}

void TEepromAccess::ClearRows() {
    FRows.clear();
    emit RowsChanged();
}

void TEepromAccess::Read(int start, int count) {
    if (FileTransfer()) return;
    ClearRows();
    FFailed = false;
    // The start is clamped to the EEPROM and a negative count becomes 0. Even a count of 0 sends
    // one request, which ends the reading when answered.
    FReadStart = qBound(0, start, EepromLastAddress);
    FReadCount = qMax(0, count);
    ActAddress = quint32(FReadStart);
    SetState(eeReading);
    SendEepromRequest();
}

void TEepromAccess::SendEepromRequest() {
    TEepromReadRequestPacket p;
    // The address is cut to 16 bits. Each request asks for BytesPerLine bytes.
    p.Address = uint16_t(ActAddress);
    p.DataCount = BytesPerLine;
    TDebugDatagram d;
    p.Write(d); // Size 8: the four bytes after the count are zero
    FHub.SendDebugDatagram(d);
    FAnswerTimer.start();
}

bool TEepromAccess::ParseWriteField(const QString& text, QByteArray* bytes, QString* error) {
    QString digits;
    for (QChar c : text)
        if (c != u' ') digits += c;
    // Blanks are removed first, so "0A 1b FF" gives the three bytes 0A, 1B and FF. Other
    // whitespace counts as a non-hex character.
    if (digits.size() % 2 != 0) {
        if (error) *error = QStringLiteral("The data has an odd number of hexadecimal digits; complete the last byte.");
        return false;
    }
    bytes->clear();
    // At most EepromReqDataCount bytes are taken; further digits are ignored without an error.
    // bytes must not be null, and it is already cleared and partly filled when an error is
    // returned.
    for (qsizetype i = 0; i + 1 < digits.size() && bytes->size() < EepromReqDataCount; i += 2) {
        bool ok = false;
        const int v = digits.mid(i, 2).toInt(&ok, 16);
        if (!ok) {
            if (error) *error = QStringLiteral("The data holds characters that are not hexadecimal digits.");
            return false;
        }
        bytes->append(char(v));
    }
    return true;
}

bool TEepromAccess::WriteData(int address, const QByteArray& bytes) {
    if (bytes.isEmpty() || FileTransfer()) return false;
    ClearRows();
    // The password is sent before every write; if it fails, nothing is sent.
    if (!FHub.SendPassword()) return false;
    TEepromDataPacket p;
    p.DType = DTPMEepromWrite;
    p.Address = uint16_t(address);
    p.Data = bytes;
    p.DataCount = uint16_t(bytes.size());
    TDebugDatagram d;
    p.Write(d);
    // The address and bytes are kept so the echo can be recognized and compared.
    FWriteAddress = address;
    FWriteBytes = bytes;
    SetState(eeWriting);
    FHub.SendDebugDatagram(d);
    FAnswerTimer.start();
    return true;
}

bool TEepromAccess::SaveToFile(const QString& path, int start, int count, QString* error) {
    if (FState != eeReady) {
        if (error) *error = QStringLiteral("The EEPROM is busy.");
        return false;
    }
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("%1 cannot be created: %2").arg(QFileInfo(path).fileName(), file->errorString());
        return false;
    }
    FSaveFile = std::move(file);
    FFileName = path;
    Read(start, count);
    // Read has just set eeReading and sent the first request; switching now makes RecvEepromData
    // write each answer to the file.
    SetState(eeFileSaving);
    // The total number of lines is rounded up, so a final partial line is also counted.
    emit Progress(0, (FReadCount + BytesPerLine - 1) / BytesPerLine);
    return true;
}

bool TEepromAccess::WriteFile(const QString& path, QString* error) {
    const QString name = QFileInfo(path).fileName();
    if (FState != eeReady) {
        if (error) *error = QStringLiteral("The EEPROM is busy.");
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("%1 cannot be read: %2").arg(name, f.errorString());
        return false;
    }
    // The whole file is parsed before anything is sent, so a bad line means nothing is written.
    const TEepromDumpParse parse = ParseEepromDump(f.readAll());
    if (!parse.Ok()) {
        if (error) *error = QStringLiteral("%1, line %2: %3. Nothing was written.").arg(name).arg(parse.ErrorLine).arg(parse.Error);
        return false;
    }
    FLines = parse.Lines;
    FNextLine = 0;
    FDiffering = 0;
    FFirstDiffering = -1;
    FFailed = false;
    FFileName = path;
    ClearRows();
    SetState(eeFileLoading);
    emit Progress(0, int(FLines.size()));
    SendNextLine();
    return true;
}

// Sends the next line of the file after the password; at the end (or without a password) the
// transfer ends.
bool TEepromAccess::SendNextLine() {
    // With an empty dump the message is "0 lines written, all verified".
    if (FNextLine >= FLines.size()) {
        const int m = int(FLines.size());
        if (FDiffering > 0)
            Finish(QStringLiteral("%1 of %2 lines differ, first at %3").arg(FDiffering).arg(m).arg(hex_w(uint16_t(FFirstDiffering))));
        else
            Finish(QStringLiteral("%1 lines written, all verified").arg(m));
        return false;
    }
    if (!FHub.SendPassword()) {
        FFailed = true;
        Finish(QString()); // no password: the transfer ends at once, as a write without one says nothing
        return false;
    }
    const TEepromDumpLine& l = FLines[FNextLine];
    TEepromDataPacket p;
    p.DType = DTPMEepromWrite;
    p.Address = uint16_t(l.Address);
    p.Data = l.Data;
    p.DataCount = uint16_t(l.Data.size());
    TDebugDatagram d;
    p.Write(d);
    FWriteAddress = l.Address;
    FWriteBytes = l.Data;
    ActAddress = quint32(l.Address);
    FHub.SendDebugDatagram(d);
    FAnswerTimer.start();
    return true;
}

void TEepromAccess::AddRows(int address, const QByteArray& bytes, const QByteArray* sent, bool toFile) {
    // The bytes are split into BytesPerLine rows. Each row is flagged when it differs from the
    // same slice of the sent bytes. Rows for a save are written as dump lines with CRLF endings.
    for (qsizetype off = 0; off < bytes.size(); off += BytesPerLine) {
        TEepromRow row;
        row.Address = address + int(off);
        row.Bytes = bytes.mid(off, BytesPerLine);
        if (sent) row.Differs = sent->mid(off, BytesPerLine) != row.Bytes;
        FRows.append(row);
        if (toFile && FSaveFile)
            FSaveFile->write((EepromDumpRow(row.Address, row.Bytes) + QStringLiteral("\r\n")).toLatin1());
    }
    emit RowsChanged();
}

void TEepromAccess::RecvEepromData(const TDebugDatagram& d) {
    const TEepromDataPacket p = TEepromDataPacket::Read(d); // Data: the bytes that arrived
    switch (FState) {
    case eeReading:
    case eeFileSaving: {
        // An answer for another address is shown but does not advance the reading.
        if (p.Address != ActAddress) { // a late answer: shown, never taken into a file
            AddRows(p.Address, p.Data, nullptr, false);
            return;
        }
        AddRows(p.Address, p.Data, nullptr, FState == eeFileSaving);
        if (int(ActAddress) + BytesPerLine - FReadStart < FReadCount) {
            ActAddress += BytesPerLine;
            if (FState == eeFileSaving) emit Progress(int(ActAddress - FReadStart) / BytesPerLine, (FReadCount + BytesPerLine - 1) / BytesPerLine);
            SendEepromRequest();
            return;
        }
        if (FState == eeFileSaving) {
            const QString name = QFileInfo(FFileName).fileName();
            // The error text is taken before the file is released. FSaveFile is reset before
            // Finish, so Finish does not cancel the committed file.
            const bool ok = FSaveFile->commit();
            const QString err = FSaveFile->errorString();
            FSaveFile.reset();
            FFailed = !ok;
            Finish(ok ? QStringLiteral("%1 saved").arg(name) : QStringLiteral("%1 could not be written: %2").arg(name, err));
            return;
        }
        SetState(eeReady);
        return;
    }
    case eeWriting: {
        // Only the echo of the written address ends the write and is compared; other answers are
        // just shown.
        const bool mine = p.Address == FWriteAddress;
        AddRows(p.Address, p.Data, mine ? &FWriteBytes : nullptr, false);
        if (mine) SetState(eeReady);
        return;
    }
    case eeFileLoading: {
        const bool mine = p.Address == FWriteAddress;
        AddRows(p.Address, p.Data, mine ? &FWriteBytes : nullptr, false);
        if (!mine) return;
        // A differing echo is counted and does not stop the transfer; the first differing address
        // is kept for the final message.
        if (p.Data != FWriteBytes) {
            if (FDiffering == 0) FFirstDiffering = FWriteAddress;
            ++FDiffering;
        }
        ++FNextLine;
        emit Progress(FNextLine, int(FLines.size()));
        SendNextLine();
        return;
    }
    // Answers that arrive while idle are still shown.
    case eeReady: AddRows(p.Address, p.Data, nullptr, false); return;
    }
}

void TEepromAccess::Finish(const QString& message) {
    // A save still open here was not completed, so it is discarded.
    if (FSaveFile) {
        FSaveFile->cancelWriting();
        FSaveFile.reset();
    }
    FLines.clear();
    SetState(eeReady);
    if (!message.isEmpty()) emit Message(message);
}

void TEepromAccess::Cancel(const QString& why) {
    if (FState == eeReady) return;
    FFailed = true;
    const bool saving = FState == eeFileSaving;
    // Cancelling while idle does nothing. Otherwise the text names the reason, adds the unsaved
    // file's name during a save, and ends with a period.
    QString text = why.isEmpty() ? QStringLiteral("Cancelled") : why;
    if (saving) text += QStringLiteral("; %1 was not written").arg(QFileInfo(FFileName).fileName());
    Finish(text + QLatin1Char('.'));
}

void TEepromAccess::Timeout() {
    if (FState == eeReady) return;
    // Names the address whose answer was awaited: the written one for writes, the requested one
    // for reads.
    const int address = FState == eeWriting || FState == eeFileLoading ? FWriteAddress : int(ActAddress);
    Cancel(QStringLiteral("No answer from the module for address %1").arg(hex_w(uint16_t(address))));
}
