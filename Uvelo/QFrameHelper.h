#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class QMouseEvent;
class QWidget;

// Gives a frameless window the moving (and optionally resizing) a title bar
// and frame would give it. It watches the window through an event filter, so
// the window's own event handlers stay untouched.
class QFrameHelper : public QObject {
    Q_OBJECT

public:
    explicit QFrameHelper(QObject* parent = nullptr);
    ~QFrameHelper() override;

    // Takes charge of this window; a second call moves the charge to another.
    void activateOn(QWidget* window);
    // Height in pixels of the strip at the window's top that acts as its title.
    void setTitleHeight(unsigned int height);
    void setWidgetMovable(bool movable);
    void setWidgetResizable(bool resizable);

    // Width in pixels of the band along each edge that resizes the window.
    static constexpr int EdgeWidth = 5;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Edge { NoEdge = 0, Left = 1, Top = 2, Right = 4, Bottom = 8 };
    enum class Drag { None, Move, Resize };

    int edgesAt(const QPoint& pos) const;
    void press(QMouseEvent* event);
    void drag(QMouseEvent* event);
    void resizeTo(const QPoint& delta);

    QPointer<QWidget> target;
    unsigned int titleHeight = 0;
    bool movable = true;
    bool resizable = true;
    Drag dragging = Drag::None;
    int dragEdges = NoEdge;
    QPoint pressGlobal;
    QPoint pressPos;
    QRect pressGeometry;
};
