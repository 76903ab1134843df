#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;

// Waits until the panel says the plant server holds every batch: its
// history button's tooltip then names no batch waiting for the server. The
// demo reaches the panel only through its widgets, as a host could.
class PlantWait : public QObject {
    Q_OBJECT

public:
    static constexpr int PollMs = 100;

    explicit PlantWait(QObject* parent = nullptr);

    // Polls the panel until nothing waits or deadlineMs have passed since
    // the clock was started; then prints "PLANT WAITING <n>" on standard
    // output and emits finished.
    void Start(QWidget* panel, const QElapsedTimer& since, int deadlineMs);
    // The batches the panel's tooltip says wait for the server.
    static int Waiting(const QWidget* panel);

signals:
    void finished(int waiting);

private:
    void Poll();

    QPointer<QWidget> panel;
    QElapsedTimer since;
    int deadlineMs = 0;
};
