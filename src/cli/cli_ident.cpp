#include "cli_ident.h"

#include "text_helpers.h"

#include <QTextStream>

TCliIdent::TCliIdent(TCliLink& link, int timeoutMs, QObject* parent)
    : QObject(parent), FLink(link), FEngine(link.Hub()) {
    FTimeout.setSingleShot(true);
    FTimeout.setInterval(timeoutMs);
    // On a time-out the call-back gets false, whatever was read so far.
    connect(&FTimeout, &QTimer::timeout, this, [this] { Finish(false); });
    connect(&FEngine, &TModuleIdData::Changed, this, &TCliIdent::Check);
}

void TCliIdent::Read(std::function<void(bool)> done) {
    FDone = std::move(done);
    FEngine.Start();
    FTimeout.start();
    FEngine.Read();
}

// The chain ends with the hardware identification; the hub's controller answers beside it.
void TCliIdent::Check() {
    if (!FDone || FEngine.Reading || !FEngine.HaveHwId) return;
    if (FLink.State().IsKVXiHub() && FEngine.ControllerVersion == QLatin1String("???")) return;
    Finish(true);
}

void TCliIdent::Finish(bool complete) {
    FTimeout.stop();
    // std::exchange empties FDone before the call, so a later Check or time-out does nothing.
    if (auto done = std::exchange(FDone, {})) done(complete);
}

namespace {
struct TIdField {
    const char* Label;
    const char* Key;
    QString Value;
};

QList<TIdField> Fields(const TModuleIdData& e, bool hub) {
    const bool hw = e.HaveHwId;
    const TModuleIdTexts t = IdTextsOf(e.HwId);
    const QString unknown = QStringLiteral("???");
    QList<TIdField> f{
        {"Software Version", "softwareVersion", e.SwVersion},
        {"Software Date", "softwareDate", e.SwDate},
        {"Software Time", "softwareTime", e.SwTime},
        {"Build Number", "buildNumber", e.SwBuildNumber},
        {"Build Type", "buildType", e.SwBuildType},
        {"Module Hardware", "moduleHardware", hw ? GetHwTypeString(e.HwId.HardwareType) : unknown},
        {"CAN Address", "canAddress", hw ? t.CanAddress : unknown},
        {"Production Data", "productionData", hw ? t.ProductionData : unknown},
        {"PCB Id Number", "pcbIdNumber", hw ? t.PcbIdNumber : unknown},
        {"PCB Release", "pcbRelease", hw ? t.PcbRelease : unknown},
        {"Module Id Number", "moduleIdNumber", hw ? t.ModuleIdNumber : unknown},
        {"Parts List Release", "partsListRelease", hw ? t.PartsListRelease : unknown},
    };
    // The controller version is listed only for a hub.
    if (hub) f.append({"KVXiHub Version", "controllerVersion", e.ControllerVersion});
    return f;
}
} // namespace

// width pads each label and its colon, so the values line up in one column.
QString TCliIdent::Text(int width) const {
    QString out;
    QTextStream s(&out);
    for (const TIdField& f : Fields(FEngine, FLink.State().IsKVXiHub()))
        s << (QString::fromLatin1(f.Label) + QLatin1Char(':')).leftJustified(width) << f.Value << '\n';
    return out;
}

QJsonObject TCliIdent::Json() const {
    QJsonObject o;
    for (const TIdField& f : Fields(FEngine, FLink.State().IsKVXiHub())) o.insert(QLatin1String(f.Key), f.Value);
    // "complete" reflects the engine's state at this moment, not the flag Finish passed on.
    o.insert(QStringLiteral("complete"), FEngine.HaveHwId && !FEngine.Reading);
    return o;
}
