#pragma once

#include "HistorySeed.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QUuid>

// The line the report tests read: written through the store's own path, plus
// rows only a damaged or foreign writer leaves.
namespace ReportSeed {

inline const QDate Day(2025, 6, 1);

inline QDateTime At(const char* time)
{
    return QDateTime(Day, QTime::fromString(QLatin1String(time), QStringLiteral("hh:mm:ss.zzz")));
}

// A range bound on the seeded day, as the report takes it.
inline QString Bound(const char* time)
{
    return QDateTime(Day, QTime::fromString(QLatin1String(time), QStringLiteral("hh:mm:ss")))
        .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Runs the statements on the file over a connection of its own, closed at
// the end; returns the first error, empty when all ran.
inline QString Execute(const QString& file, const QStringList& statements)
{
    const QString name = QUuid::createUuid().toString();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            error = db.lastError().text();
        for (const QString& statement : statements) {
            QSqlQuery query(db);
            if (error.isEmpty() && !query.exec(statement))
                error = statement + QLatin1Char(' ') + query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

inline QString StoreFile(const QString& dataDir)
{
    return dataDir + QStringLiteral("/KestroData.db");
}

// Four models: modelB with garbage, counts past 2^31, a camera beyond the
// stations, item values at and below 0 and items stored before its first
// product row; modelD with products but no item
// row; modelC half a second after 20:00:00. Returns an error, empty on success.
inline QString SeedLine(const QString& dataDir)
{
    using HistorySeed::WriteBatch;
    WriteBatch(dataDir, At("09:00:00.000"), "modelB", { 10, 3, 7 },
        { { 0, { 6, 2, 4 } }, { 1, { 4, 1, 3 } } },
        { { 0, { { "划痕", 2 }, { "脏污", 1 } } }, { 1, { { "缺料", 1 } } }, { 2, {} } });
    WriteBatch(dataDir, At("10:00:00.000"), "modelA", { 5, 0, 5 }, { { 0, { 5, 0, 5 } } },
        { { 0, { { "划痕", 0 } } } });
    WriteBatch(dataDir, At("11:00:00.000"), "modelB", { 9, 1, 8 },
        { { 0, { 9, 1, 8 } }, { 2, { 9, 1, 8 } }, { 5, { 3, 1, 2 } } },
        { { 0, { { "划痕", 1 } } }, { 2, { { "压伤", 1 } } } });
    WriteBatch(dataDir, At("20:00:00.500"), "modelC", { 4, 1, 3 }, { { 0, { 4, 1, 3 } } },
        { { 0, { { "划痕", 1 } } } });
    return Execute(StoreFile(dataDir),
        {
            "INSERT INTO TBL_STATS VALUES('2025-06-01 12:00:00.000',7,2,5,'modelB','not json','')",
            "INSERT INTO TBL_STATS VALUES('2025-06-01 12:30:00.000',4000000000,1,3999999999,"
            "'modelB','[{\"camID\":7,\"camNGCount\":1,\"camOKCount\":3999999999,"
            "\"camTotalCount\":4000000000}]','')",
            "INSERT INTO TBL_ITEM VALUES('2025-06-01 12:00:00.000','modelB',"
            "'{\"0\":[{\"name\":\"负数\",\"value\":-5},{\"name\":\"零\",\"value\":0}],\"1\":\"x\","
            "\"9\":[{\"name\":\"别的工位\",\"value\":4}]}')",
            "INSERT INTO TBL_STATS VALUES('2025-06-01 13:00:00.000',0,0,0,'modelD','[]','')",
            // Before the model's first product row, yet inside the range.
            "INSERT INTO TBL_ITEM VALUES('2025-06-01 08:30:00.000','modelB',"
            "'{\"1\":[{\"name\":\"缺料\",\"value\":2}]}')",
        });
}

} // namespace ReportSeed
