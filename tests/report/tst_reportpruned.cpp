#include "HistoryFileGenerator.h"
#include "KestroDatasWork.h"
#include "MessageGuard.h"
#include "PdfProbe.h"
#include "PdfTables.h"
#include "ReportProcess.h"
#include "VerifiedRecord.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kestro::HistoryFileGenerator;
namespace VerifiedRecord = kestro::VerifiedRecord;

// kestro-report on a file whose old rows were pruned: the pruned hours come
// from the hourly sums kept of them, whether or not KestroData.verified
// vouches for the live sums, and the report says so beside its tables, and
// in its PDF under the title.
class tst_ReportPruned : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void prunedHoursAnsweredFromKeptSums();

private:
    void Settle(KestroDatasWork& worker);
    ReportProcess::Result Report(const QDateTime& from, const QDateTime& to,
        const QStringList& format = { QStringLiteral("--format"), QStringLiteral("csv") }) const;
    // The report's PDF of the range as text without white space.
    QString PdfText(const QDateTime& from, const QDateTime& to) const;

    QTemporaryDir dir;
};

namespace {

// Five minutes as an upper limit only; the wait ends as soon as the signal comes.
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

// The spy exists before the request, so a signal sent within ReportSumsIdle() itself is counted;
// only otherwise is there a wait. A timeout marks the test as failed but returns only from here.
void tst_ReportPruned::Settle(KestroDatasWork& worker)
{
    QSignalSpy idle(&worker, &KestroDatasWork::Signal_SumsIdle);
    worker.ReportSumsIdle();
    QVERIFY(idle.count() == 1 || idle.wait(SettleMs));
}

// Checks nothing itself, since some callers want an empty standard error and others a note in it.
ReportProcess::Result tst_ReportPruned::Report(
    const QDateTime& from, const QDateTime& to, const QStringList& format) const
{
    return ReportProcess::Run(
        QStringList { QStringLiteral("--db"), dir.path() + QStringLiteral("/KestroData.db"),
            QStringLiteral("--from"), Bound(from), QStringLiteral("--to"), Bound(to) }
        + format);
}

QString tst_ReportPruned::PdfText(const QDateTime& from, const QDateTime& to) const
{
    const QString pdf = dir.path() + QStringLiteral("/report.pdf");
    // Both ranges use the same path, so the old file goes first: a run that writes nothing must
    // not leave an earlier PDF to be read.
    QFile::remove(pdf);
    const ReportProcess::Result report = Report(from, to,
        { QStringLiteral("--format"), QStringLiteral("pdf"), QStringLiteral("--out"), pdf });
    // White space is taken out because the PDF may break a long note over several lines. A failed
    // run gives an empty text, in which no search succeeds.
    return report.exitCode == 0 ? PdfTables::Joined(PdfProbe::Text(pdf)) : QString();
}

void tst_ReportPruned::prunedHoursAnsweredFromKeptSums()
{
    const HistoryFileGenerator generator(3, 6);
    QCOMPARE(generator.Write(dir.path()), QString());
    // The worker's clock stands still half an hour after the end of the data, so what one kept day
    // covers does not depend on the day the test runs.
    const QDateTime now = generator.End().addSecs(1800);
    const QDateTime first(HistoryFileGenerator::FirstDay(), QTime(0, 0));
    const QString verified = VerifiedRecord::PathFor(dir.path() + QStringLiteral("/KestroData.db"));
    auto worker = std::make_unique<KestroDatasWork>(dir.path());
    worker->SetClock([now] { return now; });
    worker->Start();
    Settle(*worker);
    worker.reset();
    // The baseline, taken while all rows are still there and therefore without any note.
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
    // Without this file the first round below would not differ from the second.
    QVERIFY(QFile::exists(verified));
    // With the record vouching for the live sums, and without it (every row read).
    for (bool vouched : { true, false }) {
        if (!vouched)
            QVERIFY(QFile::remove(verified));
        // The output must equal the baseline to the byte although the old rows are gone; only
        // standard error differs. The round without the record comes second because the file is
        // deleted for it.
        const ReportProcess::Result after = Report(first, generator.End());
        QCOMPARE(after.exitCode, 0);
        QCOMPARE(after.output, before.output);
        QVERIFY2(after.errors.contains(QStringLiteral("按小时汇总统计")), qPrintable(after.errors));
    }
    // Starts at 01:00 on the third day, past the pruned hours, so the report has nothing to note.
    const ReportProcess::Result kept = Report(first.addDays(2).addSecs(3600), generator.End());
    QCOMPARE(kept.exitCode, 0);
    QCOMPARE(kept.errors, QString());

    // The PDF states the note of standard error between its title and its tables.
    const QDateTime edge = first.addSecs(8 * 3600 + 1800);
    const ReportProcess::Result noted = Report(edge, generator.End());
    const QString prefix = QStringLiteral("kestro-report: 注意：");
    QVERIFY2(noted.errors.startsWith(prefix), qPrintable(noted.errors));
    QVERIFY2(noted.errors.contains(QStringLiteral("按整小时计入")), qPrintable(noted.errors));
    // The PDF has the note without the program's prefix, and it is joined in the same way as the
    // PDF's text so that the two can match.
    const QString note = PdfTables::Joined(noted.errors.mid(prefix.size()));
    const QString text = PdfText(edge, generator.End());
    const int at = text.indexOf(note);
    // A note that is not found gives -1, which is never greater than the title's position, so this
    // check also covers its absence.
    QVERIFY2(at > text.indexOf(QStringLiteral("生产统计报表")), qPrintable(text));
    QVERIFY(at < text.indexOf(QStringLiteral("型号统计数据")));
    const QString keptText = PdfText(first.addDays(2).addSecs(3600), generator.End());
    // Has to hold before the next check counts: an empty text from a failed run would lack the
    // note too.
    QVERIFY(keptText.contains(QStringLiteral("型号统计数据")));
    QVERIFY(!keptText.contains(QStringLiteral("原始记录已按保留天数清理")));
}

KESTRO_TEST_GUILESS_MAIN(tst_ReportPruned)
#include "tst_reportpruned.moc"
