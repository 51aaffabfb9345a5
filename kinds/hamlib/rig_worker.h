// One open rig and the thread that owns it. The table's slots never wait on
// the rig: setters record the latest wish and wake the thread, getters
// answer from what it read last. The thread opens the rig, sends each wish
// (only the latest of each kind), polls the meters ten times a second and
// frequency, mode and AF level twice a second, and reconnects after an
// outage.
#pragma once

#include "kind_abi.h"
#include "report.h"
#include "rig_audio.h"
#include "rig_handle.h"
#include "rig_settings.h"
#include "wish_state.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

namespace kvhamlib {

class RigWorker {
public:
    using Clock = std::chrono::steady_clock;
    using Audio = RigAudio;
    enum class OpenState { Opening, Open, Failed };

    // The kind's settings (rig_settings.h); waits for the rig within its
    // timeout (kind_table.cpp); throws with the reason it cannot open.
    static std::unique_ptr<RigWorker> open(std::span<const KvKindSetting> settings, KvKindCaps &caps);
    // Lets the thread end on its own: the caller waits for it kvlib::CloseGrace at
    // most (a rig that does not answer is left to it, in the background).
    static void release(std::unique_ptr<RigWorker> worker) noexcept;

    // Starts the thread, which opens the rig at once; description names the
    // rig in the lines on standard error.
    RigWorker(RigSettings settings, std::string description);
    // Stops the thread: waits for the Hamlib call under way, which its
    // timeout bounds (the kind releases a device in the background).
    ~RigWorker();
    RigWorker(const RigWorker &) = delete;
    RigWorker &operator=(const RigWorker &) = delete;

    // Waits for the open until deadline; on Failed, reason says why.
    OpenState waitForOpen(Clock::time_point deadline, std::string &reason);
    // Asks the thread to end once its call under way returns.
    void requestStop();
    bool finished() const { return finished_; }
    // What the open rig can do; valid once open.
    KvKindCaps caps() const;

    bool setFrequency(std::int64_t hz); // false below 0
    std::int64_t frequency() const { return frequency_; }
    // False for a mode the rig lacks.
    bool setMode(std::int32_t code);
    std::int32_t mode() const { return mode_; }
    void setVolume(std::int32_t volume); // clamped to 0 .. MaxVolume
    std::int32_t volume() const { return volume_; }
    void setPower(bool on);
    bool power() const { return on_; }
    std::int32_t signalStrength() const { return metersLive() ? strength_.load() : 0; }
    std::int32_t rawSignalStrength() const { return metersLive() ? rawStrength_.load() : 0; }
    // For a control the rig handles (its bit in caps().controls).
    bool setControl(KvControl which, std::int32_t value);
    std::int32_t control(KvControl which) const { return controls_[which]; }

    // A stream of the rig's audio through the sound server; throws with the reason.
    std::unique_ptr<RigAudio> openAudio(std::int32_t direction) const;

    // "polls 120, failures 0, outages 0, reconnects 0, meters read 40 ms ago, last error: none"
    std::string status() const;

private:
    // What the rig can do, learnt once it is open.
    struct Abilities {
        rmode_t modes = RIG_MODE_NONE;
        bool strength = false;
        bool rawStrength = false;
        bool readsAf = false;
        bool setsAf = false;
        bool switchesPower = false;
        int attenuatorDb = 0;
        std::uint32_t controls = 0;
        std::int64_t lowestHz = 0; // of its receive ranges; 0, 0 when it names none
        std::int64_t highestHz = 0;
    };
    // The latest wish of each kind not yet sent.
    struct Wishes {
        std::optional<std::int64_t> frequency;
        std::optional<rmode_t> mode;
        std::optional<std::int32_t> volume;
        std::optional<bool> power;
        std::array<std::optional<std::int32_t>, KV_CONTROL_COUNT> controls;
        bool any() const;
    };

    void run();
    void learnAbilities();
    // Each returns false when the rig stopped answering (an outage).
    bool send(const Wishes &wishes);
    bool sendControl(KvControl which, std::int32_t value);
    bool pollMeters();
    bool pollState();
    // A Hamlib result: true when it answered (even "not available"); an
    // outage is counted, logged once and the rig closed otherwise.
    bool answered(int result);
    void reconnect();
    Clock::time_point nextWake() const;
    bool metersLive() const { return on_ && connected_ && !switchedOff_; }

    const RigSettings settings_;
    const std::string description_;

    // What the callers and the thread share.
    struct Shared {
        Wishes wishes;
        OpenState openState = OpenState::Opening;
        std::string openFailure;
        std::string lastError = "none";
        Abilities abilities;
    };
    kvreceiver::WishState<Shared> shared_;

    // The thread's own:
    Abilities abilities_; // the thread's copy of what it learnt
    std::optional<RigHandle> rig_;
    kvlib::Condition outage_; // said once until the rig answers again
    Clock::time_point nextMeterPoll_{};
    Clock::time_point nextStatePoll_{};
    Clock::time_point nextReconnect_{};

    // What the getters answer.
    std::atomic<std::int64_t> frequency_ = 0;
    std::atomic<std::int32_t> mode_ = 0;
    std::atomic<std::int32_t> volume_ = 0;
    std::atomic<bool> on_ = true;
    std::atomic<bool> switchedOff_ = false; // the rig itself is off: no queries
    std::atomic<bool> connected_ = false;
    std::atomic<std::int32_t> strength_ = 0;
    std::atomic<std::int32_t> rawStrength_ = 0;
    std::array<std::atomic<std::int32_t>, KV_CONTROL_COUNT> controls_{};
    std::atomic<Clock::rep> metersReadAt_ = 0;
    std::atomic<std::uint64_t> polls_ = 0;
    std::atomic<std::uint64_t> failures_ = 0;
    std::atomic<std::uint64_t> outages_ = 0;
    std::atomic<std::uint64_t> reconnects_ = 0;
    std::atomic<bool> finished_ = false;

    std::thread thread_; // last: starts once everything above exists
};

} // namespace kvhamlib
