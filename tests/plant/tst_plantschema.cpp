#include "MessageGuard.h"
#include "PlantAddress.h"
#include "PlantSchema.h"
#include "PlantServerProcess.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using kestro::PlantAddress;
namespace PlantSchema = kestro::PlantSchema;

class TestPlantSchema : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void parsesBothForms_data();
    void parsesBothForms();
    void refusesMalformedText_data();
    void refusesMalformedText();
    void createsTheSchemaOnce();
    void leavesAnotherVersionAlone();
    void monthPartitionsTakeTheirRows();
    void passwordComesFromThePasswordFile();

private:
    QSqlDatabase Open(const QString& uri);

    PlantServerProcess server;
    QStringList connections;
};

void TestPlantSchema::initTestCase()
{
    MessageGuard::install();
    // A missing package fails the run and does not skip it: after a failed check in initTestCase,
    // QtTest runs none of the test functions.
    QVERIFY2(PlantServerProcess::Available(), "postgresql-15 and libqt5sql5-psql are needed");
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    server.SetPasswordFileEnv();
}

void TestPlantSchema::cleanup()
{
    // QtTest calls cleanup after each test function and each data row. By then the test's
    // QSqlDatabase and QSqlQuery locals are gone, which removeDatabase needs; it warns about a
    // connection still in use otherwise.
    for (const QString& name : qAsConst(connections))
        QSqlDatabase::removeDatabase(name);
    connections.clear();
    // Follows the removal of the connections, so that no session left by a test can hold a lock
    // the drop would wait for. IF EXISTS covers the tests that create no schema.
    QVERIFY2(server.Exec({ QStringLiteral("DROP SCHEMA IF EXISTS kestro CASCADE") }),
        qPrintable(server.ErrorText()));
}

QSqlDatabase TestPlantSchema::Open(const QString& uri)
{
    // The count so far keeps names apart within a test: schema-test-0, then schema-test-1. Adding
    // a name twice would make Qt replace the first connection.
    const QString name = QStringLiteral("schema-test-%1").arg(connections.size());
    connections << name;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    const PlantAddress address = PlantAddress::Parse(uri);
    address.ApplyTo(db);
    // The result is not checked here, because one test expects the open to fail. Callers ask
    // isOpen and lastError on the returned handle.
    db.open();
    return db;
}

void TestPlantSchema::parsesBothForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("password");

    QTest::newRow("uri") << "postgresql://line7@plant-db:5433/kestro?sslmode=require"
                         << "user='line7' host='plant-db' port='5433' dbname='kestro' "
                            "sslmode='require'"
                         << "";
    // Percent escapes are decoded, so li%20ne becomes "li ne" and s%3Acret becomes "s:cret". The
    // IPv6 brackets go, a port that was not given is not shown, and the password appears in its
    // own column but not in the shown text.
    QTest::newRow("uri with password and escapes") << "postgres://li%20ne:s%3Acret@[::1]/db"
                                                   << "user='li ne' host='::1' dbname='db'"
                                                   << "s:cret";
    // Hosts and ports become two parallel lists: a:1,b:2 gives host 'a,b' and port '1,2'.
    QTest::newRow("hosts list") << "postgresql://a:1,b:2/d"
                                << "host='a,b' port='1,2' dbname='d'"
                                << "";
    // The double space between pairs is skipped, and the backslash keeps the quote inside the user
    // name, which is shown escaped again.
    QTest::newRow("keywords") << "host=plant-db  port=5432 dbname='kes tro' password=x user=o\\'k"
                              << "host='plant-db' port='5432' dbname='kes tro' user='o\\'k'"
                              << "x";
}

void TestPlantSchema::parsesBothForms()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(QString, password);
    const PlantAddress address = PlantAddress::Parse(text);
    QVERIFY2(address.IsValid(), qPrintable(address.ErrorText()));
    QCOMPARE(address.Shown(), shown);
    QCOMPARE(address.Value(QStringLiteral("password")), password);
}

void TestPlantSchema::refusesMalformedText_data()
{
    QTest::addColumn<QString>("text");
    // Text of nothing but spaces counts as empty.
    QTest::newRow("empty") << "  ";
    QTest::newRow("no equals") << "host";
    QTest::newRow("open quote") << "host='plant";
    QTest::newRow("semicolon") << "host=a;b";
    QTest::newRow("bracket") << "postgresql://[::1/db";
}

void TestPlantSchema::refusesMalformedText()
{
    QFETCH(QString, text);
    const PlantAddress address = PlantAddress::Parse(text);
    QVERIFY(!address.IsValid());
    QVERIFY(!address.ErrorText().isEmpty());
    // Nothing read before the fault may show either, such as the host in "host=a;b".
    QVERIFY(address.Shown().isEmpty());
}

void TestPlantSchema::createsTheSchemaOnce()
{
    QSqlDatabase first = Open(server.Uri());
    QSqlDatabase second = Open(server.Uri());
    QVERIFY2(first.isOpen(), qPrintable(first.lastError().text()));
    QString error;
    QCOMPARE(PlantSchema::Ensure(first, &error), PlantSchema::State::Ready);
    QCOMPARE(PlantSchema::Ensure(second, &error), PlantSchema::State::Ready);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QSqlQuery query(first);
    QVERIFY(query.exec(QStringLiteral("SELECT count(*), max(version) FROM kestro.schema_info")));
    QVERIFY(query.next());
    // Two Ensure calls over two connections must leave one version row; the second finds the
    // schema and adds nothing.
    QCOMPARE(query.value(0).toInt(), 1);
    QCOMPARE(query.value(1).toInt(), PlantSchema::Version);
}

void TestPlantSchema::leavesAnotherVersionAlone()
{
    QSqlDatabase db = Open(server.Uri());
    QString error;
    QCOMPARE(PlantSchema::Ensure(db, &error), PlantSchema::State::Ready);
    QSqlQuery query(db);
    // The test relies on 99 differing from PlantSchema::Version. Ensure must then report the
    // mismatch, and the stored 99 must survive that call.
    QVERIFY(query.exec(QStringLiteral("UPDATE kestro.schema_info SET version = 99")));
    QCOMPARE(PlantSchema::Ensure(db, &error), PlantSchema::State::OtherVersion);
    QCOMPARE(PlantSchema::StoredVersion(db, &error), 99);
}

void TestPlantSchema::monthPartitionsTakeTheirRows()
{
    QSqlDatabase db = Open(server.Uri());
    QString error;
    QCOMPARE(PlantSchema::Ensure(db, &error), PlantSchema::State::Ready);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO kestro.item_rows VALUES(?,?,?,?,?)"));
    query.addBindValue(QStringLiteral("L1"));
    query.addBindValue(QStringLiteral("2026-12-31 23:59:59.999"));
    // The last millisecond of December, to check that the month's partition reaches right up to
    // its upper bound.
    query.addBindValue(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999)));
    query.addBindValue(QStringLiteral("A"));
    query.addBindValue(QStringLiteral("{}"));
    // Must fail: Ensure alone creates no partition that takes this row. The same prepared query
    // with the same bound values succeeds below, once the month exists.
    QVERIFY(!query.exec());
    // Any day stands for its month: the 17th and the 1st both mean item_rows_2026_12, so the
    // second call meets an existing partition and must still succeed.
    QVERIFY(PlantSchema::EnsureMonth(db, QDate(2026, 12, 17), &error));
    QVERIFY(PlantSchema::EnsureMonth(db, QDate(2026, 12, 1), &error));
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM kestro.item_rows_2026_12")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
}

void TestPlantSchema::passwordComesFromThePasswordFile()
{
    QVERIFY2(server.AddRole(QStringLiteral("line_a"), QStringLiteral("pw-a")),
        qPrintable(server.ErrorText()));
    QSqlDatabase db = Open(server.Uri(QStringLiteral("line_a")));
    QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));
    server.ForgetPassword(QStringLiteral("line_a"), QStringLiteral("wrong"));
    QSqlDatabase refused = Open(server.Uri(QStringLiteral("line_a")));
    QVERIFY(!refused.isOpen());
    // The refusal must speak of a password without repeating the one that was tried. The check
    // looks for the English word, so it depends on the language of the server's messages.
    QVERIFY(refused.lastError().text().contains(QLatin1String("password")));
    QVERIFY(!refused.lastError().text().contains(QLatin1String("wrong")));
}

KESTRO_TEST_GUILESS_MAIN(TestPlantSchema)
#include "tst_plantschema.moc"
