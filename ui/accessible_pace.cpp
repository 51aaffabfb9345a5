#include "accessible_pace.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <map>

namespace {

// When each paced object's last value change went out; invalid before the first.
std::map<const QObject *, QElapsedTimer> &lastPassed()
{
    static std::map<const QObject *, QElapsedTimer> passed;
    return passed;
}

QAccessible::UpdateHandler previousHandler = nullptr;

void pacedUpdate(QAccessibleEvent *event)
{
    if (!accessiblePace::letThrough(*event))
        return;
    if (previousHandler) {
        previousHandler(event);
        return;
    }
    // Without a handler of its own, Qt gives the event to the platform's
    // bridge; the pace steps aside for that one event.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}

} // namespace

bool accessiblePace::letThrough(const QAccessibleEvent &event)
{
    if (event.type() != QAccessible::ValueChanged)
        return true;
    const auto paced = lastPassed().find(event.object());
    if (paced == lastPassed().end())
        return true;
    QElapsedTimer &last = paced->second;
    if (last.isValid() && last.elapsed() < Interval.count())
        return false;
    last.start();
    return true;
}

void accessiblePace::install()
{
    static const bool installed = [] {
        previousHandler = QAccessible::installUpdateHandler(pacedUpdate);
        return true;
    }();
    (void)installed;
}

void accessiblePace::limit(QObject *object)
{
    lastPassed()[object] = QElapsedTimer();
    QObject::connect(object, &QObject::destroyed, [object] { lastPassed().erase(object); });
}
