// The floors the program's start-up, memory and idle cost are held against:
// a Qt window of the program's size with nothing in it and nothing to do.
// With --text it holds one label sized to its text: what any window that
// shows text pays for its fonts before it is shown. With --tick a timer
// fires ten times a second and does nothing: what waking up as often as
// the program's meters costs, before any work is done.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(434, 263);
    if (QApplication::arguments().contains(QStringLiteral("--text"))) {
        auto *label = new QLabel(QStringLiteral("Device Number:"), &window);
        label->adjustSize();
    }
    QTimer tick;
    if (QApplication::arguments().contains(QStringLiteral("--tick"))) {
        QObject::connect(&tick, &QTimer::timeout, &window, [] {});
        tick.start(100);
    }
    window.show();
    return QApplication::exec();
}
