#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <string>
#include <vector>

namespace kestro {

// A deterministic stream of the 4-second windows a fast line writes all
// year: four models (or the first few of them) switching every few hours,
// three cameras, ten defect names. Equal seeds and model counts give equal
// streams, window by window.
class SyntheticLine {
public:
    static constexpr int MaxModels = 4;
    static constexpr int Cameras = 3;
    static constexpr int WindowMs = 4000;
    static constexpr int WindowsPerDay = 24 * 3600 * 1000 / WindowMs;

    struct Camera {
        int total = 0;
        int ng = 0;
        int ok = 0;
    };

    // One stored batch: the item row is written first, the stats row one or
    // two milliseconds later, as the store's two timers fire together.
    struct Window {
        qint64 itemMs = 0; // from the stream's start
        qint64 statsMs = 0;
        int model = 0;
        int total = 0;
        int ng = 0;
        int ok = 0;
        std::array<Camera, Cameras> cameras;
        // Per station: (item index, count) in ascending name order, counts > 0.
        std::array<std::vector<std::pair<int, int>>, Cameras> items;
    };

    // A window as the host hands it to the store: its model's name, counts
    // and payload texts.
    struct Batch {
        QString model;
        int total = 0;
        int ng = 0;
        int ok = 0;
        QString camData;
        QString detectItem;
    };

    // The line makes the first models of Models(), 1 to MaxModels of them.
    explicit SyntheticLine(quint64 seed, int models = MaxModels);

    static QStringList Models();
    static QStringList ItemNames();

    Window Next();
    // The next count windows, as batches.
    std::vector<Batch> NextBatches(int count);

    // The texts exactly as the store's JSON writer makes them.
    static void AppendCamData(const Window& window, std::string& out);
    static void AppendDetectItem(const Window& window, std::string& out);

private:
    quint64 Random();
    double Unit();
    // Near-normal noise of the given spread around 0.
    double Noise(double spread);
    void StartSegment();
    void DrawCameras(Window& window);
    void DrawItems(Window& window, int station);

    quint64 state;
    int modelCount;
    qint64 index = 0;
    int model = 0;
    qint64 segmentLeft = 0;
    double segmentScale = 1.0;
};

} // namespace kestro
