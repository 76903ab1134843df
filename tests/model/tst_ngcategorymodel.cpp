#include "MessageGuard.h"
#include "NGCategoryModel.h"

#include <QSignalSpy>

#include <QtTest>
#include <limits>

// Makes valid indexes the model would not hand out itself.
class IndexMakingModel : public NGCategoryModel {
public:
    QModelIndex anyIndex(int row, int column) const { return createIndex(row, column); }
};

class TestNGCategoryModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void newModelIsEmpty();
    void headersGiveColumnsOnly();
    void headerData_data();
    void headerData();
    void countUpdatesInPlace();
    void countPast32Bits();
    void caseDifferentNamesAreSeparateRows();
    void rowsKeepOrderOfFirstInsertion();
    void displayRole_data();
    void displayRole();
    void alignmentIsCentredForEveryValidIndex();
    void otherRolesAndInvalidIndexAreEmpty();
    void flags();
    void everyUpdateResetsTheModel();

private:
    static QList<QString> titles() { return { "序号", "检测项", "NG数" }; }
};

void TestNGCategoryModel::newModelIsEmpty()
{
    NGCategoryModel model;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    QVERIFY(!model.index(0, 0).isValid());
}

void TestNGCategoryModel::headersGiveColumnsOnly()
{
    qRegisterMetaType<Qt::Orientation>(); // for the spy on headerDataChanged
    NGCategoryModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
    QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);

    model.SetHeaders(titles());

    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.rowCount(), 0);
    // Set before a view is attached, so it notifies nobody.
    QCOMPARE(resets.count() + inserted.count() + headers.count(), 0);
}

void TestNGCategoryModel::headerData_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("first title") << 0 << int(Qt::Horizontal) << int(Qt::DisplayRole)
                                 << QVariant(QStringLiteral("序号"));
    QTest::newRow("last title") << 2 << int(Qt::Horizontal) << int(Qt::DisplayRole)
                                << QVariant(QStringLiteral("NG数"));
    QTest::newRow("section beyond the titles")
        << 3 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("negative section")
        << -1 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("vertical counts from one")
        << 0 << int(Qt::Vertical) << int(Qt::DisplayRole) << QVariant(1);
    QTest::newRow("vertical later section")
        << 6 << int(Qt::Vertical) << int(Qt::DisplayRole) << QVariant(7);
    QTest::newRow("horizontal other role")
        << 0 << int(Qt::Horizontal) << int(Qt::ToolTipRole) << QVariant();
    QTest::newRow("vertical other role")
        << 0 << int(Qt::Vertical) << int(Qt::TextAlignmentRole) << QVariant();
}

void TestNGCategoryModel::headerData()
{
    QFETCH(int, section);
    QFETCH(int, orientation);
    QFETCH(int, role);
    QFETCH(QVariant, expected);

    NGCategoryModel model;
    model.SetHeaders(titles());
    const QVariant actual
        = model.headerData(section, static_cast<Qt::Orientation>(orientation), role);
    QCOMPARE(actual, expected);
    QCOMPARE(actual.userType(), expected.userType());
}

void TestNGCategoryModel::countUpdatesInPlace()
{
    NGCategoryModel model;
    model.SetHeaders(titles());
    model.SetCategoryCount("划痕", 3);
    model.SetCategoryCount("脏污", 1);
    model.SetCategoryCount("划痕", 5);

    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(0, 1).data(), QVariant(QStringLiteral("划痕")));
    QCOMPARE(model.index(0, 2).data(), QVariant(5));
    QCOMPARE(model.index(1, 2).data(), QVariant(1));
}

// A whole run's cumulative count may pass 2^31; it is shown, not wrapped.
void TestNGCategoryModel::countPast32Bits()
{
    NGCategoryModel model;
    model.SetHeaders(titles());
    const qint64 past = qint64(std::numeric_limits<int>::max()) + 5;
    model.SetCategoryCount("划痕", past);
    QCOMPARE(model.index(0, 2).data().toLongLong(), past);
    QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("2147483652"));
}

void TestNGCategoryModel::caseDifferentNamesAreSeparateRows()
{
    NGCategoryModel model;
    model.SetHeaders(titles());
    model.SetCategoryCount("Scratch", 2);
    model.SetCategoryCount("scratch", 4);
    model.SetCategoryCount("SCRATCH", 6);

    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0, 2).data(), QVariant(2));
    QCOMPARE(model.index(1, 1).data(), QVariant(QStringLiteral("scratch")));
    QCOMPARE(model.index(1, 2).data(), QVariant(4));
    QCOMPARE(model.index(2, 2).data(), QVariant(6));
}

// A name first seen in a later update goes last; rows are never re-sorted.
void TestNGCategoryModel::rowsKeepOrderOfFirstInsertion()
{
    NGCategoryModel model;
    model.SetHeaders(titles());
    model.SetCategoryCount("B", 1);
    model.SetCategoryCount("C", 1);
    model.SetCategoryCount("A", 1);
    model.SetCategoryCount("B", 9);

    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 1).data().toString();
    QCOMPARE(names, QStringList({ "B", "C", "A" }));
}

void TestNGCategoryModel::displayRole_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("first row number is zero") << 0 << 0 << QVariant(0);
    QTest::newRow("second row number") << 1 << 0 << QVariant(1);
    QTest::newRow("name") << 1 << 1 << QVariant(QStringLiteral("缺角"));
    QTest::newRow("count") << 1 << 2 << QVariant(42);
    QTest::newRow("empty name is a name") << 2 << 1 << QVariant(QString());
    QTest::newRow("column beyond the three") << 0 << 3 << QVariant();
}

void TestNGCategoryModel::displayRole()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, expected);

    NGCategoryModel model;
    model.SetHeaders({ "序号", "检测项", "NG数", "备注" });
    model.SetCategoryCount("划痕", 7);
    model.SetCategoryCount("缺角", 42);
    model.SetCategoryCount(QString(), 1);

    const QModelIndex index = model.index(row, column);
    QVERIFY(index.isValid());
    const QVariant actual = model.data(index, Qt::DisplayRole);
    QCOMPARE(actual, expected);
    QCOMPARE(actual.userType(), expected.userType());
}

void TestNGCategoryModel::alignmentIsCentredForEveryValidIndex()
{
    IndexMakingModel model;
    model.SetHeaders(titles());
    model.SetCategoryCount("气泡", 1);

    for (int column = 0; column < 3; ++column) {
        const QVariant alignment = model.index(0, column).data(Qt::TextAlignmentRole);
        QCOMPARE(alignment.userType(), int(QMetaType::Int));
        QCOMPARE(alignment.toInt(), 132);
    }
    // A view may hold an index beyond the last record, e.g. while rows are reset.
    const QModelIndex beyond = model.anyIndex(5, 1);
    QVERIFY(beyond.isValid());
    QCOMPARE(model.data(beyond, Qt::TextAlignmentRole), QVariant(132));
    QVERIFY(!model.data(beyond, Qt::DisplayRole).isValid());
}

void TestNGCategoryModel::otherRolesAndInvalidIndexAreEmpty()
{
    NGCategoryModel model;
    model.SetHeaders(titles());
    model.SetCategoryCount("异物", 2);

    QVERIFY(!model.data(model.index(0, 1), Qt::EditRole).isValid());
    QVERIFY(!model.data(model.index(0, 1), Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(QModelIndex(), Qt::TextAlignmentRole).isValid());
    QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
}

void TestNGCategoryModel::flags()
{
    NGCategoryModel model;
    model.SetHeaders(titles());
    model.SetCategoryCount("变形", 1);

    const Qt::ItemFlags flags = model.flags(model.index(0, 2));
    QCOMPARE(flags, Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QVERIFY(!(flags & Qt::ItemIsEditable));
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
}

// Both the new-row and the changed-count path make attached views re-read.
void TestNGCategoryModel::everyUpdateResetsTheModel()
{
    NGCategoryModel model;
    model.SetHeaders(titles());
    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.SetCategoryCount("划痕", 1);
    model.SetCategoryCount("划痕", 2);

    QCOMPARE(aboutToReset.count(), 2);
    QCOMPARE(reset.count(), 2);
}

KESTRO_TEST_GUILESS_MAIN(TestNGCategoryModel)
#include "tst_ngcategorymodel.moc"
