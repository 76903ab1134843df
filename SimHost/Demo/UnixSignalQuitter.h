#pragma once

#include <QList>
#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns the given Unix signals into QCoreApplication::quit() on the event
// loop, so that the normal shutdown runs (the panel writes its pending
// batches). The handler only writes the signal's number to a self-pipe; all
// work happens in the notifier's slot. After the first signal the default
// action comes back, so a second one ends a shutdown that hangs.
// One instance at a time: the handler reaches the pipe through a static.
class UnixSignalQuitter : public QObject {
    Q_OBJECT

public:
    explicit UnixSignalQuitter(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~UnixSignalQuitter() override;

private:
    static void HandleSignal(int signalNumber);
    bool Install(int signalNumber);
    void RestoreDefaults();
    void ReadSignal();

    static int writeFd;
    int readFd = -1;
    QList<int> handled;
    QSocketNotifier* notifier = nullptr;
};
