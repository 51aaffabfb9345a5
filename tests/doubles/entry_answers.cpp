#include "entry_answers.h"

#include <algorithm>

std::size_t EntryAnswers::indexOf(std::string_view entry) noexcept
{
    const auto found = std::find_if(std::begin(entries_), std::end(entries_),
                                    [entry](const Entry &candidate) { return candidate.name == entry; });
    return static_cast<std::size_t>(found - std::begin(entries_));
}

bool EntryAnswers::setResult(std::string_view entry, std::int64_t result)
{
    const std::size_t index = indexOf(entry);
    if (index == entryCount || !entries_[index].givesResult)
        return false;
    results_[index] = result;
    return true;
}

void EntryAnswers::setRadioInfo(std::int32_t features, std::int32_t maxVolume)
{
    features_ = features;
    maxVolume_ = maxVolume;
}

void EntryAnswers::fillRadioInfo(RadioInfo *info) const noexcept
{
    if (!info || info->Size != static_cast<std::int32_t>(sizeof(RadioInfo)))
        return;
    info->Features = features_;
    info->MaxVolume = maxVolume_;
}

void EntryAnswers::reset()
{
    for (auto &result : results_)
        result = 0;
    setRadioInfo(0, 0);
}
