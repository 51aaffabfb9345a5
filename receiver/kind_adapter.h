// The one place where a kind's C++ receiver becomes its table of C
// functions (kind_abi.h): each slot turns the C arguments into the
// receiver's, and no exception crosses it. A kind writes its receiver and
// its audio in C++ and hands both to kindTable; it writes no slot itself.
//
// What the adapter asks of a Receiver (R):
//   R::open(std::span<const KvKindSetting>, KvKindCaps &) -> std::unique_ptr<R>,
//     each setting read by its key in the table (KvKindKey),
//     throwing an exception whose what() is the reason it cannot open;
//   R::release(std::unique_ptr<R>) (optional): a close that must not wait on
//     the device hands it to the background there; without it, deleted;
//   bool setFrequency(std::int64_t), std::int64_t frequency(),
//   bool setMode(std::int32_t code), std::int32_t mode(),
//   void prepareMode(std::int32_t code), void prepareFrequency(std::int64_t)
//     (optional: a null slot without either),
//   void setVolume(std::int32_t), std::int32_t volume(),
//   void setPower(bool), bool power(),
//   std::int32_t signalStrength(), std::int32_t rawSignalStrength(),
//   bool setControl(KvControl, std::int32_t), std::int32_t control(KvControl),
//   std::unique_ptr<R::Audio> openAudio(std::int32_t direction), throwing with
//     the reason, and std::string status().
// And of its R::Audio: std::int32_t pacing() (KV_AUDIO_PACED_BY_...),
// void read(std::span<std::uint8_t>), void write(std::span<const std::uint8_t>),
// each throwing AudioFailed when the audio failed for good; the destructor
// closes the stream.
//
// What a slot answers when the receiver throws: open and openAudio fail with
// its reason; a setter is refused; a getter or a meter reads 0; a read comes
// back silent and a write is not heard (the next may work), unless
// AudioFailed said the audio is gone, which returns -1 with its reason.
#pragma once

#include "kind_abi.h"
#include "text_buffer.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

namespace kvreceiver {

class AudioFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class Receiver> class KindAdapter {
public:
    static constexpr KvKindTable table(const char *kind, std::span<const KvKindKey> keys)
    {
        KvKindTable table{};
        table.contractVersion = KV_KIND_CONTRACT_VERSION;
        table.kind = kind;
        table.keys = keys.data();
        table.keyCount = keys.size();
        table.open = open;
        table.close = close;
        table.setFrequency = setFrequency;
        table.frequency = frequency;
        table.setMode = setMode;
        table.mode = mode;
        if constexpr (requires(Receiver & r) { r.prepareMode(std::int32_t{}); })
            table.prepareMode = prepareMode;
        if constexpr (requires(Receiver & r) { r.prepareFrequency(std::int64_t{}); })
            table.prepareFrequency = prepareFrequency;
        table.setVolume = setVolume;
        table.volume = volume;
        table.setPower = setPower;
        table.power = power;
        table.signalStrength = signalStrength;
        table.rawSignalStrength = rawSignalStrength;
        table.setControl = setControl;
        table.control = control;
        table.openAudio = openAudio;
        table.readAudio = readAudio;
        table.writeAudio = writeAudio;
        table.closeAudio = closeAudio;
        table.status = status;
        return table;
    }

private:
    using Audio = typename Receiver::Audio;

    static Receiver &of(KvKindDevice *device) { return *reinterpret_cast<Receiver *>(device); }
    static Audio &of(KvKindAudio *audio) { return *reinterpret_cast<Audio *>(audio); }

    // What the receiver answers, or fallback when it throws.
    template <class Answer, class Call> static Answer answer(Answer fallback, Call call) noexcept
    {
        try {
            return call();
        } catch (...) {
            return fallback;
        }
    }
    static void reasonOf(std::exception_ptr error, char *reason, std::size_t reasonSize) noexcept
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &failure) {
            kvlib::copyText(failure.what(), reason, reasonSize);
        } catch (...) {
            kvlib::copyText("unknown failure", reason, reasonSize);
        }
    }

    static KvKindDevice *open(const KvKindSetting *settings, std::size_t count, KvKindCaps *caps, char *reason,
                              std::size_t reasonSize) noexcept
    {
        try {
            return reinterpret_cast<KvKindDevice *>(Receiver::open(std::span(settings, count), *caps).release());
        } catch (...) {
            reasonOf(std::current_exception(), reason, reasonSize);
            return nullptr;
        }
    }
    static void close(KvKindDevice *device) noexcept
    {
        std::unique_ptr<Receiver> closing(&of(device));
        if constexpr (requires { Receiver::release(std::move(closing)); })
            Receiver::release(std::move(closing));
    }

    static std::int32_t setFrequency(KvKindDevice *device, std::int64_t hz) noexcept
    {
        return answer(KV_FALSE, [&] { return of(device).setFrequency(hz) ? KV_TRUE : KV_FALSE; });
    }
    static std::int64_t frequency(KvKindDevice *device) noexcept
    {
        return answer(std::int64_t{0}, [&] { return of(device).frequency(); });
    }
    static std::int32_t setMode(KvKindDevice *device, std::int32_t code) noexcept
    {
        return answer(KV_FALSE, [&] { return of(device).setMode(code) ? KV_TRUE : KV_FALSE; });
    }
    static std::int32_t mode(KvKindDevice *device) noexcept
    {
        return answer(std::int32_t{0}, [&] { return of(device).mode(); });
    }
    // Out of memory: setMode designs again, and says so.
    static void prepareMode(KvKindDevice *device, std::int32_t code) noexcept
    {
        answer(0, [&] {
            of(device).prepareMode(code);
            return 0;
        });
    }
    // Out of memory: setFrequency designs again, and says so.
    static void prepareFrequency(KvKindDevice *device, std::int64_t hz) noexcept
    {
        answer(0, [&] {
            of(device).prepareFrequency(hz);
            return 0;
        });
    }
    static std::int32_t setVolume(KvKindDevice *device, std::int32_t volume) noexcept
    {
        return answer(KV_FALSE, [&] {
            of(device).setVolume(volume);
            return KV_TRUE;
        });
    }
    static std::int32_t volume(KvKindDevice *device) noexcept
    {
        return answer(std::int32_t{0}, [&] { return of(device).volume(); });
    }
    static std::int32_t setPower(KvKindDevice *device, std::int32_t on) noexcept
    {
        return answer(KV_FALSE, [&] {
            of(device).setPower(on != 0);
            return KV_TRUE;
        });
    }
    static std::int32_t power(KvKindDevice *device) noexcept
    {
        return answer(std::int32_t{0}, [&] { return of(device).power() ? 1 : 0; });
    }
    static std::int32_t signalStrength(KvKindDevice *device) noexcept
    {
        return answer(std::int32_t{0}, [&] { return of(device).signalStrength(); });
    }
    static std::int32_t rawSignalStrength(KvKindDevice *device) noexcept
    {
        return answer(std::int32_t{0}, [&] { return of(device).rawSignalStrength(); });
    }
    static std::int32_t setControl(KvKindDevice *device, KvControl which, std::int32_t value) noexcept
    {
        if (which < 0 || which >= KV_CONTROL_COUNT)
            return KV_FALSE;
        return answer(KV_FALSE, [&] { return of(device).setControl(which, value) ? KV_TRUE : KV_FALSE; });
    }
    static std::int32_t control(KvKindDevice *device, KvControl which) noexcept
    {
        if (which < 0 || which >= KV_CONTROL_COUNT)
            return 0;
        return answer(std::int32_t{0}, [&] { return of(device).control(which); });
    }

    static KvKindAudio *openAudio(KvKindDevice *device, std::int32_t direction, std::int32_t *pacing, char *reason,
                                  std::size_t reasonSize) noexcept
    {
        try {
            std::unique_ptr<Audio> audio = of(device).openAudio(direction);
            *pacing = audio->pacing();
            return reinterpret_cast<KvKindAudio *>(audio.release());
        } catch (...) {
            reasonOf(std::current_exception(), reason, reasonSize);
            return nullptr;
        }
    }
    static std::int32_t readAudio(KvKindAudio *audio, void *pcm, std::int32_t bytes, char *reason,
                                  std::size_t reasonSize) noexcept
    {
        if (bytes <= 0)
            return bytes == 0 ? 0 : -1;
        const std::span block(static_cast<std::uint8_t *>(pcm), static_cast<std::size_t>(bytes));
        try {
            of(audio).read(block);
        } catch (const AudioFailed &failure) {
            kvlib::copyText(failure.what(), reason, reasonSize);
            return -1;
        } catch (...) {
            std::fill(block.begin(), block.end(), std::uint8_t{0});
        }
        return bytes;
    }
    static std::int32_t writeAudio(KvKindAudio *audio, const void *pcm, std::int32_t bytes, char *reason,
                                   std::size_t reasonSize) noexcept
    {
        if (bytes <= 0)
            return bytes == 0 ? 0 : -1;
        try {
            of(audio).write({static_cast<const std::uint8_t *>(pcm), static_cast<std::size_t>(bytes)});
        } catch (const AudioFailed &failure) {
            kvlib::copyText(failure.what(), reason, reasonSize);
            return -1;
        } catch (...) {
        }
        return bytes;
    }
    static void closeAudio(KvKindAudio *audio) noexcept { delete &of(audio); }

    static void status(KvKindDevice *device, char *text, std::size_t size) noexcept
    {
        try {
            kvlib::copyText(of(device).status(), text, size);
        } catch (...) {
            kvlib::copyText("no status", text, size);
        }
    }
};

// The table of the kind named kind, whose sections may hold keys.
template <class Receiver> constexpr KvKindTable kindTable(const char *kind, std::span<const KvKindKey> keys)
{
    return KindAdapter<Receiver>::table(kind, keys);
}

} // namespace kvreceiver
