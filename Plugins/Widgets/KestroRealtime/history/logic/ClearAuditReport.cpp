#include "ClearAuditReport.h"

namespace kestro {

QList<QStringList> ClearAuditReport::Rows(const ClearAuditEntries& entries)
{
    QList<QStringList> rows;
    // Cells and Headers() are matched by position alone, so a column added, moved or removed here
    // needs the same change there.
    for (const ClearAuditEntry& entry : entries)
        rows << QStringList { entry.time, entry.prjName, QString::number(entry.statsRows),
            QString::number(entry.itemRows), QString::number(entry.pieces),
            QString::number(entry.okPieces), QString::number(entry.ngPieces), entry.sysUser };
    return rows;
}

QStringList ClearAuditReport::Headers()
{
    return { QStringLiteral("时间"), QStringLiteral("型号"), QStringLiteral("统计记录数"),
        QStringLiteral("分类记录数"), QStringLiteral("产品数"), QStringLiteral("OK数"),
        QStringLiteral("NG数"), QStringLiteral("用户") };
}

QString ClearAuditReport::Title()
{
    return QStringLiteral("清空日志");
}

HistoryExportTable ClearAuditReport::Table(const ClearAuditEntries& entries)
{
    return { Title(), Headers(), Rows(entries) };
}

} // namespace kestro
