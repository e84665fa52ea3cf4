#pragma once
// The module's 8 KiB EEPROM image. It lives in memory, or in a file when one is given: the file is
// read at start (when it exists) and rewritten after every change, so that a simulated module keeps
// its identification, operating mode and data between runs.

#include <QByteArray>
#include <QString>

class TSimEeprom {
public:
    static constexpr int Size = 8192; // addresses 0x0000..0x1FFF

    // The virtual module's own layout of the image (not known to the tool):
    static constexpr int IdentificationAddress = 0x0000; // 29 bytes, the data of DTPMModuleHwIdSet
    static constexpr int IdentificationSize = 29;
    static constexpr int OperatingModeAddress = 0x0020; // mode in bits 0..3, autostart in bit 7

    explicit TSimEeprom(uint8_t fill = 0xFF);

    // Binds the image to a file. An existing file replaces the image (a shorter file leaves the rest
    // as it is; a longer one is refused); a missing file is created at the next change.
    bool BindFile(const QString& path, QString* error);
    QString FilePath() const { return FPath; }

    // Bytes from address, at most count and never past the end.
    QByteArray Read(int address, int count) const;
    // Writes what fits from address; returns the number of bytes written.
    int Write(int address, const QByteArray& bytes);
    uint8_t At(int address) const { return address >= 0 && address < Size ? uint8_t(FImage[address]) : 0; }
    const QByteArray& Image() const { return FImage; }
    // Sets the image without writing the file (power-on contents of a scenario).
    void Place(int address, const QByteArray& bytes);
    // The last file error, empty when the file is in step with the image.
    QString FileError() const { return FFileError; }

private:
    void Store();
    QByteArray FImage;
    QString FPath;
    QString FFileError;
};
