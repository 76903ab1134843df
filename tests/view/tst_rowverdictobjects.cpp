#include "MessageGuard.h"
#include "RowVerdictObjects.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>

using kestro::RowVerdictObjects;

namespace {

// The verdicts as a fresh object holds them: the reference.
QJsonObject Fresh(int rows, const QVector<int>& ngRows)
{
    QJsonObject verdicts;
    for (int row = 0; row < rows; ++row)
        verdicts.insert(QString::number(row), ngRows.contains(row) ? "NG" : "OK");
    return verdicts;
}

} // namespace

class tst_RowVerdictObjects : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void sameAsAFreshObject_data();
    void sameAsAFreshObject();
    void keptObjectsStayAsBuilt();
};

void tst_RowVerdictObjects::sameAsAFreshObject_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QVector<int>>("ngRows");

    QTest::newRow("no rows") << 0 << QVector<int> {};
    QTest::newRow("all OK") << 10 << QVector<int> {};
    QTest::newRow("first row NG") << 10 << QVector<int> { 0 };
    QTest::newRow("last row NG") << 50 << QVector<int> { 49 };
    QTest::newRow("rows 2 and 10, apart in the object's order") << 20 << QVector<int> { 2, 10 };
    QTest::newRow("every seventh") << 50 << QVector<int> { 0, 7, 14, 21, 28, 35, 42, 49 };
    QTest::newRow("all NG") << 3 << QVector<int> { 0, 1, 2 };
}

void tst_RowVerdictObjects::sameAsAFreshObject()
{
    QFETCH(int, rows);
    QFETCH(QVector<int>, ngRows);
    RowVerdictObjects verdicts;
    QCOMPARE(verdicts.Of(rows, ngRows), Fresh(rows, ngRows));
    // Again, from what the first call kept.
    QCOMPARE(verdicts.Of(rows, ngRows), Fresh(rows, ngRows));
}

// Seeded products of every size, sharing first NG rows, each answer held on
// to as a host may: none changes another or what is kept for the next.
void tst_RowVerdictObjects::keptObjectsStayAsBuilt()
{
    RowVerdictObjects verdicts;
    QRandomGenerator random(5);
    QVector<QPair<QJsonObject, QJsonObject>> held;
    for (int product = 0; product < 600; ++product) {
        const int rows = 10 * random.bounded(1, 6);
        QVector<int> ngRows;
        for (int row = 0; row < rows; ++row) {
            if (random.bounded(8) == 0)
                ngRows.append(row);
        }
        const QJsonObject fresh = Fresh(rows, ngRows);
        const QJsonObject made = verdicts.Of(rows, ngRows);
        QCOMPARE(made, fresh);
        held.append({ made, fresh });
    }
    for (const auto& pair : qAsConst(held))
        QCOMPARE(pair.first, pair.second);
}

KESTRO_TEST_GUILESS_MAIN(tst_RowVerdictObjects)
#include "tst_rowverdictobjects.moc"
