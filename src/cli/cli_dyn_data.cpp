/*
 * Takes one reading of the module's dynamic data. The constructor wires the engine's receivers,
 * the hardware type it asks for (a hub is given as HwKVXiHub) and the layout file, which is
 * --layout or else the newest one. Run waits for the module, starts the time-out and sends the
 * request. Every Changed signal calls Check, which reports success once the engine has stopped
 * reading and Panel1 says "Ready". Report runs once: it saves if asked, prints the collected
 * warnings, writes text or JSON and passes on the exit code.
 */
#include "cli_dyn_data.h"

#include "cli_options.h"
#include "text_helpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

TCliDynData::TCliDynData(const TCliOptions& options, TCliLink& link, QObject* parent)
    : QObject(parent), FOptions(options), FLink(link), FEngine(link.Hub()) {
    FEngine.RegisterReceivers(link.Hub());
    // The engine calls this whenever it needs the type, so the type is taken from the link state
    // at that moment.
    FEngine.SetHardwareTypeSource([this] { return FLink.State().IsKVXiHub() ? int(HwKVXiHub) : int(FLink.State().HardwareType()); });
    FEngine.SetMsgFileName(options.Layout.isEmpty() ? TKVXDynData::NewestLayoutFile() : options.Layout);
    // Warnings are collected and printed together on stderr only when the result is reported.
    connect(&FEngine, &TKVXDynData::Warning, this, [this](const QString& w) { FWarnings << w; });
    connect(&FEngine, &TKVXDynData::Changed, this, &TCliDynData::Check);
    FTimeout.setSingleShot(true);
    connect(&FTimeout, &QTimer::timeout, this, [this] {
        // Panel1 still holds the last step's status, so the message names the step where the
        // reading stalled.
        Report(false, QStringLiteral("no answer from the module after \"%1\"").arg(FEngine.Panel1));
    });
}

void TCliDynData::Run(std::function<void(int)> done) {
    FDone = std::move(done);
    FLink.WaitForModule([this](int code, const QString& why) {
        if (code != ceSuccess) {
            QTextStream(stderr) << "kvx dyndata: " << why << Qt::endl;
            if (FOptions.Json) QTextStream(stdout) << Json(false, why) << Qt::endl;
            FReported = true;
            FDone(code);
            return;
        }
        FTimeout.start(FOptions.TimeoutSeconds * 1000);
        FEngine.SendRequest();
    });
}

void TCliDynData::Check() {
    // Changes that come before Run sets FDone, or after the report, are ignored.
    if (FDone && !FReported && !FEngine.Reading() && FEngine.Panel1 == QLatin1String("Ready")) Report(true, QString());
}

void TCliDynData::Report(bool complete, const QString& error) {
    if (FReported) return;
    FReported = true;
    FTimeout.stop();
    QString why = error;
    // A failed save turns a complete reading into a failure; the engine's Panel0 text and the file
    // name become the reason.
    if (complete && !FOptions.Save.isEmpty() && !FEngine.SaveToFile(FOptions.Save)) {
        complete = false;
        why = QStringLiteral("%1: %2").arg(FEngine.Panel0, FOptions.Save);
    }
    // Carriage returns become spaces; line feeds are kept.
    for (const QString& w : FWarnings) QTextStream(stderr) << "kvx dyndata: " << QString(w).replace(QLatin1Char('\r'), QLatin1Char(' ')) << Qt::endl;
    if (FOptions.Json)
        QTextStream(stdout) << Json(complete, why) << Qt::endl;
    else
        QTextStream(stdout) << Text();
    if (!complete) QTextStream(stderr) << "kvx dyndata: " << why << Qt::endl;
    FDone(complete ? ceSuccess : ceJobFailed);
}

QString TCliDynData::Text() const {
    QString out;
    QTextStream t(&out);
    t << FEngine.Panel0 << '\n';
    int width = 0;
    // The width is the longest caption plus two, for the colon and a space: "Voltage" (7
    // characters) gives 9.
    for (const TDynRow& r : FEngine.CommonRows) width = qMax(width, int(r.Caption.size()) + 2);
    for (const TDynRow& r : FEngine.CommonRows) t << (r.Caption + QLatin1Char(':')).leftJustified(width) << r.Texts.value(0) << '\n';
    t << '\n';
    QStringList captions;
    for (const TDynColumn& c : FEngine.ElementColumns) captions << c.Caption;
    t << captions.join(QLatin1Char('\t')) << '\n';
    // Each element row is its caption followed by its texts, tab-separated under the column
    // captions.
    for (const TDynRow& r : FEngine.ElementRows) t << (QStringList{r.Caption} + r.Texts).join(QLatin1Char('\t')) << '\n';
    return out;
}

QByteArray TCliDynData::Json(bool complete, const QString& error) const {
    QJsonObject j;
    j.insert(QStringLiteral("link"), FLink.StatusText());
    j.insert(QStringLiteral("layout"), FEngine.MsgFileName());
    j.insert(QStringLiteral("formatVersion"), FEngine.ActFormatVersion);
    j.insert(QStringLiteral("complete"), complete);
    if (!error.isEmpty()) j.insert(QStringLiteral("error"), error);
    QJsonArray common;
    for (const TDynRow& r : FEngine.CommonRows)
        common.append(QJsonObject{{QStringLiteral("caption"), r.Caption}, {QStringLiteral("value"), r.Texts.value(0)}});
    j.insert(QStringLiteral("common"), common);
    QJsonArray columns;
    for (const TDynColumn& c : FEngine.ElementColumns)
        columns.append(QJsonObject{{QStringLiteral("caption"), c.Caption}, {QStringLiteral("hint"), c.Hint}});
    j.insert(QStringLiteral("columns"), columns);
    QJsonArray elements;
    for (const TDynRow& r : FEngine.ElementRows) elements.append(QJsonArray::fromStringList(QStringList{r.Caption} + r.Texts));
    j.insert(QStringLiteral("elements"), elements);
    // The element sums by column caption (columns 2 on), as the summary rows show them.
    QJsonObject sums;
    // Columns 0 and 1 are skipped. For a column with caption "X" and hint "Y", the common row
    // captioned "DX - Y" supplies the sum; when several rows match, the last one wins.
    for (int c = 2; c < FEngine.ElementColumns.size(); ++c) {
        const TDynColumn& col = FEngine.ElementColumns[c];
        const QString caption = QStringLiteral("D") + col.Caption + QStringLiteral(" - ") + col.Hint;
        for (const TDynRow& r : FEngine.CommonRows)
            if (r.Caption == caption) sums.insert(col.Caption, r.Texts.value(0));
    }
    j.insert(QStringLiteral("sums"), sums);
    // "saved" appears only with --save, and it is empty when the reading or the save failed.
    if (!FOptions.Save.isEmpty()) j.insert(QStringLiteral("saved"), complete ? FOptions.Save : QString());
    return QJsonDocument(j).toJson(QJsonDocument::Compact);
}
