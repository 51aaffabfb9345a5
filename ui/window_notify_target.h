// The "window to notify" that the program gives the radio library. It lives
// as long as the program, because the library may post after the window is
// gone; posts that find no window are dropped.
#pragma once

#include "kvapi_abi.h"

#include <mutex>

class QObject;

class WindowNotifyTarget {
public:
    static WindowNotifyTarget &instance();

    // What the library is given: posts from any thread arrive at the attached
    // window as LibraryMessageEvents, in the order they were posted, on the
    // window's thread.
    KvNotifyTarget *target() { return &target_; }

    void attach(QObject *window);
    void detach(QObject *window);

private:
    WindowNotifyTarget() = default;
    static void post(KvNotifyTarget *target, uint32_t message, intptr_t wparam, intptr_t lparam) noexcept;

    KvNotifyTarget target_{&WindowNotifyTarget::post};
    std::mutex mutex_;
    QObject *window_ = nullptr;
};
