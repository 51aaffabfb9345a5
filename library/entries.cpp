// The entries of KVAPI32.DLL (the entry table of kvapi_entries.h). Each looks up its receiver, whatever its
// kind, does its work there, and returns 0 for a handle that is not open; no
// exception leaves an entry. Unless said otherwise an entry may be called
// from any thread, also from within a notify target's post on the library's
// own thread, returns at once, and keeps no pointer.
#include "kvapi_library.h"

#include "kv_contract.h"
#include "library.h"

#include <string_view>
#include <type_traits>
#include <utility>

using kv::StreamDirection;
using kvlib::Library;
using kvlib::Receiver;

namespace {

// Runs action on the open receiver; 0 (of the action's type) for a handle
// that is not open or when anything goes wrong.
template <class Action> auto withReceiver(std::int32_t handle, Action action) noexcept
{
    using Result = decltype(action(std::declval<Receiver &>()));
    try {
        if (const std::shared_ptr<Receiver> receiver = Library::instance().find(handle))
            return action(*receiver);
    } catch (...) {
    }
    return Result{};
}

constexpr std::int32_t truth(bool value) { return value ? KV_TRUE : KV_FALSE; }

std::int32_t readControl(std::int32_t h, KvControl which)
{
    return withReceiver(h, [which](Receiver &r) { return r.control(which); });
}

std::int32_t writeControl(std::int32_t h, KvControl which, std::int32_t value)
{
    return withReceiver(h, [=](Receiver &r) { return truth(r.setControl(which, value)); });
}

// Entries that wait for a stream's worker cannot run on it: from within a
// post they return 0 at once.
template <class Action> std::int32_t unlessInsidePost(std::int32_t h, Action action) noexcept
{
    if (kvlib::insidePost())
        return KV_FALSE;
    return withReceiver(h, action);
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

std::int32_t modeNameLength(std::int32_t mode)
{
    const auto valid = kv::modeFromCode(mode);
    return valid ? static_cast<std::int32_t>(kv::modeName(*valid).size()) : 0;
}

} // namespace

// ---- Receivers ------------------------------------------------------------------

// Opens the receiver the device table gives that number (with no
// configuration, the built-in kinds' devices); the handle, or 0 for a device
// that is not in the table, is open already or cannot open, the reason on
// standard error. What a receiver starts at is its kind's. May wait on a
// real device as long as its settings allow.
KVAPI_EXPORT int32_t OpenRadioDevice(int32_t device) noexcept
{
    try {
        return Library::instance().open(device);
    } catch (...) {
        return 0;
    }
}

// Closes the receiver after closing its stream, whose queued buffers are
// posted back first. From within a notify target's post: 0, nothing done.
KVAPI_EXPORT int32_t CloseRadioDevice(int32_t h) noexcept
{
    if (kvlib::insidePost())
        return KV_FALSE;
    try {
        return truth(Library::instance().close(h));
    } catch (...) {
        return KV_FALSE;
    }
}

// The number of receivers open now.
KVAPI_EXPORT int32_t OpenRadioCount(void) noexcept
{
    try {
        return Library::instance().openCount();
    } catch (...) {
        return 0;
    }
}

// Fills *info when info->Size is 148: Features (KV_FEATURE_DSP when the
// receiver can stream), MaxVolume (the kind's, at least 1), every other byte
// but Size zero. -1, or 0 with nothing written.
KVAPI_EXPORT int32_t GetRadioDeviceInfo(int32_t h, RadioInfo *info) noexcept
{
    if (!info || info->Size != static_cast<std::int32_t>(sizeof(RadioInfo)))
        return KV_FALSE;
    return withReceiver(h, [info](Receiver &r) {
        const std::int32_t size = info->Size;
        *info = RadioInfo{};
        info->Size = size;
        info->Features = r.features();
        info->MaxVolume = r.maxVolume();
        return KV_TRUE;
    });
}

// No receiver of ours has anything to calibrate, a mode list to write or a
// 16-bit mode: these do nothing for any handle.
KVAPI_EXPORT void LoadCalibrationData(int32_t) noexcept {}
KVAPI_EXPORT void GetRadioInfoModeList(int32_t, int32_t, int32_t) noexcept {}
KVAPI_EXPORT void Is16bitRadio(int32_t) noexcept {}

// ---- Tuning, mode, volume, power ----------------------------------------------------

// Frequency words: Hz, or 10 Hz units with bit 31 set. Each receiver clamps
// to its range; GetFrequency answers what it is tuned to, in Hz where that
// fits in 31 bits.
KVAPI_EXPORT uint32_t GetFrequency(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return kv::encodeFrequencyWord(r.frequency()).value_or(0); });
}

KVAPI_EXPORT int32_t SetFrequency(int32_t h, uint32_t frequencyWord) noexcept
{
    return withReceiver(
        h, [frequencyWord](Receiver &r) { return truth(r.setFrequency(kv::decodeFrequencyWord(frequencyWord))); });
}

// Modes 1 AM, 2 narrow FM, 3 wide FM, 4 LSB, 5 USB, 6 wide FM in mono; any
// other, or one the receiver lacks, is refused (0) and the mode stays.
KVAPI_EXPORT int32_t GetMode(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return r.mode(); });
}

KVAPI_EXPORT int32_t SetMode(int32_t h, int32_t mode) noexcept
{
    return withReceiver(h, [mode](Receiver &r) { return truth(r.setMode(mode)); });
}

// Volume 0 .. MaxVolume, clamped; 0 is silence.
KVAPI_EXPORT int32_t GetVolume(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return r.volume(); });
}

KVAPI_EXPORT int32_t SetVolume(int32_t h, int32_t volume) noexcept
{
    return withReceiver(h, [volume](Receiver &r) { return truth(r.setVolume(volume)); });
}

// Power: -1 on, 0 off (any other value is on). Off, both meters read 0 and
// recordings are silent.
KVAPI_EXPORT int32_t GetPower(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return truth(r.power()); });
}

KVAPI_EXPORT int32_t SetPower(int32_t h, int32_t power) noexcept
{
    return withReceiver(h, [power](Receiver &r) { return truth(r.setPower(power != KV_FALSE)); });
}

// ---- Meters -----------------------------------------------------------------------

// The signal as an S-meter (0 .. 120, a dB a step from -127 dBm) and as the
// raw reading (0 .. 255, half a dB a step from -130 dBm); 0 while off. Each
// kind answers at once, from its last reading or worked out at this instant.
KVAPI_EXPORT int32_t GetSignalStrength(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return r.signalStrength(); });
}

KVAPI_EXPORT int32_t GetRawSignalStrength(int32_t h) noexcept
{
    return withReceiver(h, [](Receiver &r) { return r.rawSignalStrength(); });
}

// ---- Settings kept for their getters ------------------------------------------------

// A kind takes those its device has (its caps say which); the library keeps
// the rest. Each getter returns what its setter set (0 before); setters
// return -1, or 0 when the device refused.
KVAPI_EXPORT int32_t GetAtten(int32_t h) noexcept { return readControl(h, KV_CONTROL_ATTENUATOR); }
KVAPI_EXPORT int32_t SetAtten(int32_t h, int32_t atten) noexcept
{
    return writeControl(h, KV_CONTROL_ATTENUATOR, atten);
}
KVAPI_EXPORT int32_t GetMute(int32_t h) noexcept { return readControl(h, KV_CONTROL_MUTE); }
KVAPI_EXPORT int32_t SetMute(int32_t h, int32_t mute) noexcept { return writeControl(h, KV_CONTROL_MUTE, mute); }
KVAPI_EXPORT int32_t GetScanMode(int32_t h) noexcept { return readControl(h, KV_CONTROL_SCAN_MODE); }
KVAPI_EXPORT int32_t SetScanMode(int32_t h, int32_t scanMode) noexcept
{
    return writeControl(h, KV_CONTROL_SCAN_MODE, scanMode);
}
KVAPI_EXPORT int32_t GetBFOOffset(int32_t h) noexcept { return readControl(h, KV_CONTROL_BFO_OFFSET); }
KVAPI_EXPORT int32_t SetBFOOffset(int32_t h, int32_t offset) noexcept
{
    return writeControl(h, KV_CONTROL_BFO_OFFSET, offset);
}
KVAPI_EXPORT int32_t GetIFShift(int32_t h) noexcept { return readControl(h, KV_CONTROL_IF_SHIFT); }
KVAPI_EXPORT int32_t SetIFShift(int32_t h, int32_t shift) noexcept
{
    return writeControl(h, KV_CONTROL_IF_SHIFT, shift);
}
KVAPI_EXPORT int32_t GetAudioSource(int32_t h) noexcept { return readControl(h, KV_CONTROL_AUDIO_SOURCE); }
KVAPI_EXPORT int32_t SetAudioSource(int32_t h, int32_t source) noexcept
{
    return writeControl(h, KV_CONTROL_AUDIO_SOURCE, source);
}
KVAPI_EXPORT int32_t GetDSPSource(int32_t h) noexcept { return readControl(h, KV_CONTROL_DSP_SOURCE); }
KVAPI_EXPORT int32_t SetDSPSource(int32_t h, int32_t source) noexcept
{
    return writeControl(h, KV_CONTROL_DSP_SOURCE, source);
}
// One AGC and one IF gain setting: which is ignored.
KVAPI_EXPORT int32_t GetAGC(int32_t h, int32_t) noexcept { return readControl(h, KV_CONTROL_AGC); }
KVAPI_EXPORT int32_t SetAGC(int32_t h, int32_t agc) noexcept { return writeControl(h, KV_CONTROL_AGC, agc); }
KVAPI_EXPORT int32_t GetIFGain(int32_t h, int32_t) noexcept { return readControl(h, KV_CONTROL_IF_GAIN); }
KVAPI_EXPORT int32_t SetIFGain(int32_t h, int32_t gain) noexcept { return writeControl(h, KV_CONTROL_IF_GAIN, gain); }
KVAPI_EXPORT int32_t EnableRadioNotification(int32_t h, int32_t enable) noexcept
{
    return writeControl(h, KV_CONTROL_RADIO_NOTIFICATION, enable);
}
KVAPI_EXPORT int32_t EnableAsyncMode(int32_t h, int32_t enable) noexcept
{
    return writeControl(h, KV_CONTROL_ASYNC_MODE, enable);
}

// The DSP's command byte: dspReadByte returns the last byte sent (its low 8 bits).
KVAPI_EXPORT int32_t dspSendByte(int32_t h, int32_t value) noexcept
{
    return writeControl(h, KV_CONTROL_DSP_BYTE, value & 0xFF);
}
KVAPI_EXPORT int32_t dspReadByte(int32_t h, int32_t) noexcept { return readControl(h, KV_CONTROL_DSP_BYTE); }

// The length of the mode's name ("AM", "FMN", "FMW", "LSB", "USB", "FMM"), 0
// for no mode. Nothing is written: text is a 32-bit value, not an address here.
KVAPI_EXPORT int32_t GetModeStringA(int32_t h, int32_t mode, int32_t, int32_t) noexcept
{
    return withReceiver(h, [mode](Receiver &) { return modeNameLength(mode); });
}

KVAPI_EXPORT int32_t GetModeStringW(int32_t h, int32_t mode, int32_t, int32_t) noexcept
{
    return withReceiver(h, [mode](Receiver &) { return modeNameLength(mode); });
}

// ---- The DSP stream ----------------------------------------------------------------

// Opens the receiver's one stream in KV_DSP_STREAM_FORMAT, reading the
// library-wide settings (library_settings.h) now. target must stay valid until the stream is closed; it is posted to
// from the stream's worker thread, and from the thread that closes or resets
// the stream. Returns the block size, 2048 bytes (1024 samples, 128 ms), or
// 0 for another format, no DSP, no target or one whose post is null, a
// stream already open, or audio that cannot open (the reason on standard
// error). From within a post it opens nothing while that stream is open.
KVAPI_EXPORT int32_t dspInOpen(int32_t h, int32_t format, KvNotifyTarget *target) noexcept
{
    return openStream(h, StreamDirection::Record, format, target);
}

KVAPI_EXPORT int32_t dspOutOpen(int32_t h, int32_t format, KvNotifyTarget *target) noexcept
{
    return openStream(h, StreamDirection::Play, format, target);
}

// Streams need a notify target, which this entry cannot be given: 0.
KVAPI_EXPORT int32_t dspOpen(int32_t, int32_t, int32_t) noexcept { return 0; }

// Queue a buffer on the open recording / playback stream: -1, or 0 with the
// buffer not taken (wrong headerSize, no block for a length above 0, no such
// stream, or a header the library holds already, which still comes back
// once). Works from within a post. The library owns header and block until it posts
// KV_WM_DSP_IN_DONE (BytesRecorded set: the whole buffer, in whole samples)
// or KV_WM_DSP_OUT_DONE (BufferLength bytes played) for them.
KVAPI_EXPORT int32_t dspInAddBuffer(int32_t h, DspBufferHeader *header, int32_t headerSize) noexcept
{
    return queueBuffer(h, StreamDirection::Record, header, headerSize);
}

KVAPI_EXPORT int32_t dspOutWrite(int32_t h, DspBufferHeader *header, int32_t headerSize) noexcept
{
    return queueBuffer(h, StreamDirection::Play, header, headerSize);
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
// a playback played to its end, all before it returns. 0 when no stream is
// open. From within a post: 0, nothing done.
KVAPI_EXPORT int32_t dspClose(int32_t h) noexcept
{
    return unlessInsidePost(h, [](Receiver &r) { return truth(r.closeStream()); });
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
// before returning; the stream stays open. From within a post: 0, nothing done.
KVAPI_EXPORT int32_t dspInReset(int32_t h) noexcept
{
    return unlessInsidePost(h, [](Receiver &r) { return truth(r.resetStream(StreamDirection::Record)); });
}

KVAPI_EXPORT int32_t dspOutReset(int32_t h) noexcept
{
    return unlessInsidePost(h, [](Receiver &r) { return truth(r.resetStream(StreamDirection::Play)); });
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
