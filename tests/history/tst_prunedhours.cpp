#include "HistoryDialogFixture.h"
#include "HistoryFileGenerator.h"
#include "MessageGuard.h"
#include "PdfProbe.h"
#include "PdfTables.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

using kestro::HistoryFileGenerator;

// The history dialog on a store whose first day of rows was pruned: a find
// reaching into that day says its hours come from the hourly sums, and how
// its edge hours were counted, on its label and in its PDF; a find inside the
// kept days says nothing.
class tst_PrunedHours : public QObject, public HistoryDialogFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void labelShowsPrunedTime_data();
    void labelShowsPrunedTime();
    void pdfStatesTheNote();

private:
    // 导出 to PDF of what is shown, as text without white space.
    QString ExportedPdf();
};

namespace {

constexpr int PruneWaitMs = 300000;

QDateTime At(int day, int hour, int minute = 0)
{
    return QDateTime(HistoryFileGenerator::FirstDay().addDays(day), QTime(hour, minute));
}

} // namespace

void tst_PrunedHours::initTestCase()
{
    MessageGuard::install();
}

void tst_PrunedHours::init()
{
    Start();
    // The fixture's store gives way to one on the generated file, at a clock
    // two days and half an hour after the file's first midnight.
    store.reset();
    const HistoryFileGenerator generator(3, 3);
    QCOMPARE(generator.Write(dir->path()), QString());
    const QDateTime now = At(1, 0, 30).addDays(2);
    store = std::make_shared<KestroDatas>(dir->path(), [now] { return now; });
    store->SetKeepDays(2);
    QSignalSpy idle(store.get(), &KestroDatas::Signal_SumsIdle);
    store->RequestSumsIdle();
    QVERIFY(idle.wait(PruneWaitMs));
    OpenDialog();
}

void tst_PrunedHours::cleanup()
{
    Stop();
}

void tst_PrunedHours::labelShowsPrunedTime_data()
{
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QStringList>("says");
    const QString day = HistoryFileGenerator::FirstDay().toString(Qt::ISODate);
    const QString summed = QStringLiteral("按小时汇总统计");
    const QString whole = QStringLiteral("按整小时计入");
    QTest::newRow("whole hours of the pruned day")
        << At(0, 8) << At(0, 20) << QStringList { summed, day + " 08时至" + day + " 19时" };
    QTest::newRow("edge hours partly inside") << At(0, 8,
        30) << At(0, 20, 15) << QStringList { summed, whole, day + " 08时、" + day + " 20时" };
    QTest::newRow("from pruned into kept time") << At(0, 20) << At(2, 0) << QStringList { summed };
    QTest::newRow("kept time only") << At(1, 6) << At(2, 12) << QStringList();
}

void tst_PrunedHours::labelShowsPrunedTime()
{
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QStringList, says);
    auto* label = Child<QLabel>("lbPruned");
    QVERIFY(label);
    QVERIFY(label->isHidden());
    // A find in pruned time first, so the row's find must also take the label away.
    QVERIFY(Find(At(0, 1), At(0, 2)));
    QVERIFY(label->isVisible());
    QVERIFY(Find(from, to));
    QCOMPARE(label->isVisible(), !says.isEmpty());
    for (const QString& text : says)
        QVERIFY2(label->text().contains(text), qPrintable(label->text()));
    if (!says.contains(QStringLiteral("按整小时计入")))
        QVERIFY2(
            !label->text().contains(QStringLiteral("按整小时计入")), qPrintable(label->text()));
}

QString tst_PrunedHours::ExportedPdf()
{
    const QString pdf = dir->filePath(QStringLiteral("shown.pdf"));
    QFile::remove(pdf);
    dialog->SetSaveFileName([pdf](QWidget*, const QString&, const QString&) { return pdf; });
    QTest::mouseClick(Child<QPushButton>("btnExport"), Qt::LeftButton);
    return QFileInfo::exists(pdf) ? PdfTables::Joined(PdfProbe::Text(pdf)) : QString();
}

// The label's note, under the report's title and above its tables.
void tst_PrunedHours::pdfStatesTheNote()
{
    QVERIFY(PdfProbe::MissingTool().isEmpty());
    QVERIFY(Find(At(0, 8, 30), At(0, 20, 15)));
    const QString note = PdfTables::Joined(Child<QLabel>("lbPruned")->text());
    QVERIFY(note.contains(QStringLiteral("按整小时计入")));
    const QString text = ExportedPdf();
    const int at = text.indexOf(note);
    QVERIFY2(at > text.indexOf(QStringLiteral("生产统计报表")), qPrintable(text));
    QVERIFY(at < text.indexOf(QStringLiteral("型号统计数据")));

    QVERIFY(Find(At(1, 6), At(2, 12)));
    const QString kept = ExportedPdf();
    QVERIFY(kept.contains(QStringLiteral("型号统计数据")));
    QVERIFY(!kept.contains(QStringLiteral("原始记录已按保留天数清理")));
}

KESTRO_TEST_MAIN(tst_PrunedHours)
#include "tst_prunedhours.moc"
