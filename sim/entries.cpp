// The 55 entries of KVAPI32.DLL for the simulated receiver. Each looks up
// its receiver, does its work in kvsim, and returns 0 for a handle that is
// not open; no exception leaves an entry. Unless said otherwise an entry
// may be called from any thread, returns at once, and keeps no pointer.
#include "kvapi_library.h"

#include "channel_power.h"
#include "simulator.h"

#include <string_view>
#include <type_traits>
#include <utility>

using kvsim::Receiver;
using kvsim::Register;
using kvsim::Simulator;
using kvsim::StreamDirection;

namespace {

// Runs action on the open receiver; 0 (of the action's type) for a handle
// that is not open or when anything goes wrong.
template <class Action>
auto withReceiver(std::int32_t handle, Action action) noexcept
{
    using Result = decltype(action(std::declval<Receiver &>()));
    try {
        if (const std::shared_ptr<Receiver> receiver = Simulator::instance().find(handle))
            return action(*receiver);
    } catch (...) {
    }
    return Result{};
}

constexpr std::int32_t truth(bool value) { return value ? KV_TRUE : KV_FALSE; }

std::int32_t readRegister(std::int32_t h, Register which)
{
    return withReceiver(h, [which](Receiver &r) { return r.registerValue(which); });
}

std::int32_t writeRegister(std::int32_t h, Register which, std::int32_t value)
{
    return withReceiver(h, [=](Receiver &r) {
        r.setRegister(which, value);
        return KV_TRUE;
    });
}

bool isHeaderSize(std::int32_t headerSize) { return headerSize == static_cast<std::int32_t>(sizeof(DspBufferHeader)); }

// A buffer the library can use: the right size, and a block wherever it has a length.
bool isUsableBuffer(const DspBufferHeader *header, std::int32_t headerSize)
{
    return header && isHeaderSize(headerSize) && (header->Data || header->BufferLength <= 0);
}

std::int32_t queueBuffer(std::int32_t h, StreamDirection direction, DspBufferHeader *header, std::int32_t headerSize)
{
    if (!isUsableBuffer(header, headerSize))
        return KV_FALSE;
    return withReceiver(h, [=](Receiver &r) { return truth(r.queueBuffer(direction, header)); });
}

std::int32_t openStream(std::int32_t h, StreamDirection direction, std::int32_t format, KvNotifyTarget *target)
{
    if (format != KV_DSP_STREAM_FORMAT)
        return 0;
    return withReceiver(h, [=](Receiver &r) { return r.openStream(direction, target); });
}

constexpr std::string_view modeName(std::int32_t mode)
{
    constexpr std::string_view names[] = {"AM", "FMN", "FMW", "LSB", "USB", "FMM"};
    if (!kvsim::modeFromCode(mode))
        return {};
    return names[mode - 1];
}

} // namespace

// ---- Receivers ------------------------------------------------------------------

// Opens device 0 (with a DSP) or 1 (without); the handle, or 0 for any other
// device or one already open. Tuned to 100 MHz wide FM, volume 16, power off.
KVAPI_EXPORT int32_t OpenRadioDevice(int32_t device) noexcept
{
    try {
        return Simulator::instance().open(device);
    } catch (...) {
        return 0;
    }
}

// Closes the receiver after closing its stream, whose queued buffers are
// posted back first. Not from within a notify target's post.
KVAPI_EXPORT int32_t CloseRadioDevice(int32_t h) noexcept
{
    try {
        return truth(Simulator::instance().close(h));
    } catch (...) {
        return KV_FALSE;
    }
}

// The number of receivers open now.
KVAPI_EXPORT int32_t OpenRadioCount(void) noexcept
{
    try {
        return Simulator::instance().openCount();
    } catch (...) {
        return 0;
    }
}

// Fills *info when info->Size is 148: Features (KV_FEATURE_DSP for device 0),
// MaxVolume 31, every other byte but Size zero. -1, or 0 with nothing written.
KVAPI_EXPORT int32_t GetRadioDeviceInfo(int32_t h, RadioInfo *info) noexcept
{
    if (!info || info->Size != static_cast<std::int32_t>(sizeof(RadioInfo)))
        return KV_FALSE;
    return withReceiver(h, [info](Receiver &r) {
        const std::int32_t size = info->Size;
        *info = RadioInfo{};
        info->Size = size;
        info->Features = r.hasDsp() ? KV_FEATURE_DSP : 0;
        info->MaxVolume = kvsim::MaxVolume;
        return KV_TRUE;
    });
}

// The simulator has nothing to calibrate, no mode list to write and is not a
// 16-bit radio: these do nothing for any handle.
KVAPI_EXPORT void LoadCalibrationData(int32_t) noexcept {}
KVAPI_EXPORT void GetRadioInfoModeList(int32_t, int32_t, int32_t) noexcept {}
KVAPI_EXPORT void Is16bitRadio(int32_t) noexcept {}

// ---- Tuning, mode, volume, power ----------------------------------------------------

// Frequency words: Hz, or 10 Hz units with bit 31 set. The receiver covers
// 9 kHz .. 1.8 GHz and clamps what lies outside; GetFrequency answers in Hz
// (every frequency it covers fits in 31 bits).
KVAPI_EXPORT uint32_t GetFrequency(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return kvsim::frequencyWordFromHz(r.tuning().frequencyHz); });
}

KVAPI_EXPORT int32_t SetFrequency(int32_t h, uint32_t frequencyWord) noexcept
{
    return withReceiver(h, [frequencyWord](Receiver &r) {
        r.setFrequency(kvsim::hzFromFrequencyWord(frequencyWord));
        return KV_TRUE;
    });
}

// Modes 1 AM, 2 narrow FM, 3 wide FM, 4 LSB, 5 USB, 6 wide FM in mono; any
// other is refused (0) and the mode stays.
KVAPI_EXPORT int32_t GetMode(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return static_cast<std::int32_t>(r.tuning().mode); });
}

KVAPI_EXPORT int32_t SetMode(int32_t h, int32_t mode) noexcept
{
    return withReceiver(h, [mode](Receiver &r) {
        const auto valid = kvsim::modeFromCode(mode);
        if (valid)
            r.setMode(*valid);
        return truth(valid.has_value());
    });
}

// Volume 0 .. 31, clamped; 0 is silence.
KVAPI_EXPORT int32_t GetVolume(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return r.tuning().volume; });
}

KVAPI_EXPORT int32_t SetVolume(int32_t h, int32_t volume) noexcept
{
    return withReceiver(h, [volume](Receiver &r) {
        r.setVolume(volume);
        return KV_TRUE;
    });
}

// Power: -1 on, 0 off (any other value is on). Off, both meters read 0 and
// recordings are silent.
KVAPI_EXPORT int32_t GetPower(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return truth(r.tuning().powerOn); });
}

KVAPI_EXPORT int32_t SetPower(int32_t h, int32_t power) noexcept
{
    return withReceiver(h, [power](Receiver &r) {
        r.setPower(power != KV_FALSE);
        return KV_TRUE;
    });
}

// ---- Meters -----------------------------------------------------------------------

// The channel's power as an S-meter (0 .. 120, a dB a step from -127 dBm)
// and as the raw reading (0 .. 255, half a dB a step from -130 dBm): measured
// by the recording's chain while one runs, else worked out from the scene at
// this instant. A few microseconds; no thread is started.
KVAPI_EXPORT int32_t GetSignalStrength(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) {
        const auto power = r.channelPowerMw();
        return power ? kvsim::signalStrengthReading(*power) : 0;
    });
}

KVAPI_EXPORT int32_t GetRawSignalStrength(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) {
        const auto power = r.channelPowerMw();
        return power ? kvsim::rawSignalStrengthReading(*power) : 0;
    });
}

// ---- Settings kept for their getters ------------------------------------------------

// A non-zero attenuator takes 20 dB off the stations and the band's noise; a
// non-zero mute silences the audio. The rest change nothing in the sound.
// Each getter returns what its setter stored (0 before); setters return -1.
KVAPI_EXPORT int32_t GetAtten(int32_t h) noexcept { return readRegister(h, Register::Attenuator); }
KVAPI_EXPORT int32_t SetAtten(int32_t h, int32_t atten) noexcept { return writeRegister(h, Register::Attenuator, atten); }
KVAPI_EXPORT int32_t GetMute(int32_t h) noexcept { return readRegister(h, Register::Mute); }
KVAPI_EXPORT int32_t SetMute(int32_t h, int32_t mute) noexcept { return writeRegister(h, Register::Mute, mute); }
KVAPI_EXPORT int32_t GetScanMode(int32_t h) noexcept { return readRegister(h, Register::ScanMode); }
KVAPI_EXPORT int32_t SetScanMode(int32_t h, int32_t scanMode) noexcept
{
    return writeRegister(h, Register::ScanMode, scanMode);
}
KVAPI_EXPORT int32_t GetBFOOffset(int32_t h) noexcept { return readRegister(h, Register::BfoOffset); }
KVAPI_EXPORT int32_t SetBFOOffset(int32_t h, int32_t offset) noexcept { return writeRegister(h, Register::BfoOffset, offset); }
KVAPI_EXPORT int32_t GetIFShift(int32_t h) noexcept { return readRegister(h, Register::IfShift); }
KVAPI_EXPORT int32_t SetIFShift(int32_t h, int32_t shift) noexcept { return writeRegister(h, Register::IfShift, shift); }
KVAPI_EXPORT int32_t GetAudioSource(int32_t h) noexcept { return readRegister(h, Register::AudioSource); }
KVAPI_EXPORT int32_t SetAudioSource(int32_t h, int32_t source) noexcept
{
    return writeRegister(h, Register::AudioSource, source);
}
KVAPI_EXPORT int32_t GetDSPSource(int32_t h) noexcept { return readRegister(h, Register::DspSource); }
KVAPI_EXPORT int32_t SetDSPSource(int32_t h, int32_t source) noexcept { return writeRegister(h, Register::DspSource, source); }
// One AGC and one IF gain setting: which is ignored.
KVAPI_EXPORT int32_t GetAGC(int32_t h, int32_t) noexcept { return readRegister(h, Register::Agc); }
KVAPI_EXPORT int32_t SetAGC(int32_t h, int32_t agc) noexcept { return writeRegister(h, Register::Agc, agc); }
KVAPI_EXPORT int32_t GetIFGain(int32_t h, int32_t) noexcept { return readRegister(h, Register::IfGain); }
KVAPI_EXPORT int32_t SetIFGain(int32_t h, int32_t gain) noexcept { return writeRegister(h, Register::IfGain, gain); }
KVAPI_EXPORT int32_t EnableRadioNotification(int32_t h, int32_t enable) noexcept
{
    return writeRegister(h, Register::RadioNotification, enable);
}
KVAPI_EXPORT int32_t EnableAsyncMode(int32_t h, int32_t enable) noexcept
{
    return writeRegister(h, Register::AsyncMode, enable);
}

// The DSP's command byte: dspReadByte returns the last byte sent (its low 8 bits).
KVAPI_EXPORT int32_t dspSendByte(int32_t h, int32_t value) noexcept { return writeRegister(h, Register::DspByte, value & 0xFF); }
KVAPI_EXPORT int32_t dspReadByte(int32_t h, int32_t) noexcept { return readRegister(h, Register::DspByte); }

// The length of the mode's name ("AM", "FMN", "FMW", "LSB", "USB", "FMM"), 0
// for no mode. Nothing is written: text is a 32-bit value, not an address here.
KVAPI_EXPORT int32_t GetModeStringA(int32_t h, int32_t mode, int32_t, int32_t) noexcept
{
    return withReceiver(h, [mode](Receiver &) { return static_cast<std::int32_t>(modeName(mode).size()); });
}

KVAPI_EXPORT int32_t GetModeStringW(int32_t h, int32_t mode, int32_t, int32_t) noexcept
{
    return withReceiver(h, [mode](Receiver &) { return static_cast<std::int32_t>(modeName(mode).size()); });
}

// ---- The DSP stream ----------------------------------------------------------------

// Opens the receiver's one stream (device 0 only) in KV_DSP_STREAM_FORMAT,
// reading KVSIM_TIME_SCALE, KVSIM_TEST_PATTERN and KVSIM_PLAYBACK_FILE now.
// target must stay valid until the stream is closed; it is posted to from
// the stream's worker thread, and from the thread that closes or resets the
// stream. Returns the block size, 2048 bytes (1024 samples, 128 ms), or 0
// for another format, no DSP, no target, a stream already open, or a
// playback file that cannot be created.
KVAPI_EXPORT int32_t dspInOpen(int32_t h, int32_t format, KvNotifyTarget *target) noexcept
{
    return openStream(h, StreamDirection::Recording, format, target);
}

KVAPI_EXPORT int32_t dspOutOpen(int32_t h, int32_t format, KvNotifyTarget *target) noexcept
{
    return openStream(h, StreamDirection::Playback, format, target);
}

// Streams need a notify target, which this entry cannot be given: 0.
KVAPI_EXPORT int32_t dspOpen(int32_t, int32_t, int32_t) noexcept { return 0; }

// Queue a buffer on the open recording / playback stream: -1, or 0 with the
// buffer not taken (wrong headerSize, no block for a length above 0, no such
// stream). The library owns header and block until it posts
// KV_WM_DSP_IN_DONE (BytesRecorded set: the whole buffer, in whole samples)
// or KV_WM_DSP_OUT_DONE (BufferLength bytes played) for them.
KVAPI_EXPORT int32_t dspInAddBuffer(int32_t h, DspBufferHeader *header, int32_t headerSize) noexcept
{
    return queueBuffer(h, StreamDirection::Recording, header, headerSize);
}

KVAPI_EXPORT int32_t dspOutWrite(int32_t h, DspBufferHeader *header, int32_t headerSize) noexcept
{
    return queueBuffer(h, StreamDirection::Playback, header, headerSize);
}

// The program has taken a posted buffer back: -1 for a header of the right size.
KVAPI_EXPORT int32_t dspBufferDone(int32_t h, DspBufferHeader *header, int32_t headerSize) noexcept
{
    if (!header || !isHeaderSize(headerSize))
        return KV_FALSE;
    return withReceiver(h, [](Receiver &) { return KV_TRUE; });
}

// Closes the stream: the buffer being worked on is finished and posted, then
// every queued one in order (unfilled, unplayed), the worker is joined and
// the playback file flushed, all before it returns. 0 when no stream is open.
// Not from within the target's post.
KVAPI_EXPORT int32_t dspClose(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return truth(r.closeStream()); });
}

// Pause holds the queued buffers; resume carries on. 0 when no stream is open.
KVAPI_EXPORT int32_t dspPause(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return truth(r.pauseStream(true)); });
}

KVAPI_EXPORT int32_t dspResume(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return truth(r.pauseStream(false)); });
}

// Posts back every queued buffer of a stream of that direction, in order,
// before returning; the stream stays open. Not from within the target's post.
KVAPI_EXPORT int32_t dspInReset(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return truth(r.resetStream(StreamDirection::Recording)); });
}

KVAPI_EXPORT int32_t dspOutReset(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return truth(r.resetStream(StreamDirection::Playback)); });
}

// Diagnostics: buffers queued on the stream now; buffers returned since the
// receiver opened; the last sample played (the DSP's DAC).
KVAPI_EXPORT int32_t GetDmaStatus(int32_t h, int32_t, int32_t, int32_t) noexcept
{
    return withReceiver(h, [](Receiver &r) { return r.queuedBuffers(); });
}

KVAPI_EXPORT int32_t GetInterruptCount(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return r.buffersDone(); });
}

KVAPI_EXPORT int32_t GetDACValue(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return r.lastPlayedSample(); });
}
