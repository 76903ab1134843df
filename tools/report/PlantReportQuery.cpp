#include "PlantReportQuery.h"

#include "PlantAddress.h"
#include "PlantQuery.h"
#include "PlantReport.h"
#include "PlantSchema.h"
#include "ReportOptions.h"

#include <QSqlDatabase>
#include <QSqlError>

namespace kestro {

namespace PlantReportQuery {

// Steps of its functions, kept to this file.
static bool Query(
    QSqlDatabase& db, const ReportOptions& options, Answer* answer, ReportFailure* failure);

} // namespace PlantReportQuery

namespace {

// Only one Run may be active at a time: addDatabase replaces a connection that already has this
// name.
const QString ConnectionName = QStringLiteral("kestro-report-plant");

// Returns false so that a caller can fail in one statement; simplified() folds line breaks in
// driver messages into spaces.
bool Failed(const QString& message, ReportFailure* failure)
{
    *failure = { ReportFailure::Failed, message.simplified() };
    return false;
}

} // namespace

bool PlantReportQuery::Run(const ReportOptions& options, Answer* answer, ReportFailure* failure)
{
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), ConnectionName);
        const PlantAddress address = PlantAddress::Parse(options.server);
        address.ApplyTo(db);
        if (!db.open())
            Failed(QStringLiteral("无法连接全厂服务器（%1）：%2")
                       .arg(address.Shown(), db.lastError().text().simplified()),
                failure);
        else
            done = Query(db, options, answer, failure);
        db.close();
    }
    // Needs db destroyed first, hence the block above: Qt warns that a connection is still in use
    // while a QSqlDatabase handle to it lives.
    QSqlDatabase::removeDatabase(ConnectionName);
    return done;
}

bool PlantReportQuery::Query(
    QSqlDatabase& db, const ReportOptions& options, Answer* answer, ReportFailure* failure)
{
    QString error;
    const int version = PlantSchema::StoredVersion(db, &error);
    if (!error.isEmpty())
        return Failed(QStringLiteral("查询失败：%1").arg(error), failure);
    // Newer versions are refused as well as older ones; 0 gets its own message, for a server
    // without the statistics schema.
    if (version != PlantSchema::Version)
        return Failed(version == 0 ? QStringLiteral("全厂服务器上没有统计数据（缺少 kestro 模式）")
                                   : QStringLiteral("全厂服务器数据版本为 %1，本程序只读取版本 %2")
                                         .arg(version)
                                         .arg(PlantSchema::Version),
            failure);
    PlantQuery query(db);
    if (!query.Models({ options.from, options.to, options.model, options.line }, &answer->models,
            &answer->lines))
        return Failed(QStringLiteral("查询失败：%1").arg(query.ErrorText()), failure);
    const std::shared_ptr<HistoryProDatas> selected = HistoryReport::FirstModel(answer->models);
    // Finding no model is a success: the answer simply gets no trend or items.
    if (!selected)
        return true;
    // The dialog asks the trend of the empty name too: every model's.
    if (options.format == ReportOptions::Format::Pdf
        && !query.Trend({ selected->tmStart, selected->tmEnd, selected->prjName, options.line },
            &answer->trend))
        return Failed(QStringLiteral("查询失败：%1").arg(query.ErrorText()), failure);
    // As in the dialog: a model row without a name has no item tables.
    if (selected->prjName.isEmpty())
        return true;
    if (!query.Items({ selected->tmStart, selected->tmEnd, selected->prjName, options.line },
            &answer->items))
        return Failed(QStringLiteral("查询失败：%1").arg(query.ErrorText()), failure);
    return true;
}

QVector<HistoryExportTable> PlantReportQuery::Tables(
    const ReportOptions& options, const Answer& answer)
{
    QVector<HistoryExportTable> tables
        = HistoryReport::Tables(answer.models, answer.items.get(), options.cameras);
    // Index 1 puts the lines right after the first table, so HistoryReport::Tables must have
    // returned at least one.
    if (options.line.isEmpty())
        tables.insert(1, PlantReport::LinesTable(answer.lines.get()));
    return tables;
}

} // namespace kestro
