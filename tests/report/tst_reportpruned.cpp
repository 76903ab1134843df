#include "HistoryFileGenerator.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "ReportProcess.h"
#include "VerifiedRecord.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// kestro-report on a file whose old rows were pruned: the pruned hours come
// from the hourly sums kept of them, whether or not KestroData.verified
// vouches for the live sums, and the report says so beside its tables.
class tst_ReportPruned : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void prunedHoursAnsweredFromKeptSums();

private:
    void Settle(KestroDatasWork& worker);
    ReportProcess::Result Report(const QDateTime& from, const QDateTime& to) const;

    QTemporaryDir dir;
};

namespace {

constexpr int SettleMs = 300000;

QString Bound(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

void tst_ReportPruned::initTestCase()
{
    MessageGuard::install();
}

void tst_ReportPruned::Settle(KestroDatasWork& worker)
{
    QSignalSpy idle(&worker, &KestroDatasWork::Signal_SumsIdle);
    worker.ReportSumsIdle();
    QVERIFY(idle.count() == 1 || idle.wait(SettleMs));
}

ReportProcess::Result tst_ReportPruned::Report(const QDateTime& from, const QDateTime& to) const
{
    return ReportProcess::Run({ QStringLiteral("--db"),
        dir.path() + QStringLiteral("/KestroData.db"), QStringLiteral("--from"), Bound(from),
        QStringLiteral("--to"), Bound(to), QStringLiteral("--format"), QStringLiteral("csv") });
}

void tst_ReportPruned::prunedHoursAnsweredFromKeptSums()
{
    const HistoryFileGenerator generator(3, 6);
    QCOMPARE(generator.Write(dir.path()), QString());
    const QDateTime now = generator.End().addSecs(1800);
    const QDateTime first(HistoryFileGenerator::FirstDay(), QTime(0, 0));
    const QString verified = VerifiedRecord::PathFor(dir.path() + QStringLiteral("/KestroData.db"));
    auto worker = std::make_unique<KestroDatasWork>(dir.path());
    worker->SetClock([now] { return now; });
    worker->Start();
    Settle(*worker);
    worker.reset();
    const ReportProcess::Result before = Report(first, generator.End());
    QVERIFY(before.finished);
    QCOMPARE(before.exitCode, 0);
    QCOMPARE(before.errors, QString());

    worker = std::make_unique<KestroDatasWork>(dir.path());
    worker->SetClock([now] { return now; });
    worker->Start();
    worker->Slot_SetKeepDays(1);
    Settle(*worker);
    worker.reset();
    QVERIFY(QFile::exists(verified));
    // With the record vouching for the live sums, and without it (every row read).
    for (bool vouched : { true, false }) {
        if (!vouched)
            QVERIFY(QFile::remove(verified));
        const ReportProcess::Result after = Report(first, generator.End());
        QCOMPARE(after.exitCode, 0);
        QCOMPARE(after.output, before.output);
        QVERIFY2(after.errors.contains(QStringLiteral("按小时汇总统计")), qPrintable(after.errors));
    }
    const ReportProcess::Result kept = Report(first.addDays(2).addSecs(3600), generator.End());
    QCOMPARE(kept.exitCode, 0);
    QCOMPARE(kept.errors, QString());
}

KESTRO_TEST_GUILESS_MAIN(tst_ReportPruned)
#include "tst_reportpruned.moc"
