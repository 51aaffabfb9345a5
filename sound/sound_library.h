// The machine's speaker and microphone as the receiver library sees them:
// sound.so beside the library, loaded the first time a stream is opened, so
// that a library that never plays a sound never loads the sound server's
// client.
#pragma once

#include "kv_contract.h"
#include "shared_library.h"
#include "sound_abi.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace sound {

static_assert(KV_SOUND_SAMPLE_RATE == kv::StreamSampleRate, "the sound output plays the stream's samples as they are");

// The audio a stream holds ahead unless its user asks for more (a receiver's
// speaker holds ReceiverSpeaker::LatencyMs): short enough that a change is
// heard at once, long enough that a busy machine does not let it run dry.
inline constexpr std::uint32_t DefaultLatencyMs = 50;

// One open stream of the table; closed (dropping what is queued) with the
// object. It must not outlive the SoundLibrary it came from. The blocking
// calls belong on a worker; one thread at a time.
class SoundStream {
public:
    SoundStream(SoundStream &&other) noexcept;
    SoundStream &operator=(SoundStream &&other) noexcept;
    ~SoundStream();

    std::optional<std::uint64_t> latencyUs(std::string &reason);
    bool drain(std::string &reason); // playback: blocks until all written is played
    bool flush(std::string &reason); // playback: drops what is written and not yet played

protected:
    SoundStream(const KvSoundTable &table, KvSoundStream *stream) : table_(&table), stream_(stream) {}

    const KvSoundTable *table_ = nullptr;
    KvSoundStream *stream_ = nullptr;
};

class SoundOutput : public SoundStream {
public:
    // Blocks until the server has taken all samples; false with the server's
    // reason when the stream failed for good.
    bool write(std::span<const std::int16_t> samples, std::string &reason);
    // Blocks until the server takes at least atLeast samples without waiting
    // (fewer when its buffer holds fewer) and says how many; nullopt as write.
    std::optional<std::size_t> writable(std::size_t atLeast, std::string &reason);
    // Queues samples at once, beyond what the server asked for if need be;
    // false as write.
    bool queue(std::span<const std::int16_t> samples, std::string &reason);

private:
    friend class SoundLibrary;
    using SoundStream::SoundStream;
};

class SoundInput : public SoundStream {
public:
    // Blocks until samples is filled; false as SoundOutput::write.
    bool read(std::span<std::int16_t> samples, std::string &reason);

private:
    friend class SoundLibrary;
    using SoundStream::SoundStream;
};

// Owns the loaded sound.so, loaded on the first open and released with the
// object. Any thread may open; a failed load is not retried. Every reason is
// one line for the caller to print once, e.g. "no sound: PulseAudio: Connection
// refused" or ".../sound.so was built for sound contract 2, this library
// speaks 1; no sound".
class SoundLibrary {
public:
    // sound.so in the folder of the shared object (or program) this code is
    // linked into: the library's (or a program's).
    static std::string besideThisLibrary();
    // sound.so one folder up: beside the library whose kind (in kinds/) this
    // code is linked into.
    static std::string besideThisKind();

    explicit SoundLibrary(std::string path = besideThisLibrary()) : path_(std::move(path)) {}
    SoundLibrary(const SoundLibrary &) = delete;
    SoundLibrary &operator=(const SoundLibrary &) = delete;

    // deviceName: a sink or source of the server, or empty for its default.
    // Opening blocks until the server answers, at most 5 s (it fails at once when none runs).
    std::optional<SoundOutput> openOutput(const std::string &deviceName, const std::string &streamName,
                                          std::uint32_t latencyMs, std::string &reason);
    std::optional<SoundInput> openInput(const std::string &deviceName, const std::string &streamName,
                                        std::uint32_t latencyMs, std::string &reason);

private:
    const KvSoundTable *table(std::string &reason);
    template <typename Stream, typename Open> std::optional<Stream> opened(Open open, std::string &reason);

    const std::string path_;
    std::mutex loading_;
    bool tried_ = false;
    SharedLibrary object_;
    const KvSoundTable *table_ = nullptr;
    std::string failure_;
};

} // namespace sound
