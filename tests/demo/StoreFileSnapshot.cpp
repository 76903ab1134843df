#include "StoreFileSnapshot.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

// A fresh UUID names the connection, so snapshots and other users of Qt's global connection list
// do not collide.
StoreFileSnapshot::StoreFileSnapshot(const QString& dataDir)
    : connection(QUuid::createUuid().toString())
{
    Read(dataDir + QStringLiteral("/KestroData.db"));
    // Must come after Read has returned: its database handle and queries are gone by then, and Qt
    // warns when a connection is removed while in use.
    QSqlDatabase::removeDatabase(connection);
}

QString StoreFileSnapshot::error() const
{
    return failure;
}

QString StoreFileSnapshot::integrity() const
{
    return integrityAnswer;
}

int StoreFileSnapshot::rowCount() const
{
    return statsRowCount() + itemRowCount();
}

int StoreFileSnapshot::statsRowCount() const
{
    return stats.size();
}

int StoreFileSnapshot::itemRowCount() const
{
    return items.size();
}

qint64 StoreFileSnapshot::pieces() const
{
    qint64 sum = 0;
    // The text starts with the total, so "20 2 18" adds 20.
    for (const QString& counts : stats)
        sum += counts.section(QLatin1Char(' '), 0, 0).toLongLong();
    return sum;
}

// Goes from the reported commits to the file only; rows that nobody reported are no mismatch.
QStringList StoreFileSnapshot::Mismatches(const QList<ReportedCommit>& commits) const
{
    QStringList mismatches;
    for (const ReportedCommit& commit : commits) {
        // Any table name other than TBL_STATS is looked up among the items.
        const QHash<QString, QString>& table
            = commit.table == QLatin1String("TBL_STATS") ? stats : items;
        const auto row = table.constFind(commit.key);
        if (row == table.constEnd())
            mismatches << QStringLiteral("%1 %2 missing").arg(commit.table, commit.key);
        else if (*row != commit.payload)
            mismatches << QStringLiteral("%1 %2 holds \"%3\", reported \"%4\"")
                              .arg(commit.table, commit.key, *row, commit.payload);
    }
    return mismatches;
}

bool StoreFileSnapshot::Holds(const ReportedCommit& commit) const
{
    const QHash<QString, QString>& table
        = commit.table == QLatin1String("TBL_STATS") ? stats : items;
    const auto row = table.constFind(commit.key);
    return row != table.constEnd() && *row == commit.payload;
}

QList<ReportedCommit> StoreFileSnapshot::Rows() const
{
    QList<ReportedCommit> rows;
    for (auto row = stats.constBegin(); row != stats.constEnd(); ++row)
        rows.append({ QStringLiteral("TBL_STATS"), row.key(), row.value() });
    for (auto row = items.constBegin(); row != items.constEnd(); ++row)
        rows.append({ QStringLiteral("TBL_ITEM"), row.key(), row.value() });
    return rows;
}

void StoreFileSnapshot::Read(const QString& file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(file);
    if (!db.open()) {
        failure = db.lastError().text();
        return;
    }
    QSqlQuery query(db);
    // Only the first row of the answer is kept: "ok", or the first problem found.
    if (!query.exec(QStringLiteral("PRAGMA integrity_check")) || !query.next()) {
        failure = query.lastError().text();
        return;
    }
    integrityAnswer = query.value(0).toString();
    // Joined with single spaces to equal the payload of a commit line, because Mismatches compares
    // the two as plain text.
    const QString statsRows = QStringLiteral(
        "SELECT time, pageTotalCount || ' ' || pageNGCount || ' ' || pageOKCount FROM TBL_STATS");
    if (ReadTable(statsRows, &stats))
        ReadTable(QStringLiteral("SELECT time, detectItem FROM TBL_ITEM"), &items);
}

bool StoreFileSnapshot::ReadTable(const QString& statement, QHash<QString, QString>* rows)
{
    // Reuses the connection Read has opened; false keeps Qt from opening it here.
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(statement)) {
        failure = query.lastError().text();
        return false;
    }
    // Rows with the same time would share one entry, the last one read winning, so the row counts
    // are counts of distinct times.
    while (query.next())
        rows->insert(query.value(0).toString(), query.value(1).toString());
    return true;
}
