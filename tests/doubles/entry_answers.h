// What the radio entries answer: the result a test set for each entry and the
// device information GetRadioDeviceInfo fills. Lock-free, so that reading an
// answer inside an entry cannot fail.
#pragma once

#include "kvapi_entries.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

class EntryAnswers {
public:
    // False for a name that is no non-void radio entry.
    bool setResult(std::string_view entry, std::int64_t result);

    // The result of the entry named entry, converted to its result type.
    template <typename Result> Result result(std::string_view entry) const noexcept
    {
        return static_cast<Result>(results_[indexOf(entry)].load());
    }

    void setRadioInfo(std::int32_t features, std::int32_t maxVolume);
    // Only a record whose Size is sizeof(RadioInfo) is filled.
    void fillRadioInfo(RadioInfo *info) const noexcept;

    void reset();

private:
    struct Entry {
        std::string_view name;
        bool givesResult;
    };
#define KV_DOUBLE_ENTRY(name, result, parameters) Entry{#name, !std::is_void_v<result>},
    static constexpr Entry entries_[] = {KVAPI_ENTRIES(KV_DOUBLE_ENTRY)};
#undef KV_DOUBLE_ENTRY
    static constexpr std::size_t entryCount = std::size(entries_);

    // entryCount for an unknown name: the spare slot, always 0.
    static std::size_t indexOf(std::string_view entry) noexcept;

    std::array<std::atomic<std::int64_t>, entryCount + 1> results_{};
    std::atomic<std::int32_t> features_ = 0;
    std::atomic<std::int32_t> maxVolume_ = 0;
};
