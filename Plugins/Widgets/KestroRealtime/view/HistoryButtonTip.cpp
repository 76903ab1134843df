#include "HistoryButtonTip.h"

#include <QStringList>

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
    setAside = QStringLiteral("数据库文件无法使用，已另存为：%1").arg(asidePath);
}

QString HistoryButtonTip::Text() const
{
    QStringList lines;
    if (!setAside.isEmpty())
        lines.append(setAside);
    if (!writeQueue.isEmpty())
        lines.append(writeQueue);
    return lines.join(QLatin1Char('\n'));
}
