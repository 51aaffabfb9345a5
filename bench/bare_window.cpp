// The floor the program's start-up, memory and idle cost are held against:
// a Qt window of the program's size with nothing in it and nothing to do.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(434, 263);
    window.show();
    return QApplication::exec();
}
