/*
 * Pins down NGCategoryModel, a table of names and counts fed one pair at a time through
 * SetCategoryCount. The headers decide the number of columns and must be set before cells can be
 * reached; column 0 shows the row number, column 1 the name and column 2 the count. The tests
 * check that a name keeps the row of its first insertion, that an update replaces the count, and
 * that views are told of exactly what changed. Qt's own model tester finally repeats its checks
 * over a run of updates.
 */
#include "MessageGuard.h"
#include "NGCategoryModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <QtTest>
#include <limits>

// Makes valid indexes the model would not hand out itself.
class IndexMakingModel : public NGCategoryModel {
public:
    // createIndex() does no range check, whereas index() returns an invalid index for a position
    // outside the table.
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
    void manyItemsKeepTheirRows();
    void displayRole_data();
    void displayRole();
    void alignmentIsCentredForEveryValidIndex();
    void otherRolesAndInvalidIndexAreEmpty();
    void flags();
    void updateNotifiesTheChangedPartOnly_data();
    void updateNotifiesTheChangedPartOnly();
    void cellsHaveNoChildren_data();
    void cellsHaveNoChildren();
    void keepsTheItemModelContract();

private:
    // Three titles give three columns, the ones the model has data for.
    static QList<QString> titles() { return { "序号", "检测项", "NG数" }; }
};

void TestNGCategoryModel::newModelIsEmpty()
{
    NGCategoryModel model;
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
    // With no titles there are no columns, so not even cell 0, 0 exists.
    QVERIFY(!model.index(0, 0).isValid());
}

void TestNGCategoryModel::headersGiveColumnsOnly()
{
    // A spy can record an argument only if its type is known to the meta-type system.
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
    // Orientation and role travel as plain ints and are cast back or passed on as such in the
    // test.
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
    // Sections on both sides of the valid range 0 to 2 must give an invalid variant.
    QTest::newRow("negative section")
        << -1 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
    QTest::newRow("vertical counts from one")
        << 0 << int(Qt::Vertical) << int(Qt::DisplayRole) << QVariant(1);
    // The model under test has no records, so vertical numbers are simply section + 1 with no
    // check against the rows: 6 gives 7.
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
    // QVariant's equality may convert between types, so the type is compared separately.
    QCOMPARE(actual.userType(), expected.userType());
}

void TestNGCategoryModel::countUpdatesInPlace()
{
    NGCategoryModel model;
    model.SetHeaders(titles());
    model.SetCategoryCount("划痕", 3);
    model.SetCategoryCount("脏污", 1);
    // The count is replaced, not added to: 3 followed by 5 shows 5, not 8.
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
    // 2147483647 + 5 is 2147483652; cut down to 32 bits it would show as -2147483644.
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

    // Names are matched exactly, so three spellings make three rows, each with its own count.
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
    // Updating B last must not move it: it stays in row 0, ahead of C and A.
    model.SetCategoryCount("B", 9);

    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 1).data().toString();
    QCOMPARE(names, QStringList({ "B", "C", "A" }));
}

// Thousands of items, updated in another order than they came: each keeps
// the row of its first insertion and shows its last count.
void TestNGCategoryModel::manyItemsKeepTheirRows()
{
    constexpr int items = 5000;
    NGCategoryModel model;
    model.SetHeaders(titles());
    for (int i = 0; i < items; ++i)
        model.SetCategoryCount(QStringLiteral("缺陷%1").arg(i), 1);
    // Starting at 4999 and stepping by two visits the odd numbers only, from the last to the
    // first, so half of the items keep their first count.
    for (int i = items - 1; i >= 0; i -= 2)
        model.SetCategoryCount(QStringLiteral("缺陷%1").arg(i), i + 2);

    QCOMPARE(model.rowCount(), items);
    for (int row = 0; row < items; ++row) {
        QCOMPARE(model.index(row, 1).data().toString(), QStringLiteral("缺陷%1").arg(row));
        // Row 7 was updated and shows 9; row 8 was not and still shows 1.
        QCOMPARE(model.index(row, 2).data().toInt(), row % 2 ? row + 2 : 1);
    }
}

void TestNGCategoryModel::displayRole_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("expected");

    // Column 0 counts from zero, unlike the vertical header, which counts from one.
    QTest::newRow("first row number is zero") << 0 << 0 << QVariant(0);
    QTest::newRow("second row number") << 1 << 0 << QVariant(1);
    QTest::newRow("name") << 1 << 1 << QVariant(QStringLiteral("缺角"));
    // The expected type is int here, while countPast32Bits needs a wider one, so the type of the
    // value depends on its size.
    QTest::newRow("count") << 1 << 2 << QVariant(42);
    // An empty string must come back as a string and not as an invalid variant, which would mean
    // that there is no such cell.
    QTest::newRow("empty name is a name") << 2 << 1 << QVariant(QString());
    QTest::newRow("column beyond the three") << 0 << 3 << QVariant();
}

void TestNGCategoryModel::displayRole()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QVariant, expected);

    NGCategoryModel model;
    // The fourth title makes column 3 a real column. With three titles index(0, 3) would be
    // invalid, and the row about the column beyond the three would never reach data().
    model.SetHeaders({ "序号", "检测项", "NG数", "备注" });
    model.SetCategoryCount("划痕", 7);
    model.SetCategoryCount("缺角", 42);
    model.SetCategoryCount(QString(), 1);

    const QModelIndex index = model.index(row, column);
    QVERIFY(index.isValid());
    const QVariant actual = model.data(index, Qt::DisplayRole);
    QCOMPARE(actual, expected);
    // Tells an empty string from an invalid variant and an int from a wider number, which equality
    // alone may let through.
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
        // 132 is Qt::AlignCenter as a number: 128 for vertical plus 4 for horizontal centring.
        QCOMPARE(alignment.toInt(), 132);
    }
    // A view may hold an index beyond the last record, e.g. while rows are reset.
    const QModelIndex beyond = model.anyIndex(5, 1);
    QVERIFY(beyond.isValid());
    QCOMPARE(model.data(beyond, Qt::TextAlignmentRole), QVariant(132));
    // Only the display role looks at the record, so it has to check the row: with one record, row
    // 5 has an alignment but no text.
    QVERIFY(!model.data(beyond, Qt::DisplayRole).isValid());
}

void TestNGCategoryModel::otherRolesAndInvalidIndexAreEmpty()
{
    NGCategoryModel model;
    model.SetHeaders(titles());
    model.SetCategoryCount("异物", 2);

    // Edit role stays empty even though the cell has a display value, in line with the cells not
    // being editable.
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

    // The flags must be exactly these two; the next check spells out that editing is not among
    // them.
    const Qt::ItemFlags flags = model.flags(model.index(0, 2));
    QCOMPARE(flags, Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QVERIFY(!(flags & Qt::ItemIsEditable));
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
}

using Counts = QVector<QPair<QString, int>>;

void TestNGCategoryModel::updateNotifiesTheChangedPartOnly_data()
{
    // insertedRow and changedRow hold the row that must be announced, or -1 when no such signal
    // may come. Not more than one of them is set in a row.
    QTest::addColumn<Counts>("before");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("insertedRow");
    QTest::addColumn<int>("changedRow");

    // Puts 划痕 in row 0 and 脏污 in row 1, so a new name is expected in row 2.
    const Counts two { { "划痕", 1 }, { "脏污", 1 } };
    QTest::newRow("first name inserts row 0") << Counts {} << "划痕" << 1 << 0 << -1;
    QTest::newRow("new name goes last") << two << "缺料" << 1 << 2 << -1;
    QTest::newRow("name differing in case is new") << two << "Scratch" << 3 << 2 << -1;
    QTest::newRow("changed count") << two << "脏污" << 4 << -1 << 1;
    QTest::newRow("changed count of the first row") << two << "划痕" << 9 << -1 << 0;
    // Both are -1, because writing the count that is already there must stay silent.
    QTest::newRow("same count notifies nobody") << two << "脏污" << 1 << -1 << -1;
}

// Views hear of exactly the row inserted or the count cell changed, never a
// reset, and then read the new name and count there.
void TestNGCategoryModel::updateNotifiesTheChangedPartOnly()
{
    QFETCH(Counts, before);
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(int, insertedRow);
    QFETCH(int, changedRow);

    NGCategoryModel model;
    model.SetHeaders(titles());
    for (const auto& entry : before)
        model.SetCategoryCount(entry.first, entry.second);
    const int rowsBefore = model.rowCount();
    qRegisterMetaType<QVector<int>>(); // for the spy on dataChanged
    // The spies are attached after the starting rows are in, so they count only the one update
    // below.
    QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.SetCategoryCount(name, count);

    QCOMPARE(resets.count(), 0);
    QCOMPARE(inserted.count(), insertedRow < 0 ? 0 : 1);
    if (insertedRow >= 0) {
        // Arguments 1 and 2 of rowsInserted are the first and last new row; both being equal means
        // that a single row was announced.
        QCOMPARE(inserted.at(0).at(1).toInt(), insertedRow);
        QCOMPARE(inserted.at(0).at(2).toInt(), insertedRow);
        QCOMPARE(model.rowCount(), rowsBefore + 1);
    }
    QCOMPARE(changed.count(), changedRow < 0 ? 0 : 1);
    if (changedRow >= 0) {
        const QModelIndex cell = model.index(changedRow, 2);
        // Top left and bottom right are the same count cell, so views need not repaint the number
        // or the name.
        QCOMPARE(changed.at(0).at(0).toModelIndex(), cell);
        QCOMPARE(changed.at(0).at(1).toModelIndex(), cell);
        QCOMPARE(model.rowCount(), rowsBefore);
    }
    // When nothing is announced the row read is 1, where the data for that case has its name 脏污.
    const int row = insertedRow >= 0 ? insertedRow : changedRow >= 0 ? changedRow : 1;
    QCOMPARE(model.index(row, 1).data().toString(), name);
    QCOMPARE(model.index(row, 2).data().toInt(), count);
}

void TestNGCategoryModel::cellsHaveNoChildren_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    QTest::newRow("first cell") << 0 << 0;
    QTest::newRow("count cell of the last row") << 1 << 2;
    // The model holds two records, so row 5 can only come from anyIndex().
    QTest::newRow("cell beyond the records") << 5 << 1;
}

// Under any valid index the table is empty: a tree view or a proxy asking a
// cell for its children finds none, not the whole table again.
void TestNGCategoryModel::cellsHaveNoChildren()
{
    QFETCH(int, row);
    QFETCH(int, column);

    IndexMakingModel model;
    model.SetHeaders(titles());
    model.SetCategoryCount("划痕", 3);
    model.SetCategoryCount("脏污", 1);

    // hasChildren and parent are QAbstractTableModel's, reached as a view does.
    const QAbstractItemModel& asSeen = model;
    const QModelIndex parent = model.anyIndex(row, column);
    QVERIFY(parent.isValid());
    // A table model must answer 0 for any valid parent, and the checks below on children and
    // nested indexes depend on that.
    QCOMPARE(asSeen.rowCount(parent), 0);
    QCOMPARE(asSeen.columnCount(parent), 0);
    QVERIFY(!asSeen.hasChildren(parent));
    QVERIFY(!asSeen.index(0, 0, parent).isValid());
    QVERIFY(!asSeen.parent(parent).isValid());
    // Under the invalid root index the table is there as usual, so the zeros above come from the
    // parent and not from an empty model.
    QVERIFY(asSeen.hasChildren());
    QCOMPARE(asSeen.rowCount(), 2);
    QCOMPARE(asSeen.columnCount(), 3);
}

// Qt's own model checks, run again on every row inserted and count changed.
void TestNGCategoryModel::keepsTheItemModelContract()
{
    NGCategoryModel model;
    model.SetHeaders(titles());
    // Attached only after the headers are set, because SetHeaders changes the column count without
    // a signal and the tester would see columns appear unannounced. In QtTest mode a broken rule
    // fails the running test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Mixes inserts, changed counts and, in the last pair, a repeated count that should send
    // nothing. Seven updates with four different names leave four rows.
    const Counts updates { { "划痕", 0 }, { "脏污", 1 }, { "划痕", 1 }, { "缺料", 2 },
        { "Scratch", 2 }, { "脏污", 3 }, { "脏污", 3 } };
    for (const auto& update : updates)
        model.SetCategoryCount(update.first, update.second);

    QCOMPARE(model.rowCount(), 4);
    // 脏污 came second, so it keeps row 1 and shows its last count, 3.
    QCOMPARE(model.index(1, 2).data(), QVariant(3));
}

KESTRO_TEST_GUILESS_MAIN(TestNGCategoryModel)
#include "tst_ngcategorymodel.moc"
