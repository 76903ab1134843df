#include "HistoryButtonTip.h"
#include "MessageGuard.h"

#include <QtTest>

// Reports of the write queue in order: waiting batches and the last error.
using QueueReports = QList<QPair<int, QString>>;
Q_DECLARE_METATYPE(QueueReports)

// The history button's tooltip keeps the set-aside file named whatever the
// write queue does, and the queue's line comes and goes with its batches.
class TestHistoryButtonTip : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void text_data();
    void text();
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
    QTest::newRow("all written") << QString()
                                 << Reports { { 2, QStringLiteral("locked") }, { 0, QString() } }
                                 << QString();
    QTest::newRow("file set aside") << aside << Reports() << asideLine;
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
    if (!aside.isEmpty())
        tip.SetFileSetAside(aside);
    for (const auto& report : queue)
        tip.SetWriteQueue(report.first, report.second);
    QCOMPARE(tip.Text(), expected);
}

KESTRO_TEST_GUILESS_MAIN(TestHistoryButtonTip)
#include "tst_historybuttontip.moc"
