/*
 * Creates audio files under unused names, appends PCM to them and keeps a WAV header's two size
 * fields up to date. create() writes the header with sizes for no data and remembers where the
 * data size lies; write() appends at the descriptor's position, and sync() patches the sizes at
 * fixed offsets without moving that position. The object owns its descriptor, with -1 meaning
 * none, which makes close() and discard() harmless to repeat.
 */
#include "recording_file.h"

#include "kv_contract.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace kvrec {
namespace {

// The plain name counts as suffix 0, so up to 10000 names are tried.
constexpr int maxSuffix = 9999;
// The largest data a RIFF size field can describe beside the header.
constexpr std::int64_t riffLimit = 0xFFFF'FF00;

void put32(std::vector<std::byte> &out, std::uint32_t value)
{
    // Lowest byte first, as RIFF requires, whatever the host's byte order: 8000 (0x1F40) becomes
    // 40 1F 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::byte>(value >> shift & 0xFF));
}

void put16(std::vector<std::byte> &out, std::uint16_t value)
{
    out.push_back(static_cast<std::byte>(value & 0xFF));
    out.push_back(static_cast<std::byte>(value >> 8));
}

void putTag(std::vector<std::byte> &out, std::string_view tag)
{
    for (const char c : tag)
        out.push_back(static_cast<std::byte>(c));
}

// Overwrites four bytes that must already exist at the given place, where put32 appends.
void set32(std::byte *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::byte>(value >> (8 * i) & 0xFF);
}

// An INFO subchunk: its text NUL-terminated and padded to an even size.
void putInfo(std::vector<std::byte> &out, std::string_view tag, std::string_view text)
{
    // An empty field gets no subchunk at all.
    if (text.empty())
        return;
    putTag(out, tag);
    // The size counts the NUL but not the padding: "ab" has size 3 and takes four bytes, "abc" has
    // size 4 and needs no padding.
    put32(out, static_cast<std::uint32_t>(text.size() + 1));
    putTag(out, text);
    out.push_back(std::byte{0});
    if ((text.size() + 1) % 2 != 0)
        out.push_back(std::byte{0});
}

// Sizes stop at riffLimit instead of wrapping to a small number, so past that point the header
// states the limit while the file may go on growing.
std::uint32_t sizeField(std::int64_t value) { return static_cast<std::uint32_t>(std::min(value, riffLimit)); }

// "name.wav" -> "name-3.wav"; a name without extension gets the suffix at its end.
std::string withSuffix(const std::string &path, int suffix)
{
    if (suffix == 0)
        return path;
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot counts only inside the last path component and not as its first character after a
    // slash: "a.b/rec" becomes "a.b/rec-3" and "dir/.rec" becomes "dir/.rec-3".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string number = "-" + std::to_string(suffix);
    return hasExtension ? path.substr(0, dot) + number + path.substr(dot) : path + number;
}

int writeAllAt(int fd, const std::byte *data, std::size_t size, off_t offset)
{
    while (size > 0) {
        // pwrite leaves the descriptor's position alone, so patching the header does not disturb
        // where the next audio goes. Short writes continue from where they stopped.
        const ssize_t written = pwrite(fd, data, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return 0;
}

} // namespace

std::vector<std::byte> wavHeader(const FileDescription &description, std::int64_t dataBytes,
                                 std::int64_t &dataSizeOffset)
{
    // Built first because its length precedes it in the LIST chunk. Every part has an even length,
    // so the chunk needs no padding.
    std::vector<std::byte> info;
    putTag(info, "INFO");
    putInfo(info, "INAM", description.title);
    putInfo(info, "ICMT", description.comment);
    putInfo(info, "ICRD", description.created);
    putInfo(info, "ISFT", description.software);
    putInfo(info, "ISRC", description.source);

    std::vector<std::byte> out;
    putTag(out, "RIFF");
    put32(out, 0); // set below
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, kv::StreamSampleRate);
    put32(out, kv::StreamBytesPerSecond);
    put16(out, 2);  // bytes a frame
    put16(out, 16); // bits a sample
    putTag(out, "LIST");
    put32(out, static_cast<std::uint32_t>(info.size()));
    out.insert(out.end(), info.begin(), info.end());
    putTag(out, "data");
    dataSizeOffset = static_cast<std::int64_t>(out.size());
    put32(out, sizeField(dataBytes));
    // The RIFF size leaves out its own tag and size field (8 bytes) and includes the pad byte of
    // odd data. With an empty description and no data the header is 56 bytes, dataSizeOffset is 52
    // and this field holds 48.
    set32(out.data() + 4, sizeField(static_cast<std::int64_t>(out.size()) - 8 + dataBytes + dataBytes % 2));
    return out;
}

RecordingFile::RecordingFile(RecordingFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), format_(other.format_),
      dataBytes_(other.dataBytes_), dataSizeOffset_(other.dataSizeOffset_)
{
}

RecordingFile &RecordingFile::operator=(RecordingFile &&other) noexcept
{
    if (this != &other) {
        // The file held so far is synced and closed first, or its descriptor would leak.
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        format_ = other.format_;
        dataBytes_ = other.dataBytes_;
        dataSizeOffset_ = other.dataSizeOffset_;
    }
    return *this;
}

RecordingFile::Created RecordingFile::create(const std::string &path, FileFormat format,
                                             const FileDescription &description)
{
    Created result;
    for (int suffix = 0; suffix <= maxSuffix; ++suffix) {
        result.path = withSuffix(path, suffix);
        // O_EXCL makes the test for an existing name and the creation one step, so two processes
        // cannot get the same file. Only EEXIST leads to the next suffix; other errors end the
        // search.
        const int fd = open(result.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0) {
            result.error = errno;
            return result;
        }
        RecordingFile &file = result.file;
        file.fd_ = fd;
        file.path_ = result.path;
        file.format_ = format;
        if (format == FileFormat::Wav) {
            const std::vector<std::byte> header = wavHeader(description, 0, file.dataSizeOffset_);
            if (const int error = writeAllAt(fd, header.data(), header.size(), 0)) {
                // No file with a partial header is left behind; result.path still names the one
                // tried.
                file.discard();
                result.error = error;
                return result;
            }
            // The header was written with pwrite, so the position is still 0, and without this
            // seek the first audio would overwrite it.
            lseek(fd, static_cast<off_t>(header.size()), SEEK_SET);
        }
        return result;
    }
    result.error = EEXIST;
    return result;
}

int RecordingFile::write(std::span<const std::byte> pcm)
{
    const std::byte *data = pcm.data();
    std::size_t size = pcm.size();
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Treated as a full disk, since retrying a write that makes no progress could loop
        // forever.
        if (written == 0)
            return ENOSPC;
        data += written;
        size -= static_cast<std::size_t>(written);
        dataBytes_ += written;
    }
    return 0;
}

int RecordingFile::sync()
{
    if (fd_ < 0)
        return 0;
    const int flushed = fdatasync(fd_) == 0 ? 0 : errno;
    if (format_ != FileFormat::Wav)
        return flushed;
    // A sample cut in two by a failed write is not counted.
    const std::int64_t whole = dataBytes_ - dataBytes_ % 2;
    std::array<std::byte, 4> field{};
    // The header ends 4 bytes after dataSizeOffset_, and the RIFF size leaves out 8. With the
    // offset at 52 and 1001 bytes written, whole is 1000 and the field 1048.
    set32(field.data(), sizeField(dataSizeOffset_ + 4 - 8 + whole));
    int error = writeAllAt(fd_, field.data(), field.size(), 4);
    set32(field.data(), sizeField(whole));
    if (error == 0)
        error = writeAllAt(fd_, field.data(), field.size(), static_cast<off_t>(dataSizeOffset_));
    // A flush error is reported ahead of a header error.
    return flushed != 0 ? flushed : error;
}

int RecordingFile::close()
{
    if (fd_ < 0)
        return 0;
    int error = sync();
    // sync() writes the sizes after its flush, so a second flush is needed to get them to disk
    // before closing.
    if (error == 0 && format_ == FileFormat::Wav && fdatasync(fd_) != 0)
        error = errno;
    ::close(fd_);
    fd_ = -1;
    return error;
}

void RecordingFile::discard()
{
    // Does nothing once closed, so a finished file is not removed.
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
}

} // namespace kvrec
