#include "window_notify_target.h"

#include "library_message.h"

#include <QCoreApplication>

WindowNotifyTarget &WindowNotifyTarget::instance()
{
    static WindowNotifyTarget target;
    return target;
}

void WindowNotifyTarget::attach(QObject *window)
{
    const std::lock_guard lock(mutex_);
    window_ = window;
}

void WindowNotifyTarget::detach(QObject *window)
{
    const std::lock_guard lock(mutex_);
    if (window_ == window)
        window_ = nullptr;
}

void WindowNotifyTarget::post(KvNotifyTarget *, uint32_t message, intptr_t wparam, intptr_t lparam) noexcept
{
    // The lock keeps the window from being destroyed between the test and the
    // post; postEvent itself is thread-safe and never waits for the window.
    WindowNotifyTarget &self = instance();
    const std::lock_guard lock(self.mutex_);
    if (self.window_)
        QCoreApplication::postEvent(self.window_, new LibraryMessageEvent(message, wparam, lparam));
}
