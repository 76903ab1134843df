#include "SyntheticLine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace kestro {

namespace {

struct ModelProfile {
    const char* name;
    int rowsPerProduct;
    std::array<double, SyntheticLine::Cameras> ngRate;
};

// A product every 50 ms: 80 per window at full speed.
constexpr int ProductsPerWindow = 80;
// In windows of 4 seconds these bounds are 1800 and 5400.
constexpr int MinSegmentWindows = 2 * 3600 * 1000 / SyntheticLine::WindowMs;
constexpr int MaxSegmentWindows = 6 * 3600 * 1000 / SyntheticLine::WindowMs;

const std::array<ModelProfile, SyntheticLine::MaxModels> Profiles { {
    { "KX-100", 10, { 0.010, 0.006, 0.008 } },
    { "KX-200", 20, { 0.012, 0.009, 0.007 } },
    { "KX-300", 40, { 0.015, 0.010, 0.012 } },
    { "KX-400", 50, { 0.020, 0.012, 0.010 } },
} };

const char* const Names[]
    = { "划痕", "脏污", "缺角", "气泡", "异物", "变形", "裂纹", "色差", "压伤", "缺料" };
constexpr int NameCount = int(sizeof(Names) / sizeof(Names[0]));
// Common defects first; each station shifts the weights, so stations differ.
constexpr std::array<int, NameCount> Weights { 30, 20, 12, 10, 8, 6, 5, 4, 3, 2 };

// Name indexes in the store's order: ascending UTF-16 code units.
const std::vector<int>& SortedNames()
{
    // Built on first use and then shared. It holds indexes into Names, so DrawItems can look up
    // its counts with them.
    static const std::vector<int> order = [] {
        std::vector<int> indexes(NameCount);
        std::iota(indexes.begin(), indexes.end(), 0);
        std::sort(indexes.begin(), indexes.end(),
            [](int a, int b) { return QString::fromUtf8(Names[a]) < QString::fromUtf8(Names[b]); });
        return indexes;
    }();
    return order;
}

void AppendInt(std::string& out, long long value)
{
    // A signed 64-bit number needs at most 20 characters, so the conversion cannot run out of
    // room. It writes no terminator, hence the append by range.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    out.append(digits, end);
}

} // namespace

SyntheticLine::SyntheticLine(quint64 seed, int models)
    : state(seed)
    , modelCount(std::clamp(models, 1, MaxModels))
{
    // The first model is drawn before the first segment; swapping the two would give other streams
    // for the same seeds.
    model = int(Random() % quint64(modelCount));
    StartSegment();
}

QStringList SyntheticLine::Models()
{
    QStringList models;
    for (const ModelProfile& profile : Profiles)
        models << QString::fromLatin1(profile.name);
    return models;
}

QStringList SyntheticLine::ItemNames()
{
    QStringList names;
    for (const char* name : Names)
        names << QString::fromUtf8(name);
    return names;
}

// SplitMix64: small, fast and the same on every platform.
quint64 SyntheticLine::Random()
{
    quint64 z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double SyntheticLine::Unit()
{
    // The top 53 bits fill a double's precision exactly, so the result is at least 0 and stays
    // below 1.
    return double(Random() >> 11) * 0x1.0p-53;
}

double SyntheticLine::Noise(double spread)
{
    // Three uniforms sum to a bell of standard deviation 0.5.
    return (Unit() + Unit() + Unit() - 1.5) * 2.0 * spread;
}

void SyntheticLine::StartSegment()
{
    // The upper bound is exclusive, so the draw gives 1800 to 5399 windows. The scale below lies
    // between 0.6 and 1.4 and holds for the whole segment.
    segmentLeft = MinSegmentWindows + qint64(Random() % (MaxSegmentWindows - MinSegmentWindows));
    segmentScale = 0.6 + 0.8 * Unit();
}

SyntheticLine::Window SyntheticLine::Next()
{
    if (segmentLeft-- == 0) {
        // The step is 1 to modelCount - 1, so the model really changes: from model 2 of 4 with a
        // remainder of 2, (2 + 1 + 2) % 4 gives 1. A single model skips this, as the remainder
        // would be taken by 0.
        if (modelCount > 1)
            model = int(
                (quint64(model) + 1 + Random() % quint64(modelCount - 1)) % quint64(modelCount));
        StartSegment();
    }
    Window window;
    window.model = model;
    // The item row comes 0 to 3 ms into its window and the stats row at most 5 ms in. That is far
    // less than the 4000 ms to the next window, so the times in each table rise and do not repeat.
    window.itemMs = index * WindowMs + qint64(Random() % 4);
    window.statsMs = window.itemMs + 1 + qint64(Random() % 2);
    ++index;

    // Mostly full speed; now and then a short stop inside the window.
    const bool stopped = Random() % 100 < 10;
    // At full speed this gives 78 to 80 products, with a stop 41 to 80. For the first profile, 80
    // products of 10 rows make 800 rows.
    const int products = ProductsPerWindow - int(Random() % (stopped ? 40 : 3));
    window.total = products * Profiles[std::size_t(model)].rowsPerProduct;
    DrawCameras(window);
    for (int station = 0; station < Cameras; ++station)
        DrawItems(window, station);
    return window;
}

void SyntheticLine::DrawCameras(Window& window)
{
    const ModelProfile& profile = Profiles[std::size_t(window.model)];
    int sum = 0;
    int most = 0;
    double overlap = 0.0;
    for (int cam = 0; cam < Cameras; ++cam) {
        const double rate = profile.ngRate[std::size_t(cam)] * segmentScale;
        const double mean = window.total * rate;
        // The spread is the square root of the mean, as for counts of rare events. Noise can reach
        // three spreads below 0, so a mean under 9 could turn negative without the clamp.
        const int ng = std::clamp(int(std::lround(mean + Noise(std::sqrt(mean)))), 0, window.total);
        window.cameras[std::size_t(cam)] = { window.total, ng, window.total - ng };
        sum += ng;
        most = std::max(most, ng);
        // Adds the expected share of rows on which two cameras both see NG, so such rows are not
        // counted twice. With the last profile at 4000 rows and scale 1, cameras near 80, 48 and
        // 40 sum to 168; the overlap of 0.00056 is about 2 rows, leaving 166.
        for (int other = cam + 1; other < Cameras; ++other)
            overlap += rate * profile.ngRate[std::size_t(other)] * segmentScale;
    }
    // A row is NG when any camera saw NG there; cameras rarely agree.
    window.ng = std::max(most, sum - int(std::lround(window.total * overlap)));
    window.ok = window.total - window.ng;
}

// Deals out the station's NG count name by name, each time from what is left, so the counts add up
// to it exactly.
void SyntheticLine::DrawItems(Window& window, int station)
{
    // Every NG piece of the station is tallied under one name.
    std::array<int, NameCount> counts {};
    int left = window.cameras[std::size_t(station)].ng;
    int weightLeft = std::accumulate(Weights.begin(), Weights.end(), 0);
    for (int name = 0; name < NameCount && left > 0; ++name) {
        // The shift wraps around, so each station uses every weight once and weightLeft stays
        // above 0 until the last name. Station 1 starts at the fourth weight, giving the first
        // name 10 instead of 30.
        const int weight = Weights[std::size_t((name + 3 * station) % NameCount)];
        int count = left;
        if (name + 1 < NameCount) {
            // With 80 pieces at station 0 the first name expects 80 * 30 / 100 = 24. If it draws
            // 26, the second expects 54 * 20 / 70, about 15. The last name takes the rest without
            // a draw.
            const double mean = double(left) * weight / weightLeft;
            count = std::clamp(int(std::lround(mean + Noise(std::sqrt(mean)))), 0, left);
        }
        counts[std::size_t(name)] = count;
        left -= count;
        weightLeft -= weight;
    }
    auto& items = window.items[std::size_t(station)];
    for (const int name : SortedNames()) {
        if (counts[std::size_t(name)] > 0)
            items.emplace_back(name, counts[std::size_t(name)]);
    }
}

// Moves the same stream on as Next does, so calls to both can be mixed. The times are dropped, and
// the names are those of Models().
std::vector<SyntheticLine::Batch> SyntheticLine::NextBatches(int count)
{
    std::vector<Batch> batches;
    const QStringList models = Models();
    for (int i = 0; i < count; ++i) {
        const Window window = Next();
        std::string camData;
        std::string detectItem;
        AppendCamData(window, camData);
        AppendDetectItem(window, detectItem);
        batches.push_back({ models.at(window.model), window.total, window.ng, window.ok,
            QString::fromStdString(camData), QString::fromStdString(detectItem) });
    }
    return batches;
}

void SyntheticLine::AppendCamData(const Window& window, std::string& out)
{
    out += '[';
    for (int cam = 0; cam < Cameras; ++cam) {
        const Camera& camera = window.cameras[std::size_t(cam)];
        out += cam == 0 ? "{\"camID\":" : ",{\"camID\":";
        AppendInt(out, cam);
        out += ",\"camNGCount\":";
        AppendInt(out, camera.ng);
        out += ",\"camOKCount\":";
        AppendInt(out, camera.ok);
        out += ",\"camTotalCount\":";
        AppendInt(out, camera.total);
        out += '}';
    }
    out += ']';
}

// Adds to out without clearing it, as AppendCamData does. A station without defects still gets its
// key with an empty array. The names go in unescaped, which holds as long as Names has no quotes,
// backslashes or control characters.
void SyntheticLine::AppendDetectItem(const Window& window, std::string& out)
{
    out += '{';
    for (int station = 0; station < Cameras; ++station) {
        out += station == 0 ? "\"" : ",\"";
        AppendInt(out, station);
        out += "\":[";
        bool first = true;
        for (const auto& [name, count] : window.items[std::size_t(station)]) {
            out += first ? "{\"name\":\"" : ",{\"name\":\"";
            out += Names[name];
            out += "\",\"value\":";
            AppendInt(out, count);
            out += '}';
            first = false;
        }
        out += ']';
    }
    out += '}';
}

} // namespace kestro
