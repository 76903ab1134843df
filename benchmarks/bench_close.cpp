// What closing a store costs the GUI thread when the close comes during the
// start check of a big file read from disk, as after a reboot: the facade's
// destructor, timed from a moment the quick check is under way. Beside it,
// on the same file, the start alone: what that close would wait for if the
// check ran on.
#include "BenchApplication.h"
#include "BenchRunner.h"
#include "HistoryFileGenerator.h"
#include "KestroDatas.h"
#include "KestroDatasWork.h"
#include "StoreFileCheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

using kestro::HistoryFileGenerator;
namespace StoreFileCheck = kestro::StoreFileCheck;

namespace {

// 18 days are about 390 MB: under the size up to which the quick check runs.
constexpr int Days = 18;
constexpr quint64 Seed = 1;
// The panel was closed a moment after it was built; the check is then deep
// in its walk of the pages.
constexpr int IntoTheCheckMs = 200;

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

QString DbPath()
{
    return Folder().path() + QStringLiteral("/KestroData.db");
}

// Drops the file's pages from the page cache, so the check reads the disk.
void Evict(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void BM_CloseDuringStartCheck(benchmark::State& state, int intoCheckMs)
{
    QSemaphore checking;
    StoreFileCheck::SetCheckSeam({ QString(), [&checking] { checking.release(); } });
    for (auto _ : state) {
        Evict(DbPath());
        auto store = std::make_unique<KestroDatas>(Folder().path());
        store->SetTaskName(QStringLiteral("KX-200"));
        store->AddProduct(20, 2, 18, { { 0, { { QStringLiteral("camTotalCount"), 20 } } } });
        checking.acquire();
        QThread::msleep(intoCheckMs);
        QElapsedTimer closing;
        closing.start();
        store.reset();
        state.SetIterationTime(double(closing.nsecsElapsed()) / 1e9);
    }
    StoreFileCheck::SetCheckSeam({});
}

void BM_StartOnColdFile(benchmark::State& state)
{
    for (auto _ : state) {
        Evict(DbPath());
        KestroDatasWork worker(Folder().path());
        QElapsedTimer starting;
        starting.start();
        worker.Start();
        state.SetIterationTime(double(starting.nsecsElapsed()) / 1e9);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const BenchApplication bench(argc, argv, BenchApplication::Console);
    const BenchOptions& options = bench.Options();
    const QString error
        = HistoryFileGenerator(options.tiny ? 1 : Days, Seed).Write(Folder().path());
    if (!error.isEmpty()) {
        QTextStream(stderr) << "cannot prepare the history file: " << error << '\n';
        return 1;
    }
    const int iterations = options.tiny ? 1 : 5;
    benchmark::RegisterBenchmark(
        "CloseDuringStartCheck", &BM_CloseDuringStartCheck, options.tiny ? 0 : IntoTheCheckMs)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartOnColdFile", &BM_StartOnColdFile)
        ->UseManualTime()
        ->Iterations(options.tiny ? 1 : 3)
        ->Unit(benchmark::kMillisecond);
    const std::vector<Goal> goals {
        { "Close during the start check, 18-day file from disk", "CloseDuringStartCheck",
            "real_time", "ms", double(KestroDatas::CloseBudgetMs) },
        { "The start alone on that file from disk", "StartOnColdFile", "real_time", "ms" },
    };
    return BenchRunner::Run(argc, argv, goals, options.summaryFile);
}
