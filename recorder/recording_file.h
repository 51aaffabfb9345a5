// One file of audio being recorded: a WAV file (PCM, 16-bit, 8 kHz, mono)
// whose LIST/INFO chunk says what it holds, or the window's headerless raw
// format. Created with O_EXCL, so an existing file is never replaced. The
// WAV header's sizes always describe data that has reached the disk: sync()
// flushes the data, then writes the sizes, so a process killed at any time
// leaves a valid file holding everything up to the last sync.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kvrec {

enum class FileFormat { Wav, Raw };

// What a WAV file says of itself (LIST/INFO): tools show these as title,
// comment, creation date and software.
struct FileDescription {
    std::string title;    // INAM
    std::string comment;  // ICMT
    std::string created;  // ICRD: ISO 8601 UTC
    std::string software; // ISFT
    std::string source;   // ISRC: the device and its kind
};

class RecordingFile {
public:
    RecordingFile() = default;
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;
    RecordingFile(RecordingFile &&other) noexcept;
    RecordingFile &operator=(RecordingFile &&other) noexcept;
    ~RecordingFile() { close(); }

    // Creates path, or path with "-1", "-2", ... before its extension when
    // that exists. On failure the errno value and the path tried.
    struct Created;
    static Created create(const std::string &path, FileFormat format, const FileDescription &description);

    bool isOpen() const { return fd_ >= 0; }
    const std::string &path() const { return path_; }
    std::int64_t dataBytes() const { return dataBytes_; }

    // Appends PCM bytes; 0 or the errno value of a failed write (what part
    // of it was written still counts).
    int write(std::span<const std::byte> pcm);
    // Flushes the data, then brings the header up to date; 0 or errno.
    int sync();
    // Syncs and closes; the file is whole. 0 or the errno of the sync.
    int close();
    // Closes and removes the file.
    void discard();

private:
    int fd_ = -1;
    std::string path_;
    FileFormat format_ = FileFormat::Wav;
    std::int64_t dataBytes_ = 0;
    std::int64_t dataSizeOffset_ = 0; // where the data chunk's size is, WAV only
};

struct RecordingFile::Created {
    RecordingFile file;
    int error = 0; // errno when the file was not created
    std::string path;
};

// The header of a WAV file for dataBytes of PCM, INFO included; dataSizeOffset
// is set to where the data chunk's size is.
std::vector<std::byte> wavHeader(const FileDescription &description, std::int64_t dataBytes,
                                 std::int64_t &dataSizeOffset);

} // namespace kvrec
