// What a user pays for a plant find: the history dialog's 全厂 source, the
// store facade's plant reader and a real PostgreSQL server holding 20 lines
// over 30 days, from the click on Find until every table and the pie are
// filled. Beside it, what the server keeps per row and per hour.
#include "BenchApplication.h"
#include "BenchRunner.h"
#include "FilledDialog.h"
#include "GuiGapMeter.h"
#include "HistoryDataWid.h"
#include "KestroDatas.h"
#include "PlantAddress.h"
#include "PlantGenerator.h"
#include "PlantServerProcess.h"
#include "SimSystem.h"
#include "SysInterface.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

using kestro::PlantAddress;

namespace {

// Also bounds the untimed waits for the plant's lines, in Open and before the click in Find.
constexpr int FindTimeoutMs = 60000;
// Bound writes range edges in this format, Find parses them back with it, and ServerTotal casts
// the same text to a timestamp, so the three must agree. It holds whole seconds only.
const QString BoundFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const QDate FirstDay(2026, 11, 1);

struct Case {
    const char* name;
    // Minutes after the first day's midnight and after the last day's.
    int startMinutes;
    // 24 * 60 is the midnight that ends the last day: over 30 days from 2026-11-01 it gives
    // 2026-12-01 00:00:00.
    int endMinutes;
    // An empty model or line means no filter: Find picks the combo box's first entry, and the ?=''
    // tests in ServerTotal let every row pass.
    const char* model;
    const char* line;
};

// A range over whole days, ending at the next day's midnight as the presets
// do; one whose edges lie inside hours, which reads those hours' rows.
const Case Cases[] = {
    { "BM_PlantFind/whole_days/KX-200", 0, 24 * 60, "KX-200", "" },
    { "BM_PlantFind/whole_days/all_models", 0, 24 * 60, "", "" },
    { "BM_PlantFind/mid_hour_edges/KX-200", 8 * 60 + 30, 17 * 60 + 45, "KX-200", "" },
    { "BM_PlantFind/whole_days/one_line", 0, 24 * 60, "", "line-02" },
};

class PlantBench {
public:
    QString Prepare(const BenchOptions& options)
    {
        if (!server.Start())
            return server.ErrorText();
        server.SetPasswordFileEnv();
        generator = std::make_unique<PlantGenerator>(
            options.tiny ? 2 : 20, options.tiny ? 2 : 30, FirstDay);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench"));
        PlantAddress::Parse(server.Uri()).ApplyTo(db);
        if (!db.open())
            return db.lastError().text();
        // Only the generator's writing is timed; starting the server and connecting stay out of
        // generateMs.
        QElapsedTimer clock;
        clock.start();
        const QString error = generator->Write(db);
        generateMs = clock.elapsed();
        for (const char* model : { "KX-100", "KX-200", "KX-300", "KX-400" })
            QDir(dataDir.path()).mkpath(QLatin1String(model));
        host.setCameraCount(3);
        host.setDataDir(dataDir.path());
        proxy = std::make_unique<SysInterface>(&host);
        store = std::make_shared<KestroDatas>(dataDir.path());
        store->SetPlantServer(server.Uri(), PlantGenerator::LineName(1));
        return error;
    }

    void Finish()
    {
        // The QPointer does not own the dialog, so it is deleted by hand, and before this object
        // gives up its share of the store the dialog was built with.
        delete dialog;
        store.reset();
        db.close();
    }

    // A fresh dialog showing the plant, its lines offered.
    bool Open()
    {
        delete dialog;
        dialog = new HistoryDataWid(proxy.get(), store);
        dialog->resize(1300, 920);
        dialog->show();
        if (!QTest::qWaitForWindowExposed(dialog))
            return false;
        QSignalSpy lines(store->PlantHistory(), &HistorySource::Signal_FindLinesResult);
        dialog->findChild<QComboBox*>(QStringLiteral("comboBoxSource"))->setCurrentIndex(1);
        return lines.wait(FindTimeoutMs);
    }

    QString Bound(int minutes, bool fromEnd) const
    {
        // Minutes count from the midnight of the first or last generated day, so the end follows
        // the generator's day count. With 30 days, 17 * 60 + 45 = 1065 minutes from the end gives
        // 2026-11-30 17:45:00.
        const QDate day = fromEnd ? FirstDay.addDays(generator->Days() - 1) : FirstDay;
        return QDateTime(day, QTime(0, 0)).addSecs(60 * qint64(minutes)).toString(BoundFormat);
    }

    // When filled is false the find ran out of time, and findMs is only how long it was waited
    // for.
    struct Figures {
        bool filled = false;
        double findMs = 0;
        double gapMs = 0;
    };

    Figures Find(const QString& from, const QString& to, const QString& model, const QString& line)
    {
        dialog->findChild<QDateTimeEdit*>(QStringLiteral("dateTimeStart"))
            ->setDateTime(QDateTime::fromString(from, BoundFormat));
        dialog->findChild<QDateTimeEdit*>(QStringLiteral("dateTimeEnd"))
            ->setDateTime(QDateTime::fromString(to, BoundFormat));
        auto* models = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxPrj"));
        models->setCurrentIndex(model.isEmpty() ? 0 : models->findData(model));
        auto* lines = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxLine"));
        lines->setCurrentIndex(line.isEmpty() ? 0 : lines->findData(line));
        // A find starts from empty tables, as after the source was chosen.
        auto* source = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxSource"));
        QSignalSpy offered(store->PlantHistory(), &HistorySource::Signal_FindLinesResult);
        source->setCurrentIndex(0);
        source->setCurrentIndex(1);
        offered.wait(FindTimeoutMs);
        Figures figures;
        GuiGapMeter gaps;
        QElapsedTimer clock;
        gaps.Start();
        clock.start();
        dialog->findChild<QPushButton*>(QStringLiteral("btnFind"))->click();
        while (!(figures.filled = FilledDialog::Filled(dialog)) && clock.elapsed() < FindTimeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        figures.findMs = double(clock.nsecsElapsed()) / 1e6;
        gaps.Stop();
        figures.gapMs = gaps.MaxGapMs();
        return figures;
    }

    // The total the server holds for the range: the sums of the hours
    // inside it and the rows of its edge hours, read apart from the dialog.
    qint64 ServerTotal(const QString& from, const QString& to, const QString& model,
        const QString& line, QString* error)
    {
        // No hour is counted twice, because the sums take only hours strictly between the edge
        // hours. From 08:30 on the first day to 17:45 on the last, they cover 09:00 up to the hour
        // starting 16:00, while hours 08 and 17 come from rows whose key lies in the range. Keys
        // compare bytewise under the "C" collation, whatever the database's locale.
        QSqlQuery query(db);
        query.prepare(QStringLiteral(
            "SELECT (SELECT COALESCE(sum(total),0) FROM kestro.hour_stats WHERE "
            "hour>date_trunc('hour',CAST(? AS timestamp)) AND hour<date_trunc('hour',CAST(? AS "
            "timestamp)) AND (?='' OR prj_name=?) AND (?='' OR line=?))+(SELECT "
            "COALESCE(sum(total),0) FROM kestro.stats_rows WHERE key COLLATE \"C\">=? AND key "
            "COLLATE \"C\"<=? AND (date_trunc('hour',at)=date_trunc('hour',CAST(? AS timestamp)) "
            "OR date_trunc('hour',at)=date_trunc('hour',CAST(? AS timestamp))) AND (?='' OR "
            "prj_name=?) AND (?='' OR line=?))"));
        // The placeholders are positional, so a value is bound again for each use: six for the
        // sums, then eight for the edge rows. A change to the SQL must keep this order.
        for (const QString& value :
            { from, to, model, model, line, line, from, to, from, to, model, model, line, line })
            query.addBindValue(value);
        if (!query.exec() || !query.next()) {
            *error = query.lastError().text();
            // A sum of counts is not negative, so RunCase can tell a failed query from a real
            // total.
            return -1;
        }
        return query.value(0).toLongLong();
    }

    qint64 ShownTotal() const
    {
        // Column 3 is added up over all models' rows, which makes it comparable with ServerTotal's
        // single figure.
        const auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tblWidProject"));
        qint64 total = 0;
        for (int row = 0; row < table->rowCount(); ++row)
            total += table->item(row, 3)->text().toLongLong();
        return total;
    }

    // Bytes on disk (tables and indexes) per row of a table, its partitions included.
    double BytesPerRow(const QString& table, const QString& counted)
    {
        // A partitioned parent holds no rows itself, so the sizes of its direct children are
        // added; COALESCE covers a table without any. GREATEST keeps an empty table from dividing
        // by zero. The counted table is put into the text because a table name cannot be a bound
        // value.
        QSqlQuery query(db);
        query.prepare(QStringLiteral(
            "SELECT (pg_total_relation_size(CAST(? AS regclass))+COALESCE((SELECT "
            "sum(pg_total_relation_size(inhrelid)) FROM pg_inherits WHERE "
            "inhparent=CAST(? AS regclass)),0))::float8/GREATEST(1,(SELECT count(*) FROM %1))")
                          .arg(counted));
        query.addBindValue(table);
        query.addBindValue(table);
        return query.exec() && query.next() ? query.value(0).toDouble() : -1;
    }

    double generateMs = 0;
    PlantServerProcess server;
    std::unique_ptr<PlantGenerator> generator;

private:
    QTemporaryDir dataDir;
    // Members are destroyed in reverse order, so the store and the proxy go before the host and
    // the data directory they were given, and the server, declared above them, outlives them all.
    SimSystem host;
    std::unique_ptr<SysInterface> proxy;
    std::shared_ptr<KestroDatas> store;
    // Becomes null when the dialog is deleted, so Open and Finish can both delete it without
    // tracking who came first.
    QPointer<HistoryDataWid> dialog;
    QSqlDatabase db;
};

// Points at main's local object and is set before the benchmarks run, because the registered
// functions have no other way to reach it.
PlantBench* bench = nullptr;

void RunCase(benchmark::State& state, const Case& findCase)
{
    const QString from = bench->Bound(findCase.startMinutes, false);
    const QString to = bench->Bound(findCase.endMinutes, true);
    const QString model = QLatin1String(findCase.model);
    const QString line = QLatin1String(findCase.line);
    // Opening the dialog is set-up, done once per run and outside the measured iterations.
    if (!bench->Open()) {
        state.SkipWithError("the dialog never offered the plant's lines");
        return;
    }
    double findMs = 0;
    double worstGapMs = 0;
    for (auto _ : state) {
        const PlantBench::Figures figures = bench->Find(from, to, model, line);
        if (!figures.filled) {
            state.SkipWithError("the dialog was not filled in time");
            return;
        }
        // find_ms reports the last iteration's find, gap_ms the worst gap of them all.
        findMs = figures.findMs;
        worstGapMs = qMax(worstGapMs, figures.gapMs);
        // The library wants seconds: a find of 250 ms is reported as 0.25. With UseManualTime this
        // replaces the loop's own time, which would include choosing the filters and the source.
        state.SetIterationTime(figures.findMs / 1000.0);
    }
    QString error;
    const qint64 expected = bench->ServerTotal(from, to, model, line, &error);
    // A quick find with wrong figures must not pass as a result, so the totals on screen are
    // checked against the server's before any counter is set.
    if (expected < 0 || expected != bench->ShownTotal()) {
        state.SkipWithError(QStringLiteral("shown %1, the server holds %2 %3")
                                .arg(bench->ShownTotal())
                                .arg(expected)
                                .arg(error)
                                .toStdString()
                                .c_str());
        return;
    }
    state.counters["find_ms"] = findMs;
    state.counters["gap_ms"] = worstGapMs;
    state.counters["lines"] = bench->generator->Lines();
    state.counters["days"] = bench->generator->Days();
}

// What a year of lines costs the server, from this server's own tables.
void BM_PlantSizes(benchmark::State& state)
{
    for (auto _ : state) {
        state.counters["stats_row_B"] = bench->BytesPerRow(
            QStringLiteral("kestro.stats_rows"), QStringLiteral("kestro.stats_rows"));
        state.counters["item_row_B"] = bench->BytesPerRow(
            QStringLiteral("kestro.item_rows"), QStringLiteral("kestro.item_rows"));
        // All four tables are divided by the row count of hour_stats, not by their own, so the
        // quotients share one unit and can be added.
        double hour = 0;
        for (const char* table : { "kestro.hour_stats", "kestro.hour_cams", "kestro.hour_item_rows",
                 "kestro.hour_items" })
            hour += bench->BytesPerRow(QLatin1String(table), QStringLiteral("kestro.hour_stats"));
        state.counters["sums_per_line_hour_B"] = hour;
        state.counters["generate_ms"] = bench->generateMs;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const BenchApplication app(argc, argv, BenchApplication::Widgets);
    if (!PlantServerProcess::Available()) {
        fprintf(stderr, "bench_plant: postgresql-15 and libqt5sql5-psql are needed\n");
        return 1;
    }
    // Declared after the application object, so it is destroyed before it.
    PlantBench plant;
    const QString error = plant.Prepare(app.Options());
    if (!error.isEmpty()) {
        fprintf(stderr, "bench_plant: %s\n", qPrintable(error));
        return 1;
    }
    bench = &plant;
    std::vector<Goal> goals;
    for (const Case& findCase : Cases) {
        // The lambda keeps a reference to the case, which stays valid because Cases has static
        // storage. Each goal below finds its figure by this benchmark name and a counter key set
        // in RunCase, so the strings must match.
        benchmark::RegisterBenchmark(
            findCase.name, [&findCase](benchmark::State& state) { RunCase(state, findCase); })
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        const std::string name = findCase.name;
        goals.push_back({ name + ": time to filled", name, "find_ms", "ms", 500 });
        goals.push_back({ name + ": longest GUI gap", name, "gap_ms", "ms", 50 });
    }
    benchmark::RegisterBenchmark("BM_PlantSizes", BM_PlantSizes)->Iterations(1);
    goals.push_back({ "Server bytes per TBL_STATS row", "BM_PlantSizes", "stats_row_B", "B" });
    goals.push_back({ "Server bytes per TBL_ITEM row", "BM_PlantSizes", "item_row_B", "B" });
    goals.push_back({ "Server bytes of sums per line-model-hour", "BM_PlantSizes",
        "sums_per_line_hour_B", "B" });
    const int status = BenchRunner::Run(argc, argv, goals, app.Options().summaryFile);
    // Runs before the return, while the server and the application are still there for the dialog
    // and the connections.
    plant.Finish();
    return status;
}
