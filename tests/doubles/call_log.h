// The double's record of the radio entries' calls, in the order they were made.
#pragma once

#include "test_double_control.h"

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

struct CallArgument {
    // Implicit, so that an entry lists its parameters as they are.
    CallArgument(std::int32_t number) : value(number) {}
    CallArgument(std::uint32_t number) : value(number) {}
    CallArgument(const void *address) : value(reinterpret_cast<std::intptr_t>(address)), isAddress(true) {}

    std::int64_t value = 0;
    bool isAddress = false;
};

class CallLog {
public:
    // Drops the call rather than throw when memory runs out: it is recorded
    // from inside a radio entry, which must not throw.
    void append(const char *entry, std::initializer_list<CallArgument> arguments,
                std::optional<std::int32_t> pointedValue = std::nullopt) noexcept;
    std::int32_t copy(KvDoubleCall *calls, std::int32_t capacity) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<KvDoubleCall> calls_;
};
