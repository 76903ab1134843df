/*
 * Keeps product counts and item tallies in one SQLite file and answers searches over them. Each
 * slot opens the connection, does its work and closes it again. Rows are keyed by their write time
 * as text, which Insert makes unique and the range searches compare. Search results leave through
 * signals, while failures go to the log only. The range and model of the last product search are
 * kept, because clearing a model repeats that search.
 */
#include "KestroDatasWork.h"

#include <QDebug>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>

// One line per committed batch, off unless enabled with the rule
// "kestro.store.commit.info=true"; crash tests compare it with the file.
Q_LOGGING_CATEGORY(lcCommit, "kestro.store.commit", QtWarningMsg)

namespace {

// Fixed width with the largest unit first, so text order equals time order; the range conditions
// and ORDER BY time depend on it.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");

const QString CreateStats = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount "
    "INTEGER,pageNGCount INTEGER,pageOKCount INTEGER,prjName VARCHAR(128),camData "
    "TEXT,detectItem TEXT)");
const QString CreateItem
    = QStringLiteral("CREATE TABLE IF NOT EXISTS TBL_ITEM(time VARCHAR(64) PRIMARY KEY,prjName "
                     "VARCHAR(128),detectItem TEXT)");

// The time must stay the first placeholder: Insert binds the key at 0 and the caller's values from
// 1 on, in this column order.
const QString InsertStats = QStringLiteral(
    "INSERT INTO TBL_STATS(time,pageTotalCount,pageNGCount,pageOKCount,prjName,camData,"
    "detectItem) VALUES(?,?,?,?,?,?,?)");
const QString InsertItem
    = QStringLiteral("INSERT INTO TBL_ITEM(time,prjName,detectItem) VALUES(?,?,?)");

// Both ends are included but compared as text: an end of 10:00:00 without milliseconds leaves out
// a row at 10:00:00.120 of the same day.
const QString SelectStatsAll
    = QStringLiteral("SELECT * FROM TBL_STATS WHERE time >= ? AND time <= ? ORDER BY time");
const QString SelectStatsOfPrj = QStringLiteral(
    "SELECT * FROM TBL_STATS WHERE time >= ? AND time <= ? AND prjName = ? ORDER BY time");
const QString SelectItemOfPrj = QStringLiteral(
    "SELECT * FROM TBL_ITEM WHERE time >= ? AND time <= ? AND prjName = ? ORDER BY time");

const QString DeleteItemOfPrj = QStringLiteral("DELETE FROM TBL_ITEM WHERE prjName = ?");
const QString DeleteStatsOfPrj = QStringLiteral("DELETE FROM TBL_STATS WHERE prjName = ?");

// A clock step or a second store on the same file can hit an existing key.
// Rows are seconds apart, so a free key is near; the bound keeps a broken
// file from looping.
constexpr int MaxKeyRetries = 100;

// SQLite's primary result code for a constraint violation; the time key is
// the only constraint of both tables.
const QString SqliteConstraint = QStringLiteral("19");

// Leaves the error of the failing step (prepare or exec) in the query.
bool Execute(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    if (!query.prepare(statement))
        return false;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    return query.exec();
}

} // namespace

// A random connection name keeps two stores in one process from replacing each other's connection.
KestroDatasWork::KestroDatasWork(const QString& dataDir, QObject* parent)
    : QObject(parent)
    , db(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QUuid::createUuid().toString()))
{
    db.setDatabaseName(dataDir + QStringLiteral("/KestroData.db"));
    // An existing file may lack the tables (an empty file, say); creating
    // them then keeps every later write from failing.
    if (TablesMissing())
        InitTable();
}

KestroDatasWork::~KestroDatasWork()
{
    // removeDatabase needs the last handle gone, so the name is saved first and the member is
    // overwritten before the call.
    const QString name = db.connectionName();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void KestroDatasWork::SetClock(Clock clock)
{
    this->clock = std::move(clock);
}

// Also true when the file does not exist or cannot be opened; InitTable then creates or reports
// it. One missing table is enough, because both statements create only what is absent.
bool KestroDatasWork::TablesMissing()
{
    if (!QFileInfo::exists(db.databaseName()))
        return true;
    // An existing file that cannot be opened is reported by InitTable.
    if (!db.open())
        return true;
    const QStringList tables = db.tables();
    db.close();
    return !tables.contains(QStringLiteral("TBL_STATS"))
        || !tables.contains(QStringLiteral("TBL_ITEM"));
}

void KestroDatasWork::InitTable()
{
    qDebug().noquote() << "KestroDatasWork::InitTable...";
    if (!Open(QStringLiteral("KestroDatasWork::Init 数据库打开失败，Error：%1")))
        return;
    QSqlQuery query(db);
    if (!query.exec(CreateStats)) {
        qCritical().noquote() << QStringLiteral("TBL_STATS 数据库建表失败!");
        db.close();
        return;
    }
    if (!query.exec(CreateItem))
        qCritical().noquote() << QStringLiteral("TBL_ITEM 数据库建表失败!");
    db.close();
}

// The callers' texts mark the error's place with either {0} or %1, so the one present is looked
// up. On false nothing is open and the caller can return at once.
bool KestroDatasWork::Open(QString failure)
{
    if (db.open())
        return true;
    const QLatin1String placeholder(failure.contains(QLatin1String("{0}")) ? "{0}" : "%1");
    qCritical().noquote() << failure.replace(placeholder, db.lastError().text());
    return false;
}

// The error is read before the query is finished, and the query is finished before closing so that
// no active statement is left on the connection.
void KestroDatasWork::CloseAfterFailure(QSqlQuery& query, const QString& failure)
{
    qCritical().noquote() << failure << query.lastError().text();
    query.finish();
    db.close();
}

// Local system time, unless SetClock has supplied another source.
QDateTime KestroDatasWork::Now() const
{
    return clock ? clock() : QDateTime::currentDateTime();
}

bool KestroDatasWork::Insert(QSqlQuery& query, const QString& statement, const QString& table,
    const QVariantList& values, QString* usedKey)
{
    if (!query.prepare(statement))
        return false;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i + 1, values.at(i));
    QDateTime time = Now();
    QString key = time.toString(TimeFormat);
    // The other values stay bound between attempts; only the key at 0 changes.
    for (int retry = 0;; ++retry) {
        query.bindValue(0, key);
        if (query.exec()) {
            *usedKey = key;
            return true;
        }
        if (query.lastError().nativeErrorCode() != SqliteConstraint || retry == MaxKeyRetries)
            return false;
        // Adding to the time, not the text, carries over: .999 becomes .000 of the next second.
        time = time.addMSecs(1);
        const QString next = time.toString(TimeFormat);
        qInfo().noquote()
            << QStringLiteral("%1 时间键%2已被占用，改用%3写入。").arg(table, key, next);
        key = next;
    }
}

void KestroDatasWork::Slot_Init()
{
    qDebug().noquote() << "KestroDatasWork::Slot_Init...";
    if (!Open(QStringLiteral("KestroDatasWorkInit 数据库打开失败，Error：%1")))
        return;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT * FROM TBL_PRO_INFO"))) {
        while (query.next()) { }
    } else {
        qCritical().noquote() << QStringLiteral("TBL_PRO_INFO 数据库查询失败!");
    }
    query.finish();
    db.close();
}

void KestroDatasWork::Slot_AddProduct(
    QString tskName, int pageTotalCount, int pageNGCount, int pageOKCount, QString camData)
{
    if (!Open(QStringLiteral("KestroDatasWork::Slot_AddProduct 数据库打开失败，Error：{0}")))
        return;
    {
        // The block destroys the query before db.close(), so no statement outlives the open
        // connection.
        QSqlQuery query(db);
        const QVariantList values { pageTotalCount, pageNGCount, pageOKCount, tskName, camData,
            QString(QLatin1String("")) };
        QString key;
        if (Insert(query, InsertStats, QStringLiteral("TBL_STATS"), values, &key))
            qCInfo(lcCommit).noquote() << QStringLiteral("已提交 TBL_STATS %1 total=%2 ng=%3 ok=%4")
                                              .arg(key)
                                              .arg(pageTotalCount)
                                              .arg(pageNGCount)
                                              .arg(pageOKCount);
        else
            qCritical().noquote()
                << QStringLiteral("TBL_STATS 数据库语句%1执行失败!").arg(InsertStats)
                << query.lastError().text();
    }
    db.close();
}

void KestroDatasWork::Slot_AddDetectItem(QString tskName, QString item)
{
    if (!Open(QStringLiteral("KestroDatasWork::Slot_AddDetectItem 数据库打开失败，Error：{0}")))
        return;
    {
        QSqlQuery query(db);
        QString key;
        if (Insert(query, InsertItem, QStringLiteral("TBL_ITEM"), { tskName, item }, &key))
            qCInfo(lcCommit).noquote() << QStringLiteral("已提交 TBL_ITEM %1 %2").arg(key, item);
        else
            qCritical().noquote()
                << QStringLiteral("TBL_ITEM 数据库语句%1执行失败!").arg(InsertItem)
                << query.lastError().text();
    }
    db.close();
}

// Adds up the product rows in the range per model, or for one model if prj is given. Two rows of A
// with 10 pieces each, one of them with 1 NG, give total 20 and NG 1. No match still emits an
// empty map; a failed open or statement emits nothing.
void KestroDatasWork::Slot_FindData(QString tmStart, QString tmEnd, QString prj)
{
    // Stored before the open, so Slot_ClearData repeats this search even if it fails here.
    lastStart = tmStart;
    lastEnd = tmEnd;
    lastPrj = prj;
    if (!Open(QStringLiteral("KestroDatasWork::Slot_FindData 数据库打开失败，Error：{0}")))
        return;
    QMap<QString, std::shared_ptr<HistoryProDatas>> prjDatas;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        const bool ok = prj.isEmpty() ? Execute(query, SelectStatsAll, { tmStart, tmEnd })
                                      : Execute(query, SelectStatsOfPrj, { tmStart, tmEnd, prj });
        if (!ok) {
            CloseAfterFailure(query, QStringLiteral("TBL_STATS 数据库语句执行失败!"));
            return;
        }
        // SELECT * gives the column order of the file, so columns are found by name, once before
        // the loop.
        const QSqlRecord columns = query.record();
        const int timeColumn = columns.indexOf(QStringLiteral("time"));
        const int prjColumn = columns.indexOf(QStringLiteral("prjName"));
        const int totalColumn = columns.indexOf(QStringLiteral("pageTotalCount"));
        const int ngColumn = columns.indexOf(QStringLiteral("pageNGCount"));
        const int okColumn = columns.indexOf(QStringLiteral("pageOKCount"));
        const int camColumn = columns.indexOf(QStringLiteral("camData"));
        while (query.next()) {
            const QString name = query.value(prjColumn).toString();
            const QString time = query.value(timeColumn).toString();
            // Rows come in time order, so the row that creates the entry gives tmFirst and each
            // later one moves tmLast on.
            std::shared_ptr<HistoryProDatas>& datas = prjDatas[name];
            if (!datas) {
                datas = std::make_shared<HistoryProDatas>();
                datas->prjName = name;
                datas->tmFirst = time;
                datas->tmStart = tmStart;
                datas->tmEnd = tmEnd;
            }
            datas->pageNGCount += query.value(ngColumn).toLongLong();
            datas->pageOKCount += query.value(okColumn).toLongLong();
            datas->pageTotalCount += query.value(totalColumn).toLongLong();
            datas->camDatas.append(query.value(camColumn).toString());
            datas->tmLast = time;
        }
    }
    emit Signal_FindResult(prjDatas);
    db.close();
}

void KestroDatasWork::Slot_FindItemData(QString tmStart, QString tmEnd, QString prj)
{
    if (!Open(QStringLiteral("KestroDatasWork::Slot_FindItem 数据库打开失败，Error：{0}")))
        return;
    // Unlike Slot_FindData, an empty name does not mean all models here. The connection is already
    // open and has to be closed on this way out.
    if (prj.isEmpty()) {
        qCritical().noquote() << QStringLiteral("查找检测项数据需要提供工程名。");
        db.close();
        return;
    }
    std::shared_ptr<HistoryProItems> items(new HistoryProItems);
    items->prjName = prj;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!Execute(query, SelectItemOfPrj, { tmStart, tmEnd, prj })) {
            CloseAfterFailure(query, QStringLiteral("TBL_ITEM 数据库语句执行失败!"));
            return;
        }
        const int itemColumn = query.record().indexOf(QStringLiteral("detectItem"));
        while (query.next())
            items->itemDatas.append(query.value(itemColumn).toString());
    }
    emit Signal_FindItemResult(items);
    db.close();
}

// Deletes the model's rows of every time, not just of the last range. A failure in either table
// ends the slot before the search is repeated.
void KestroDatasWork::Slot_ClearData(QString prj)
{
    if (!Open(QStringLiteral("KestroDatasWork::Slot_ClearData 数据库打开失败，Error：{0}")))
        return;
    if (prj.isEmpty()) {
        qCritical().noquote() << QStringLiteral("查找检测项数据需要提供工程名。");
        db.close();
        return;
    }
    {
        QSqlQuery query(db);
        if (!Execute(query, DeleteItemOfPrj, { prj })) {
            CloseAfterFailure(query, QStringLiteral("TBL_ITEM 数据库语句执行失败!"));
            return;
        }
        if (!Execute(query, DeleteStatsOfPrj, { prj })) {
            CloseAfterFailure(query, QStringLiteral("TBL_STATS 数据库语句执行失败!"));
            return;
        }
    }
    // Gives the receivers fresh results for the last search. The query above must be gone by now,
    // since opening a SQLite connection that is already open closes it first.
    Slot_FindData(lastStart, lastEnd, lastPrj);
    db.close();
}
