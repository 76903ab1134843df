#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QVector>

// A test's own connection to a store's database file, to prepare files and to
// read back exactly what the store wrote.
class StoreTestDatabase {
public:
    enum class Mode { ReadWrite, ReadOnly };

    explicit StoreTestDatabase(const QString& path, Mode mode = Mode::ReadWrite)
        : name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (mode == Mode::ReadOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            error = db.lastError().text();
    }

    // The file a store keeps in a data folder, opened read-only.
    static QString InFolder(const QString& dataDir)
    {
        return dataDir + QStringLiteral("/KestroData.db");
    }

    ~StoreTestDatabase()
    {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }

    StoreTestDatabase(const StoreTestDatabase&) = delete;
    StoreTestDatabase& operator=(const StoreTestDatabase&) = delete;

    // Runs one statement with bound values; the error text on failure.
    QString Exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(QSqlDatabase::database(name, false));
        if (!query.prepare(sql))
            return query.lastError().text();
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        return query.exec() ? QString() : query.lastError().text();
    }

    // All rows of a select, each as its column values.
    QVector<QVariantList> Rows(const QString& sql)
    {
        QVector<QVariantList> rows;
        QSqlQuery query(QSqlDatabase::database(name, false));
        if (!query.exec(sql))
            error = query.lastError().text();
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i));
            rows.append(row);
        }
        return rows;
    }

    // A select's rows, each row's columns joined by '|'; the error text alone
    // when the file did not open or the select failed.
    QStringList JoinedRows(const QString& sql)
    {
        if (!error.isEmpty())
            return { error };
        const QVector<QVariantList> rows = Rows(sql);
        if (!error.isEmpty())
            return { error };
        QStringList joined;
        for (const QVariantList& row : rows) {
            QStringList cells;
            for (const QVariant& cell : row)
                cells << cell.toString();
            joined << cells.join(QLatin1Char('|'));
        }
        return joined;
    }

    QStringList Tables() { return QSqlDatabase::database(name, false).tables(); }
    // For the store's own readers of the file, e.g. its hourly sums.
    QSqlDatabase Database() { return QSqlDatabase::database(name, false); }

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

    // What the store wrote, in key order.
    QList<StatsRow> Stats()
    {
        QList<StatsRow> stats;
        const auto rows
            = Rows(QStringLiteral("SELECT pageTotalCount,pageNGCount,pageOKCount,prjName,"
                                  "camData FROM TBL_STATS ORDER BY time"));
        for (const QVariantList& row : rows)
            stats.append({ row.at(0).toLongLong(), row.at(1).toLongLong(), row.at(2).toLongLong(),
                row.at(3).toString(), row.at(4).toString() });
        return stats;
    }
    QList<ItemRow> Items()
    {
        QList<ItemRow> items;
        const auto rows
            = Rows(QStringLiteral("SELECT prjName,detectItem FROM TBL_ITEM ORDER BY time"));
        for (const QVariantList& row : rows)
            items.append({ row.at(0).toString(), row.at(1).toString() });
        return items;
    }

    // The last error opening the file or running a select; empty when none.
    QString error;

private:
    QString name;
};
