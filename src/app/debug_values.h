#pragma once
// The debug value recorder behind the "Debug" window: up to 14 named variables of a running state
// machine with their previous and new values, and the two CSV files "Debug.csv" (one line per step)
// and "Debug2.csv" (free text lines). The files lie in a per-user writable folder.

#include <QFile>
#include <QObject>
#include <QString>
#include <array>

class TDebugValues : public QObject {
    Q_OBJECT
public:
    static constexpr int VarCount = 14;

    explicit TDebugValues(const QString& folder, QObject* parent = nullptr);
    ~TDebugValues() override;

    QString Folder() const { return FFolder; }
    QString FileName(int kind) const; // kind 1: Debug.csv, 2: Debug2.csv

    // "enable Debug", "Details", "Timestamp".
    bool Enabled = true;
    bool Details = true;
    bool TimeStamp = true;

    // Empties the values, creates (overwrites) both files, forgets the last line, sets the line
    // counter to 1. Returns an empty text or the error ("Error creating Debug.csv File").
    QString StartDebug();
    void SetLabel(int n, const QString& name);
    void SetValue(int n, const QString& value);
    void SetHeaderLine(int kind, const QString& text);
    // Returns true when a line was written.
    bool WriteOutputLine(const QString& function, int count);
    bool WriteOutputLine2(const QString& text);
    // "save List": closes both files and stops writing until the next StartDebug. Returns an empty
    // text or the error ("Error closing Debug.csv File").
    QString SaveList();

    QString Label(int n) const { return Valid(n) ? FLabels[size_t(n - 1)] : QString(); }
    QString PreviousValue(int n) const { return Valid(n) ? FPrevious[size_t(n - 1)] : QString(); }
    QString NewValue(int n) const { return Valid(n) ? FNew[size_t(n - 1)] : QString(); }
    bool CanWrite() const { return bCanWrite; }
    bool IsRecording() const { return FFile1.isOpen(); }
    QString LastOutput() const { return sLastOutput; }
    int ActLine() const { return iActLine; }

signals:
    void Changed(); // a label, a value or the line counter changed

private:
    static bool Valid(int n) { return n >= 1 && n <= VarCount; }
    bool WriteLine(QFile& f, const QString& line);

    QString FFolder;
    std::array<QString, VarCount> FLabels;
    std::array<QString, VarCount> FPrevious;
    std::array<QString, VarCount> FNew;
    QFile FFile1;
    QFile FFile2;
    bool bCanWrite = false;
    QString sLastOutput;
    int iActLine = 0;
};
