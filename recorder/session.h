// One recording of one receiver: the blocks it delivers become files. Without
// a squelch, one continuous recording, split every so many samples or bytes
// with no sample lost or repeated at a seam; with one, a file per
// transmission. A retune the recording did not ask for (a client of the
// device's rigctl server) ends the current file, and the next is named by the
// new frequency. Each file's header is brought up to date and its data
// flushed at least once a second.
#pragma once

#include "file_names.h"
#include "recording_file.h"
#include "squelch.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kvrec {

struct SessionSettings {
    std::int32_t device = 0;
    std::string kind;
    FileFormat format = FileFormat::Wav;
    std::string nameTemplate; // empty: the default
    bool localTime = false;
    std::int64_t splitEverySamples = 0; // 0: never
    std::int64_t splitSizeBytes = 0;    // 0: never
    std::optional<SquelchSettings> squelch;
    std::int64_t forSamples = 0; // 0: until stopped
};

// What the session tells whoever shows the recording.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    virtual void fileOpened(const std::string &path) = 0;
    // kept: false when a transmission shorter than the minimum was removed.
    virtual void fileClosed(const std::string &path, std::int64_t dataBytes, bool kept) = 0;
};

// What the receiver reads as a block arrives.
struct Tuning {
    std::int64_t frequencyHz = 0;
    std::string_view mode;
};

class Session : private TransmissionSink {
public:
    using Clock = std::chrono::steady_clock;

    Session(SessionSettings settings, SessionObserver &observer);
    ~Session() override;

    void onBlock(std::span<const std::byte> pcm, int level, const Tuning &tuning);
    // Syncs the file when a second has passed since it was last synced.
    void tick();
    // Ends the current file whole (a signal, the end of the recording).
    void finish();
    // The stream stopped: the current file ends, the next begins when it is back.
    void streamLost();
    // The memory channel the receiver is on (for {name} and the file's
    // description) and its squelch level; none: the session's own.
    void setChannel(std::string name, std::optional<int> squelchLevel);

    bool done() const { return failed_ || reachedEnd_; }
    bool failed() const { return failed_; }

    // For the status line.
    const RecordingFile *currentFile() const { return file_.isOpen() ? &file_ : nullptr; }
    int filesWritten() const { return filesWritten_; }
    int lastLevel() const { return lastLevel_; }
    std::int64_t samplesHeard() const { return samplesHeard_; }
    std::optional<Squelch::State> squelchState() const;
    std::optional<int> squelchThreshold() const;

private:
    void transmissionBegins() override;
    void transmissionAudio(std::span<const std::byte> pcm) override;
    void transmissionEnds(bool keep) override;

    void openFile(std::int64_t samplesBefore);
    void closeFile(bool keep);
    void write(std::span<const std::byte> pcm);
    void writeContinuous(std::span<const std::byte> pcm);
    std::int64_t roomBeforeSplit() const;
    void fail(const std::string &path, int error);

    SessionSettings settings_;
    SessionObserver &observer_;
    std::optional<Squelch> squelch_;
    RecordingFile file_;
    Tuning tuning_;                     // as the last block found it
    std::string tunedMode_;             // owns tuning_.mode
    std::string channelName_;           // empty outside a scan
    std::int64_t fileFrequencyHz_ = -1; // the frequency the recording last knew
    Clock::time_point lastSync_;
    int filesWritten_ = 0;
    int lastLevel_ = 0;
    std::int64_t samplesHeard_ = 0;
    bool failed_ = false;
    bool reachedEnd_ = false;
};

} // namespace kvrec
