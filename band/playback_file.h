// Where played audio goes when KVAPI_PLAYBACK_FILE names a file: there is no
// sound output, so a test can read back exactly what was played.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace kvband {

class PlaybackFile {
public:
    // Creates or truncates the file; throws std::runtime_error if it cannot.
    explicit PlaybackFile(const std::string &path);
    void append(const void *bytes, std::size_t count);
    // Flushes and closes; the destructor does the same.
    void close();

private:
    struct Closer {
        void operator()(std::FILE *file) const noexcept { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

} // namespace kvband
