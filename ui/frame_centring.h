// Centres a window on its screen when first shown, frame and all. A window
// manager frames the window only once it is mapped, and may do so in steps
// (openbox on a busy machine: its extents first guessed, then real; its own
// placement after ours), so the frame is watched for a while and the window
// centred again whenever it is not: a few times at most, so as never to
// fight a window manager that insists.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>

class QMargins;
class QPoint;
class QScreen;
class QWidget;

class FrameCentring : public QObject {
public:
    // For window, a top-level widget that outlives this object.
    explicit FrameCentring(QWidget &window);

    // From the window's showEvent: the first show centres it.
    void windowShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Where the first show has got with centring the window's frame.
    enum class Placement { Unplaced, AwaitingFrame, Placed };

    void frameMayHaveArrived();
    void stopWatching();
    bool isCentred(const QMargins &frame) const;
    QPoint centredOrigin(const QScreen &screen, const QMargins &frame) const;
    void centre(const QMargins &frame);

    QWidget &window_;
    Placement placement_ = Placement::Unplaced;
    // While AwaitingFrame: the frame is looked at on every geometry change
    // and on this timer, since the frame's arrival alone may bring no event.
    QTimer watch_;
    QElapsedTimer sinceChange_; // since the show, the frame's arrival or the last recentring
    bool frameSeen_ = false;
    int recentrings_ = 0; // since the frame arrived
    static constexpr int MaxRecentrings = 5;
    static constexpr std::chrono::milliseconds WatchInterval{100};
    // Quiet this long after the last recentring, the frame is placed.
    static constexpr std::chrono::milliseconds SettleTime{3000};
    // With no frame after this long the window manager will frame none.
    static constexpr std::chrono::milliseconds WaitLimit{10000};
};
