#include "HistoryExport.h"
#include "HistoryReport.h"
#include "PrunedHoursNote.h"
#include "ReadOnlyStore.h"
#include "ReportOptions.h"
#include "ReportQuery.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

int Fail(const ReportFailure& failure)
{
    QFile err;
    err.open(stderr, QIODevice::WriteOnly);
    err.write(QStringLiteral("kestro-report: %1\n").arg(failure.message).toUtf8());
    return failure.status;
}

void Note(const QString& text)
{
    QFile err;
    err.open(stderr, QIODevice::WriteOnly);
    err.write(QStringLiteral("kestro-report: 注意：%1\n").arg(text).toUtf8());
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

} // namespace

// Prints the history tables the dialog would show for a find on a store
// file, reading the file only.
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

    ReportQuery::Answer answer;
    const ReadOnlyStore store(options->db);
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
    // Standard output keeps the dialog's tables exactly; the note goes beside them.
    const QString pruned = PrunedHoursNote::Text(answer.models);
    if (!pruned.isEmpty())
        Note(pruned);
    return 0;
}
