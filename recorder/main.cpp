// kvrecord: records a receiver of KVAPI32.DLL, unattended, into files that
// say what they hold. Loads the library through the entry table as the
// window does, holds the receiver (whose rigctl server serves meanwhile,
// when receivers.ini asks for one) and records until the time is up, a
// signal comes or a file cannot be written; or runs a schedule, each entry's
// receiver tuned ahead and recorded from the second it names, entries on
// different devices at once.
#include "kvapi.h"
#include "library.h"
#include "memories.h"
#include "options.h"
#include "recording.h"
#include "scan_channels.h"
#include "scanner.h"
#include "schedule.h"
#include "stop_signals.h"

#include <poll.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using kvrec::failureStatus;

constexpr int pollEveryMs = 100;

// The device's kind as the library's device table says.
std::string kindOf(std::int32_t device)
{
    const kvlib::DeviceTable table = kvlib::Library::instance().deviceTable();
    const kvlib::DeviceEntry *entry = table.find(device);
    return entry && !entry->kind.empty() ? entry->kind : "unknown kind";
}

// Waits until a receiver has returned a buffer, a stop signal came or the poll's period passed.
void waitForAny(const std::vector<kvrec::Recording *> &recordings, int stopDescriptor)
{
    std::vector<pollfd> waiting;
    for (const kvrec::Recording *recording : recordings)
        waiting.push_back({recording->notifyDescriptor(), POLLIN, 0});
    if (stopDescriptor >= 0)
        waiting.push_back({stopDescriptor, POLLIN, 0});
    poll(waiting.data(), waiting.size(), pollEveryMs);
}

int recordOne(const kvrec::Options &options, int stopDescriptor)
{
    std::unique_ptr<kvrec::Recording> recording =
        kvrec::Recording::open(options.receiver, kindOf(options.receiver.device));
    kvrec::StatusDisplay display(stdout, options.quiet);
    if (!recording || !recording->startStream())
        return failureStatus;
    recording->beginSession(options.session, display);
    while (!recording->done() && !kvrec::stopAsked()) {
        if (options.until && std::time(nullptr) >= *options.until)
            break;
        waitForAny({recording.get()}, stopDescriptor);
        recording->service();
        display.show(*recording->session());
    }
    recording->finish();
    return recording->failed() ? failureStatus : 0;
}

struct ScheduledJob {
    const kvrec::ScheduleEntry *entry;
    std::time_t lastStart = -1; // the occurrence last begun
    std::unique_ptr<kvrec::Recording> recording;
};

// Opens the entry's receiver lead seconds before its next occurrence.
void startDue(ScheduledJob &job, const kvrec::Options &options, kvrec::StatusDisplay &display, int &status)
{
    const std::time_t now = std::time(nullptr);
    const std::optional<std::time_t> start = job.entry->nextStart(now);
    if (job.recording || !start || *start <= job.lastStart || now < *start - options.leadSeconds)
        return;
    job.lastStart = *start;
    const kvrec::ScheduleEntry &entry = *job.entry;
    const kvrec::ReceiverSettings receiver{entry.device, entry.frequencyHz, entry.mode, options.receiver.volume};
    job.recording = kvrec::Recording::open(receiver, kindOf(entry.device));
    if (!job.recording || !job.recording->startStream()) {
        job.recording.reset();
        status = failureStatus;
        return;
    }
    kvrec::SessionSettings settings = options.session;
    if (!entry.nameTemplate.empty())
        settings.nameTemplate = entry.nameTemplate;
    // Begun late (the program started during the occurrence): the rest of it.
    const std::time_t late = std::max<std::time_t>(0, now - *start);
    settings.forSamples = std::max<std::int64_t>(1, entry.durationSamples - late * kv::StreamSampleRate);
    job.recording->beginSession(settings, display, std::chrono::system_clock::from_time_t(std::max(*start, now)));
}

int recordSchedule(const kvrec::Options &options, int stopDescriptor)
{
    const kvrec::Schedule schedule = kvrec::loadSchedule(options.schedule, std::time(nullptr));
    if (!schedule.error.empty()) {
        std::fprintf(stderr, "kvrecord: %s\n", schedule.error.c_str());
        return failureStatus;
    }
    kvrec::StatusDisplay display(stdout, true);
    std::vector<ScheduledJob> jobs;
    for (const kvrec::ScheduleEntry &entry : schedule.entries)
        jobs.push_back({&entry, -1, nullptr});
    int status = 0;
    while (!kvrec::stopAsked()) {
        std::vector<kvrec::Recording *> running;
        bool anyLeft = false;
        for (ScheduledJob &job : jobs) {
            startDue(job, options, display, status);
            if (job.recording)
                running.push_back(job.recording.get());
            const std::optional<std::time_t> next = job.entry->nextStart(std::time(nullptr));
            anyLeft = anyLeft || job.recording || (next && *next > job.lastStart);
        }
        if (!anyLeft)
            break;
        waitForAny(running, stopDescriptor);
        for (ScheduledJob &job : jobs) {
            if (!job.recording)
                continue;
            job.recording->service();
            if (job.recording->done()) {
                status = job.recording->failed() ? failureStatus : status;
                job.recording.reset();
            }
        }
    }
    for (ScheduledJob &job : jobs)
        if (job.recording) {
            job.recording->finish();
            status = job.recording->failed() ? failureStatus : status;
        }
    return status;
}

// The memory file the options name, each row that cannot be used said on
// stderr; none (said) when the file cannot be read at all.
std::optional<kvrec::Memories> readMemoryFile(const kvrec::Options &options)
{
    const std::string path = options.memories.empty() ? kvrec::defaultMemoriesPath() : options.memories;
    if (path.empty()) {
        std::fprintf(stderr, "kvrecord: no memory file: neither XDG_CONFIG_HOME nor HOME is set\n");
        return std::nullopt;
    }
    kvrec::Memories memories = kvrec::loadMemories(path);
    if (!memories.error.empty()) {
        std::fprintf(stderr, "kvrecord: %s\n", memories.error.c_str());
        return std::nullopt;
    }
    for (const std::string &line : memories.unusable)
        std::fprintf(stderr, "kvrecord: %s: left out\n", line.c_str());
    return memories;
}

int listOrSave(const kvrec::Options &options)
{
    const std::optional<kvrec::Memories> memories = readMemoryFile(options);
    if (!memories)
        return failureStatus;
    if (options.list)
        std::fputs(kvrec::writeMemories(memories->channels).c_str(), stdout);
    if (!options.saveTo.empty())
        if (const int error = kvrec::saveMemories(options.saveTo, memories->channels)) {
            std::fprintf(stderr, "kvrecord: %s: %s\n", options.saveTo.c_str(), std::strerror(error));
            return failureStatus;
        }
    return 0;
}

// The scan's meter: the held receiver itself, tuned to one channel at a time.
class TunedMeter : public kvrec::ChannelMeter {
public:
    explicit TunedMeter(kvrec::Recording &recording) : recording_(recording) {}
    std::optional<std::int64_t> measure(const kvrec::ScanChannel &channel) override
    {
        if (!recording_.tune(channel.frequencyHz, channel.mode)) {
            std::fprintf(stderr, "kvrecord: %s: %s: does not tune to %lld Hz %s\n", recording_.deviceText().c_str(),
                         channel.name.c_str(), static_cast<long long>(channel.frequencyHz),
                         std::string(kv::modeName(channel.mode)).c_str());
            return std::nullopt;
        }
        recording_.session()->setChannel(channel.name, channel.squelch);
        return recording_.frequencyHz();
    }
    void tunedElsewhere(std::int64_t hz) override { recording_.session()->setChannel(kvrec::channelNameOf(hz), {}); }

private:
    kvrec::Recording &recording_;
};

std::vector<kvrec::ScanChannel> channelsToScan(const kvrec::Options &options)
{
    if (options.scan.range)
        return kvrec::scanChannels(*options.scan.range, options.receiver.mode.value_or(kv::Mode::Am));
    const std::optional<kvrec::Memories> memories = readMemoryFile(options);
    return memories ? kvrec::scanChannels(memories->channels, options.scan.tags) : std::vector<kvrec::ScanChannel>{};
}

int scanOne(const kvrec::Options &options, int stopDescriptor)
{
    const std::vector<kvrec::ScanChannel> channels = channelsToScan(options);
    if (channels.empty()) {
        std::fprintf(stderr, "kvrecord: no channel to scan\n");
        return failureStatus;
    }
    kvrec::ReceiverSettings receiver = options.receiver;
    receiver.frequencyHz.reset();
    receiver.mode.reset();
    std::unique_ptr<kvrec::Recording> recording = kvrec::Recording::open(receiver, kindOf(receiver.device));
    kvrec::StatusDisplay display(stdout, options.quiet);
    if (!recording)
        return failureStatus;
    kvrec::SessionSettings settings = options.session;
    if (settings.nameTemplate.empty())
        settings.nameTemplate = kvrec::defaultScanNameTemplate(settings.format, settings.localTime);
    recording->beginSession(settings, display);
    // On the first channel before the stream opens: its first block is the channel's.
    if (!recording->tune(channels.front().frequencyHz, channels.front().mode) || !recording->startStream())
        return failureStatus;
    kvrec::ScanTimes times;
    times.settleSamples = recording->blockSamples();
    times.dwellSamples = options.scan.dwellSamples > 0 ? options.scan.dwellSamples : 3 * times.settleSamples;
    times.priorityEverySamples = options.scan.priorityEverySamples;
    times.resumeAfterSamples = options.scan.resumeAfterSamples;
    times.stayAfterHit = options.scan.stayAfterHit;
    TunedMeter meter(*recording);
    kvrec::Scanner scanner(channels, times, meter);
    if (!scanner.start())
        return failureStatus;
    recording->setGate(
        [&scanner](std::int64_t samples, std::int64_t hz, int level) { return scanner.admit(samples, hz, level); });
    while (!recording->done() && !kvrec::stopAsked()) {
        if (options.until && std::time(nullptr) >= *options.until)
            break;
        waitForAny({recording.get()}, stopDescriptor);
        recording->service();
        const std::optional<kvrec::Squelch::State> state = recording->session()->squelchState();
        scanner.step(state && *state != kvrec::Squelch::State::Closed);
        display.show(*recording->session(), scanner.statusText());
    }
    recording->finish();
    return recording->failed() ? failureStatus : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::variant<kvrec::Options, int> read = kvrec::readCommandLine(argc, argv, std::time(nullptr));
    if (const int *status = std::get_if<int>(&read))
        return *status;
    const kvrec::Options &options = std::get<kvrec::Options>(read);
    if (options.list || !options.saveTo.empty())
        return listOrSave(options);
    const int stopDescriptor = kvrec::stopSignalDescriptor();
    kvapi::LoadRadioLibrary(); // says on stderr where it looked when it finds none
    if (!kvapi::RadioLibraryLoaded())
        return failureStatus;
    const int status = options.scan.wanted        ? scanOne(options, stopDescriptor)
                       : options.schedule.empty() ? recordOne(options, stopDescriptor)
                                                  : recordSchedule(options, stopDescriptor);
    kvapi::UnloadRadioLibrary();
    return status;
}
