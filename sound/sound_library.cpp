#include "sound_library.h"

#include "object_folder.h"
#include "text_buffer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <utility>

namespace sound {

using kvlib::ReasonSize;

namespace {

// Calls a slot that moves samples (write, queue, read): false with its
// reason when the stream failed.
template <typename Sample>
bool moved(std::int32_t (*slot)(KvSoundStream *, Sample *, std::int32_t, char *, size_t), KvSoundStream *stream,
           std::span<Sample> samples, std::string &reason)
{
    std::array<char, ReasonSize> why{};
    const bool done =
        slot(stream, samples.data(), static_cast<std::int32_t>(samples.size()), why.data(), why.size()) >= 0;
    if (!done)
        reason = why.data();
    return done;
}

} // namespace

SoundStream::SoundStream(SoundStream &&other) noexcept
    : table_(other.table_), stream_(std::exchange(other.stream_, nullptr))
{
}

SoundStream &SoundStream::operator=(SoundStream &&other) noexcept
{
    if (this != &other) {
        if (stream_)
            table_->close(stream_);
        table_ = other.table_;
        stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
}

SoundStream::~SoundStream()
{
    if (stream_)
        table_->close(stream_);
}

std::optional<std::uint64_t> SoundStream::latencyUs(std::string &reason)
{
    std::array<char, ReasonSize> why{};
    const std::int64_t latency = table_->latencyUs(stream_, why.data(), why.size());
    if (latency < 0) {
        reason = why.data();
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(latency);
}

bool SoundStream::drain(std::string &reason)
{
    std::array<char, ReasonSize> why{};
    const bool drained = table_->drain(stream_, why.data(), why.size()) != 0;
    if (!drained)
        reason = why.data();
    return drained;
}

bool SoundStream::flush(std::string &reason)
{
    std::array<char, ReasonSize> why{};
    const bool flushed = table_->flush(stream_, why.data(), why.size()) != 0;
    if (!flushed)
        reason = why.data();
    return flushed;
}

bool SoundOutput::write(std::span<const std::int16_t> samples, std::string &reason)
{
    return moved(table_->write, stream_, samples, reason);
}

bool SoundOutput::queue(std::span<const std::int16_t> samples, std::string &reason)
{
    return moved(table_->queue, stream_, samples, reason);
}

std::optional<std::size_t> SoundOutput::writable(std::size_t atLeast, std::string &reason)
{
    std::array<char, ReasonSize> why{};
    const std::int32_t room = table_->writable(
        stream_, static_cast<std::int32_t>(std::min<std::size_t>(atLeast, INT32_MAX)), why.data(), why.size());
    if (room < 0) {
        reason = why.data();
        return std::nullopt;
    }
    return static_cast<std::size_t>(room);
}

bool SoundInput::read(std::span<std::int16_t> samples, std::string &reason)
{
    return moved(table_->read, stream_, samples, reason);
}

std::string SoundLibrary::besideThisLibrary() { return (kvlib::thisObjectFolder() / KV_SOUND_OBJECT_FILE).string(); }

std::string SoundLibrary::besideThisKind()
{
    return (kvlib::thisObjectFolder().parent_path() / KV_SOUND_OBJECT_FILE).string();
}

const KvSoundTable *SoundLibrary::table(std::string &reason)
{
    const std::lock_guard lock(loading_);
    if (!std::exchange(tried_, true)) {
        object_ = SharedLibrary::open(path_.c_str());
        const auto entry = reinterpret_cast<KvSoundEntry>(object_.symbol(KV_SOUND_ENTRY_NAME));
        const KvSoundTable *table = entry ? entry() : nullptr;
        if (!object_ || !entry) {
            const std::string error = SharedLibrary::lastError();
            failure_ = "no sound: " + (!error.empty() ? error : path_ + " has no " + KV_SOUND_ENTRY_NAME);
        } else if (!table)
            failure_ = "no sound: " + path_ + " gave no table";
        else if (table->contractVersion != KV_SOUND_CONTRACT_VERSION)
            failure_ = path_ + " was built for sound contract " + std::to_string(table->contractVersion)
                       + ", this library speaks " + std::to_string(KV_SOUND_CONTRACT_VERSION) + "; no sound";
        else
            table_ = table;
        if (!table_)
            object_.release();
    }
    if (!table_)
        reason = failure_;
    return table_;
}

template <typename Stream, typename Open> std::optional<Stream> SoundLibrary::opened(Open open, std::string &reason)
{
    const KvSoundTable *table = this->table(reason);
    if (!table)
        return std::nullopt;
    std::array<char, ReasonSize> why{};
    KvSoundStream *stream = open(*table, why.data(), why.size());
    if (!stream) {
        reason = std::string("no sound: ") + why.data();
        return std::nullopt;
    }
    return Stream(*table, stream);
}

std::optional<SoundOutput> SoundLibrary::openOutput(const std::string &deviceName, const std::string &streamName,
                                                    std::uint32_t latencyMs, std::string &reason)
{
    const char *device = deviceName.empty() ? nullptr : deviceName.c_str();
    return opened<SoundOutput>(
        [&](const KvSoundTable &table, char *why, size_t size) {
            return table.openPlayback(device, streamName.c_str(), latencyMs, why, size);
        },
        reason);
}

std::optional<SoundInput> SoundLibrary::openInput(const std::string &deviceName, const std::string &streamName,
                                                  std::uint32_t latencyMs, std::string &reason)
{
    const char *device = deviceName.empty() ? nullptr : deviceName.c_str();
    return opened<SoundInput>(
        [&](const KvSoundTable &table, char *why, size_t size) {
            return table.openCapture(device, streamName.c_str(), latencyMs, why, size);
        },
        reason);
}

} // namespace sound
