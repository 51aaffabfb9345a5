#include "audio_port.h"

#include "kv_contract.h"
#include "report.h"
#include "text_buffer.h"

#include <algorithm>
#include <array>

namespace kvlib {

AudioPort::AudioPort(const KvKindTable &table, KvKindAudio *audio, std::int32_t pacing, std::string deviceName) noexcept
    : table_(&table), audio_(audio), pacedByDevice_(pacing == KV_AUDIO_PACED_BY_DEVICE),
      deviceName_(std::move(deviceName))
{
}

std::unique_ptr<AudioPort> AudioPort::counterPattern() { return std::unique_ptr<AudioPort>(new AudioPort()); }

AudioPort::~AudioPort()
{
    if (table_ && table_->closeAudio)
        table_->closeAudio(audio_);
}

void AudioPort::read(std::span<std::uint8_t> pcm) noexcept
{
    if (!table_) {
        for (std::uint8_t &byte : pcm)
            byte = kv::counterPatternByte(patternBytes_++);
        return;
    }
    std::array<char, ReasonSize> reason{};
    const auto bytes = static_cast<std::int32_t>(pcm.size());
    if (!failed_ && table_->readAudio
        && table_->readAudio(audio_, pcm.data(), bytes, reason.data(), reason.size()) == bytes)
        return;
    std::fill(pcm.begin(), pcm.end(), std::uint8_t{0});
    if (!failed_)
        fail(reason.data());
}

void AudioPort::write(std::span<const std::uint8_t> pcm) noexcept
{
    std::array<char, ReasonSize> reason{};
    const auto bytes = static_cast<std::int32_t>(pcm.size());
    if (failed_ || !table_ || !table_->writeAudio
        || table_->writeAudio(audio_, pcm.data(), bytes, reason.data(), reason.size()) == bytes)
        return;
    fail(reason.data());
}

void AudioPort::fail(const char *reason) noexcept
{
    failed_ = true;
    try {
        report(line(deviceName_ + ": the audio stopped (" + (reason[0] ? reason : "no reason given")
                    + "); the stream goes on silent"));
    } catch (...) {
    }
}

} // namespace kvlib
