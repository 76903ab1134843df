#include "ReportQuery.h"

#include "HistoryQuery.h"
#include "ReportOptions.h"
#include "StoreSql.h"
#include "VerifiedRecord.h"

#include <QSqlError>
#include <QSqlQuery>

namespace kestro {

namespace ReportQuery {

// Steps of its functions, kept to this file.
static bool KnownModel(QSqlDatabase& db, const QString& prj, bool* known, QString* error);

} // namespace ReportQuery

namespace {

bool QueryFailed(const QString& error, ReportFailure* failure)
{
    *failure = { ReportFailure::Failed, QStringLiteral("查询失败：%1").arg(error) };
    return false;
}

} // namespace

bool ReportQuery::Run(
    QSqlDatabase& db, const ReportOptions& options, Answer* answer, ReportFailure* failure)
{
    *answer = Answer();
    // The sums are a cache of the rows: trusted only while the file lies as a
    // store left it with every hour verified; otherwise every row is read.
    const HistoryQuery::Source source = VerifiedRecord::Vouches(options.db)
        ? HistoryQuery::Source::RowsAndSums
        : HistoryQuery::Source::RowsOnly;
    HistoryQuery query(db, source, nullptr);
    if (!query.Models({ options.from, options.to, options.model }, &answer->models))
        return QueryFailed(query.ErrorText(), failure);

    const std::shared_ptr<HistoryProDatas> selected = HistoryReport::FirstModel(answer->models);
    if (!selected) {
        if (options.model.isEmpty())
            return true;
        // Only now, as it reads every row: a model found in the range is known.
        bool known = false;
        QString error;
        if (!KnownModel(db, options.model, &known, &error))
            return QueryFailed(error, failure);
        if (!known)
            *failure = { ReportFailure::UnknownModel,
                QStringLiteral("未知型号：%1（TBL_STATS中没有该型号的记录）").arg(options.model) };
        return known;
    }
    // The dialog asks the trend of the empty name too: every model's.
    if (options.format == ReportOptions::Format::Pdf
        && !query.Trend({ selected->tmStart, selected->tmEnd, selected->prjName }, &answer->trend))
        return QueryFailed(query.ErrorText(), failure);
    // The dialog's item request for a row with the empty name is refused by
    // the store (an item query needs a model name): its item tables stay empty.
    if (selected->prjName.isEmpty())
        return true;
    if (!query.Items({ selected->tmStart, selected->tmEnd, selected->prjName }, &answer->items))
        return QueryFailed(query.ErrorText(), failure);
    return true;
}

bool ReportQuery::KnownModel(QSqlDatabase& db, const QString& prj, bool* known, QString* error)
{
    QSqlQuery query(db);
    if (!StoreSql::Exec(
            query, QStringLiteral("SELECT 1 FROM TBL_STATS WHERE prjName=? LIMIT 1"), { prj })) {
        *error = query.lastError().text();
        return false;
    }
    *known = query.next();
    return true;
}

} // namespace kestro
