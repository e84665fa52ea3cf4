#include "cli_status.h"

#include "datagram_types.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {
// The controller of a KVXi hub answers its life check soon after the status packet; the status bar
// shows the hub from then on. Waiting is bounded by two life check periods.
constexpr int cHubWaitMs = 2500;
// The labels of the text output are padded to one width.
constexpr int cLabelWidth = 20;
} // namespace

TCliStatus::TCliStatus(const TCliOptions& options, TCliLink& link, QObject* parent)
    : QObject(parent), FOptions(options), FLink(link), FIdent(link, options.TimeoutSeconds * 1000) {
    FHubWait.setSingleShot(true);
    connect(&FHubWait, &QTimer::timeout, this, &TCliStatus::ReadIdentification);
    // Registered after the state keeper's receiver, so the keeper has taken the answer already.
    FLink.Hub().RegisterReceiver(DTCPLifeCheck, [this](const TDebugDatagram&) {
        if (FWaitingForHub) ReadIdentification();
    });
    connect(&FLink.State(), &TModuleStateKeeper::StatusPacket, this, [this] {
        // A second status packet without a controller answer: not a hub.
        if (FWaitingForHub && ++FStatusPackets >= 2) ReadIdentification();
    });
}

void TCliStatus::Run(std::function<void(int)> done) {
    FDone = std::move(done);
    FLink.WaitForModule([this](int code, const QString& why) {
        if (code != ceSuccess) {
            QTextStream(stderr) << "kvx " << (IdentOnly() ? "ident" : "status") << ": " << why << Qt::endl;
            if (FOptions.Json) QTextStream(stdout) << Json(why) << Qt::endl;
            FDone(code);
            return;
        }
        ModuleFound();
    });
}

void TCliStatus::ModuleFound() {
    const THardwareType hw = FLink.State().HardwareType();
    // Only a large module can carry the hub's controller; the state keeper asks it at once.
    if ((hw == HwKvxL || hw == HwKVXiHub) && !FLink.State().IsKVXiHub()) {
        FWaitingForHub = true;
        // The packet that found the module reaches the counter below after this call (the link
        // connected to the state keeper first), so it counts as the first.
        FStatusPackets = 0;
        FHubWait.start(cHubWaitMs);
        return;
    }
    FWaitingForHub = true;
    ReadIdentification();
}

// Once the hub is known: the identification, read as its window reads it.
void TCliStatus::ReadIdentification() {
    if (!FWaitingForHub) return;
    FWaitingForHub = false;
    FHubWait.stop();
    FIdent.Read([this](bool complete) { Print(complete); });
}

void TCliStatus::Print(bool identComplete) {
    if (FOptions.Json)
        QTextStream(stdout) << Json(QString()) << Qt::endl;
    else
        QTextStream(stdout) << Text();
    // The status is the module's answer to the life check; the identification command fails when
    // the identification did not arrive whole.
    if (IdentOnly() && !identComplete) {
        QTextStream(stderr) << "kvx ident: the module did not send its whole identification within "
                            << FOptions.TimeoutSeconds << " s" << Qt::endl;
        FDone(ceJobFailed);
        return;
    }
    FDone(ceSuccess);
}

namespace {
struct TShown {
    QString Hub, Mode, Hardware, LoopSide;
};

TShown ShownState(TCliLink& link) {
    const TModuleStateKeeper& m = link.State();
    TShown s;
    const bool hub = m.IsKVXiHub();
    s.Hub = hub ? QString::fromLatin1(HardwareTypeShortName(HwKVXiHub)) : QString();
    s.Mode = m.LastStatusData().isEmpty() ? QString() : OpModeShortStr(uint8_t(m.LastStatusData().at(0)));
    s.Hardware = QString::fromLatin1(HardwareTypeShortName(hub ? HwKVXiHub : m.HardwareType()));
    s.LoopSide = m.LoopSideText();
    return s;
}
} // namespace

QString TCliStatus::Text() const {
    const TShown s = ShownState(FLink);
    QString out;
    QTextStream t(&out);
    auto label = [](const char* text) { return QString::fromLatin1(text).leftJustified(cLabelWidth); };
    t << label("Link:") << FLink.StatusText() << '\n';
    if (!IdentOnly()) {
        t << label("Hub:") << (s.Hub.isEmpty() ? QStringLiteral("none") : s.Hub) << '\n';
        t << label("Operating mode:") << s.Mode << '\n';
        t << label("Hardware type:") << s.Hardware << '\n';
        t << label("Loop side:") << (s.LoopSide.isEmpty() ? QStringLiteral("-") : s.LoopSide) << '\n';
    }
    t.flush();
    out += FIdent.Text(cLabelWidth);
    return out;
}

QByteArray TCliStatus::Json(const QString& error) const {
    QJsonObject o;
    const TCOM& hub = FLink.Hub();
    o.insert(QStringLiteral("link"), FLink.StatusText());
    o.insert(QStringLiteral("interface"), hub.SerialInterface() ? QStringLiteral("serial") : QStringLiteral("tcp"));
    if (hub.SerialInterface()) {
        o.insert(QStringLiteral("port"), hub.PortStatus().ComPort);
        o.insert(QStringLiteral("baudrate"), hub.PortStatus().Baudrate);
    } else {
        o.insert(QStringLiteral("host"), hub.Settings().MainTcpHost);
        o.insert(QStringLiteral("port"), hub.Settings().MainTcpPort);
    }
    const bool answered = error.isEmpty();
    o.insert(QStringLiteral("answered"), answered);
    if (answered) {
        if (!IdentOnly()) {
            const TShown s = ShownState(FLink);
            o.insert(QStringLiteral("hub"), s.Hub);
            o.insert(QStringLiteral("operatingMode"), s.Mode);
            o.insert(QStringLiteral("hardwareType"), s.Hardware);
            o.insert(QStringLiteral("loopSide"), s.LoopSide);
        }
        o.insert(QStringLiteral("identification"), FIdent.Json());
    } else {
        o.insert(QStringLiteral("error"), error);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}
