#include "ClearAudit.h"
#include "ClearAuditReport.h"
#include "HistoryExport.h"
#include "HistoryPdf.h"
#include "HistoryReport.h"
#include "PlantReportQuery.h"
#include "PrunedHoursNote.h"
#include "ReadOnlyStore.h"
#include "ReportOptions.h"
#include "ReportPdf.h"
#include "ReportQuery.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <memory>

namespace {

int Fail(const kestro::ReportFailure& failure)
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

QByteArray Render(
    const QVector<kestro::HistoryExportTable>& tables, kestro::ReportOptions::Format format)
{
    switch (format) {
    case kestro::ReportOptions::Format::Csv:
        return kestro::HistoryExport::Csv(tables);
    case kestro::ReportOptions::Format::Json:
        return kestro::HistoryExport::Json(tables);
    case kestro::ReportOptions::Format::Table:
    case kestro::ReportOptions::Format::Pdf:
        break;
    }
    return kestro::HistoryExport::Text(tables).toUtf8();
}

bool Print(const QByteArray& bytes)
{
    QFile out;
    return out.open(stdout, QIODevice::WriteOnly) && out.write(bytes) == bytes.size()
        && out.flush();
}

// Replaces the file only once every byte is written.
bool Save(const QString& fileName, const QByteArray& bytes, QString* error)
{
    QSaveFile file(fileName);
    const bool saved
        = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    *error = file.errorString();
    return saved;
}

// 0 once written, else fails with the reason.
int Written(const kestro::ReportOptions& options, bool written, const QString& error)
{
    if (written)
        return 0;
    const QString message = options.out.isEmpty()
        ? QStringLiteral("无法写出结果。")
        : QStringLiteral("无法写入文件 %1（%2）").arg(options.out, error);
    return Fail({ kestro::ReportFailure::Failed, message });
}

// Writes the bytes where the options say, or fails with the reason.
int Deliver(const kestro::ReportOptions& options, const QByteArray& bytes)
{
    QString error;
    const bool written = options.out.isEmpty() ? Print(bytes) : Save(options.out, bytes, &error);
    return Written(options, written, error);
}

// Writes the shift report where the options say, or fails with the reason.
int DeliverPdf(const kestro::ReportOptions& options, const kestro::HistoryPdf::Content& content)
{
    QString error;
    return Written(options, kestro::HistoryPdf::Write(options.out, content, &error), error);
}

// Every recorded clear, newest first.
int PrintAudit(const kestro::ReportOptions& options)
{
    ClearAuditEntries entries;
    kestro::ReportFailure failure;
    const kestro::ReadOnlyStore store(options.db);
    const bool read = store.Read(
        [&entries](QSqlDatabase& db, kestro::ReportFailure* readFailure) {
            QSqlQuery query(db);
            if (kestro::ClearAudit::Recent(query, -1, &entries))
                return true;
            *readFailure = { kestro::ReportFailure::Failed,
                QStringLiteral("查询失败：%1").arg(query.lastError().text()) };
            return false;
        },
        &failure);
    if (!read)
        return Fail(failure);
    return Deliver(options, Render({ kestro::ClearAuditReport::Table(entries) }, options.format));
}

// The dialog's 全厂 source: the same tables from the plant server.
int PrintPlant(const kestro::ReportOptions& options)
{
    kestro::PlantReportQuery::Answer answer;
    kestro::ReportFailure failure;
    if (!kestro::PlantReportQuery::Run(options, &answer, &failure))
        return Fail(failure);
    if (options.format == kestro::ReportOptions::Format::Pdf)
        return DeliverPdf(options, kestro::ReportPdf::Content(options, answer));
    return Deliver(
        options, Render(kestro::PlantReportQuery::Tables(options, answer), options.format));
}

int Report(const kestro::ReportOptions& options)
{
    kestro::ReportFailure failure;
    kestro::ReportQuery::Answer answer;
    const kestro::ReadOnlyStore store(options.db);
    const bool read = store.Read(
        [&options, &answer](QSqlDatabase& db, kestro::ReportFailure* readFailure) {
            return kestro::ReportQuery::Run(db, options, &answer, readFailure);
        },
        &failure);
    if (!read)
        return Fail(failure);
    const int status = options.format == kestro::ReportOptions::Format::Pdf
        ? DeliverPdf(options, kestro::ReportPdf::Content(options, answer))
        : Deliver(options,
            Render(
                kestro::HistoryReport::Tables(answer.models, answer.items.get(), options.cameras),
                options.format));
    // Standard output keeps the dialog's tables exactly; the note goes beside them.
    const QString pruned = kestro::PrunedHoursNote::Text(answer.models);
    if (status == 0 && !pruned.isEmpty())
        Note(pruned);
    return status;
}

// A PDF's charts are graphics widgets: they need a QApplication, which runs
// on the offscreen platform, so no display is needed.
std::unique_ptr<QCoreApplication> NewApplication(
    int& argc, char* argv[], const kestro::ReportOptions& options)
{
    if (options.format != kestro::ReportOptions::Format::Pdf)
        return std::make_unique<QCoreApplication>(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

// Prints the history tables the dialog would show for a find on a store
// file, reading the file only, or writes them as the shift report's PDF; or
// prints the clears recorded in the file.
int main(int argc, char* argv[])
{
    std::optional<kestro::ReportOptions> options;
    kestro::ReportFailure failure;
    {
        // The options decide which application the report needs.
        QCoreApplication parsing(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kestro-report"));
        options = kestro::ReportOptions::Parse(parsing.arguments(), &failure);
    }
    if (!options)
        return Fail(failure);
    if (options->helpWanted)
        return Print(options->helpText.toUtf8()) ? 0 : 1;
    const std::unique_ptr<QCoreApplication> app = NewApplication(argc, argv, *options);
    QCoreApplication::setApplicationName(QStringLiteral("kestro-report"));
    if (options->audit)
        return PrintAudit(*options);
    return options->server.isEmpty() ? Report(*options) : PrintPlant(*options);
}
