#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The longest the GUI thread went without turning its event loop: a 1 ms
// timer records the largest interval between its timeouts.
class GuiGapMeter : public QObject {
    Q_OBJECT

public:
    explicit GuiGapMeter(QObject* parent = nullptr);

    void Start();
    // Counts the stretch since the last timeout too.
    void Stop();
    double MaxGapMs() const;

private:
    void Tick();

    QTimer timer;
    QElapsedTimer clock;
    qint64 lastNs = 0;
    qint64 maxNs = 0;
};
