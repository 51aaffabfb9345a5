// The radio entries of the recording double (the entry table): each records its call first,
// then does the little the double does for it (see test_double_control.h).
// Built with KV_DOUBLE_WITHOUT_RAW_SIGNAL, the library lacks
// GetRawSignalStrength, as an older receiver's library does.
#include "double_state.h"

#include "kvapi_library.h"

namespace {

DoubleState &state() { return DoubleState::instance(); }

template <typename Result, typename... Arguments>
Result recordAndAnswer(const char *entry, Arguments... arguments) noexcept
{
    state().calls.append(entry, {arguments...});
    return state().answers.result<Result>(entry);
}

template <typename... Arguments> void recordOnly(const char *entry, Arguments... arguments) noexcept
{
    state().calls.append(entry, {arguments...});
}

int32_t openStream(const char *entry, kv::StreamDirection direction, int32_t h, int32_t format,
                   KvNotifyTarget *target) noexcept
{
    state().calls.append(entry, {h, format, target});
    state().buffers.open(direction, h, target);
    return state().answers.result<int32_t>(entry);
}

int32_t handOver(const char *entry, kv::StreamDirection direction, int32_t h, DspBufferHeader *header,
                 int32_t headerSize) noexcept
{
    state().calls.append(entry, {h, header, headerSize}, header ? std::optional(header->BufferLength) : std::nullopt);
    if (header && headerSize == static_cast<int32_t>(sizeof(DspBufferHeader)))
        state().buffers.hold(direction, header);
    return state().answers.result<int32_t>(entry);
}

} // namespace

int32_t OpenRadioDevice(int32_t device) noexcept { return recordAndAnswer<int32_t>(__func__, device); }
int32_t CloseRadioDevice(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetSignalStrength(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
#ifndef KV_DOUBLE_WITHOUT_RAW_SIGNAL
int32_t GetRawSignalStrength(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
#endif
uint32_t GetFrequency(int32_t h) noexcept { return recordAndAnswer<uint32_t>(__func__, h); }
int32_t GetMode(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetVolume(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetAtten(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetMute(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetPower(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetScanMode(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetBFOOffset(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetIFShift(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetAudioSource(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetDSPSource(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }

int32_t dspClose(int32_t h) noexcept
{
    state().calls.append(__func__, {h});
    state().buffers.streamClosed();
    return state().answers.result<int32_t>(__func__);
}

int32_t dspPause(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t dspResume(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t dspOutReset(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t dspInReset(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetDACValue(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }
int32_t GetInterruptCount(int32_t h) noexcept { return recordAndAnswer<int32_t>(__func__, h); }

int32_t GetRadioDeviceInfo(int32_t h, RadioInfo *info) noexcept
{
    state().calls.append(__func__, {h, info}, info ? std::optional(info->Size) : std::nullopt);
    state().answers.fillRadioInfo(info);
    return state().answers.result<int32_t>(__func__);
}

int32_t SetFrequency(int32_t h, uint32_t frequencyWord) noexcept
{
    return recordAndAnswer<int32_t>(__func__, h, frequencyWord);
}
int32_t SetMode(int32_t h, int32_t mode) noexcept { return recordAndAnswer<int32_t>(__func__, h, mode); }
int32_t SetVolume(int32_t h, int32_t volume) noexcept { return recordAndAnswer<int32_t>(__func__, h, volume); }
int32_t SetAtten(int32_t h, int32_t atten) noexcept { return recordAndAnswer<int32_t>(__func__, h, atten); }
int32_t SetMute(int32_t h, int32_t mute) noexcept { return recordAndAnswer<int32_t>(__func__, h, mute); }
int32_t SetPower(int32_t h, int32_t power) noexcept { return recordAndAnswer<int32_t>(__func__, h, power); }
int32_t SetScanMode(int32_t h, int32_t scanMode) noexcept { return recordAndAnswer<int32_t>(__func__, h, scanMode); }
int32_t SetBFOOffset(int32_t h, int32_t offset) noexcept { return recordAndAnswer<int32_t>(__func__, h, offset); }
int32_t SetIFShift(int32_t h, int32_t shift) noexcept { return recordAndAnswer<int32_t>(__func__, h, shift); }
int32_t SetAudioSource(int32_t h, int32_t source) noexcept { return recordAndAnswer<int32_t>(__func__, h, source); }
int32_t SetDSPSource(int32_t h, int32_t source) noexcept { return recordAndAnswer<int32_t>(__func__, h, source); }
int32_t SetAGC(int32_t h, int32_t agc) noexcept { return recordAndAnswer<int32_t>(__func__, h, agc); }
int32_t SetIFGain(int32_t h, int32_t gain) noexcept { return recordAndAnswer<int32_t>(__func__, h, gain); }
int32_t GetAGC(int32_t h, int32_t which) noexcept { return recordAndAnswer<int32_t>(__func__, h, which); }
int32_t GetIFGain(int32_t h, int32_t which) noexcept { return recordAndAnswer<int32_t>(__func__, h, which); }
int32_t dspSendByte(int32_t h, int32_t value) noexcept { return recordAndAnswer<int32_t>(__func__, h, value); }
int32_t dspReadByte(int32_t h, int32_t which) noexcept { return recordAndAnswer<int32_t>(__func__, h, which); }
int32_t EnableRadioNotification(int32_t h, int32_t enable) noexcept
{
    return recordAndAnswer<int32_t>(__func__, h, enable);
}
int32_t EnableAsyncMode(int32_t h, int32_t enable) noexcept { return recordAndAnswer<int32_t>(__func__, h, enable); }
int32_t dspOpen(int32_t h, int32_t format, int32_t flags) noexcept
{
    return recordAndAnswer<int32_t>(__func__, h, format, flags);
}

int32_t dspOutWrite(int32_t h, DspBufferHeader *header, int32_t headerSize) noexcept
{
    return handOver(__func__, kv::StreamDirection::Play, h, header, headerSize);
}
int32_t dspInAddBuffer(int32_t h, DspBufferHeader *header, int32_t headerSize) noexcept
{
    return handOver(__func__, kv::StreamDirection::Record, h, header, headerSize);
}
int32_t dspBufferDone(int32_t h, DspBufferHeader *header, int32_t headerSize) noexcept
{
    return recordAndAnswer<int32_t>(__func__, h, header, headerSize);
}
int32_t dspInOpen(int32_t h, int32_t format, KvNotifyTarget *target) noexcept
{
    return openStream(__func__, kv::StreamDirection::Record, h, format, target);
}
int32_t dspOutOpen(int32_t h, int32_t format, KvNotifyTarget *target) noexcept
{
    return openStream(__func__, kv::StreamDirection::Play, h, format, target);
}

void GetRadioInfoModeList(int32_t h, int32_t list, int32_t count) noexcept { recordOnly(__func__, h, list, count); }
int32_t GetModeStringA(int32_t h, int32_t mode, int32_t text, int32_t size) noexcept
{
    return recordAndAnswer<int32_t>(__func__, h, mode, text, size);
}
int32_t GetModeStringW(int32_t h, int32_t mode, int32_t text, int32_t size) noexcept
{
    return recordAndAnswer<int32_t>(__func__, h, mode, text, size);
}
int32_t GetDmaStatus(int32_t h, int32_t a, int32_t b, int32_t c) noexcept
{
    return recordAndAnswer<int32_t>(__func__, h, a, b, c);
}
int32_t OpenRadioCount(void) noexcept { return recordAndAnswer<int32_t>(__func__); }
void LoadCalibrationData(int32_t h) noexcept { recordOnly(__func__, h); }
void Is16bitRadio(int32_t h) noexcept { recordOnly(__func__, h); }
