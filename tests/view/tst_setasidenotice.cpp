#include "HistoryDataWid.h"
#include "KestroDataWid.h"
#include "MessageGuard.h"
#include "SimSystem.h"
#include "StoreTestDatabase.h"
#include "SysInterface.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

constexpr int WaitMs = 60000;

const QString CreateItem = QStringLiteral(
    "CREATE TABLE TBL_ITEM(time VARCHAR(64) PRIMARY KEY,prjName VARCHAR(128),detectItem TEXT)");

// The notice of a dialog opened from the panel's history button, as shown
// once `ready` holds or WaitMs have passed.
struct Notice {
    bool opened = false;
    bool ready = false;
    bool visible = false;
    QString text;
};

Notice OpenHistory(KestroDataWid* view, const std::function<bool(HistoryDataWid*)>& ready)
{
    Notice notice;
    QTimer::singleShot(0, [&notice, ready] {
        auto* dialog = qobject_cast<HistoryDataWid*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        notice.opened = true;
        notice.ready = QTest::qWaitFor([dialog, ready] { return ready(dialog); }, WaitMs);
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("lbSetAside"));
        notice.visible = label && label->isVisible();
        notice.text = label ? label->text() : QStringLiteral("<no lbSetAside>");
        dialog->close();
    });
    QTest::mouseClick(
        view->findChild<QPushButton*>(QStringLiteral("btnHistoryData")), Qt::LeftButton);
    return notice;
}

bool NoticeShown(HistoryDataWid* dialog)
{
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("lbSetAside"));
    return label && label->isVisible();
}

// Finds the day of the stored row; the answer comes after the start check.
bool FoundOneModel(HistoryDataWid* dialog)
{
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tblWidProject"));
    if (table->property("findClicked").toBool())
        return table->rowCount() == 1;
    table->setProperty("findClicked", true);
    dialog->findChild<QDateTimeEdit*>(QStringLiteral("dateTimeStart"))
        ->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    dialog->findChild<QDateTimeEdit*>(QStringLiteral("dateTimeEnd"))
        ->setDateTime(QDateTime(QDate(2024, 3, 6), QTime(0, 0)));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btnFind")), Qt::LeftButton);
    return false;
}

QString Escaped(const QString& text)
{
    return QRegularExpression::escape(text);
}

} // namespace

// The person at the panel learns that the start check set the history file
// aside: the history button's tooltip and the history dialog name the file
// kept, from the moment it happens and in every dialog opened later.
class TestSetAsideNotice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { MessageGuard::install(); }
    void tipAndNoticeNameTheFileKept_data();
    void tipAndNoticeNameTheFileKept();
    void usableFileGetsNoNotice();
};

void TestSetAsideNotice::tipAndNoticeNameTheFileKept_data()
{
    // Raw bytes of the file; null for a SQLite file built by the statement.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not SQLite") << QByteArray("Produktionsdaten, kein SQLite\n") << QString()
                                << QStringLiteral("不是SQLite数据库");
    QTest::newRow("TBL_ITEM without its payload")
        << QByteArray() << QStringLiteral("CREATE TABLE TBL_ITEM(time VARCHAR(64) PRIMARY KEY)")
        << QStringLiteral("表TBL_ITEM缺少列prjName");
}

void TestSetAsideNotice::tipAndNoticeNameTheFileKept()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/KestroData.db");
    if (bytes.isNull()) {
        StoreTestDatabase db(path);
        QCOMPARE(db.Exec(setup), QString());
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    MessageGuard::expect(QtCriticalMsg,
        QRegularExpression(QStringLiteral("^数据库文件%1无法使用（%2），已改名为%1\\.unusable-"
                                          "\\d{14}保存，并新建数据库文件。$")
                               .arg(Escaped(path), Escaped(reason))));

    SimSystem host;
    host.setCameraCount(3);
    host.setDataDir(folder.path());
    SysInterface proxy(&host);
    auto view = std::make_unique<KestroDataWid>(&proxy);
    auto* button = view->findChild<QPushButton*>(QStringLiteral("btnHistoryData"));
    QVERIFY(button);
    // Opened at once, the dialog shows the notice as soon as the check has
    // set the file aside, if not already on opening.
    const Notice early = OpenHistory(view.get(), NoticeShown);
    QTRY_VERIFY_WITH_TIMEOUT(!button->toolTip().isEmpty(), WaitMs);

    const QStringList kept
        = QDir(folder.path()).entryList({ QStringLiteral("KestroData.db.unusable-*") });
    QCOMPARE(kept.size(), 1);
    const QString aside = folder.path() + QLatin1Char('/') + kept.first();
    QCOMPARE(button->toolTip(), QStringLiteral("数据库文件无法使用，已另存为：%1").arg(aside));
    const QString expected
        = QStringLiteral("原数据库文件无法使用，已另存为 %1；可用 kestro-report --db %1 "
                         "读取其中的记录。")
              .arg(aside);
    QVERIFY(early.opened);
    QVERIFY(early.ready);
    QVERIFY(early.visible);
    QCOMPARE(early.text, expected);

    // A dialog opened later shows it from the start.
    const Notice later = OpenHistory(view.get(), [](HistoryDataWid*) { return true; });
    QVERIFY(later.opened);
    QVERIFY(later.visible);
    QCOMPARE(later.text, expected);
    QVERIFY(!later.text.contains(QLatin1Char('\n')));
}

// A file the check passes leaves the tooltip empty and the notice hidden.
void TestSetAsideNotice::usableFileGetsNoNotice()
{
    QTemporaryDir folder;
    {
        StoreTestDatabase db(StoreTestDatabase::InFolder(folder.path()));
        QCOMPARE(db.Exec(QStringLiteral(
                     "CREATE TABLE TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount "
                     "INTEGER,pageNGCount INTEGER,pageOKCount INTEGER,prjName "
                     "VARCHAR(128),camData TEXT,detectItem TEXT)")),
            QString());
        QCOMPARE(db.Exec(CreateItem), QString());
        QCOMPARE(db.Exec(QStringLiteral("INSERT INTO TBL_STATS VALUES('2024-03-05 "
                                        "08:00:00.000',7,1,6,'M','[]','')")),
            QString());
    }
    SimSystem host;
    host.setCameraCount(3);
    host.setDataDir(folder.path());
    SysInterface proxy(&host);
    auto view = std::make_unique<KestroDataWid>(&proxy);
    MessageGuard::expect(QtInfoMsg, "\"M\"");
    MessageGuard::expect(QtInfoMsg,
        QRegularExpression(QStringLiteral("^\"2024-03-05 08:00:00.000\"  -  \"2024-03-05 "
                                          "08:00:00.000\"  : total\\( 7 \\)")));
    const Notice notice = OpenHistory(view.get(), FoundOneModel);
    QVERIFY(notice.opened);
    QVERIFY(notice.ready);
    QVERIFY(!notice.visible);
    QCOMPARE(view->findChild<QPushButton*>(QStringLiteral("btnHistoryData"))->toolTip(), QString());
}

KESTRO_TEST_MAIN(TestSetAsideNotice)
#include "tst_setasidenotice.moc"
