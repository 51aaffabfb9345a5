// The kind "soapy": an SDR reached through SoapySDR, with the receiver
// chain of the simulated receiver (filters, detectors, AGC, meters) fed by
// the device's samples. This object's one export is kv_kind_table.
#include "call_watch.h"
#include "sdr_receiver.h"
#include "soapy_settings.h"

#include "background.h"
#include "kind_abi.h"
#include "kv_contract.h"
#include "library_settings.h"
#include "output_scales.h"
#include "text_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

struct KvKindDevice {
    std::unique_ptr<kvsoapy::SdrReceiver> receiver;
};

// A stream's audio: the recording from the receiver's ring, the contract's
// counter pattern when the library's tests ask for it, or a playback into
// the speaker (dropped at the library's pace when nobody hears the receiver).
struct KvKindAudio {
    kvsoapy::SdrReceiver *receiver = nullptr;
    bool recording = false;
    bool testPattern = false;
    std::uint16_t nextCount = 0;
    std::vector<std::int16_t> samples;
    std::shared_ptr<kvspeaker::SampleRing> playback;
    kv::PcmUnpacker unpacker;
};

namespace kvsoapy {
namespace {

// What a close waits for the device's worker, which may be inside a call
// to a device that stopped answering; past it, the rest is released in the
// background.
constexpr auto CloseGrace = std::chrono::milliseconds(250);

// An open under way, shared with the thread that does it.
struct Opening {
    std::mutex mutex;
    bool abandoned = false;
    bool done = false;
    std::unique_ptr<SdrReceiver> receiver;
    std::string failure;
};

void openOn(Opening &opening, const SoapySettings &soapy) noexcept
{
    std::unique_ptr<SdrReceiver> receiver;
    std::string failure;
    try {
        auto found = openDevice(soapy.args);
        if (const auto *why = std::get_if<std::string>(&found))
            failure = *why;
        else
            receiver = std::make_unique<SdrReceiver>(std::get<FoundDevice>(std::move(found)), soapy,
                                                     kvchain::DesignCache::shared());
    } catch (const std::exception &error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown failure";
    }
    const std::lock_guard lock(opening.mutex);
    opening.done = true;
    if (!opening.abandoned)
        opening.receiver = std::move(receiver);
    opening.failure = failure;
    // Abandoned, what was made is released here, on this thread, after the lock.
}

KvKindDevice *open(const KvKindSetting *settings, std::size_t count, KvKindCaps *caps, char *reason,
                   std::size_t reasonSize) noexcept
{
    try {
        auto parsed = parseSettings(settings, count);
        if (const auto *why = std::get_if<std::string>(&parsed)) {
            kvlib::copyText(*why, reason, reasonSize);
            return nullptr;
        }
        const SoapySettings soapy = std::get<SoapySettings>(std::move(parsed));
        auto opening = std::make_shared<Opening>();
        kvlib::finishedBy([opening, soapy] { openOn(*opening, soapy); },
                          std::chrono::steady_clock::now() + DeviceBound);
        std::unique_ptr<SdrReceiver> receiver;
        {
            const std::lock_guard lock(opening->mutex);
            if (!opening->done) {
                opening->abandoned = true;
                kvlib::copyText("no answer from " + soapy.argsText + " within " + std::to_string(DeviceBound.count())
                                    + " s",
                                reason, reasonSize);
                return nullptr;
            }
            receiver = std::move(opening->receiver);
            if (!receiver) {
                kvlib::copyText(opening->failure, reason, reasonSize);
                return nullptr;
            }
        }
        caps->features = KV_FEATURE_DSP;
        caps->maxVolume = MaxVolume;
        caps->controls = receiver->ownControls();
        std::tie(caps->lowestHz, caps->highestHz) = receiver->tunableHz();
        return new KvKindDevice{std::move(receiver)};
    } catch (const std::exception &error) {
        kvlib::copyText(error.what(), reason, reasonSize);
        return nullptr;
    } catch (...) {
        kvlib::copyText("unknown failure", reason, reasonSize);
        return nullptr;
    }
}

void close(KvKindDevice *device) noexcept
{
    try {
        kvlib::finishedBy([closing = std::shared_ptr<KvKindDevice>(device)]() mutable { closing.reset(); },
                          std::chrono::steady_clock::now() + CloseGrace);
    } catch (...) {
        // No thread for the release: the device went with the failed attempt, on this thread.
    }
}

int32_t setFrequency(KvKindDevice *device, int64_t hz) noexcept
{
    device->receiver->setFrequency(hz);
    return KV_TRUE;
}

int64_t frequency(KvKindDevice *device) noexcept { return device->receiver->frequency(); }

int32_t setMode(KvKindDevice *device, int32_t code) noexcept
{
    const std::optional<kv::Mode> mode = kv::modeFromCode(code);
    try {
        return mode && device->receiver->setMode(*mode) ? KV_TRUE : KV_FALSE;
    } catch (...) {
        return KV_FALSE;
    }
}

int32_t mode(KvKindDevice *device) noexcept { return kv::modeCode(device->receiver->mode()); }

void prepareMode(KvKindDevice *device, int32_t code) noexcept
{
    try {
        if (const std::optional<kv::Mode> mode = kv::modeFromCode(code))
            device->receiver->prepareMode(*mode);
    } catch (...) {
        // Out of memory: setMode designs again, and says so.
    }
}

int32_t setVolume(KvKindDevice *device, int32_t volume) noexcept
{
    device->receiver->setVolume(volume);
    return KV_TRUE;
}

int32_t volume(KvKindDevice *device) noexcept { return device->receiver->volume(); }

int32_t setPower(KvKindDevice *device, int32_t on) noexcept
{
    device->receiver->setPower(on != 0);
    return KV_TRUE;
}

int32_t power(KvKindDevice *device) noexcept { return device->receiver->power() ? 1 : 0; }

int32_t signalStrength(KvKindDevice *device) noexcept
{
    const std::optional<double> power = device->receiver->channelPowerMw();
    return power ? kvchain::signalStrengthReading(*power) : 0;
}

int32_t rawSignalStrength(KvKindDevice *device) noexcept
{
    const std::optional<double> power = device->receiver->channelPowerMw();
    return power ? kvchain::rawSignalStrengthReading(*power) : 0;
}

int32_t setControl(KvKindDevice *device, KvControl which, int32_t value) noexcept
{
    device->receiver->setControl(which, value);
    return KV_TRUE;
}

int32_t control(KvKindDevice *device, KvControl which) noexcept { return device->receiver->control(which); }

KvKindAudio *openAudio(KvKindDevice *device, int32_t direction, int32_t *pacing, char *reason,
                       std::size_t reasonSize) noexcept
{
    try {
        auto audio = std::make_unique<KvKindAudio>();
        audio->receiver = device->receiver.get();
        audio->recording = direction == KV_AUDIO_RECORD;
        audio->testPattern = audio->recording && kvlib::testPatternWanted();
        // The library's clock paces a recording; its read still waits for
        // the worker when the device is slower (library/README.md, The DSP
        // stream). A playback into the speaker goes at the speaker's pace.
        if (audio->recording && !audio->testPattern)
            audio->receiver->setRecording(true);
        if (!audio->recording)
            audio->playback = audio->receiver->attachPlayback();
        *pacing = audio->playback ? KV_AUDIO_PACED_BY_DEVICE : KV_AUDIO_PACED_BY_LIBRARY;
        return audio.release();
    } catch (const std::exception &error) {
        kvlib::copyText(error.what(), reason, reasonSize);
        return nullptr;
    }
}

int32_t readAudio(KvKindAudio *audio, void *pcm, int32_t bytes, char *, std::size_t) noexcept
{
    auto *out = static_cast<std::uint8_t *>(pcm);
    const auto count = static_cast<std::size_t>(bytes / 2);
    try {
        audio->samples.resize(count);
        if (audio->testPattern) {
            for (std::int16_t &sample : audio->samples)
                sample = static_cast<std::int16_t>(audio->nextCount++);
        } else {
            // Due when the block's time has passed, with room for a device that delivers in bursts.
            const auto blockTime = std::chrono::duration<double>(static_cast<double>(count) / kv::StreamSampleRate);
            const auto deadline = std::chrono::steady_clock::now()
                                  + std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime)
                                  + std::chrono::milliseconds(100);
            audio->receiver->ring().read(audio->samples, deadline);
        }
    } catch (...) {
        audio->samples.assign(count, 0);
    }
    kv::packPcm(std::span(audio->samples).first(count), out);
    return bytes;
}

// Into the speaker, blocking while its ring is full; without one, dropped.
int32_t writeAudio(KvKindAudio *audio, const void *pcm, int32_t bytes, char *, std::size_t) noexcept
{
    if (!audio->playback)
        return bytes;
    try {
        audio->samples.clear();
        audio->unpacker.unpack({static_cast<const std::uint8_t *>(pcm), static_cast<std::size_t>(bytes)},
                               audio->samples);
        audio->playback->put(audio->samples);
    } catch (...) {
        // Out of memory for one block: it is not heard.
    }
    return bytes;
}

void closeAudio(KvKindAudio *audio) noexcept
{
    if (audio->recording && !audio->testPattern)
        audio->receiver->setRecording(false);
    if (audio->playback)
        audio->receiver->detachPlayback(audio->playback); // what it holds is still heard to its end
    delete audio;
}

void status(KvKindDevice *device, char *text, std::size_t size) noexcept
{
    try {
        kvlib::copyText(device->receiver->status(), text, size);
    } catch (...) {
        kvlib::copyText("no status", text, size);
    }
}

constexpr KvKindTable Table{
    .contractVersion = KV_KIND_CONTRACT_VERSION,
    .kind = "soapy",
    .settingKeys = SettingKeys,
    .open = open,
    .close = close,
    .setFrequency = setFrequency,
    .frequency = frequency,
    .setMode = setMode,
    .mode = mode,
    .prepareMode = prepareMode,
    .setVolume = setVolume,
    .volume = volume,
    .setPower = setPower,
    .power = power,
    .signalStrength = signalStrength,
    .rawSignalStrength = rawSignalStrength,
    .setControl = setControl,
    .control = control,
    .openAudio = openAudio,
    .readAudio = readAudio,
    .writeAudio = writeAudio,
    .closeAudio = closeAudio,
    .status = status,
};

} // namespace
} // namespace kvsoapy

extern "C" KV_KIND_EXPORT const KvKindTable *kv_kind_table(void) { return &kvsoapy::Table; }
