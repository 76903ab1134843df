/*
 * Polls a widget's tooltip on timer shots until it names no waiting batches or the deadline
 * passes, then prints the count and emits it.
 */
#include "PlantWait.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>

PlantWait::PlantWait(QObject* parent)
    : QObject(parent)
{
}

// Gives -1 without a panel or button, 0 when the tooltip does not match, else its number: "12
// 个批次等待上传到服务器" gives 12.
int PlantWait::Waiting(const QWidget* panel)
{
    const auto* button
        = panel ? panel->findChild<QPushButton*>(QStringLiteral("btnHistoryData")) : nullptr;
    if (!button)
        return -1;
    static const QRegularExpression waiting(QStringLiteral("(\\d+) 个批次等待上传到服务器"));
    const QRegularExpressionMatch match = waiting.match(button->toolTip());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

void PlantWait::Start(QWidget* waitedPanel, const QElapsedTimer& clock, int deadline)
{
    panel = waitedPanel;
    since = clock;
    deadlineMs = deadline;
    Poll();
}

void PlantWait::Poll()
{
    const int waiting = Waiting(panel);
    // A -1 ends the wait too: it is printed as 0, but finished() carries the -1.
    if (waiting > 0 && since.elapsed() < deadlineMs) {
        QTimer::singleShot(PollMs, this, &PlantWait::Poll);
        return;
    }
    std::printf("PLANT WAITING %d\n", std::max(waiting, 0));
    std::fflush(stdout);
    emit finished(waiting);
}
