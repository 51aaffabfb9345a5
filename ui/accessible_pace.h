// Value changes of the controls that move by themselves (the meters ten
// times a second, the stream's counters with every buffer) reach assistive
// technology at most once a second each: no listener follows more, and the
// value is there whenever it is asked for. Every other event passes as Qt
// raises it.
#pragma once

#include <chrono>

class QAccessibleEvent;
class QObject;

namespace accessiblePace {

inline constexpr std::chrono::milliseconds Interval{1000};

// Takes Qt's accessibility updates through the pace; once per process.
void install();
// Paces the object's value changes from now until it is destroyed.
void limit(QObject *object);
// Whether the event goes on to assistive technology; a value change of a
// paced object that does counts as its latest.
bool letThrough(const QAccessibleEvent &event);

} // namespace accessiblePace
