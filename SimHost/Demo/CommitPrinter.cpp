/*
 * Hooks into Qt's message handling and rewrites the commit messages of one logging category as
 * plain COMMIT lines on standard output. A message of another category, or one that fits neither
 * pattern, goes unchanged to the handler that was there before.
 */
#include "CommitPrinter.h"

#include <QRegularExpression>

#include <cstdio>
#include <cstring>

namespace {

const char* const CommitCategory = "kestro.store.commit";

const QRegularExpression StatsCommit(
    QStringLiteral("^已提交 TBL_STATS (\\S+ \\S+) total=(-?\\d+) ng=(-?\\d+) ok=(-?\\d+)$"));
const QRegularExpression ItemCommit(QStringLiteral("^已提交 TBL_ITEM (\\S+ \\S+) (.*)$"));

} // namespace

QtMessageHandler CommitPrinter::previous = nullptr;

QString CommitPrinter::FilterRule()
{
    return QString::fromLatin1(CommitCategory) + QStringLiteral(".info=true");
}

// To be called once: a second call would store Handle as its own predecessor, and forwarding would
// then recurse without end.
void CommitPrinter::Install()
{
    previous = qInstallMessageHandler(&CommitPrinter::Handle);
}

QString CommitPrinter::CommitLine(const QString& message)
{
    const QRegularExpressionMatch stats = StatsCommit.match(message);
    if (stats.hasMatch())
        return QStringLiteral("COMMIT TBL_STATS %1 %2 %3 %4")
            .arg(stats.captured(1), stats.captured(2), stats.captured(3), stats.captured(4));
    const QRegularExpressionMatch item = ItemCommit.match(message);
    // Passing both texts to one arg() call keeps a %1 inside the JSON from being taken for a
    // placeholder.
    if (item.hasMatch())
        return QStringLiteral("COMMIT TBL_ITEM %1 %2").arg(item.captured(1), item.captured(2));
    return QString();
}

// Runs on the store thread too; one fwrite per line keeps lines whole.
void CommitPrinter::Handle(
    QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QString line = context.category && std::strcmp(context.category, CommitCategory) == 0
        ? CommitLine(message)
        : QString();
    if (line.isEmpty()) {
        previous(type, context, message);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
