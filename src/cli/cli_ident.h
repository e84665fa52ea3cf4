#pragma once
// The module's identification for `kvx status` and `kvx ident`: runs the identification engine's
// read chain once and waits, bounded, until the hardware identification (and on a hub the
// controller's version) has arrived. The texts are the identification window's.

#include "cli_link.h"
#include "module_id_data.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <functional>

class TCliIdent : public QObject {
    Q_OBJECT
public:
    TCliIdent(TCliLink& link, int timeoutMs, QObject* parent = nullptr);

    // Starts a read; done(true) once everything has arrived, done(false) at the time-out (the fields
    // that arrived are kept, the others show "???").
    void Read(std::function<void(bool complete)> done);

    // "Label: value" lines, each label padded to width, and the same as a JSON object.
    QString Text(int width) const;
    QJsonObject Json() const;
    const TModuleIdData& Engine() const { return FEngine; }

private:
    void Check();
    void Finish(bool complete);

    TCliLink& FLink;
    TModuleIdData FEngine;
    QTimer FTimeout;
    std::function<void(bool)> FDone;
};
