// A radio library that watches the program's start-up and shutdown from
// inside the process. Loaded in place of the receiver's library, it notes
// what exists when it is loaded and when it is released, and from the event
// loop it opens the radio and closes the window as a user would. Every event
// is one line appended to the file that KV_PROBE_LOG names, so the order of
// the lines is the order of the events.
//
// Only OpenRadioDevice and CloseRadioDevice are defined; the program binds
// its own do-nothing fallbacks for the other entries.
#include "kvapi_library.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::int32_t ProbeHandle = 5;

// Appends one line; opened and closed each time so that nothing is lost
// whichever way the process ends.
void logLine(const QString &line)
{
    const char *path = std::getenv("KV_PROBE_LOG");
    if (!path)
        return;
    if (std::FILE *file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.toUtf8().constData());
        std::fclose(file);
    }
}

QString yesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }

// Whether Qt's application object exists, how many top-level widgets do,
// and how many event loops run on this (the main) thread.
void logProcessState(const char *event)
{
    const bool application = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    const qsizetype widgets = application ? QApplication::topLevelWidgets().size() : 0;
    logLine(QStringLiteral("%1 application=%2 top-level-widgets=%3 event-loops=%4")
                .arg(QLatin1String(event), yesNo(application))
                .arg(widgets)
                .arg(QThread::currentThread()->loopLevel()));
}

QWidget *shownMainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("MainForm") && widget->isVisible())
            return widget;
    return nullptr;
}

// Runs from the program's event loop: the window has been shown by then.
void openRadioAndCloseWindow()
{
    QWidget *window = shownMainWindow();
    auto *openButton = window ? window->findChild<QPushButton *>(QStringLiteral("OpenButton")) : nullptr;
    auto *handleLabel = window ? window->findChild<QLabel *>(QStringLiteral("HandleLabel")) : nullptr;
    if (!openButton || !handleLabel) {
        logLine(QStringLiteral("no shown main window with OpenButton and HandleLabel"));
        QCoreApplication::exit(3);
        return;
    }
    logProcessState("window-shown");
    // Only on the window: Qt may free a disconnected slot object late, and
    // this one's code goes with the library. The window's connections go
    // with the window, while the library is still loaded.
    QObject::connect(window, &QObject::destroyed, [] { logProcessState("window-destroyed"); });

    openButton->click();
    logLine(QStringLiteral("handle-shown %1").arg(handleLabel->text()));
    logLine(QStringLiteral("closing-window"));
    window->close();
    logLine(QStringLiteral("window-closed visible=%1").arg(yesNo(window->isVisible())));
}

__attribute__((constructor)) void probeLoaded()
{
    logProcessState("load");
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), &openRadioAndCloseWindow);
}

__attribute__((destructor)) void probeReleased() { logProcessState("unload"); }

} // namespace

// Logs the device number; always succeeds with handle 5.
// Main thread; no ownership.
std::int32_t OpenRadioDevice(std::int32_t device) noexcept
{
    logLine(QStringLiteral("OpenRadioDevice device=%1").arg(device));
    return ProbeHandle;
}

// Logs the handle; returns KV_TRUE. Main thread; no ownership.
std::int32_t CloseRadioDevice(std::int32_t h) noexcept
{
    logLine(QStringLiteral("CloseRadioDevice handle=%1").arg(h));
    return KV_TRUE;
}
