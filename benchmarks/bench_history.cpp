// What a user pays for a history find: the dialog and the store together,
// from the click on Find until every table and the pie are filled, beside the
// raw floor of reading the same stored rows in the same run.
#include "BenchApplication.h"
#include "BenchRunner.h"
#include "CountEdit.h"
#include "GuiGapMeter.h"
#include "HistoryFileCache.h"
#include "HistoryFileGenerator.h"
#include "HistoryFindDriver.h"
#include "KestroDatas.h"
#include "RawFloorScan.h"
#include "RawItemScan.h"
#include "SimSystem.h"
#include "StoreReady.h"
#include "SyntheticLine.h"
#include "SysInterface.h"
#include "UnsummedFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>

using kestro::HistoryFileCache;
using kestro::HistoryFileGenerator;
using kestro::SyntheticLine;

namespace {

constexpr quint64 Seed = 1;
constexpr int YearDays = 365;
constexpr int MonthDays = 30;
// A year takes about a minute on a store that reads every row; a find that
// never fills fails after this.
constexpr int FindTimeoutMs = 10 * 60 * 1000;
// Repeats a short floor scan and keeps its best, as noisy machines demand.
constexpr double FloorRepeatBelowMs = 200;
constexpr int FloorRepeats = 3;
const QString BoundFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const QString OneModel = QStringLiteral("KX-200");

struct FindCase {
    int days;
    QString model; // empty for all models
};

// The file every case reads, with one folder per model beside it.
class HistoryBench {
public:
    QString Prepare(const BenchOptions& options)
    {
        QString error;
        if (options.year) {
            days = YearDays;
            folder = HistoryFileCache().Ensure(days, Seed, &error);
        } else {
            days = options.tiny ? 1 : MonthDays;
            scratch = std::make_unique<QTemporaryDir>();
            folder = scratch->path();
            error = HistoryFileGenerator(days, Seed).Write(folder);
        }
        for (const QString& model : SyntheticLine::Models())
            QDir(folder).mkpath(model);
        end = HistoryFileGenerator(days, Seed).End();
        return error;
    }

    // The host, the panel's proxy and the store, made once the file is there.
    void Start()
    {
        Launch(nullptr);
        WaitForStoreReady(*store);
    }

    // As Start, but returns as soon as the store is made, with *made started
    // just before it (when given).
    void Launch(QElapsedTimer* made)
    {
        host = std::make_unique<SimSystem>();
        host->setCameraCount(SyntheticLine::Cameras);
        host->setDataDir(folder);
        proxy = std::make_unique<SysInterface>(host.get());
        if (made)
            made->start();
        store = std::make_shared<KestroDatas>(folder);
    }

    // Stops the store once it has verified every hour, so it closes the file clean.
    void StopClean()
    {
        if (store)
            WaitForStoreReady(*store);
        Stop();
    }

    void Stop()
    {
        store.reset();
        proxy.reset();
        host.reset();
    }

    int Days() const { return days; }
    bool Year() const { return days == YearDays; }
    const QString& Folder() const { return folder; }
    QDateTime From(int rangeDays) const { return end.addDays(-rangeDays); }
    QDateTime To() const { return end; }
    std::string DbPath() const
    {
        return QFile::encodeName(QDir(folder).filePath(QStringLiteral("KestroData.db")))
            .toStdString();
    }
    bool Scratch() const { return scratch != nullptr; }
    SysInterface* Proxy() const { return proxy.get(); }
    std::shared_ptr<KestroDatas> Store() const { return store; }

private:
    std::unique_ptr<QTemporaryDir> scratch;
    QString folder;
    int days = 0;
    QDateTime end;
    std::unique_ptr<SimSystem> host;
    std::unique_ptr<SysInterface> proxy;
    std::shared_ptr<KestroDatas> store;
};

HistoryBench& Bench()
{
    static HistoryBench bench;
    return bench;
}

struct Floor {
    double ms = 0;
    RawFloorScan::Models models;
    std::string error;
};

Floor MeasureFloor(const FindCase& c, const std::string& dbPath = Bench().DbPath())
{
    const std::string from = Bench().From(c.days).toString(BoundFormat).toStdString();
    const std::string to = Bench().To().toString(BoundFormat).toStdString();
    RawFloorScan scan(dbPath);
    Floor floor;
    for (int run = 0; run < FloorRepeats; ++run) {
        QElapsedTimer clock;
        clock.start();
        if (!scan.Run(from, to, c.model.toStdString())) {
            floor.error = scan.error();
            return floor;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        floor.ms = run == 0 ? ms : std::min(floor.ms, ms);
        if (ms >= FloorRepeatBelowMs)
            break;
    }
    floor.models = scan.models();
    return floor;
}

// The floor of the item rows of the same range, of one model or of all.
Floor MeasureItemFloor(const FindCase& c, const std::string& dbPath)
{
    const std::string from = Bench().From(c.days).toString(BoundFormat).toStdString();
    const std::string to = Bench().To().toString(BoundFormat).toStdString();
    RawItemScan scan(dbPath);
    QElapsedTimer clock;
    clock.start();
    Floor floor;
    if (!scan.Run(from, to, c.model.toStdString()))
        floor.error = scan.error();
    floor.ms = double(clock.nsecsElapsed()) / 1e6;
    return floor;
}

// The item rows a find over all models fills the item tables with: those of
// the model the dialog shows first, the first of floor's.
Floor MeasureShownItemFloor(const FindCase& c, const Floor& floor, const std::string& dbPath)
{
    if (floor.models.empty())
        return Floor();
    return MeasureItemFloor(
        { c.days, QString::fromStdString(floor.models.begin()->first) }, dbPath);
}

// Google Benchmark may call a case more than once; its floor is read once.
const Floor& FloorOf(const FindCase& c)
{
    static std::map<std::pair<int, QString>, Floor> floors;
    const auto key = std::make_pair(c.days, c.model);
    auto found = floors.find(key);
    if (found == floors.end())
        found = floors.emplace(key, MeasureFloor(c)).first;
    return found->second;
}

long long Rows(const RawFloorScan::Models& models)
{
    long long rows = 0;
    for (const auto& entry : models)
        rows += entry.second.rows;
    return rows;
}

// Opens the dialog, finds and closes it again: what went wrong, if anything,
// with the figures in *figures.
QString FindChecked(HistoryFindDriver& driver, const FindCase& c, const Floor& floor,
    HistoryFindDriver::Figures* figures)
{
    if (!driver.Open())
        return QStringLiteral("the history dialog was never shown");
    *figures = driver.Find(Bench().From(c.days), Bench().To(), c.model, FindTimeoutMs);
    const QString mismatch = figures->filled ? driver.Mismatch(floor.models)
                                             : QStringLiteral("the dialog was not filled in time");
    driver.Close();
    return mismatch;
}

void BM_Find(benchmark::State& state, const FindCase& c)
{
    const Floor& floor = FloorOf(c);
    if (!floor.error.empty()) {
        state.SkipWithError(floor.error.c_str());
        return;
    }
    HistoryFindDriver driver(Bench().Proxy(), Bench().Store());
    double totalMs = 0;
    double worstGapMs = 0;
    long long worstGrowth = 0;
    bool peakKnown = true;
    for (auto _ : state) {
        HistoryFindDriver::Figures figures;
        const QString failure = FindChecked(driver, c, floor, &figures);
        state.SetIterationTime(figures.findMs / 1e3);
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            break;
        }
        totalMs += figures.findMs;
        worstGapMs = std::max(worstGapMs, figures.gapMs);
        worstGrowth = std::max(worstGrowth, figures.peakGrowthBytes);
        peakKnown = peakKnown && figures.peakGrowthBytes >= 0;
    }
    const double findMs
        = totalMs / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["find_ms"] = findMs;
    state.counters["floor_ms"] = floor.ms;
    state.counters["vs_floor"] = findMs / floor.ms;
    state.counters["gap_ms"] = worstGapMs;
    state.counters["peak_MB"] = peakKnown ? double(worstGrowth) / (1024.0 * 1024.0)
                                          : std::numeric_limits<double>::quiet_NaN();
    state.counters["rows"] = double(Rows(floor.models));
}

// One transaction of another program, on a connection of its own; the error text.
QString OutsideCommit(const QStringList& statements)
{
    const QString name = QUuid::createUuid().toString();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QFile::decodeName(Bench().DbPath().c_str()));
        if (!db.open())
            error = db.lastError().text();
        QSqlQuery query(db);
        for (const QString& statement :
            QStringList { "BEGIN" } + statements + QStringList { "COMMIT" }) {
            if (error.isEmpty() && !query.exec(statement))
                error = query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

// What noticing another program's commit costs the store: a commit that
// leaves the rows as they were, then every hour of the file verified against its rows,
// in the store's bounded steps, until the sums are trusted again.
void BM_VerifyAfterOutsideCommit(benchmark::State& state)
{
    // The pass reads every row of both tables, so its floor reads both.
    const FindCase whole { Bench().Days(), QString() };
    const Floor& floor = FloorOf(whole);
    static const Floor items = MeasureItemFloor(whole, Bench().DbPath());
    const std::string& error = floor.error.empty() ? items.error : floor.error;
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    double totalMs = 0;
    for (auto _ : state) {
        // A value changed and put back: the file's pages are written, its rows stay.
        const QString error
            = OutsideCommit({ "UPDATE TBL_STATS SET pageTotalCount=pageTotalCount+1 WHERE rowid=1",
                "UPDATE TBL_STATS SET pageTotalCount=pageTotalCount-1 WHERE rowid=1" });
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        QElapsedTimer clock;
        clock.start();
        WaitForStoreReady(*Bench().Store());
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1e3);
        totalMs += ms;
    }
    const double verifyMs
        = totalMs / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["verify_ms"] = verifyMs;
    state.counters["floor_ms"] = floor.ms + items.ms;
    state.counters["vs_floor"] = verifyMs / (floor.ms + items.ms);
    state.counters["vs_stats_floor"] = verifyMs / floor.ms;
}

// A count changed in place by another program while the store runs: the
// next find already shows what the rows say. Only on a scratch file, as the
// cached year file is kept as it is.
void BM_FindAfterOutsideEdit(benchmark::State& state, const FindCase& c)
{
    const QString error = OutsideCommit({ "UPDATE TBL_STATS SET pageTotalCount=pageTotalCount+1000 "
                                          "WHERE rowid=(SELECT max(rowid)-100 FROM TBL_STATS)" });
    if (!error.isEmpty()) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const Floor floor = MeasureFloor(c);
    HistoryFindDriver driver(Bench().Proxy(), Bench().Store());
    for (auto _ : state) {
        HistoryFindDriver::Figures figures;
        const QString failure = FindChecked(driver, c, floor, &figures);
        state.SetIterationTime(figures.findMs / 1e3);
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            break;
        }
    }
}

// Moments after the store's start at which a find is made during the
// build: on the year file at 10 s and 30 s, on a small file at once.
std::vector<int> BuildFindMoments()
{
    if (Bench().Year())
        return { 10 * 1000, 30 * 1000 };
    return { 0 };
}

std::string MomentName(int ms)
{
    return std::to_string(ms / 1000) + "s";
}

// Turns the event loop until clock reaches ms (or done() holds), measuring
// the longest gap of the GUI thread.
double WaitUntil(const QElapsedTimer& clock, qint64 ms, const std::function<bool()>& done)
{
    GuiGapMeter gaps;
    gaps.Start();
    while (clock.elapsed() < ms && !done()) {
        QEventLoop loop;
        QTimer::singleShot(int(qMin<qint64>(ms - clock.elapsed(), 100)), &loop, &QEventLoop::quit);
        loop.exec();
    }
    gaps.Stop();
    return gaps.MaxGapMs();
}

struct StartCase {
    bool edited;
    int momentMs;
};

struct StartFigures {
    double findMs = 0;
    double floorMs = 0;
    double gapMs = 0;
};

// Moments after the store's start at which a find at start is made.
const std::vector<int> StartMoments { 0, 2 * 1000, 10 * 1000 };

// The edit of the edited starts; main puts the rows back when the last left them raised.
CountEdit& StartEdit()
{
    static CountEdit edit(Bench().DbPath());
    return edit;
}

// A fresh start of the bench's store on its file, as a store closed it
// cleanly or then changed in place while none ran, and a find over the whole
// file at the case's moment, without waiting for the store to be ready.
QString FindAtStart(const StartCase& c, StartFigures* figures)
{
    Bench().StopClean();
    if (c.edited) {
        const QString error = StartEdit().Next();
        if (!error.isEmpty())
            return error;
    }
    const FindCase whole { Bench().Days(), QString() };
    const Floor floor = MeasureFloor(whole);
    const Floor shownItems = MeasureShownItemFloor(whole, floor, Bench().DbPath());
    for (const Floor* failed : { &floor, &shownItems }) {
        if (!failed->error.empty())
            return QString::fromStdString(failed->error);
    }
    figures->floorMs = floor.ms + shownItems.ms;

    QElapsedTimer clock;
    Bench().Launch(&clock);
    HistoryFindDriver driver(Bench().Proxy(), Bench().Store());
    const double waitGapMs = WaitUntil(clock, c.momentMs, [] { return false; });
    HistoryFindDriver::Figures find;
    const QString failure = FindChecked(driver, whole, floor, &find);
    figures->findMs = find.findMs;
    figures->gapMs = std::max(waitGapMs, find.gapMs);
    return failure;
}

// What a find costs right after the host starts; its floor, as BM_SumsBuild's
// find_floor_ms, is TBL_STATS and the shown model's TBL_ITEM rows.
void BM_FindAtStart(benchmark::State& state, const StartCase& c)
{
    for (auto _ : state) {
        StartFigures figures;
        const QString failure = FindAtStart(c, &figures);
        state.SetIterationTime(figures.findMs / 1e3);
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.toStdString().c_str());
            break;
        }
        state.counters["find_ms"] = figures.findMs;
        state.counters["floor_ms"] = figures.floorMs;
        state.counters["vs_floor"] = figures.findMs / figures.floorMs;
        state.counters["gap_ms"] = figures.gapMs;
    }
    // The bench's store runs again, done with its own work, so the next
    // case measures only what it asks for.
    if (Bench().Store())
        WaitForStoreReady(*Bench().Store());
    else
        Bench().Start();
}

// A file as an older version left it, without hourly sums: a store starts on
// it and builds them, while the user finds over the whole file. Beside it, in
// the same run, the raw floor of the rows each reads: both tables for the
// build, for a find TBL_STATS and the items of the model the dialog shows.
void BM_SumsBuild(benchmark::State& state)
{
    const FindCase whole { Bench().Days(), QString() };
    for (auto _ : state) {
        UnsummedFile file;
        const QString error = Bench().Year()
            ? file.CopyOf(Bench().Folder(),
                QDir(HistoryFileCache::DefaultRoot()).filePath(QStringLiteral("unsummed-scratch")))
            : file.Generated(whole.days, Seed,
                QDir(QDir::tempPath())
                    .filePath(QStringLiteral("kestro-unsummed-%1")
                                  .arg(QCoreApplication::applicationPid())));
        if (!error.isEmpty()) {
            state.SkipWithError(error.toStdString().c_str());
            break;
        }
        const std::string dbPath = QFile::encodeName(file.DbPath()).toStdString();
        const Floor floor = MeasureFloor(whole, dbPath);
        // The build reads both tables; a find, every model's counts and the
        // items of the model the dialog shows first.
        const Floor items = MeasureItemFloor(whole, dbPath);
        const Floor shownItems = MeasureShownItemFloor(whole, floor, dbPath);
        for (const Floor* failed : { &floor, &items, &shownItems }) {
            if (!failed->error.empty()) {
                state.SkipWithError(failed->error.c_str());
                return;
            }
        }
        const double buildFloorMs = floor.ms + items.ms;
        const double findFloorMs = floor.ms + shownItems.ms;
        for (const QString& model : SyntheticLine::Models())
            QDir(file.Folder()).mkpath(model);
        SimSystem host;
        host.setCameraCount(SyntheticLine::Cameras);
        host.setDataDir(file.Folder());
        SysInterface proxy(&host);

        QElapsedTimer clock;
        clock.start();
        auto store = std::make_shared<KestroDatas>(file.Folder());
        double summedMs = -1;
        QObject::connect(store.get(), &KestroDatas::Signal_SumsIdle, store.get(),
            [&] { summedMs = double(clock.nsecsElapsed()) / 1e6; });
        store->RequestSumsIdle();
        const auto summed = [&summedMs] { return summedMs >= 0; };

        HistoryFindDriver driver(&proxy, store);
        double worstGapMs = 0;
        for (const int moment : BuildFindMoments()) {
            worstGapMs = std::max(worstGapMs, WaitUntil(clock, moment, [] { return false; }));
            HistoryFindDriver::Figures figures;
            const QString failure = FindChecked(driver, whole, floor, &figures);
            if (!failure.isEmpty()) {
                state.SkipWithError(failure.toStdString().c_str());
                return;
            }
            worstGapMs = std::max(worstGapMs, figures.gapMs);
            const std::string name = "find" + MomentName(moment);
            state.counters[name + "_ms"] = figures.findMs;
            state.counters[name + "_vs_floor"] = figures.findMs / findFloorMs;
            state.counters[name + "_summed"] = summed() ? 1 : 0;
        }
        worstGapMs = std::max(worstGapMs, WaitUntil(clock, FindTimeoutMs, summed));
        if (!summed()) {
            state.SkipWithError("the sums were not built in time");
            return;
        }
        state.SetIterationTime(summedMs / 1e3);
        state.counters["summed_ms"] = summedMs;
        state.counters["floor_ms"] = floor.ms;
        state.counters["items_floor_ms"] = items.ms;
        state.counters["build_floor_ms"] = buildFloorMs;
        state.counters["find_floor_ms"] = findFloorMs;
        state.counters["vs_floor"] = summedMs / buildFloorMs;
        state.counters["vs_stats_floor"] = summedMs / floor.ms;
        state.counters["gap_ms"] = worstGapMs;
        state.counters["rows"] = double(Rows(floor.models));
    }
}

std::string CaseName(const FindCase& c)
{
    return QStringLiteral("Find/%1d/%2")
        .arg(c.days)
        .arg(c.model.isEmpty() ? QStringLiteral("all") : c.model)
        .toStdString();
}

std::string CaseText(const FindCase& c)
{
    return QStringLiteral("Find %1 d, %2")
        .arg(c.days)
        .arg(c.model.isEmpty() ? QStringLiteral("all models") : c.model)
        .toStdString();
}

std::vector<FindCase> Cases(int fileDays)
{
    std::vector<FindCase> cases;
    for (const int days : { 1, MonthDays, YearDays }) {
        if (days > fileDays)
            continue;
        cases.push_back({ days, QString() });
        cases.push_back({ days, OneModel });
    }
    return cases;
}

std::vector<Goal> Goals(const std::vector<FindCase>& cases)
{
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::vector<Goal> goals;
    for (const FindCase& c : cases) {
        const std::string name = CaseName(c);
        const std::string text = CaseText(c);
        const bool year = c.days == YearDays;
        goals.push_back({ text + ": time to filled", name, "find_ms", "ms", year ? 500 : none });
        if (c.days >= MonthDays)
            goals.push_back({ text + ": time / raw floor", name, "vs_floor", "x", 1.0 / 20 });
        goals.push_back({ text + ": longest GUI gap", name, "gap_ms", "ms", 50 });
        if (year)
            goals.push_back({ text + ": peak memory growth", name, "peak_MB", "MB", 64 });
    }
    const std::string verify = "Verify every hour after an outside commit, "
        + std::to_string(Bench().Days()) + " d: time / raw floor";
    goals.push_back({ verify + " of both tables", "VerifyAfterOutsideCommit", "vs_floor", "x", 2 });
    goals.push_back({ verify + " of TBL_STATS alone", "VerifyAfterOutsideCommit", "vs_stats_floor",
        "x", none });
    return goals;
}

std::vector<StartCase> StartCases()
{
    std::vector<StartCase> cases;
    for (const bool edited : { false, true }) {
        for (const int moment : StartMoments)
            cases.push_back({ edited, moment });
    }
    return cases;
}

std::string StartCaseName(const StartCase& c)
{
    return std::string("FindAtStart/") + (c.edited ? "edited/" : "clean/") + MomentName(c.momentMs);
}

std::vector<Goal> StartGoals(const std::vector<StartCase>& cases)
{
    std::vector<Goal> goals;
    for (const StartCase& c : cases) {
        const std::string name = StartCaseName(c);
        const std::string text = "Find " + std::to_string(c.momentMs / 1000) + " s after start, "
            + (c.edited ? "edited " : "clean ") + std::to_string(Bench().Days()) + " d";
        if (c.edited)
            goals.push_back({ text + ": time / raw floor", name, "vs_floor", "x", 1 });
        else
            goals.push_back({ text + ": time to filled", name, "find_ms", "ms", 100 });
        goals.push_back({ text + ": longest GUI gap", name, "gap_ms", "ms", 50 });
    }
    return goals;
}

// Puts the rows of the edited starts back as they began, and lets a store
// verify them; the error text.
QString UndoStartEdit()
{
    if (!StartEdit().Raised())
        return QString();
    Bench().StopClean();
    const QString error = StartEdit().Next();
    Bench().Start();
    return error;
}

const std::string BuildCase = "SumsBuild";

// The goals are the year file's; on smaller files the fixed costs (the
// store's start, the dialog) weigh more, so their ratios are only shown.
std::vector<Goal> BuildGoals()
{
    const std::string text = "Sums build, " + std::to_string(Bench().Days()) + " d without sums";
    const bool limited = Bench().Year();
    const double none = std::numeric_limits<double>::quiet_NaN();
    std::vector<Goal> goals { { text + ": time until summed / raw floor of both tables", BuildCase,
                                  "vs_floor", "x", limited ? 3 : none },
        { text + ": time until summed / raw floor of TBL_STATS alone", BuildCase, "vs_stats_floor",
            "x", none } };
    for (const int moment : BuildFindMoments()) {
        const std::string name = "find" + MomentName(moment);
        goals.push_back({ text + ": find at " + MomentName(moment)
                + " / raw floor of its rows (TBL_STATS, the shown model's TBL_ITEM)",
            BuildCase, name + "_vs_floor", "x", limited ? 1 : none });
    }
    goals.push_back({ text + ": longest GUI gap", BuildCase, "gap_ms", "ms", 50 });
    return goals;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchApplication bench(argc, argv, BenchApplication::Widgets);
    const BenchOptions& options = bench.Options();

    const QString error = Bench().Prepare(options);
    if (!error.isEmpty()) {
        QTextStream(stderr) << "cannot prepare the history file: " << error << '\n';
        return 1;
    }
    Bench().Start();
    const std::vector<FindCase> cases = Cases(Bench().Days());
    for (const FindCase& c : cases) {
        benchmark::RegisterBenchmark(CaseName(c).c_str(), BM_Find, c)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("VerifyAfterOutsideCommit", BM_VerifyAfterOutsideCommit)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // After the finds, as it leaves the file edited.
    if (Bench().Scratch()) {
        const FindCase edited { 1, QString() };
        benchmark::RegisterBenchmark("FindAfterOutsideEdit", BM_FindAfterOutsideEdit, edited)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    const std::vector<StartCase> starts = StartCases();
    for (const StartCase& c : starts) {
        benchmark::RegisterBenchmark(StartCaseName(c).c_str(), BM_FindAtStart, c)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    // Last, so the finds above read a file whose pages the copy has not pushed out.
    benchmark::RegisterBenchmark(BuildCase.c_str(), BM_SumsBuild)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    std::vector<Goal> goals = Goals(cases);
    const std::vector<Goal> build = BuildGoals();
    const std::vector<Goal> startGoals = StartGoals(starts);
    goals.insert(goals.end(), startGoals.begin(), startGoals.end());
    goals.insert(goals.end(), build.begin(), build.end());
    int rc = BenchRunner::Run(argc, argv, goals, options.summaryFile);
    const QString undone = UndoStartEdit();
    if (!undone.isEmpty()) {
        QTextStream(stderr) << "cannot put the edited count back: " << undone << '\n';
        rc = 1;
    }
    Bench().Stop();
    return rc;
}
