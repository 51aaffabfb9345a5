// The one voice of the library, its kinds and its sound output on standard
// error. Every line starts with "kvapi: " (line() puts it there) and is one
// line; the library has no log, and these lines say why a device does not
// open or has stopped working. When a line is said, and when it is not said
// again, is decided here alone.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kvlib {

// "kvapi: " and the text: how every line starts.
std::string line(std::string_view text);

// The policy, here alone: each failed action of the caller (an open that
// fails, a stream that cannot open) gets its line every time, said with
// report(); a condition that lasts in the background (a rig that stopped
// answering, no sound server, a file's problems) is said once, and again
// only once it has changed: Condition and Standing.

// Writes the line as it is, with a newline. Never throws.
void report(const std::string &line) noexcept;

// A condition that sets in on a worker and lasts (a rig that stopped
// answering, a device that lost samples, a sound output that cannot play):
// said when it sets in, not again until it has been cleared. Any thread.
class Condition {
public:
    void setIn(const std::string &line) noexcept;
    void clear() noexcept { said_ = false; }

private:
    std::atomic<bool> said_{false};
};

// Lines that describe a standing state, looked at again and again (the
// problems of a file read at each open): each line is said when it appears,
// not again while it stays, and again once it has gone and come back. Any thread.
class Standing {
public:
    void show(const std::vector<std::string> &lines) noexcept;

private:
    std::mutex mutex_;
    std::set<std::string> shown_;
};

} // namespace kvlib
