#pragma once
// SIGINT and SIGTERM as a Qt signal: the handler only writes one byte into a socket pair, and the
// event loop reads it and emits Requested on the user-interface thread, so the program ends the
// orderly way from there. One instance per process; its destruction restores the default handlers.

#include <QObject>

class QSocketNotifier;

class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;

    // Whether the handlers are installed (false when the socket pair could not be created).
    bool Installed() const { return FNotifier != nullptr; }
    // Signals received so far.
    int Count() const { return FCount; }

signals:
    // A SIGINT or SIGTERM arrived; signalNumber tells which. Every further signal is reported too.
    void Requested(int signalNumber);

private:
    void Read();

    QSocketNotifier* FNotifier = nullptr;
    int FCount = 0;
};
