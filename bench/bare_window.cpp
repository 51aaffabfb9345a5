// The floors the program's start-up, memory and idle cost are held against:
// a Qt window of the program's size with nothing in it and nothing to do;
// with --text, the same window holding one label sized to its text, which
// is what any window that shows text pays for its fonts before it is shown.
#include <QApplication>
#include <QLabel>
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
    window.show();
    return QApplication::exec();
}
