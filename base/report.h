// The one voice of the library, its kinds and its sound output on standard
// error. Every line starts with "kvapi: " (line() puts it there) and is one
// line; the library has no log, and these lines say why a device does not
// open or has stopped working. When a line is said, and when it is not said
// again, is decided here alone.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace kvlib {

// "kvapi: " and the text: how every line starts.
std::string line(std::string_view text);

// Writes the line as it is, with a newline. Never throws.
void report(const std::string &line) noexcept;
// Writes the line unless the same line was written before by this object
// (the library, or a kind's own object): why a device does not open, or a
// sound output that cannot play.
void reportOnce(const std::string &line) noexcept;

// A condition that sets in on a worker and lasts (a rig that stopped
// answering, a device that lost samples): said when it sets in, not again
// until it has been cleared. Any thread.
class Condition {
public:
    void setIn(const std::string &line) noexcept;
    void clear() noexcept { said_ = false; }

private:
    std::atomic<bool> said_{false};
};

} // namespace kvlib
