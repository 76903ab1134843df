#pragma once

#include "SysInterfaceImpl.h"

#include <QAtomicInt>
#include <QMutex>
#include <QObject>
#include <QStringList>

class QThread;
class QTimer;

// Drives a host system object like a running inspection line. Each product
// cycle emits, for cameras 0..N-1, one cameraDetectionCompleted with that
// camera's image of 50 line positions, then one productDetectionCompleted.
//
// Image k of a camera covers positions base .. base + 49, where base is the
// sum of the rows of the cycles before it (rowsPerCycle * k while the rows stay
// put), so successive images overlap when the rows are fewer than 50. The
// verdict and the categories of a position depend only on the seed, the
// settings and (camera, position), so overlapping images agree and tests can
// compute what to expect with isNg() and categoriesAt().
//
// Setters are thread-safe and take effect from the next cycle. start(), stop()
// and the destructor belong to the thread that owns the simulator.
class LineSimulator : public QObject {
    Q_OBJECT

public:
    // The host must outlive the simulator.
    explicit LineSimulator(SysInterfaceImpl* host, QObject* parent = nullptr);
    ~LineSimulator() override;

    static constexpr int positionsPerImage = 50;
    static QStringList defaultCategories();

    // Negative counts act as 0.
    void setCameraCount(int count);
    // Clamped to 1..50, so the images of successive cycles leave no gap.
    void setRowsPerCycle(int rows);
    void setSeed(quint32 seed);
    // Fraction of NG positions per camera, clamped to 0..1.
    void setNgRate(double rate);
    // Names an NG position draws from; with an empty list NG positions name none.
    void setCategories(const QStringList& categories);
    // Clamped to 0.01..1000 cycles per second.
    void setCyclesPerSecond(double rate);

    int cameraCount() const;
    int rowsPerCycle() const;
    quint32 seed() const;
    double ngRate() const;
    QStringList categories() const;
    double cyclesPerSecond() const;

    // Runs n cycles at once, emitting on the calling thread.
    void runCycles(int n);

    // Runs cycles at the set rate on a thread of the simulator's own, which
    // emits the host's signals as a real host does. Both are idempotent;
    // stop() returns once the thread has finished its current cycle and ended.
    void start();
    void stop();
    bool isRunning() const;

    int cyclesCompleted() const;

    bool isNg(int camera, quint64 position) const;
    // Empty for an OK position; one or more names (possibly repeated) for NG.
    QStringList categoriesAt(int camera, quint64 position) const;

signals:
    // Emitted on the emitting thread after the cycle's product signal.
    void cycleCompleted(int productId);

private:
    struct Settings {
        int cameras = 3;
        int rows = 10;
        quint32 seed = 1;
        double ngRate = 0.05;
        QStringList categories;
        double cyclesPerSecond = 5.0;
    };

    Settings settingsSnapshot() const;
    void runCycle();
    static CameraImageData image(const Settings& settings, int camera, int productId, quint64 base);
    static bool isNg(const Settings& settings, int camera, quint64 position);
    static QStringList categoriesAt(const Settings& settings, int camera, quint64 position);
    static int intervalMs(double cyclesPerSecond);

    SysInterfaceImpl* const host;

    mutable QMutex mutex; // guards the members below it
    Settings settings;
    int nextProductId = 1;
    quint64 nextBase = 0;
    QTimer* timer = nullptr; // lives on the thread, set while running

    QThread* thread = nullptr;
    QAtomicInt completed;
};
