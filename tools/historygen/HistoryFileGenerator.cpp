#include "HistoryFileGenerator.h"

#include "SyntheticLine.h"

#include <QDir>
#include <QFile>
#include <QVector>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

namespace kestro {

namespace {

// The store's exact statements, so the file cannot be told from its own.
const char* const CreateStats
    = "CREATE TABLE IF NOT EXISTS TBL_STATS(time VARCHAR(64) PRIMARY KEY,pageTotalCount "
      "INTEGER,pageNGCount INTEGER,pageOKCount INTEGER,prjName VARCHAR(128),camData "
      "TEXT,detectItem TEXT)";
const char* const CreateItem = "CREATE TABLE IF NOT EXISTS TBL_ITEM(time VARCHAR(64) PRIMARY "
                               "KEY,prjName VARCHAR(128),detectItem TEXT)";
const char* const InsertStats = "INSERT INTO TBL_STATS(time,pageTotalCount,pageNGCount,"
                                "pageOKCount,prjName,camData,detectItem) VALUES(?,?,?,?,?,?,?)";
const char* const InsertItem = "INSERT INTO TBL_ITEM(time,prjName,detectItem) VALUES(?,?,?)";
// Only for writing this file: none of them is stored in it.
const char* const FastWrites
    = "PRAGMA journal_mode=OFF;PRAGMA synchronous=OFF;PRAGMA cache_size=-131072";

constexpr qint64 DayMs = 24 * 3600 * 1000;

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// "yyyy-MM-dd hh:mm:ss.zzz" of a moment given in ms from the start, counted
// on the wall clock as the store's local keys are.
class TimeKeys {
public:
    // The dates are formatted once here, so making a key needs no calendar work. For 30 days the
    // list holds 31 dates, the last of which is reached only with a start after midnight.
    TimeKeys(const QDateTime& start, int days)
        : startMs(start.time().msecsSinceStartOfDay())
    {
        // A start after midnight reaches into one more date.
        for (int day = 0; day <= days; ++day)
            dates.append(
                start.date().addDays(day).toString(QStringLiteral("yyyy-MM-dd")).toStdString());
    }

    // The offset must lie between 0 and the days given to the constructor, or the date lookup
    // leaves the list. With a start at 10:00, startMs is 36000000; an offset of 50400000 (14
    // hours) gives 86400000, which is date 1 at 00:00:00.000. The returned pointer is to the one
    // shared buffer, so the next call overwrites it.
    const char* At(qint64 sinceStart)
    {
        const qint64 ms = startMs + sinceStart;
        const auto& date = dates.at(int(ms / DayMs));
        const qint64 inDay = ms % DayMs;
        std::snprintf(text, sizeof(text), "%s %02d:%02d:%02d.%03d", date.c_str(),
            int(inDay / 3600000), int(inDay / 60000 % 60), int(inDay / 1000 % 60),
            int(inDay % 1000));
        return text;
    }

private:
    qint64 startMs;
    QVector<std::string> dates;
    char text[32] = {};
};

QString LastError(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

class FileWriter {
public:
    explicit FileWriter(const QString& path)
    {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // SQLite usually hands back a handle even when opening fails, and it must be closed too.
        // Taking it over before the check covers both cases and keeps it alive for the error text.
        db.reset(raw);
        if (rc != SQLITE_OK)
            error = LastError(raw);
    }

    bool Ok() const { return error.isEmpty(); }
    QString Error() const { return error; }

    void Exec(const char* sql)
    {
        if (Ok() && sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            error = LastError(db.get());
    }

    // Returns an empty Statement after an error. WriteRows needs no check of its own, because its
    // loop does not start unless Ok() holds.
    Statement Prepare(const char* sql)
    {
        sqlite3_stmt* raw = nullptr;
        if (Ok() && sqlite3_prepare_v2(db.get(), sql, -1, &raw, nullptr) != SQLITE_OK)
            error = LastError(db.get());
        return Statement(raw);
    }

    void Step(sqlite3_stmt* statement)
    {
        if (sqlite3_step(statement) != SQLITE_DONE)
            error = LastError(db.get());
        // Makes the statement ready for the next row. The bindings stay until they are bound
        // again.
        sqlite3_reset(statement);
    }

private:
    Db db;
    QString error;
};

// SQLite keeps the pointer and makes no copy, so the text must stay unchanged until the statement
// has been stepped. WriteRows clears its buffers only after that.
void BindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_STATIC);
}

} // namespace

HistoryFileGenerator::HistoryFileGenerator(int days, quint64 seed)
    : days(days)
    , seed(seed)
    , start(FirstDay(), QTime(0, 0))
    , models(SyntheticLine::Models())
{
}

QDate HistoryFileGenerator::FirstDay()
{
    return QDate(2024, 1, 1);
}

// Adds calendar days and keeps the time of day, so a clock change does not move the end. The
// default start and 365 days give 2024-12-31 00:00, as 2024 is a leap year.
QDateTime HistoryFileGenerator::End() const
{
    return QDateTime(start.date().addDays(days), start.time());
}

int HistoryFileGenerator::Days() const
{
    return days;
}

// For 30 days, an end of 2026-12-25 10:00 moves the start to 2026-11-25 10:00.
void HistoryFileGenerator::SetEnd(const QDateTime& end)
{
    start = QDateTime(end.date().addDays(-days), end.time());
}

void HistoryFileGenerator::SetModels(const QStringList& names)
{
    models = names;
}

QString HistoryFileGenerator::Write(const QString& dataDir) const
{
    // SyntheticLine clamps its model count to at least 1, so an empty list would leave model 0
    // without a name in WriteRows.
    if (models.isEmpty() || models.size() > SyntheticLine::MaxModels)
        return QStringLiteral("give 1 to %1 model names").arg(SyntheticLine::MaxModels);
    const QString path = QDir(dataDir).filePath(QStringLiteral("KestroData.db"));
    const QString partial = path + QStringLiteral(".partial");
    // A partial file from an interrupted run would keep its tables and rows, and the new rows
    // could then clash with its primary keys.
    QFile::remove(partial);
    const QString error = WriteRows(partial);
    if (!error.isEmpty()) {
        QFile::remove(partial);
        return error;
    }
    // QFile::rename does not overwrite, so the old file has to go first. By now WriteRows has
    // returned and closed its database handle, so the file is free to be moved.
    QFile::remove(path);
    if (!QFile::rename(partial, path))
        return QStringLiteral("cannot move %1 into place").arg(partial);
    return QString();
}

QString HistoryFileGenerator::WriteRows(const QString& path) const
{
    FileWriter file(path);
    // These settings must come before BEGIN, since SQLite does not change them inside a
    // transaction. Without a rollback journal a broken run can leave a damaged database, which is
    // why the rows go to a partial file.
    file.Exec(FastWrites);
    file.Exec(CreateStats);
    file.Exec(CreateItem);
    // Both statements are declared after the file and so are finalized before it closes;
    // sqlite3_close refuses a connection that still has open statements.
    Statement stats = file.Prepare(InsertStats);
    Statement item = file.Prepare(InsertItem);
    // One transaction spans all rows; otherwise each insert would be a transaction of its own.
    file.Exec("BEGIN");

    std::vector<std::string> names;
    for (const QString& model : models)
        names.push_back(model.toStdString());
    TimeKeys keys(start, days);
    SyntheticLine line(seed, int(names.size()));
    std::string camData;
    std::string detectItem;
    // A day has 21600 windows, so 365 days make 7884000 of them and twice as many rows.
    const qint64 windows = qint64(days) * SyntheticLine::WindowsPerDay;
    for (qint64 i = 0; i < windows && file.Ok(); ++i) {
        const SyntheticLine::Window window = line.Next();
        const std::string& model = names.at(std::size_t(window.model));
        detectItem.clear();
        SyntheticLine::AppendDetectItem(window, detectItem);
        // The key is copied because At reuses its buffer for the stats key below.
        sqlite3_bind_text(item.get(), 1, keys.At(window.itemMs), -1, SQLITE_TRANSIENT);
        BindText(item.get(), 2, model);
        BindText(item.get(), 3, detectItem);
        file.Step(item.get());

        camData.clear();
        SyntheticLine::AppendCamData(window, camData);
        sqlite3_bind_text(stats.get(), 1, keys.At(window.statsMs), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(stats.get(), 2, window.total);
        sqlite3_bind_int(stats.get(), 3, window.ng);
        sqlite3_bind_int(stats.get(), 4, window.ok);
        BindText(stats.get(), 5, model);
        BindText(stats.get(), 6, camData);
        // The empty text, not NULL, as the store writes it.
        sqlite3_bind_text(stats.get(), 7, "", 0, SQLITE_STATIC);
        file.Step(stats.get());
    }
    file.Exec("COMMIT");
    return file.Error();
}

} // namespace kestro
