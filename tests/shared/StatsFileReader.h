/*
 * Opens the store's database under a connection name of its own and turns two of its tables into
 * plain rows for a test to compare. The constructor opens the file, stats and items each run one
 * query on that connection, and the destructor removes it. A failed query gives an empty list, so
 * error has to be checked to tell it from an empty table.
 */
#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>

// Reads back what a store wrote, through a read-only connection of its own,
// after the store has been destroyed (it writes its last batches then).
struct StatsFileReader {
    struct StatsRow {
        qint64 total = 0;
        qint64 ng = 0;
        qint64 ok = 0;
        QString prjName;
        QString camData;
    };
    struct ItemRow {
        QString prjName;
        QString detectItem;
    };

    explicit StatsFileReader(const QString& dataDir)
        : connection(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dataDir + QStringLiteral("/KestroData.db"));
        // Opened read-only, SQLite does not create a missing file, so its absence shows up in
        // error and not as an empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            error = db.lastError().text();
    }
    ~StatsFileReader() { QSqlDatabase::removeDatabase(connection); }

    QList<StatsRow> stats()
    {
        QList<StatsRow> rows;
        // Passing false keeps Qt from trying to open the file again after a failed open; the query
        // then fails and sets error.
        QSqlQuery query(QSqlDatabase::database(connection, false));
        if (!query.exec(QStringLiteral("SELECT pageTotalCount,pageNGCount,pageOKCount,prjName,"
                                       "camData FROM TBL_STATS ORDER BY time"))) {
            error = query.lastError().text();
            return rows;
        }
        while (query.next())
            rows.append({ query.value(0).toLongLong(), query.value(1).toLongLong(),
                query.value(2).toLongLong(), query.value(3).toString(),
                query.value(4).toString() });
        return rows;
    }

    QList<ItemRow> items()
    {
        QList<ItemRow> rows;
        QSqlQuery query(QSqlDatabase::database(connection, false));
        if (!query.exec(QStringLiteral("SELECT prjName,detectItem FROM TBL_ITEM ORDER BY time"))) {
            error = query.lastError().text();
            return rows;
        }
        while (query.next())
            rows.append({ query.value(0).toString(), query.value(1).toString() });
        return rows;
    }

    QString connection;
    QString error;
};
