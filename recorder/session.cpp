/*
 * Turns the blocks of one receiver into files. onBlock handles a retune, cuts the block to the
 * length still wanted, and passes it either to writeContinuous or to the squelch, which calls back
 * through the transmission methods. Both routes meet in openFile, write and closeFile. The first
 * file error goes to fail, which sets failed_; from then on onBlock ignores blocks and openFile
 * opens nothing.
 */
#include "session.h"

#include "kv_contract.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace kvrec {
namespace {

constexpr auto syncEvery = std::chrono::seconds(1);

std::string frequencyText(std::int64_t hz) { return std::to_string(hz) + " Hz"; }

} // namespace

Session::Session(SessionSettings settings, SessionObserver &observer)
    : settings_(std::move(settings)), observer_(observer)
{
    if (settings_.nameTemplate.empty())
        settings_.nameTemplate = defaultNameTemplate(settings_.format, settings_.localTime);
    // The sink is a private base, so the conversion has to be made here, where it is accessible.
    // The squelch keeps a reference to this session, which must therefore stay at one address.
    if (settings_.squelch)
        squelch_.emplace(*settings_.squelch, static_cast<TransmissionSink &>(*this));
}

// May still close a file and report it, so the observer has to outlive the session.
Session::~Session() { finish(); }

void Session::onBlock(std::span<const std::byte> pcm, int level, const Tuning &tuning)
{
    if (done())
        return;
    lastLevel_ = level;
    // A change of mode alone does not end the file; the new mode shows in the name of the next
    // one. With fileFrequencyHz_ at -1, as at the start or after streamLost, no frequency counts
    // as a retune.
    if (tuning.frequencyHz != fileFrequencyHz_ || tuning.mode != tunedMode_) {
        // Retuned by someone else: what was heard before belongs to the old frequency.
        const bool retuned = fileFrequencyHz_ >= 0 && tuning.frequencyHz != fileFrequencyHz_;
        fileFrequencyHz_ = tuning.frequencyHz;
        tunedMode_ = std::string(tuning.mode);
        if (retuned) {
            if (squelch_)
                squelch_->finish();
            else
                closeFile(true);
        }
    }
    // tuning_.mode is a view, so it must point at the session's own copy and be set again after
    // that copy is assigned.
    tuning_ = {tuning.frequencyHz, tunedMode_};
    if (settings_.forSamples > 0) {
        // Samples are two bytes: with 8000 wanted and 7900 heard, 200 bytes are left, and a block
        // of 400 is cut to its first half.
        const std::int64_t left = (settings_.forSamples - samplesHeard_) * 2;
        pcm = pcm.first(static_cast<std::size_t>(std::clamp<std::int64_t>(left, 0, pcm.size())));
    }
    samplesHeard_ += static_cast<std::int64_t>(pcm.size() / 2);
    if (squelch_)
        squelch_->feed(level, pcm);
    else
        writeContinuous(pcm);
    if (settings_.forSamples > 0 && samplesHeard_ >= settings_.forSamples) {
        finish();
        reachedEnd_ = true;
    }
    tick();
}

void Session::tick()
{
    if (!file_.isOpen() || Session::Clock::now() - lastSync_ < syncEvery)
        return;
    lastSync_ = Session::Clock::now();
    if (const int error = file_.sync())
        fail(file_.path(), error);
}

void Session::finish()
{
    // The squelch closes or discards its file through transmissionEnds, after which closeFile
    // finds nothing open. Without a squelch, closeFile does the work. A second call does nothing
    // more.
    if (squelch_)
        squelch_->finish();
    closeFile(true);
}

void Session::streamLost()
{
    finish();
    // The first block after the gap is then not taken for a retune. samplesHeard_ is kept, so
    // forSamples counts across the gap.
    fileFrequencyHz_ = -1;
}

void Session::setChannel(std::string name, std::optional<int> squelchLevel)
{
    // A file already open keeps its name and description; the new name is used at the next
    // openFile.
    channelName_ = std::move(name);
    if (squelch_)
        squelch_->setLevel(squelchLevel ? squelchLevel : settings_.squelch->level);
}

std::optional<Squelch::State> Session::squelchState() const
{
    return squelch_ ? std::optional(squelch_->state()) : std::nullopt;
}

std::optional<int> Session::squelchThreshold() const { return squelch_ ? squelch_->threshold() : std::nullopt; }

void Session::transmissionBegins()
{
    // The audio about to come was heard earlier, so the start time is moved back: by default 8000
    // + 800 samples, which whole-second division makes 1 s at 8000 samples a second.
    openFile(static_cast<std::int64_t>(settings_.squelch->preRollSamples + settings_.squelch->attackSamples));
}

void Session::transmissionAudio(std::span<const std::byte> pcm) { write(pcm); }

void Session::transmissionEnds(bool keep) { closeFile(keep); }

// samplesBefore: how much of what is about to be written was heard before now.
void Session::openFile(std::int64_t samplesBefore)
{
    if (failed_)
        return;
    const std::time_t start = std::time(nullptr) - samplesBefore / kv::StreamSampleRate;
    // Discarded files do not raise filesWritten_, so the next file gets the same number again.
    const NameFields fields{tuning_.frequencyHz, tuning_.mode, settings_.device, filesWritten_ + 1, channelName_};
    const std::string path = fileName(settings_.nameTemplate, fields, start, settings_.localTime);
    const std::string device = "device " + std::to_string(settings_.device) + " (" + settings_.kind + ")";
    FileDescription description;
    description.title = (channelName_.empty() ? std::string() : channelName_ + " ") + frequencyText(tuning_.frequencyHz)
                        + " " + std::string(tuning_.mode);
    description.comment = "frequency=" + std::to_string(tuning_.frequencyHz) + " Hz; mode=" + std::string(tuning_.mode)
                          + "; device=" + std::to_string(settings_.device) + "; kind=" + settings_.kind
                          + "; start=" + isoUtc(start) + (channelName_.empty() ? "" : "; channel=" + channelName_);
    description.created = isoUtc(start);
    description.software = "kvrecord " KV_VERSION;
    description.source = device;
    RecordingFile::Created created = RecordingFile::create(path, settings_.format, description);
    if (created.error != 0)
        return fail(created.path, created.error);
    file_ = std::move(created.file);
    lastSync_ = Clock::now();
    observer_.fileOpened(file_.path());
}

void Session::closeFile(bool keep)
{
    if (!file_.isOpen())
        return;
    // Path and size are taken while the file is still open, for the observer's report afterwards.
    const std::string path = file_.path();
    const std::int64_t bytes = file_.dataBytes();
    if (!keep) {
        file_.discard();
        observer_.fileClosed(path, bytes, false);
        return;
    }
    const int error = file_.close();
    ++filesWritten_;
    observer_.fileClosed(path, bytes, true);
    if (error != 0)
        fail(path, error);
}

void Session::write(std::span<const std::byte> pcm)
{
    // After a failed open the squelch may still deliver audio; it is dropped here.
    if (!file_.isOpen() || pcm.empty())
        return;
    if (const int error = file_.write(pcm)) {
        const std::string path = file_.path();
        fail(path, error);
    }
}

std::int64_t Session::roomBeforeSplit() const
{
    std::int64_t room = INT64_MAX;
    const std::int64_t written = file_.dataBytes();
    if (settings_.splitEverySamples > 0)
        room = std::min(room, settings_.splitEverySamples * 2 - written);
    // An odd byte limit is rounded down to whole samples, 1001 to 1000. When both limits are set,
    // the nearer one decides.
    if (settings_.splitSizeBytes > 0)
        room = std::min(room, settings_.splitSizeBytes / 2 * 2 - written);
    return std::max<std::int64_t>(room, 0);
}

// Each seam falls between two samples: the rest of a block begins the next file.
void Session::writeContinuous(std::span<const std::byte> pcm)
{
    // With 100 bytes of room and a block of 320, 100 end this file and 220 begin the next. A file
    // is opened only when audio is waiting, so a seam at the very end of a block leaves no empty
    // file.
    while (!pcm.empty() && !failed_) {
        if (!file_.isOpen())
            openFile(0);
        if (failed_)
            return;
        const auto part = static_cast<std::size_t>(std::min<std::int64_t>(roomBeforeSplit(), pcm.size()));
        write(pcm.first(part));
        pcm = pcm.subspan(part);
        if (roomBeforeSplit() == 0)
            closeFile(true);
    }
}

// One line naming the file and the cause; the file is closed valid with all
// that reached it.
void Session::fail(const std::string &path, int error)
{
    // Only the first error is printed; the result of the close below is not reported.
    if (failed_)
        return;
    failed_ = true;
    std::fprintf(stderr, "kvrecord: %s: %s\n", path.c_str(), std::strerror(error));
    if (file_.isOpen()) {
        const std::string name = file_.path();
        const std::int64_t bytes = file_.dataBytes();
        file_.close();
        ++filesWritten_;
        observer_.fileClosed(name, bytes, true);
    }
}

} // namespace kvrec
