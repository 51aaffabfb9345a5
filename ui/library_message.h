// A message of the radio library, as it reaches the window: a posted Qt event
// that carries the message number and its two parameters.
#pragma once

#include <QEvent>

#include <cstdint>

class LibraryMessageEvent : public QEvent {
public:
    LibraryMessageEvent(std::uint32_t number, std::intptr_t first, std::intptr_t second)
        : QEvent(eventType()), message(number), wparam(first), lparam(second)
    {
    }
    static QEvent::Type eventType();

    const std::uint32_t message;
    const std::intptr_t wparam;
    const std::intptr_t lparam;
};
