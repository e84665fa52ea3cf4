#pragma once
// The engine behind the analog inputs window: ten display rows of the module's 64 analog channels,
// requested one after the other on demand or by the cycle timer, shown as value texts and in the
// oscillogram, and logged to "KvxAnalog.csv". It also hands single analog readings to other windows
// (ExternalRequestAnalogValue) through the channel-matched mailbox.
//
// The receivers live from creation, also while the window is hidden; requests go out only while it
// is shown. A cycle advances only on the answer to its current row (channel and kind); any other
// answer updates the text of its row and nothing else.

#include "analog_mailbox.h"
#include "analog_values.h"
#include "com_hub.h"
#include "oscilloscope.h"

#include <QDateTime>
#include <QPointer>
#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

class QFile;
class TModuleStateKeeper;
class TKVXTexts;
class TSettingsStore;
class TValueStringList;

// One display row. The value text is built when it is shown, not for every answer.
struct TDisplayChannel {
    int ADChannelNr = 0;
    bool Active = false;
    bool HasValue = false;
    bool Raw = false; // an integer answer
    float Value = 0.0f;
    int Unit = 0;
    QString ValueText() const;
    void ClearValue() { HasValue = false; }
};

class TAnalogInputsEngine : public QObject {
    Q_OBJECT
public:
    static constexpr float NoValue = -999999.0f;
    static constexpr int MinCycleMs = 10;
    static constexpr int AbandonMs = 2000;
    static constexpr const char* LogFileName = "KvxAnalog.csv";
    static constexpr std::array<uint32_t, DisplayChannelCount> ChColors = {
        0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFF00FF};

    // mailbox: the application's; the engine makes its own when none is given.
    TAnalogInputsEngine(TCOM& hub, const TModuleStateKeeper& state, const TKVXTexts& texts,
                        TAnalogMailbox* mailbox = nullptr, QObject* parent = nullptr);
    ~TAnalogInputsEngine() override;

    // ---- Settings (section "AnalogInputs") ----
    void ReadSettings(const TSettingsStore& s);
    void WriteSettings(TSettingsStore& s) const;

    // ---- Rows and channel lists ----
    const TDisplayChannel& Row(int i) const { return FRows[size_t(i)]; }
    int ActHwType() const { return FActHwType; }
    // The channel list of the current type (empty before a type with a list is known).
    const TValueStringList* ChannelList() const;
    // The list text of a channel on the current type; empty when the list lacks it.
    QString ChannelText(int channel) const;
    // Refreshes the module type; true when the lists must be rebuilt (types above 3 change nothing).
    bool CheckHardwareType();
    // A click on a row's check box or list; channel −1 = no selection (the row is deactivated).
    void OnChannelChange(int row, bool active, int channel);

    // ---- Cycle ----
    void SetShown(bool shown);
    bool Shown() const { return FShown; }
    void RequestChannels();
    // A click on the window's free area: DTPMAnalogRequest for channel 0.
    void RequestFreeAreaValue();
    bool CycleWaiting() const { return FActChannel >= 0; }
    int ActChannel() const { return FActChannel; }
    QString ActLogLine() const { return FActLogLine; }
    // "Analog": calculated values with units, else raw integer values.
    void SetAnalog(bool analog);
    bool Analog() const { return FAnalog; }
    // "Timer" and the cycle time entry ("1,0"; 1000 ms when not a number; at least 10 ms).
    void SetTimerOn(bool on);
    bool TimerOn() const { return FTimerOn; }
    void SetCycleTimeText(const QString& seconds);
    int CycleMs() const { return FCycleMs; }
    static int CycleMsOf(const QString& seconds);

    // ---- Log ----
    // The folder of "KvxAnalog.csv" (beside the ini file in use).
    void SetLogFolder(const QString& folder) { FLogFolder = folder; }
    QString LogPath() const;
    void SetLogToFile(bool on);
    bool LogToFile() const { return FLogToFile; }
    // The notice shown once when the log could not be created (path and reason); empty when fine.
    QString LogNotice() const { return FLogNotice; }
    // Where the last log was moved aside; empty when none was.
    QString MovedLogPath() const { return FMovedLog; }

    // ---- Mailbox ----
    // −999999 while a caller waits, else the last value handed out.
    float ExternalRequestAnalogValue() const { return FExternal; }
    // Asks for one channel; done(ok, value) runs with the channel's own answer, or with ok = false
    // after timeoutMs (0 = wait as long as the mailbox's own limit of 5 s).
    void RequestExternalValue(int channel, int timeoutMs, std::function<void(bool, float)> done);

    TOscilloscope& Oscilloscope() { return FOsc; }
    const TOscilloscope& Oscilloscope() const { return FOsc; }

    // Receivers (public for the fuzz target and the tests' fixtures).
    void RecvAnalogValues(const TDebugDatagram& dg);
    void RecvAnalogIntValues(const TDebugDatagram& dg);

signals:
    void ListsChanged();
    void RowsChanged();
    // A cycle ended: the oscillogram moved on (the window repaints, throttled).
    void CycleFinished();
    void LogNoticeChanged(const QString& notice);
    // A cycle waited over 2 s for an answer and was given up (no log line).
    void CycleAbandoned();

private:
    void RequestNextChannel(int fromRow);
    void SendRowRequest(int row);
    void FinishCycle();
    void StartLog();
    void WriteLogLine(const QByteArray& line);
    void UpdateDisplay();
    int FirstActiveRowOf(int channel) const;
    void OnAnswer(int channel, bool asFloat, float value, int unit);

    TCOM& FHub;
    const TModuleStateKeeper& FState;
    const TKVXTexts& FTexts;
    TAnalogMailbox* FMailbox = nullptr;
    std::unique_ptr<TAnalogMailbox> FOwnMailbox;
    std::array<TDisplayChannel, DisplayChannelCount> FRows{};
    TOscilloscope FOsc{DisplayChannelCount};
    int FActHwType = 255;
    int FActChannel = -1; // the row being requested, −1 when no cycle waits
    bool FActAsFloat = true;
    QString FActLogLine;
    bool FShown = false;
    bool FAnalog = true;
    bool FTimerOn = false;
    int FCycleMs = 1000;
    QTimer FCycleTimer;
    QTimer FTypeTimer;
    QTimer FAbandonTimer;
    bool FLogToFile = false;
    QString FLogFolder;
    QString FLogNotice;
    QString FMovedLog;
    bool FLogStarted = false;
    std::unique_ptr<QFile> FLog; // open while logging; every line is flushed at once
    float FExternal = 0.0f;
    int FExternalWaiting = 0;
    std::shared_ptr<TAnalogInputsEngine*> FAlive;
};
