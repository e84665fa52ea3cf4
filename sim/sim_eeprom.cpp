/*
 * Keeps the EEPROM image as a fixed-size byte array. Write changes the image and then Store
 * rewrites the bound file through QSaveFile, which replaces the file only on commit. Place changes
 * the image without touching the file; BindFile uses it to load an existing file.
 */
#include "sim_eeprom.h"

#include <QFile>
#include <QSaveFile>

TSimEeprom::TSimEeprom(uint8_t fill) : FImage(Size, char(fill)) {}

bool TSimEeprom::BindFile(const QString& path, QString* error) {
    FPath = path;
    QFile f(path);
    // A missing file is not an error. The path stays bound, so the first Write creates the file.
    if (!f.exists()) return true;
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    if (f.size() > Size) {
        if (error) *error = QStringLiteral("%1 is larger than the EEPROM (%2 bytes)").arg(path).arg(Size);
        return false;
    }
    const QByteArray bytes = f.readAll();
    Place(0, bytes);
    return true;
}

QByteArray TSimEeprom::Read(int address, int count) const {
    if (address < 0 || address >= Size || count <= 0) return {};
    // Reads are clipped at the end: address 8190 with count 10 returns 2 bytes.
    return FImage.mid(address, qMin(count, Size - address));
}

int TSimEeprom::Write(int address, const QByteArray& bytes) {
    if (address < 0 || address >= Size) return 0;
    const int n = int(qMin<qsizetype>(bytes.size(), Size - address));
    if (n <= 0) return 0;
    FImage.replace(address, n, bytes.constData(), n);
    Store();
    return n;
}

void TSimEeprom::Place(int address, const QByteArray& bytes) {
    if (address < 0 || address >= Size) return;
    const int n = int(qMin<qsizetype>(bytes.size(), Size - address));
    if (n > 0) FImage.replace(address, n, bytes.constData(), n);
}

void TSimEeprom::Store() {
    if (FPath.isEmpty()) return;
    QSaveFile f(FPath);
    // A failed store keeps the in-memory change and only records the error. A later successful
    // store clears that error.
    if (!f.open(QIODevice::WriteOnly) || f.write(FImage) != FImage.size() || !f.commit())
        FFileError = QStringLiteral("cannot write %1: %2").arg(FPath, f.errorString());
    else
        FFileError.clear();
}
