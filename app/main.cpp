// Start-up and shutdown, in this order: the command line's --help,
// --version and unknown arguments, answered without a display; Qt's
// application object; the radio library; the window (its FormCreate runs
// before it is shown); the event loop; then the window is destroyed, the
// library released, and Qt shuts down last.
#include "app_icon.h"
#include "command_line.h"
#include "kvapi.h"
#include "uMain.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    if (const std::optional<int> answered = answerWithoutDisplay(argc, argv))
        return *answered;
    // The menu entry's name, by which a Wayland desktop gives the window its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(KV_APP_ID));
    QApplication application(argc, argv);
    kvapi::LoadRadioLibrary();
    // The layout is drawn for this style's metrics, whatever the desktop's.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(applicationIcon());
    int result = 0;
    {
        TMainForm window;
        window.show();
        result = QApplication::exec();
    }
    kvapi::UnloadRadioLibrary();
    return result;
}
