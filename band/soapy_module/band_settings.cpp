#include "band_settings.h"

#include "programme.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace kvband {
namespace {

std::uint64_t count(const std::string &key, const std::string &text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("kvband: " + key + " must be a whole number, not \"" + text + "\"");
    return value;
}

bool yesNo(const std::string &key, const std::string &text)
{
    if (text == "yes")
        return true;
    if (text == "no")
        return false;
    throw std::invalid_argument("kvband: " + key + " must be yes or no, not \"" + text + "\"");
}

std::vector<double> rates(const std::string &text)
{
    std::vector<double> result;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t slash = std::min(text.find('/', from), text.size());
        const std::uint64_t rate = count("rates", text.substr(from, slash - from));
        if (rate == 0 || rate % static_cast<std::uint64_t>(ProgrammeRate) != 0)
            throw std::invalid_argument("kvband: each of rates must be a whole multiple of 8000 Hz");
        result.push_back(static_cast<double>(rate));
        from = slash + 1;
    }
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
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), settings.clockPpm);
            if (error != std::errc() || end != value.data() + value.size() || std::abs(settings.clockPpm) > 1e4)
                throw std::invalid_argument("kvband: clock_ppm must be a number of ppm within 10000, not \"" + value
                                            + "\"");
        }
    }
    return settings;
}

} // namespace kvband
