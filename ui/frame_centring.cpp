#include "frame_centring.h"

#include "frame_extents.h"

#include <QEvent>
#include <QMargins>
#include <QScreen>
#include <QWidget>
#include <QWindow>

FrameCentring::FrameCentring(QWidget &window) : window_(window)
{
    watch_.setInterval(WatchInterval);
    connect(&watch_, &QTimer::timeout, this, &FrameCentring::frameMayHaveArrived);
}

void FrameCentring::windowShown()
{
    QWindow *window = window_.windowHandle();
    if (placement_ != Placement::Unplaced || !window)
        return;
    const QMargins frame = frameExtents(*window);
    centre(frame);
    placement_ = Placement::Placed;
    if (!windowManagerFrames(*window))
        return;
    frameSeen_ = !frame.isNull();
    placement_ = Placement::AwaitingFrame;
    window->installEventFilter(this);
    sinceChange_.start();
    watch_.start();
}

bool FrameCentring::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_.windowHandle() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        frameMayHaveArrived();
    return QObject::eventFilter(watched, event);
}

void FrameCentring::frameMayHaveArrived()
{
    QWindow *window = window_.windowHandle();
    if (placement_ != Placement::AwaitingFrame || !window)
        return;
    const QMargins frame = frameExtents(*window);
    if (!frame.isNull() && !frameSeen_) {
        frameSeen_ = true;
        sinceChange_.restart();
    }
    const auto quiet = std::chrono::milliseconds(sinceChange_.elapsed());
    if (frame.isNull()) {
        if (quiet >= WaitLimit)
            stopWatching();
        return;
    }
    if (isCentred(frame)) {
        if (quiet >= SettleTime)
            stopWatching();
        return;
    }
    if (++recentrings_ > MaxRecentrings)
        return stopWatching();
    centre(frame);
    sinceChange_.restart();
}

void FrameCentring::stopWatching()
{
    placement_ = Placement::Placed;
    watch_.stop();
    if (QWindow *window = window_.windowHandle())
        window->removeEventFilter(this);
}

bool FrameCentring::isCentred(const QMargins &frame) const
{
    const QScreen *screen = window_.screen();
    return !screen || window_.geometry().marginsAdded(frame).topLeft() == centredOrigin(*screen, frame);
}

QPoint FrameCentring::centredOrigin(const QScreen &screen, const QMargins &frame) const
{
    const QRect area = screen.availableGeometry();
    const QSize size = window_.size().grownBy(frame);
    return area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
}

// The client area is placed, inside the frame the window manager has said it
// draws, so the result does not hang on Qt's idea of that frame.
void FrameCentring::centre(const QMargins &frame)
{
    const QScreen *screen = window_.screen();
    QWindow *window = window_.windowHandle();
    if (screen && window)
        window->setPosition(centredOrigin(*screen, frame) + QPoint(frame.left(), frame.top()));
}
