#include "PlantGenerator.h"

#include "PlantSchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace PlantSchema = kestro::PlantSchema;

namespace {

// Carries its own SQL quotes, as it is pasted straight into to_char. The keys look like 2024-01-02
// 08:00:04.123, so text order is time order.
const QString KeyFormat = QStringLiteral("'YYYY-MM-DD HH24:MI:SS.MS'");

} // namespace

PlantGenerator::PlantGenerator(int lines, int days, const QDate& first)
    : lines(lines)
    , days(days)
    , first(first)
{
}

QString PlantGenerator::LineName(int line)
{
    return QStringLiteral("line-%1").arg(line, 2, 10, QLatin1Char('0'));
}

QString PlantGenerator::Run(QSqlDatabase& db, const QString& sql) const
{
    QSqlQuery query(db);
    // The message starts with the first 80 characters of the statement, enough to tell which one
    // failed.
    return query.exec(sql) ? QString()
                           : sql.left(80) + QStringLiteral(": ") + query.lastError().text();
}

QString PlantGenerator::Write(QSqlDatabase& db) const
{
    QString error;
    if (PlantSchema::Ensure(db, &error) != PlantSchema::State::Ready)
        return error;
    // Starts at the first of the month, so that adding months never skips a short one. The bound
    // is the day after the last: January 15 with 20 days reaches February 4 and covers both
    // months.
    for (QDate month(first.year(), first.month(), 1); month <= first.addDays(days);
         month = month.addMonths(1)) {
        if (!PlantSchema::EnsureMonth(db, month, &error))
            return error;
    }
    // The sizes and the start are this program's own numbers, not input.
    const QString t0 = QStringLiteral("timestamp '%1 00:00:00'").arg(first.toString(Qt::ISODate));
    const QString hours = QString::number(days * 24);
    // Keeps the hours of the first and last day: with 3 days, those below 24 and those from 48 on.
    // With one day both halves cover the same hours, and OR still takes each once.
    const QString edge = QStringLiteral("(h.hi<24 OR h.hi>=%1)").arg(days * 24 - 24);
    const QString line = QStringLiteral("'line-'||lpad(b.l::text,2,'0')");
    const QString model = QStringLiteral("'KX-'||(100*(1+mod(h.hi/4+b.l,4)))");
    // Needs a source b with l, k and ms and a series h(hi) in the statement. The last batch starts
    // at 899 * 4 = 3596 s plus less than one second, so it stays inside its hour.
    const QString at = QStringLiteral(
        "(%1+h.hi*interval '1 hour'+b.k*interval '4 second'+b.ms*interval '1 millisecond')")
                           .arg(t0);
    const QStringList statements {
        // One line-hour's batches; each hour of a line repeats them.
        QStringLiteral("CREATE TEMP TABLE base AS SELECT l,k,20+mod(k*7+l*13,31) AS total,"
                       "CASE WHEN mod(k*11+l*5,100)<2+mod(l,5) THEN 1+mod(k+l,3) ELSE 0 END AS "
                       "ng,mod(k*37+l*11,1000) AS ms "
                       "FROM generate_series(1,%1) l,generate_series(0,%2) k")
            .arg(lines)
            .arg(RowsPerHour - 1),
        // Six of the ten names a station, as a 4 s window of a busy line names.
        QStringLiteral(
            "CREATE TEMP TABLE base_items AS SELECT l,k,st AS station,"
            "(ARRAY['划痕','脏污','缺料','气泡','异物','变形','缺角','色差','裂纹','压伤'])"
            "[1+mod(st*3+l+j+k/100,10)] AS item,mod(k*j+l+st,4) AS value "
            "FROM base,generate_series(0,2) st,generate_series(0,5) j"),
        QStringLiteral("CREATE TEMP TABLE texts AS SELECT b.l,b.k,"
                       "'['||string_agg(format('{\"camID\":%s,\"camNGCount\":%s,"
                       "\"camOKCount\":%s,\"camTotalCount\":%s}',c,b.ng,b.total-b.ng,b.total),"
                       "',' ORDER BY c)||']' AS cam_data FROM base b,generate_series(0,2) c "
                       "GROUP BY b.l,b.k"),
        QStringLiteral("CREATE TEMP TABLE station_texts AS SELECT l,k,station,'['||string_agg("
                       "format('{\"name\":\"%s\",\"value\":%s}',item,value),',' ORDER BY item "
                       "COLLATE \"C\")||']' AS items FROM base_items GROUP BY l,k,station"),
        QStringLiteral("CREATE TEMP TABLE item_texts AS SELECT l,k,'{'||string_agg(format("
                       "'\"%s\":%s',station,items),',' ORDER BY station)||'}' AS detect_item "
                       "FROM station_texts GROUP BY l,k"),
        QStringLiteral("CREATE TEMP TABLE line_sums AS SELECT l,sum(total) AS total,sum(ng) AS ng,"
                       "max(ms) FILTER (WHERE k=0) AS ms0,max(ms) FILTER (WHERE k=%1) AS ms_last "
                       "FROM base GROUP BY l")
            .arg(RowsPerHour - 1),
        QStringLiteral(
            "INSERT INTO kestro.hour_stats SELECT %1,%2,%3+h.hi*interval '1 hour',%4,b.total,b.ng,"
            "b.total-b.ng,to_char(%3+h.hi*interval '1 hour'+b.ms0*interval '1 millisecond',%5),"
            "to_char(%3+h.hi*interval '1 hour'+%6*interval '4 second'+b.ms_last*interval '1 "
            "millisecond',%5) FROM line_sums b,generate_series(0,%7-1) h(hi)")
            .arg(line, model, t0)
            .arg(RowsPerHour)
            .arg(KeyFormat)
            .arg(RowsPerHour - 1)
            .arg(hours),
        QStringLiteral("INSERT INTO kestro.hour_cams SELECT %1,%2,%3+h.hi*interval '1 hour',c,"
                       "b.total,b.ng,b.total-b.ng FROM line_sums b,generate_series(0,2) c,"
                       "generate_series(0,%4-1) h(hi)")
            .arg(line, model, t0, hours),
        QStringLiteral("INSERT INTO kestro.hour_item_rows SELECT %1,%2,%3+h.hi*interval '1 hour',"
                       "%4,%4 FROM line_sums b,generate_series(0,%5-1) h(hi)")
            .arg(line, model, t0)
            .arg(RowsPerHour)
            .arg(hours),
        QStringLiteral("INSERT INTO kestro.hour_items SELECT %1,%2,%3+h.hi*interval '1 hour',"
                       "b.station,b.item,b.value FROM (SELECT l,station,item,sum(value) AS value "
                       "FROM base_items GROUP BY l,station,item) b,generate_series(0,%4-1) h(hi)")
            .arg(line, model, t0, hours),
        QStringLiteral("INSERT INTO kestro.stats_rows SELECT %1,to_char(%2,%3),%2,%4,b.total,b.ng,"
                       "b.total-b.ng,t.cam_data,'' FROM base b JOIN texts t ON t.l=b.l AND t.k=b.k,"
                       "generate_series(0,%5-1) h(hi) WHERE %6")
            .arg(line, at, KeyFormat, model, hours, edge),
        QStringLiteral(
            "INSERT INTO kestro.item_rows SELECT %1,to_char(%2,%3),%2,%4,t.detect_item "
            "FROM base b JOIN item_texts t ON t.l=b.l AND t.k=b.k,generate_series(0,%5-1) "
            "h(hi) WHERE %6")
            .arg(line, at, KeyFormat, model, hours, edge),
        QStringLiteral("DROP TABLE base, base_items, texts, station_texts, item_texts, line_sums"),
        QStringLiteral("ANALYZE"),
    };
    // Temporary tables belong to one connection, so all statements must run on this same db.
    for (const QString& statement : statements) {
        error = Run(db, statement);
        if (!error.isEmpty())
            return error;
    }
    return QString();
}
