#pragma once

#include "KestroDatas.h"
#include "PlantAddress.h"
#include "StoreTestDatabase.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>

// What a line's history answers and what the plant server holds for the
// line, each as sorted lines of text, so a test compares them with one
// QCOMPARE and a failure shows the lines that differ.
namespace PlantLedger {

// Bounds wide enough to stand for all time in the finds made by Answers().
inline const QString AllFrom = QStringLiteral("2000-01-01 00:00:00");
inline const QString AllTo = QStringLiteral("2100-01-01 00:00:00");

// A connection of the test's own to the server.
class Server {
public:
    explicit Server(const QString& uri)
        : name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        kestro::PlantAddress::Parse(uri).ApplyTo(db);
        db.open();
    }
    ~Server()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The false keeps this from opening a closed connection as a side effect.
    QSqlDatabase Database() const { return QSqlDatabase::database(name, false); }
    QString Error() const { return Database().lastError().text(); }

    // The statement must take exactly one parameter, the line. A NULL comes out as an empty field.
    QStringList Lines(const QString& sql, const QString& line) const
    {
        QSqlQuery query(Database());
        query.prepare(sql);
        query.addBindValue(line);
        QStringList lines;
        // The failure becomes a line of its own, so a comparison fails and shows the database's
        // message.
        if (!query.exec())
            return { QStringLiteral("<failed: %1>").arg(query.lastError().text()) };
        while (query.next()) {
            QStringList values;
            for (int i = 0; i < query.record().count(); ++i)
                values << query.value(i).toString();
            lines << values.join(QLatin1Char('|'));
        }
        // Sorted here, so the order does not depend on the server's collation.
        lines.sort();
        return lines;
    }

    qint64 Rows(const QString& line) const
    {
        // $1 stands for the same bound value in both places, where two question marks would need
        // two values.
        const QStringList count
            = Lines(QStringLiteral("SELECT (SELECT count(*) FROM kestro.stats_rows WHERE line=$1)+"
                                   "(SELECT count(*) FROM kestro.item_rows WHERE line=$1)"),
                line);
        // Text that is not a number converts to 0, so a failed query also gives 0.
        return count.value(0).toLongLong();
    }

    // Both tables' rows, each once per key.
    QStringList RawRows(const QString& line) const
    {
        // The leading 'S' or 'I' tells the tables apart after sorting and matches the tags used by
        // LocalRawRows(), as does the order of the columns.
        QStringList rows = Lines(QStringLiteral("SELECT 'S',key,prj_name,total,ng,ok,cam_data FROM "
                                                "kestro.stats_rows WHERE line=? ORDER BY key"),
                               line)
            + Lines(QStringLiteral("SELECT 'I',key,prj_name,detect_item FROM kestro.item_rows "
                                   "WHERE line=? ORDER BY key"),
                line);
        rows.sort();
        return rows;
    }

    // The hourly sums added up per model, in the form of Answers() below.
    QStringList Sums(const QString& line) const
    {
        // Two hours with 3 and 4 rows of a model give one line with 7. COLLATE "C" makes the
        // smallest and largest key go by bytes, whatever the locale of the server. The comparison
        // with 0 arrives as true or false, the words that Answers() writes.
        QStringList sums
            = Lines(QStringLiteral("SELECT 'model',prj_name,sum(rows),sum(total),sum(ng),sum(ok),"
                                   "min(first_key COLLATE \"C\"),max(last_key COLLATE \"C\") FROM "
                                   "kestro.hour_stats WHERE line=? GROUP BY prj_name"),
                  line)
            + Lines(QStringLiteral("SELECT 'cam',prj_name,cam,sum(total),sum(ng),sum(ok) FROM "
                                   "kestro.hour_cams WHERE line=? GROUP BY prj_name,cam"),
                line)
            + Lines(QStringLiteral("SELECT 'items',prj_name,sum(rows),sum(object_rows)>0 FROM "
                                   "kestro.hour_item_rows WHERE line=? GROUP BY prj_name"),
                line)
            + Lines(QStringLiteral("SELECT 'item',prj_name,station,item,sum(count) FROM "
                                   "kestro.hour_items WHERE line=? GROUP BY prj_name,station,item"),
                line);
        sums.sort();
        return sums;
    }

private:
    // Only the name is kept, because a QSqlDatabase member would still hold the connection while
    // the destructor removes it.
    QString name;
};

inline qint64 LocalRows(const QString& dataDir)
{
    // -1 means no file or no result, which keeps both apart from a store with 0 rows.
    if (!QFile::exists(StoreTestDatabase::InFolder(dataDir)))
        return -1;
    StoreTestDatabase db(StoreTestDatabase::InFolder(dataDir), StoreTestDatabase::Mode::ReadOnly);
    const auto rows = db.Rows(
        QStringLiteral("SELECT (SELECT count(*) FROM TBL_STATS)+(SELECT count(*) FROM TBL_ITEM)"));
    return rows.isEmpty() ? -1 : rows.first().value(0).toLongLong();
}

// The rows of a model in one table of the file.
inline qint64 LocalModelRows(StoreTestDatabase& db, const QString& table, const QString& model)
{
    QSqlQuery query(db.Database());
    // A table name cannot be bound as a value, so it is inserted into the text and should be a
    // fixed name; the model is bound.
    query.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE prjName=?").arg(table));
    query.addBindValue(model);
    // Gives -1 if the query fails, so a failure cannot pass for an empty table.
    return query.exec() && query.next() ? query.value(0).toLongLong() : -1;
}

inline QStringList LocalRawRows(const QString& dataDir)
{
    StoreTestDatabase db(StoreTestDatabase::InFolder(dataDir), StoreTestDatabase::Mode::ReadOnly);
    QStringList lines;
    // Puts the tag in front of each row, in the same form as the constants selected by
    // Server::RawRows().
    const auto add = [&lines](const QVector<QVariantList>& rows, const QString& tag) {
        for (const QVariantList& row : rows) {
            QStringList values { tag };
            for (const QVariant& value : row)
                values << value.toString();
            lines << values.join(QLatin1Char('|'));
        }
    };
    add(db.Rows(QStringLiteral("SELECT time,prjName,pageTotalCount,pageNGCount,pageOKCount,"
                               "camData FROM TBL_STATS")),
        QStringLiteral("S"));
    add(db.Rows(QStringLiteral("SELECT time,prjName,detectItem FROM TBL_ITEM")),
        QStringLiteral("I"));
    lines.sort();
    return lines;
}

// What the line's own history answers over all time, through the store
// facade's finds, with the row counts of the file.
inline QStringList Answers(KestroDatas& store, const QString& dataDir)
{
    // The spy exists before the request, and wait() accepts only a signal that comes in while it
    // runs, so the store has to answer through the event loop.
    QSignalSpy found(&store, &KestroDatas::Signal_FindResult);
    store.FindData(AllFrom, AllTo, QString());
    if (!found.wait(20000))
        return { QStringLiteral("<no find result>") };
    const auto models = found.takeFirst().at(0).value<HistoryProDatasMap>();
    StoreTestDatabase db(StoreTestDatabase::InFolder(dataDir), StoreTestDatabase::Mode::ReadOnly);
    QStringList lines;
    for (const auto& model : models) {
        const QString name = model->prjName;
        // The number of rows comes from the file, the other figures from the find. The last two
        // values go in with one call, which fills %6 and %7 together.
        lines << QStringLiteral("model|%1|%2|%3|%4|%5|%6|%7")
                     .arg(name)
                     .arg(LocalModelRows(db, QStringLiteral("TBL_STATS"), name))
                     .arg(model->pageTotalCount)
                     .arg(model->pageNGCount)
                     .arg(model->pageOKCount)
                     .arg(model->tmFirst, model->tmLast);
        // A model A whose camera 0 has 5 results, 2 of them bad, gives "cam|A|0|5|2|3".
        for (auto cam = model->camTotals.cbegin(); cam != model->camTotals.cend(); ++cam)
            lines << QStringLiteral("cam|%1|%2|%3|%4|%5")
                         .arg(name)
                         .arg(cam.key())
                         .arg(cam->total)
                         .arg(cam->ng)
                         .arg(cam->ok);
        // A new spy for each model ties the result taken below to this model's request.
        QSignalSpy items(&store, &KestroDatas::Signal_FindItemResult);
        store.FindItemData(AllFrom, AllTo, name);
        if (!items.wait(20000))
            return { QStringLiteral("<no item result>") };
        const auto tallies = items.takeFirst().at(0).value<std::shared_ptr<HistoryProItems>>();
        lines << QStringLiteral("items|%1|%2|%3")
                     .arg(name)
                     .arg(LocalModelRows(db, QStringLiteral("TBL_ITEM"), name))
                     .arg(tallies->anyObject ? QStringLiteral("true") : QStringLiteral("false"));
        // Tallies are nested, station first and then item, and each count becomes a line that
        // corresponds to a group in hour_items.
        for (auto station = tallies->tallies.cbegin(); station != tallies->tallies.cend();
             ++station) {
            for (auto item = station->cbegin(); item != station->cend(); ++item)
                lines << QStringLiteral("item|%1|%2|%3|%4")
                             .arg(name)
                             .arg(station.key())
                             .arg(item.key())
                             .arg(item.value());
        }
    }
    lines.sort();
    return lines;
}

} // namespace PlantLedger
