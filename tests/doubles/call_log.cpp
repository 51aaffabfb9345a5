#include "call_log.h"

#include <algorithm>
#include <cstring>

void CallLog::append(const char *entry, std::initializer_list<CallArgument> arguments,
                     std::optional<std::int32_t> pointedValue) noexcept
{
    KvDoubleCall call{};
    std::strncpy(call.name, entry, sizeof call.name - 1);
    for (const CallArgument &argument : arguments) {
        if (call.argumentCount == KV_DOUBLE_MAX_ARGUMENTS)
            break;
        if (argument.isAddress)
            call.pointerArguments |= 1u << call.argumentCount;
        call.arguments[call.argumentCount++] = argument.value;
    }
    call.hasPointedValue = pointedValue.has_value();
    call.pointedValue = pointedValue.value_or(0);
    try {
        const std::lock_guard lock(mutex_);
        calls_.push_back(call);
    } catch (...) {
    }
}

std::int32_t CallLog::copy(KvDoubleCall *calls, std::int32_t capacity) const
{
    const std::lock_guard lock(mutex_);
    const auto total = static_cast<std::int32_t>(calls_.size());
    std::copy_n(calls_.begin(), std::clamp(capacity, 0, total), calls);
    return total;
}

void CallLog::clear()
{
    const std::lock_guard lock(mutex_);
    calls_.clear();
}
