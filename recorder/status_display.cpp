/*
 * Shows a recording's progress on a stream, either as one line rewritten in place or as plain
 * lines, a choice made once at construction. The flag drawn_ tells whether a status line is on the
 * screen now: show sets it, and whatever prints a line of its own erases the status line first,
 * which the next due redraw brings back. Session, squelch and file are only read, at the moment of
 * drawing.
 */
#include "status_display.h"

#include "kv_contract.h"

#include <algorithm>
#include <unistd.h>

namespace kvrec {
namespace {

constexpr auto redrawEvery = std::chrono::milliseconds(250);
constexpr int barWidth = 20;

const char *stateName(Squelch::State state)
{
    switch (state) {
    case Squelch::State::Closed:
        return "closed";
    case Squelch::State::Attack:
        return "opening";
    case Squelch::State::Open:
        return "open";
    case Squelch::State::Hang:
        return "hang";
    }
    // With no default case above, a compiler can warn when a new state has no name; a value
    // outside the enum gives empty text.
    return "";
}

} // namespace

std::string clockText(std::int64_t seconds)
{
    // Hours are not wrapped into days: 3723 s gives 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 =
    // 3, so "1:02:03".
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string sizeText(std::int64_t bytes)
{
    char text[32];
    // Units are decimal, and kB is cut, not rounded: 999999 bytes show as "999 kB", 1000000 as
    // "1.0 MB".
    if (bytes >= 1000000)
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    else if (bytes >= 1000)
        std::snprintf(text, sizeof text, "%lld kB", static_cast<long long>(bytes / 1000));
    else
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    return text;
}

StatusDisplay::StatusDisplay(std::FILE *out, bool quiet) : out_(out), statusLine_(!quiet && isatty(fileno(out))) {}

// Writes to the stream if a status line is left, so the stream must still be open here; closing it
// is up to its owner.
StatusDisplay::~StatusDisplay() { clearLine(); }

void StatusDisplay::clearLine()
{
    // Keeps escape codes out of a pipe or a quiet run, where drawn_ never becomes true.
    if (!drawn_)
        return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

void StatusDisplay::say(const std::string &line)
{
    clearLine();
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

void StatusDisplay::fileOpened(const std::string &path)
{
    if (!statusLine_)
        say("opened " + path);
}

void StatusDisplay::fileClosed(const std::string &path, std::int64_t dataBytes, bool kept)
{
    // A sample takes two bytes, so the length comes from the data size and not from the clock.
    const double seconds = static_cast<double>(dataBytes / 2) / kv::StreamSampleRate;
    char length[32];
    std::snprintf(length, sizeof length, "%.3f s", seconds);
    say((kept ? "closed " : "dropped ") + path + " (" + length + (kept ? ")" : ", shorter than --min-length)"));
}

void StatusDisplay::show(const Session &session, const std::string &scanText)
{
    const auto now = std::chrono::steady_clock::now();
    // say leaves lastDrawn_ alone, so after a printed line the status line may stay away for up to
    // 250 ms.
    if (!statusLine_ || now - lastDrawn_ < redrawEvery)
        return;
    lastDrawn_ = now;
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
    // The clamp keeps filled within 0 .. barWidth; beyond it, the count of blanks below would turn
    // negative and become a huge size.
    const int level = std::clamp(session.lastLevel(), 0, kv::SignalStrengthTop);
    // Multiplied before dividing, or integer division would give 0 below the top. With a top of
    // 120, level 54 fills 54 * 20 / 120 = 9 cells.
    const int filled = level * barWidth / kv::SignalStrengthTop;
    std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#')
                      + std::string(static_cast<std::size_t>(barWidth - filled), ' ') + "]";
    std::string squelch;
    if (const std::optional<Squelch::State> state = session.squelchState()) {
        const std::optional<int> threshold = session.squelchThreshold();
        squelch = std::string(" squelch ") + stateName(*state)
                  + (threshold ? " at " + std::to_string(*threshold) : std::string(" measuring"));
    }
    const RecordingFile *file = session.currentFile();
    std::string where = file ? file->path() + " " + sizeText(file->dataBytes()) : std::string("-");
    // The scan text comes first and an open file follows it; without a file the "-" is dropped.
    if (!scanText.empty())
        where = scanText + (file ? " > " + where : std::string());
    // The old line is erased first, so a shorter one leaves no remains, and no newline follows, so
    // the next redraw starts on the same row.
    std::fprintf(out_, "\r\033[K%s %s %s %3d%s files %d", clockText(elapsed).c_str(), where.c_str(), bar.c_str(), level,
                 squelch.c_str(), session.filesWritten());
    std::fflush(out_);
    drawn_ = true;
}

} // namespace kvrec
