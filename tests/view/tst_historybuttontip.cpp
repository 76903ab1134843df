#include "HistoryButtonTip.h"
#include "MessageGuard.h"

#include <QtTest>

using kestro::HistoryButtonTip;

// Reports of the write queue in order: waiting batches and the last error.
using QueueReports = QList<QPair<int, QString>>;
// QtTest keeps column values in a QVariant, which needs the type declared here. The alias is
// needed too: the comma inside QPair<int, QString> would split the macro's argument in two.
Q_DECLARE_METATYPE(QueueReports)

// The history button's tooltip keeps the set-aside file named whatever the
// write queue does, and the queue's line comes and goes with its batches.
class TestHistoryButtonTip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void text_data();
    void text();
    void plantBacklog_data();
    void plantBacklog();
};

void TestHistoryButtonTip::text_data()
{
    QTest::addColumn<QString>("aside");
    QTest::addColumn<QueueReports>("queue");
    QTest::addColumn<QString>("expected");

    using Reports = QueueReports;
    const QString aside = QStringLiteral("/data/KestroData.db.unusable-20240305080000");
    const QString asideLine = QStringLiteral("数据库文件无法使用，已另存为：%1").arg(aside);
    QTest::newRow("nothing") << QString() << Reports() << QString();
    QTest::newRow("batches waiting")
        << QString() << Reports { { 3, QString() } } << QStringLiteral("3 个批次等待写入数据库。");
    QTest::newRow("batches waiting with an error")
        << QString() << Reports { { 2, QStringLiteral("database is locked") } }
        << QStringLiteral("2 个批次等待写入数据库。最近的错误：database is locked");
    // The second report replaces the first, error included: 2 batches with "locked" and then 0
    // with no error must leave an empty text.
    QTest::newRow("all written") << QString()
                                 << Reports { { 2, QStringLiteral("locked") }, { 0, QString() } }
                                 << QString();
    QTest::newRow("file set aside") << aside << Reports() << asideLine;
    // The set-aside line comes first and a single newline joins the queue's line to it.
    QTest::newRow("file set aside, batches waiting")
        << aside << Reports { { 1, QStringLiteral("disk I/O error") } }
        << asideLine + QStringLiteral("\n1 个批次等待写入数据库。最近的错误：disk I/O error");
    QTest::newRow("file set aside, batches written")
        << aside << Reports { { 1, QString() }, { 0, QString() } } << asideLine;
}

void TestHistoryButtonTip::text()
{
    QFETCH(QString, aside);
    QFETCH(QueueReports, queue);
    QFETCH(QString, expected);
    HistoryButtonTip tip;
    // An empty path means the setter is not called, so those rows test a tip that was told of no
    // file.
    if (!aside.isEmpty())
        tip.SetFileSetAside(aside);
    for (const auto& report : queue)
        tip.SetWriteQueue(report.first, report.second);
    QCOMPARE(tip.Text(), expected);
}

void TestHistoryButtonTip::plantBacklog_data()
{
    QTest::addColumn<int>("batches");
    QTest::addColumn<QString>("oldest");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("expected");

    QTest::newRow("all on the server") << 0 << QString() << QString() << QString();
    // From 09:59:30.250 to 10:00:00.000 is 29.75 s, shown as 29: the age is cut, not rounded, and
    // the milliseconds are left out of the shown time.
    QTest::newRow("seconds")
        << 2 << "2026-12-25 09:59:30.250" << QString()
        << "2 个批次等待上传到服务器，最早的写于2026-12-25 09:59:30，已等待29秒。";
    QTest::newRow("hours, with the server's error")
        << 5400 << "2026-12-25 04:00:00.000"
        << "服务器连接失败（host='plant-db'）：timeout"
        << "5400 个批次等待上传到服务器，最早的写于2026-12-25 04:00:00，已等待6小时。\n"
           "服务器最近的错误：服务器连接失败（host='plant-db'）：timeout";
    QTest::newRow("days")
        << 43200 << "2026-12-22 10:00:00.000" << QString()
        << "43200 个批次等待上传到服务器，最早的写于2026-12-22 10:00:00，已等待3天。";
    // With 0 batches the error line stands alone, without a newline before it.
    QTest::newRow("an error while nothing waits")
        << 0 << QString() << "服务器数据结构版本为2，本机需要1，暂停上传。"
        << "服务器最近的错误：服务器数据结构版本为2，本机需要1，暂停上传。";
}

// What the plant server lacks, with the age of the oldest batch reckoned
// from the moment the store reported it.
void TestHistoryButtonTip::plantBacklog()
{
    QFETCH(int, batches);
    QFETCH(QString, oldest);
    QFETCH(QString, error);
    QFETCH(QString, expected);
    HistoryButtonTip tip;
    // Gives the tip an older backlog and error first. The row's call must replace all of it: "all
    // on the server" expects an empty text, which a remainder of this call would spoil.
    tip.SetPlantBacklog(3, QStringLiteral("2026-12-25 09:00:00.000"), QStringLiteral("old"),
        QDateTime(QDate(2026, 12, 25), QTime(10, 0)));
    tip.SetPlantBacklog(batches, oldest, error, QDateTime(QDate(2026, 12, 25), QTime(10, 0)));
    QCOMPARE(tip.Text(), expected);
}

KESTRO_TEST_GUILESS_MAIN(TestHistoryButtonTip)
#include "tst_historybuttontip.moc"
