#pragma once
// The description of a simulated module and its bus: hardware type, firmware strings, identification,
// EEPROM contents, power-on baud rate, analog values and the elements on the bus. Read from a JSON
// file; the built-in default is the shipped data/scenarios/default.json compiled in.
//
// File format (every key optional; texts are Latin-1):
//   "Name": text
//   "HardwareType": 0..3 or "KVX-S" | "KVX-L" | "TwGateway" | "KVXiHub"       (default hub)
//   "OldStyleHardwareType": bool        report KVX-S/-L in bit 4 of the mode byte
//   "PowerOnBaud": 2400 | 4800 | 9600 | 19200 | 38400 | 115200            (default 9600)
//   "Password": text of at most 10 characters, allows one EEPROM or identification write
//   "Firmware": { "Version": [a, b, c], "VersionText", "Date", "Time", "BuildNumber": 0..65535,
//                 "BuildNumberText", "BuildType": 0..255, "BuildTypeText",
//                 "ControllerVersion": [a, b, c], "ControllerVersionText" }    (texts <= 99 characters)
//   "Identification": { "CanAddress", "ProductionData": [3 bytes], "PcbIdNumber", "PcbRelease",
//                       "ModuleIdNumber", "PartsListRelease" }   (part numbers <= 10 characters;
//                       empty ones take the factory numbers of the hardware type)
//   "Status": { "OperatingMode": 0..15, "AutoStart": bool, "LoopSide": 0..3, "KvxBusStatus",
//               "ErtBusStatus", "HistoryEvent", "HistoryEventParam1", "HistoryEventParam2" }
//   "Controller": { "Present": bool (default: a hub only; whether the controller life check is
//                   answered), "BatteryOk": bool, "Aux12V": bool, "Aux1Supply": V, "Aux2Supply": V }
//   "ReportStateChanges": bool          the driver interface reports new module and bus states and
//                                       history events (default off)
//   "Timeline": [ { "AtMs": ms after power-on (time-scaled), "Command": a console command } ]
//   "Eeprom": { "Fill": byte, "Blocks": [ { "Address": 0..8191, "Bytes": "hex bytes" } ] }
//   "Analog": { "Noise": 0..1 (relative, seeded), "Values": { "channel 0..63": value } }
//   "HwTest": { "RamOk", "FlashOk", "EepromOk": bool (default true), "PushButton", "Tamper": bool,
//               "LimitB", "LimitBPlus", "LimitA": bool (current-limit detectors), "ResetDrops": bool
//               (default true: a reset takes the module off the link for a while) }
//   "Ports": [ { "Bit": 0..255, "Output": bool, "Level": 0|1, "Changeable": bool } ]  the controller's
//            port bits (unlisted bits are fixed inputs at 0)
//   "Bus": the simulated bus, see sim_bus_layout.h (also the older list of { "Address", "Type",
//          "SubTypes": [bytes], "SerialNumber", "Current": mA }, read as a classic line)

#include "sim_bus_layout.h"
#include "sim_hwtest.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// One element on the simulated bus.
struct TSimBusElement {
    int Address = 0;          // 1..255
    int Type = 0;             // element type number of the text lists
    QList<int> SubTypes;      // sub types of sub-typed elements (standard sensors)
    quint32 SerialNumber = 0; // 0 for types without a serial number
    double CurrentMA = 0.0;   // supply current in mA once initialised
};

// A range of bytes placed into the EEPROM image.
struct TSimEepromBlock {
    int Address = 0;
    QByteArray Bytes;
};

struct TSimScenario {
    QString Name = QStringLiteral("built-in");
    int HardwareType = 3;             // THardwareType
    bool OldStyleHardwareType = false; // report the type in bit 4 of the mode byte (KVX-S/-L only)
    int PowerOnBaud = 9600;           // serial rate after power-on and after every reset
    QByteArray Password;              // password that allows one EEPROM or identification write

    // Firmware identification (651..659) and the controller's version (3011).
    std::array<uint8_t, 3> SwVersionNr = {1, 0, 0};
    QByteArray SwVersionText;
    QByteArray SwDate;
    QByteArray SwTime;
    uint16_t SwBuildNumber = 0;
    QByteArray SwBuildNumberText;
    uint8_t SwBuildType = 0;
    QByteArray SwBuildTypeText;
    std::array<uint8_t, 3> ControllerVersionNr = {1, 0, 0};
    QByteArray ControllerVersionText;

    // Hardware identification (601). Part numbers left empty take the factory values of the type.
    int32_t CanAddress = 1;
    std::array<uint8_t, 3> ProductionData = {0, 0, 0};
    QByteArray PcbIdNumber;
    uint8_t PcbRelease = 0;
    QByteArray ModuleIdNumber;
    uint8_t PartsListRelease = 0;

    // Operating mode stored in the EEPROM at power-on, and the status packet's other fields.
    int OperatingMode = 1; // TModuleOperatingMode
    bool AutoStart = true;
    int LoopSide = 0; // 0 none, 1 stub/side 1, 2 side 2, 3 error
    uint8_t KvxBusStatus = 0;
    uint8_t ErtBusStatus = 0;
    uint8_t HistoryEvent = 0;
    uint8_t HistoryEventParam1 = 0;
    uint8_t HistoryEventParam2 = 0;

    // Controller of the hub.
    int ControllerPresent = -1; // 1 answers, 0 does not, -1 a hub only
    bool BatteryOk = true;
    bool Aux12V = true;
    double Aux1Supply = 12.0;
    double Aux2Supply = 12.0;

    uint8_t EepromFill = 0xFF;
    QList<TSimEepromBlock> Eeprom;

    QMap<int, double> AnalogValues; // channel -> value in the channel's unit
    double AnalogNoise = 0.0;       // relative amplitude of seeded noise on every value, 0 = none

    // The driver interface reports state changes (module message 4, history event 7).
    bool ReportStateChanges = false;
    // Console commands run at their time after power-on.
    struct TTimelineEntry {
        int AtMs = 0;
        QString Command;
    };
    QList<TTimelineEntry> Timeline;

    TSimBusLayout BusLayout;         // the simulated bus
    QList<TSimBusElement> Bus;   // its elements at their home addresses, in line order

    TSimHwTestSettings HwTest; // "HwTest" and "Ports"


    // Factory part numbers of a hardware type: {PCB, module}.
    static std::pair<QByteArray, QByteArray> FactoryPartNumbers(int hardwareType);
};

// The elements of a bus at their home addresses, as the module holds them in normal operation.
QList<TSimBusElement> SimBusHomeList(const TSimBusLayout& layout);

// Reads a scenario from JSON text; on error returns nothing and sets *error.
std::optional<TSimScenario> ParseSimScenario(const QByteArray& json, QString* error);
// Reads a scenario file.
std::optional<TSimScenario> LoadSimScenario(const QString& path, QString* error);
// The built-in default scenario (the shipped default.json).
TSimScenario DefaultSimScenario();
// The JSON text of the built-in default.
QByteArray DefaultSimScenarioJson();
