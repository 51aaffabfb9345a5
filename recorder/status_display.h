// What kvrecord shows while it records. On a terminal: one status line,
// redrawn at most four times a second (elapsed time, the file, its size, a
// level bar, the squelch, files written). On a pipe or with --quiet: one
// line per file opened and closed, nothing between.
#pragma once

#include "session.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace kvrec {

class StatusDisplay : public SessionObserver {
public:
    StatusDisplay(std::FILE *out, bool quiet);
    ~StatusDisplay() override;

    void fileOpened(const std::string &path) override;
    void fileClosed(const std::string &path, std::int64_t dataBytes, bool kept) override;
    // Redraws the status line when a quarter second has passed (terminal only).
    // In a scan, scanText says where the scan is, in place of the file.
    void show(const Session &session, const std::string &scanText = {});
    // A line of its own, above the status line.
    void say(const std::string &line);

private:
    void clearLine();

    std::FILE *out_;
    bool statusLine_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn_{};
};

// "1:02:03" from seconds.
std::string clockText(std::int64_t seconds);
// "1.2 MB" / "512 kB" / "900 B".
std::string sizeText(std::int64_t bytes);

} // namespace kvrec
