#include "audio_port.h"

#include "kv_contract.h"
#include "text_buffer.h"

#include <algorithm>
#include <array>

namespace kvlib {

AudioPort::AudioPort(const KvKindTable &table, KvKindDevice *device, std::int32_t direction, KvKindAudio *audio,
                     std::int32_t pacing, std::string deviceName) noexcept
    : table_(&table), device_(device), direction_(direction), audio_(audio),
      pacedByDevice_(pacing == KV_AUDIO_PACED_BY_DEVICE), deviceName_(std::move(deviceName))
{
}

std::unique_ptr<AudioPort> AudioPort::counterPattern() { return std::unique_ptr<AudioPort>(new AudioPort()); }

AudioPort::~AudioPort()
{
    if (audio_ && table_->closeAudio)
        table_->closeAudio(audio_);
}

void AudioPort::read(std::span<std::uint8_t> pcm) noexcept
{
    if (!table_) {
        for (std::uint8_t &byte : pcm)
            byte = kv::counterPatternByte(patternBytes_++);
        return;
    }
    if (!audio_)
        reopenWhenDue();
    std::array<char, ReasonSize> reason{};
    const auto bytes = static_cast<std::int32_t>(pcm.size());
    if (audio_ && table_->readAudio
        && table_->readAudio(audio_, pcm.data(), bytes, reason.data(), reason.size()) == bytes)
        return;
    std::fill(pcm.begin(), pcm.end(), std::uint8_t{0});
    if (audio_)
        fail(reason.data());
}

void AudioPort::write(std::span<const std::uint8_t> pcm) noexcept
{
    if (!table_)
        return;
    if (!audio_)
        reopenWhenDue();
    oddBytesGiven_ = oddBytesGiven_ != (pcm.size() % 2 == 1);
    if (audio_ && skipByte_ && !pcm.empty()) {
        pcm = pcm.subspan(1);
        skipByte_ = false;
    }
    std::array<char, ReasonSize> reason{};
    const auto bytes = static_cast<std::int32_t>(pcm.size());
    if (!audio_ || !table_->writeAudio
        || table_->writeAudio(audio_, pcm.data(), bytes, reason.data(), reason.size()) == bytes)
        return;
    fail(reason.data());
}

void AudioPort::fail(const char *reason) noexcept
{
    if (table_->closeAudio)
        table_->closeAudio(audio_);
    audio_ = nullptr;
    nextAttempt_ = Clock::now() + ReopenInterval;
    try {
        stopped_.setIn(line(deviceName_ + ": the audio stopped (" + (reason[0] ? reason : "no reason given")
                            + "); the stream goes on silent and opens it again once it can"));
    } catch (...) {
    }
}

void AudioPort::reopenWhenDue() noexcept
{
    const auto now = Clock::now();
    if (!table_->openAudio || now < nextAttempt_)
        return;
    nextAttempt_ = now + ReopenInterval;
    std::int32_t pacing = KV_AUDIO_PACED_BY_LIBRARY;
    std::array<char, ReasonSize> reason{};
    KvKindAudio *audio = table_->openAudio(device_, direction_, &pacing, reason.data(), reason.size());
    if (!audio)
        return; // still gone: said once already, when it stopped
    audio_ = audio;
    pacedByDevice_ = pacing == KV_AUDIO_PACED_BY_DEVICE;
    // What was written meanwhile ended inside a sample: the new stream starts on one.
    skipByte_ = direction_ == KV_AUDIO_PLAY && oddBytesGiven_;
    stopped_.clear();
    try {
        report(line(deviceName_ + ": the audio opened again; the stream goes on with it"));
    } catch (...) {
    }
}

} // namespace kvlib
