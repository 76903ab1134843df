#include "PlantReport.h"

namespace kestro {

QString PlantReport::LinesTitle()
{
    return QStringLiteral("产线统计数据");
}

QString PlantReport::AllLines()
{
    return QStringLiteral("所有产线");
}

QStringList PlantReport::LinesHeaders()
{
    return { QStringLiteral("产线"), QStringLiteral("总数"), QStringLiteral("合格率"),
        QStringLiteral("OK总数"), QStringLiteral("NG总数") };
}

HistoryReport::Rows PlantReport::LineRows(const HistoryPlantLines& lines)
{
    HistoryReport::Rows rows;
    // The cells follow the order of LinesHeaders; a column added to one has to be added to the
    // other.
    for (const PlantLineTotals& line : lines.lines)
        rows << QStringList { line.line, QString::number(line.total),
            HistoryReport::PercentText(line.ok, line.total), QString::number(line.ok),
            QString::number(line.ng) };
    return rows;
}

HistoryExportTable PlantReport::LinesTable(const HistoryPlantLines* lines)
{
    return { LinesTitle(), LinesHeaders(), lines ? LineRows(*lines) : HistoryReport::Rows() };
}

} // namespace kestro
