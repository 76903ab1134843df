#include "ClearAudit.h"
#include "ClearAuditReport.h"
#include "HistoryExport.h"
#include "HistoryReport.h"
#include "ReadOnlyStore.h"
#include "ReportOptions.h"
#include "ReportQuery.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace {

int Fail(const ReportFailure& failure)
{
    QFile err;
    err.open(stderr, QIODevice::WriteOnly);
    err.write(QStringLiteral("kestro-report: %1\n").arg(failure.message).toUtf8());
    return failure.status;
}

QByteArray Render(const QVector<HistoryExportTable>& tables, ReportOptions::Format format)
{
    switch (format) {
    case ReportOptions::Format::Csv:
        return HistoryExport::Csv(tables);
    case ReportOptions::Format::Json:
        return HistoryExport::Json(tables);
    case ReportOptions::Format::Table:
        break;
    }
    return HistoryExport::Text(tables).toUtf8();
}

bool Print(const QByteArray& bytes)
{
    QFile out;
    return out.open(stdout, QIODevice::WriteOnly) && out.write(bytes) == bytes.size()
        && out.flush();
}

// Every recorded clear, newest first.
int PrintAudit(const ReadOnlyStore& store, ReportOptions::Format format)
{
    ClearAuditEntries entries;
    ReportFailure failure;
    const bool read = store.Read(
        [&entries](QSqlDatabase& db, ReportFailure* readFailure) {
            QSqlQuery query(db);
            if (ClearAudit::Recent(query, -1, &entries))
                return true;
            *readFailure = { ReportFailure::Failed,
                QStringLiteral("查询失败：%1").arg(query.lastError().text()) };
            return false;
        },
        &failure);
    if (!read)
        return Fail(failure);
    if (!Print(Render({ ClearAuditReport::Table(entries) }, format)))
        return Fail({ ReportFailure::Failed, QStringLiteral("无法写出结果。") });
    return 0;
}

} // namespace

// Prints the history tables the dialog would show for a find on a store
// file, or the clears recorded in it, reading the file only.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-report"));
    ReportFailure failure;
    const std::optional<ReportOptions> options = ReportOptions::Parse(app.arguments(), &failure);
    if (!options)
        return Fail(failure);
    if (options->helpWanted)
        return Print(options->helpText.toUtf8()) ? 0 : 1;

    const ReadOnlyStore store(options->db);
    if (options->audit)
        return PrintAudit(store, options->format);
    ReportQuery::Answer answer;
    const bool read = store.Read(
        [&options, &answer](QSqlDatabase& db, ReportFailure* readFailure) {
            return ReportQuery::Run(db, *options, &answer, readFailure);
        },
        &failure);
    if (!read)
        return Fail(failure);

    const QVector<HistoryExportTable> tables
        = HistoryReport::Tables(answer.models, answer.items.get(), options->cameras);
    if (!Print(Render(tables, options->format)))
        return Fail({ ReportFailure::Failed, QStringLiteral("无法写出结果。") });
    return 0;
}
