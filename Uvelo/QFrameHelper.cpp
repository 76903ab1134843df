/*
 * Turns left-button mouse events on the watched window into moves and resizes. A press records the
 * pointer and the window's geometry and decides which kind of drag begins; each mouse move then
 * computes the new place from that record, until the button is released. Maximized and full-screen
 * windows are left alone.
 */
#include "QFrameHelper.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

QFrameHelper::QFrameHelper(QObject* parent)
    : QObject(parent)
{
}

QFrameHelper::~QFrameHelper() = default;

void QFrameHelper::activateOn(QWidget* window)
{
    // The old window is let go first, or it would keep sending its events here. target is a
    // QPointer and is null if that window was deleted.
    if (target)
        target->removeEventFilter(this);
    target = window;
    dragging = Drag::None;
    if (target)
        target->installEventFilter(this);
}

void QFrameHelper::setTitleHeight(unsigned int height)
{
    titleHeight = height;
}

void QFrameHelper::setWidgetMovable(bool enabled)
{
    movable = enabled;
}

void QFrameHelper::setWidgetResizable(bool enabled)
{
    resizable = enabled;
}

bool QFrameHelper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != target)
        return QObject::eventFilter(watched, event);
    // Events ignored by the window's children propagate here, so a click on a
    // plain title widget still drags while a button keeps its own clicks.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        press(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseMove:
        drag(static_cast<QMouseEvent*>(event));
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            dragging = Drag::None;
        break;
    default:
        break;
    }
    // The base class returns false, so the window still handles the event itself.
    return QObject::eventFilter(watched, event);
}

int QFrameHelper::edgesAt(const QPoint& pos) const
{
    int edges = NoEdge;
    if (pos.x() < EdgeWidth)
        edges |= Left;
    // In a window 100 wide, x from 95 to 99 counts as right. A corner sets two bits, such as Left
    // and Top for 3, and resizes both ways.
    if (pos.x() >= target->width() - EdgeWidth)
        edges |= Right;
    if (pos.y() < EdgeWidth)
        edges |= Top;
    if (pos.y() >= target->height() - EdgeWidth)
        edges |= Bottom;
    return edges;
}

void QFrameHelper::press(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || target->isMaximized() || target->isFullScreen())
        return;
    // Positions are taken from the global point: a propagated event's local
    // point may belong to the child that was hit.
    const QPoint pos = target->mapFromGlobal(event->globalPos());
    pressGlobal = event->globalPos();
    pressPos = target->pos();
    pressGeometry = target->geometry();
    // Edges win over the title: with a title height of 30 and resizing on, y 0 to 4 resizes and 5
    // to 29 moves.
    dragEdges = resizable ? edgesAt(pos) : int(NoEdge);
    if (dragEdges != NoEdge)
        dragging = Drag::Resize;
    else if (movable && pos.y() >= 0 && pos.y() < int(titleHeight))
        dragging = Drag::Move;
    else
        dragging = Drag::None;
}

void QFrameHelper::drag(QMouseEvent* event)
{
    if (dragging == Drag::None)
        return;
    // Ends the drag if the release never arrived here.
    if (!(event->buttons() & Qt::LeftButton)) {
        dragging = Drag::None;
        return;
    }
    // Measured from the press, not the last event, so clamping leaves no drift.
    const QPoint delta = event->globalPos() - pressGlobal;
    if (dragging == Drag::Move)
        target->move(pressPos + delta);
    else
        resizeTo(delta);
}

void QFrameHelper::resizeTo(const QPoint& delta)
{
    QRect rect = pressGeometry;
    const QSize minimum = target->minimumSize();
    // QRect::right() is left + width - 1, hence the 1 in each limit. From left 100 and right 299
    // with minimum width 150, left stops at 299 + 1 - 150 = 150, which leaves exactly 150 pixels
    // while the right edge stays put.
    if (dragEdges & Left)
        rect.setLeft(qMin(rect.left() + delta.x(), rect.right() + 1 - minimum.width()));
    if (dragEdges & Right)
        rect.setRight(qMax(rect.right() + delta.x(), rect.left() - 1 + minimum.width()));
    if (dragEdges & Top)
        rect.setTop(qMin(rect.top() + delta.y(), rect.bottom() + 1 - minimum.height()));
    if (dragEdges & Bottom)
        rect.setBottom(qMax(rect.bottom() + delta.y(), rect.top() - 1 + minimum.height()));
    target->setGeometry(rect);
}
