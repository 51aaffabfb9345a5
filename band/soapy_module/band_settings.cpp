#include "band_settings.h"

#include "programme.h"
#include "whole_number.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kvband {
namespace {

template <typename Whole> Whole whole(const std::string &key, const std::string &text)
{
    const std::optional<Whole> value = kv::wholeNumber<Whole>(text);
    if (!value)
        throw std::invalid_argument("kvband: " + key + " must be a whole number, not \"" + text + "\"");
    return *value;
}

std::uint64_t count(const std::string &key, const std::string &text) { return whole<std::uint64_t>(key, text); }
std::int64_t signedCount(const std::string &key, const std::string &text) { return whole<std::int64_t>(key, text); }

bool yesNo(const std::string &key, const std::string &text)
{
    if (text == "yes")
        return true;
    if (text == "no")
        return false;
    throw std::invalid_argument("kvband: " + key + " must be yes or no, not \"" + text + "\"");
}

double number(const std::string &key, const std::string &text, double largest)
{
    const std::optional<double> value = kv::wholeNumber<double>(text);
    if (!value || !(std::abs(*value) <= largest))
        throw std::invalid_argument("kvband: " + key + " must be a number within " + std::to_string(largest)
                                    + ", not \"" + text + "\"");
    return *value;
}

// The band is made from 8 kHz programmes, so every rate it runs at is a whole multiple of 8 kHz.
double rate(const std::string &key, const std::string &text)
{
    const std::uint64_t value = count(key, text);
    if (value == 0 || value % static_cast<std::uint64_t>(ProgrammeRate) != 0)
        throw std::invalid_argument("kvband: " + key + " must be a whole multiple of 8000 Hz");
    return static_cast<double>(value);
}

// Values separated by '/'.
std::vector<std::string> parts(const std::string &text)
{
    std::vector<std::string> result;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t slash = std::min(text.find('/', from), text.size());
        result.push_back(text.substr(from, slash - from));
        from = slash + 1;
    }
    return result;
}

std::vector<double> rates(const std::string &text)
{
    std::vector<double> result;
    for (const std::string &part : parts(text))
        result.push_back(rate("each of rates", part));
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

BandSettings BandSettings::from(const SoapySDR::Kwargs &args)
{
    BandSettings settings;
    for (const auto &[key, value] : args) {
        if (key == "pace") {
            if (value != "real" && value != "fast")
                throw std::invalid_argument("kvband: pace must be real or fast, not \"" + value + "\"");
            settings.realTime = value == "real";
        } else if (key == "short_reads") {
            settings.shortReads = yesNo(key, value);
        } else if (key == "fail_after") {
            settings.failAfterSamples = count(key, value);
        } else if (key == "overflow_every") {
            settings.overflowEverySamples = std::max<std::uint64_t>(1, count(key, value));
        } else if (key == "rates") {
            settings.sampleRates = rates(value);
        } else if (key == "clock_ppm") {
            settings.clockPpm = number(key, value, 1e4);
        } else if (key == "keeps_rate") {
            settings.keptRate = rate(key, value);
        } else if (key == "refuses_rates") {
            settings.onlyRate = rate(key, value);
        } else if (key == "rate_step") {
            settings.rateStep = rate(key, value);
        } else if (key == "freq_step") {
            settings.frequencyStepHz = std::max<std::int64_t>(1, signedCount(key, value));
        } else if (key == "centre") {
            settings.fixedCentreHz = signedCount(key, value);
        } else if (key == "tunes") {
            const std::vector<std::string> ends = parts(value);
            if (ends.size() != 2)
                throw std::invalid_argument("kvband: tunes must be LO/HI in Hz, not \"" + value + "\"");
            settings.lowestTunedHz = signedCount(key, ends[0]);
            settings.highestTunedHz = signedCount(key, ends[1]);
            if (*settings.lowestTunedHz > *settings.highestTunedHz)
                throw std::invalid_argument("kvband: tunes must be LO/HI with LO at most HI");
        } else if (key == "ppm") {
            settings.correctionPpm = number(key, value, 1e3);
        } else if (key == "wander_after") {
            settings.wanderAfterSamples = count(key, value);
        } else if (key == "wander_hz") {
            settings.wanderHz = signedCount(key, value);
        }
    }
    if (settings.keptRate && settings.onlyRate)
        throw std::invalid_argument("kvband: keeps_rate and refuses_rates are two ways to keep one rate: name one");
    return settings;
}

double BandSettings::firstRate() const
{
    if (keptRate)
        return *keptRate;
    if (onlyRate)
        return *onlyRate;
    return sampleRates.back();
}

} // namespace kvband
