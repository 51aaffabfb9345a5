#include "file_names.h"

#include <algorithm>
#include <array>

namespace kvrec {
namespace {

std::string replaceAll(std::string text, std::string_view field, std::string_view value)
{
    for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
    return text;
}

std::string formatTime(const std::string &format, std::time_t moment, bool localTime)
{
    std::tm fields{};
    if (localTime)
        localtime_r(&moment, &fields);
    else
        gmtime_r(&moment, &fields);
    // strftime gives 0 both for no room and for an empty result: grow a few times.
    for (std::size_t room = 256; room <= 65536; room *= 4) {
        std::string out(room, '\0');
        const std::size_t length = std::strftime(out.data(), out.size(), format.c_str(), &fields);
        if (length > 0 || format.empty()) {
            out.resize(length);
            return out;
        }
    }
    return format;
}

} // namespace

std::string defaultNameTemplate(FileFormat format, bool localTime)
{
    const std::string stamp = localTime ? "%Y%m%dT%H%M%S%z" : "%Y%m%dT%H%M%SZ";
    return stamp + "-{frequency}Hz" + (format == FileFormat::Wav ? ".wav" : ".raw");
}

std::string defaultScanNameTemplate(FileFormat format, bool localTime)
{
    const std::string plain = defaultNameTemplate(format, localTime);
    const std::size_t at = plain.find("{frequency}");
    return plain.substr(0, at) + "{name}-" + plain.substr(at);
}

std::string fileName(std::string_view nameTemplate, const NameFields &fields, std::time_t start, bool localTime)
{
    // strftime first, so that a '%' a field brings is not read as one of its fields.
    std::string name = formatTime(std::string(nameTemplate), start, localTime);
    name = replaceAll(std::move(name), "{frequency}", std::to_string(fields.frequencyHz));
    name = replaceAll(std::move(name), "{mode}", fields.mode);
    name = replaceAll(std::move(name), "{device}", std::to_string(fields.device));
    name = replaceAll(std::move(name), "{n}", std::to_string(fields.number));
    std::string channel(fields.name);
    std::replace(channel.begin(), channel.end(), '/', '_');
    return replaceAll(std::move(name), "{name}", channel);
}

std::string isoUtc(std::time_t moment) { return formatTime("%Y-%m-%dT%H:%M:%SZ", moment, false); }

} // namespace kvrec
