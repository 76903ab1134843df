#pragma once

#include "PlantSchema.h"
#include "RowSums.h"
#include "StorePayloads.h"
#include "StoreTestDatabase.h"
#include "StoredRow.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

// Batches of several lines written as the plant server holds them: the rows
// of both tables and, in the same transaction, their hourly sums, summed by
// the line's own reading rules (RowSums), so the sums are exactly the rows'.
// The same batches go into one store file per line, whose own finds are the
// yardstick of the plant's.
class PlantSeed {
public:
    struct Batch {
        QString line;
        // Time as "yyyy-MM-dd hh:mm:ss.zzz". Months and hours are cut from it by position, and it
        // is the primary key in a line's file, so it must be unique within a line.
        QString key;
        QString prj;
        qint64 total = 0;
        qint64 ng = 0;
        qint64 ok = 0;
        QString camData;
        QString detectItem;
    };

    void Add(const Batch& batch) { batches.append(batch); }
    const QVector<Batch>& Batches() const { return batches; }

    QStringList Lines() const
    {
        QStringList lines;
        for (const Batch& batch : batches) {
            if (!lines.contains(batch.line))
                lines << batch.line;
        }
        lines.sort();
        return lines;
    }

    // Rows and sums into the server's schema, made if missing; returns the
    // first error, empty on success.
    QString WriteServer(QSqlDatabase& db) const
    {
        QString error;
        if (kestro::PlantSchema::Ensure(db, &error) != kestro::PlantSchema::State::Ready)
            return QStringLiteral("schema: ") + error;
        QStringList months;
        for (const Batch& batch : batches) {
            if (!months.contains(batch.key.left(7)))
                months << batch.key.left(7);
        }
        for (const QString& month : qAsConst(months)) {
            const QDate first = QDate::fromString(month, QStringLiteral("yyyy-MM"));
            if (!kestro::PlantSchema::EnsureMonth(db, first, &error))
                return QStringLiteral("partition: ") + error;
        }
        if (!db.transaction())
            return db.lastError().text();
        error = WriteRows(db);
        if (error.isEmpty())
            error = WriteSums(db);
        if (!error.isEmpty() || !db.commit()) {
            db.rollback();
            return error.isEmpty() ? db.lastError().text() : error;
        }
        return QString();
    }

    // One line's batches as a store file holds them, in a new file.
    QString WriteLineFile(const QString& line, const QString& file) const
    {
        StoreTestDatabase db(file);
        QString error = db.error;
        const QStringList tables {
            QStringLiteral("CREATE TABLE TBL_STATS(time VARCHAR(64) PRIMARY KEY,"
                           "pageTotalCount INTEGER,pageNGCount INTEGER,pageOKCount INTEGER,"
                           "prjName VARCHAR(128),camData TEXT,detectItem TEXT)"),
            QStringLiteral("CREATE TABLE TBL_ITEM(time VARCHAR(64) PRIMARY KEY,"
                           "prjName VARCHAR(128),detectItem TEXT)"),
            QStringLiteral("BEGIN"),
        };
        for (const QString& statement : tables) {
            // Once a statement fails the rest are skipped, so the first error is the one returned.
            if (error.isEmpty())
                error = db.Exec(statement);
        }
        for (const Batch& batch : batches) {
            if (batch.line != line || !error.isEmpty())
                continue;
            // The item column of this table stays empty; the item text goes into TBL_ITEM under
            // the same key.
            error = db.Exec(QStringLiteral("INSERT INTO TBL_STATS VALUES(?,?,?,?,?,?,'')"),
                { batch.key, batch.total, batch.ng, batch.ok, batch.prj, batch.camData });
            if (error.isEmpty())
                error = db.Exec(QStringLiteral("INSERT INTO TBL_ITEM VALUES(?,?,?)"),
                    { batch.key, batch.prj, batch.detectItem });
        }
        return error.isEmpty() ? db.Exec(QStringLiteral("COMMIT")) : error;
    }

    // Three lines over one day and past its midnight, keys minutes apart at
    // odd milliseconds so ranges cut hours between them. L2 rejects the most
    // and L1 the least; L2 also stores rows without a model name, and each
    // line names a camera beyond the stations and items counted 0 now and then.
    static PlantSeed ThreeLines(const QDate& day)
    {
        PlantSeed seed;
        QRandomGenerator random(20250601);
        const QStringList items { QStringLiteral("划痕"), QStringLiteral("脏污"),
            QStringLiteral("缺料"), QStringLiteral("气泡") };
        const struct {
            const char* line;
            int ngPercent;
        } lines[] = { { "L1", 2 }, { "L2", 9 }, { "L3", 5 } };
        for (const auto& lineSeed : lines) {
            const QString line = QLatin1String(lineSeed.line);
            QDateTime at(day, QTime(7, 0, 0));
            const QDateTime last(day.addDays(1), QTime(1, 30, 0));
            for (int n = 0; at < last; ++n) {
                at = at.addMSecs(240000 + random.bounded(420000));
                Batch batch;
                batch.line = line;
                batch.key = at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
                batch.prj = Model(line, at, n);
                kestro::StorePayloads::Tallies cams;
                kestro::StorePayloads::Tallies stations;
                const int cameras = n % 11 == 0 ? 6 : 3;
                for (int cam = 0; cam < cameras; ++cam) {
                    const int total = 20 + random.bounded(80);
                    const int ng = random.bounded(total * lineSeed.ngPercent / 50 + 1);
                    cams[cam] = { { QStringLiteral("camTotalCount"), total },
                        { QStringLiteral("camNGCount"), ng },
                        { QStringLiteral("camOKCount"), total - ng } };
                    if (cam < 3) {
                        QMap<QString, qint64>& tally = stations[cam];
                        for (int i = 0; i < ng && i < 3; ++i)
                            tally[items.at(random.bounded(items.size()))] += random.bounded(4);
                    }
                    if (cam == 0) {
                        batch.total = total;
                        batch.ng = ng;
                        batch.ok = total - ng;
                    }
                }
                batch.camData = kestro::StorePayloads::CamDataText(cams);
                batch.detectItem = kestro::StorePayloads::DetectItemText(stations);
                seed.Add(batch);
            }
        }
        return seed;
    }

private:
    static QString Model(const QString& line, const QDateTime& at, int n)
    {
        // Stored as an empty text, as the line stores it.
        if (line == QLatin1String("L2") && n % 17 == 5)
            return QLatin1String("");
        // Hours after midnight are below 13 too, so L1 returns to modelA at the end of the seeded
        // span.
        if (line == QLatin1String("L1"))
            return at.time().hour() < 13 ? QStringLiteral("modelA") : QStringLiteral("modelB");
        if (line == QLatin1String("L2"))
            return QStringLiteral("modelB");
        // Hours 10, 11, 15, 16, 20 and 21 give modelC, for example, so the model changes back and
        // forth over the day.
        return at.time().hour() % 5 < 2 ? QStringLiteral("modelC") : QStringLiteral("modelA");
    }

    static QString Exec(QSqlQuery& query, const QString& sql, const QVariantList& values)
    {
        query.prepare(sql);
        // Values are bound by position, so each list must follow the order of the question marks.
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        return query.exec() ? QString() : sql + QLatin1Char(' ') + query.lastError().text();
    }

    static kestro::StoredRow RowOf(const Batch& batch, const QString& text)
    {
        kestro::StoredRow row;
        row.textKey = true;
        row.time = batch.key;
        row.hour = batch.key.left(13);
        row.key = batch.key.toUtf8();
        row.hourKey = row.hour.toUtf8();
        row.prjName = batch.prj;
        row.total = batch.total;
        row.ng = batch.ng;
        row.ok = batch.ok;
        row.text = text;
        return row;
    }

    QString WriteRows(QSqlDatabase& db) const
    {
        QSqlQuery query(db);
        for (const Batch& batch : batches) {
            QString error = Exec(query,
                QStringLiteral("INSERT INTO kestro.stats_rows VALUES(?,?,CAST(? AS timestamp),?,"
                               "?,?,?,?,'')"),
                { batch.line, batch.key, batch.key, batch.prj, batch.total, batch.ng, batch.ok,
                    batch.camData });
            if (error.isEmpty())
                error = Exec(query,
                    QStringLiteral(
                        "INSERT INTO kestro.item_rows VALUES(?,?,CAST(? AS timestamp),?,?)"),
                    { batch.line, batch.key, batch.key, batch.prj, batch.detectItem });
            if (!error.isEmpty())
                return error;
        }
        return QString();
    }

    QString WriteSums(QSqlDatabase& db) const
    {
        // line, model, hour -> sums
        QMap<QString, QMap<QString, QMap<QString, kestro::RowSums::Stats>>> stats;
        QMap<QString, QMap<QString, QMap<QString, kestro::RowSums::Items>>> items;
        for (const Batch& batch : batches) {
            const QString hour = batch.key.left(13) + QStringLiteral(":00:00");
            stats[batch.line][batch.prj][hour].Add(RowOf(batch, batch.camData));
            items[batch.line][batch.prj][hour].Add(RowOf(batch, batch.detectItem));
        }
        QSqlQuery query(db);
        for (auto line = stats.cbegin(); line != stats.cend(); ++line) {
            for (auto model = line->cbegin(); model != line->cend(); ++model) {
                for (auto hour = model->cbegin(); hour != model->cend(); ++hour) {
                    const QString error = WriteHour(query, line.key(), model.key(), hour.key(),
                        *hour, items[line.key()][model.key()][hour.key()]);
                    if (!error.isEmpty())
                        return error;
                }
            }
        }
        return QString();
    }

    static QString WriteHour(QSqlQuery& query, const QString& line, const QString& prj,
        const QString& hour, const kestro::RowSums::Stats& stats,
        const kestro::RowSums::Items& items)
    {
        const kestro::KeySpan span = stats.Span();
        const QVariantList at { line, prj, hour };
        QString error = Exec(query,
            QStringLiteral(
                "INSERT INTO kestro.hour_stats VALUES(?,?,CAST(? AS timestamp),?,?,?,?,?,?)"),
            at
                + QVariantList { span.rows, stats.counts.total.Saturated(),
                    stats.counts.ng.Saturated(), stats.counts.ok.Saturated(), span.first,
                    span.last });
        for (auto cam = stats.cams.cbegin(); error.isEmpty() && cam != stats.cams.cend(); ++cam)
            error = Exec(query,
                QStringLiteral(
                    "INSERT INTO kestro.hour_cams VALUES(?,?,CAST(? AS timestamp),?,?,?,?)"),
                at
                    + QVariantList { cam.key(), cam->total.Saturated(), cam->ng.Saturated(),
                        cam->ok.Saturated() });
        if (error.isEmpty())
            error = Exec(query,
                QStringLiteral(
                    "INSERT INTO kestro.hour_item_rows VALUES(?,?,CAST(? AS timestamp),?,?)"),
                at + QVariantList { items.Span().rows, items.objectRows.Saturated() });
        for (auto station = items.items.cbegin(); station != items.items.cend(); ++station) {
            for (auto item = station->cbegin(); error.isEmpty() && item != station->cend(); ++item)
                error = Exec(query,
                    QStringLiteral(
                        "INSERT INTO kestro.hour_items VALUES(?,?,CAST(? AS timestamp),?,?,?)"),
                    at + QVariantList { station.key(), item.key(), item->Saturated() });
        }
        return error;
    }

    QVector<Batch> batches;
};
