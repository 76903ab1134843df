#include "HistoryButtonTip.h"

#include <QStringList>

namespace kestro {

namespace {

QString Age(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1秒").arg(std::max<qint64>(seconds, 0));
    if (seconds < 3600)
        return QStringLiteral("%1分钟").arg(seconds / 60);
    // Hours run on to two days: 90000 s gives 25 hours, 172800 s gives 2 days.
    if (seconds < 48 * 3600)
        return QStringLiteral("%1小时").arg(seconds / 3600);
    return QStringLiteral("%1天").arg(seconds / 86400);
}

} // namespace

void HistoryButtonTip::SetWriteQueue(int waiting, const QString& lastError)
{
    if (waiting <= 0) {
        writeQueue.clear();
        return;
    }
    writeQueue = QStringLiteral("%1 个批次等待写入数据库。").arg(waiting);
    if (!lastError.isEmpty())
        writeQueue += QStringLiteral("最近的错误：%1").arg(lastError);
}

void HistoryButtonTip::SetFileSetAside(const QString& asidePath)
{
    // No setter clears this line, so it stays for the object's life.
    setAside = QStringLiteral("数据库文件无法使用，已另存为：%1").arg(asidePath);
}

void HistoryButtonTip::SetPlantBacklog(
    int batches, const QString& oldestKey, const QString& lastError, const QDateTime& now)
{
    plantBacklog.clear();
    if (batches > 0) {
        plantBacklog = QStringLiteral("%1 个批次等待上传到服务器").arg(batches);
        const QDateTime oldest
            = QDateTime::fromString(oldestKey, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        // A key that does not parse leaves just the count; left(19) cuts the milliseconds from one
        // that does.
        if (oldest.isValid())
            plantBacklog += QStringLiteral("，最早的写于%1，已等待%2")
                                .arg(oldestKey.left(19), Age(oldest.secsTo(now)));
        plantBacklog += QStringLiteral("。");
    }
    // Independent of the count: an error shows even with no batch waiting, and an empty one
    // removes the line.
    plantError
        = lastError.isEmpty() ? QString() : QStringLiteral("服务器最近的错误：%1").arg(lastError);
}

QString HistoryButtonTip::Text() const
{
    QStringList lines;
    if (!setAside.isEmpty())
        lines.append(setAside);
    if (!writeQueue.isEmpty())
        lines.append(writeQueue);
    if (!plantBacklog.isEmpty())
        lines.append(plantBacklog);
    if (!plantError.isEmpty())
        lines.append(plantError);
    return lines.join(QLatin1Char('\n'));
}

} // namespace kestro
