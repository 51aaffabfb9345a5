// Memory channels: a name, a frequency and a mode each, with a squelch level
// of their own, a lockout (the scan skips it), a priority (the scan looks at
// it every few seconds) and tags to choose channels by. Read from our own
// CSV (header name,frequency,mode,squelch,lockout,priority,tags) or from
// CHIRP's CSV as CHIRP writes it, told apart by the header; written in our
// own. A row that cannot be used is left out with one line saying why.
#pragma once

#include "kv_contract.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvrec {

// What a CHIRP row holds for transmitting: kept as read, unused by a receiver.
struct ChirpTransmit {
    std::string location, duplex, offset, tone, rToneFreq, cToneFreq, dtcsCode, dtcsPolarity;
    bool operator==(const ChirpTransmit &) const = default;
};

struct Memory {
    std::string name;
    std::int64_t frequencyHz = 0; // where we listen: CHIRP's receive frequency
    kv::Mode mode = kv::Mode::NarrowFm;
    std::optional<int> squelch; // 0..120; none: the scan's own
    bool lockout = false;
    bool priority = false;
    std::vector<std::string> tags;
    ChirpTransmit chirp;
    bool operator==(const Memory &) const = default;
};

struct Memories {
    std::vector<Memory> channels;
    std::vector<std::string> unusable; // "FILE:LINE: why" for each row left out
    std::string error;                 // "FILE: why" when the file as a whole cannot be read
    bool fromChirp = false;
};

Memories readMemories(std::string_view text, std::string_view fileName);
Memories loadMemories(const std::string &path);
// Our own CSV, its header first, each line ended in CRLF.
std::string writeMemories(const std::vector<Memory> &channels);
// Written whole or not at all (a file beside it, renamed over); 0 or errno.
int saveMemories(const std::string &path, const std::vector<Memory> &channels);

// $XDG_CONFIG_HOME/kvapi/memories.csv when that is an absolute path, else
// $HOME/.config/kvapi/memories.csv, as receivers.ini is found; empty without either.
std::string defaultMemoriesPath();

} // namespace kvrec
