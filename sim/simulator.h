// The library's one piece of process-wide state: the filter designs and the
// open receivers. Destroyed when the library is unloaded (or the process
// ends), which closes every receiver and so joins every stream's worker
// before anything they use goes away.
#pragma once

#include "channel_design.h"
#include "receiver.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace kvsim {

class Simulator {
public:
    static Simulator &instance();

    Simulator() = default;
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;
    ~Simulator();

    // Device 0 has a DSP, device 1 has none, there are no others. The handle
    // (above 0, never reused) or 0 when the device does not exist or is open.
    std::int32_t open(std::int32_t device);
    // Closes its stream first; false if the handle is not open.
    bool close(std::int32_t handle);
    // The open receiver, kept alive for as long as the caller holds it; none
    // for a handle that is not open.
    std::shared_ptr<Receiver> find(std::int32_t handle) const;
    std::int32_t openCount() const;

private:
    struct OpenReceiver {
        std::int32_t device = 0;
        std::shared_ptr<Receiver> receiver;
    };

    DesignCache designs_; // declared first: outlives every receiver
    mutable std::mutex mutex_;
    std::map<std::int32_t, OpenReceiver> open_;
    std::int32_t lastHandle_ = 0;
};

} // namespace kvsim
