/*
 * Turns the text of a memory-channel CSV into Memory records and writes such records back out.
 * Loading splits the text into rows and lets the first row choose between two row readers, ourRow
 * and chirpRow; both find fields through one Columns index and hand back nothing or the reason a
 * row is refused. A refused row goes into the unusable list and reading goes on, while an
 * unreadable file or unknown header ends it with error set. Saving builds the whole text first,
 * then writes a neighbouring file that takes the target's name by rename.
 */
#include "memories.h"

#include "csv_rows.h"
#include "options.h"
#include "quantities.h"
#include "text_file.h"
#include "whole_number.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace kvrec {
namespace {

// writeMemories puts its fields in this order, so the two must change together. Reading finds
// columns by name and accepts another order.
const std::vector<std::string> ourHeader{"name", "frequency", "mode", "squelch", "lockout", "priority", "tags"};

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return out;
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    // For "  ab " first is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are kept.
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// A row's fields by column name (without case), "" for a column it lacks.
class Columns {
public:
    explicit Columns(const std::vector<std::string> &header)
    {
        // Folded once here, so has and of must be asked in lower case: "rtonefreq" finds a column
        // headed rToneFreq.
        for (const std::string &name : header)
            names_.push_back(lower(trimmed(name)));
    }
    bool has(std::string_view name) const { return std::find(names_.begin(), names_.end(), name) != names_.end(); }
    std::string of(const CsvRow &row, std::string_view name) const
    {
        const auto at = std::find(names_.begin(), names_.end(), name);
        const auto index = static_cast<std::size_t>(at - names_.begin());
        // Both tests come before the access: a name not in the header, or a row shorter than the
        // header, gives "" and not a read past the end.
        return at == names_.end() || index >= row.fields.size() ? std::string() : trimmed(row.fields[index]);
    }

private:
    std::vector<std::string> names_;
};

// An empty field counts as no, which lets a file leave out the lockout and priority columns.
// nullopt marks a word that is neither, for ourRow to report.
std::optional<bool> yesNo(std::string_view text)
{
    const std::string word = lower(text);
    if (word.empty() || word == "no" || word == "0" || word == "false")
        return false;
    if (word == "yes" || word == "1" || word == "true")
        return true;
    return std::nullopt;
}

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// A row of our own format; the reason it cannot be used, or none.
std::optional<std::string> ourRow(const Columns &columns, const CsvRow &row, Memory &memory)
{
    // Set before a check can fail, because readMemories puts the name in front of the reason.
    memory.name = columns.of(row, "name");
    const std::string frequency = columns.of(row, "frequency");
    const std::optional<std::int64_t> hz = parseFrequency(frequency);
    if (frequency.empty())
        return "no frequency";
    if (!hz || !kv::encodeFrequencyWord(*hz))
        return "frequency " + frequency + ": not a frequency (145700000, 145.7M, 124350k)";
    memory.frequencyHz = *hz;
    const std::string mode = columns.of(row, "mode");
    const std::optional<kv::Mode> known = modeNamed(mode);
    if (!known)
        return "mode " + mode + ": not a mode (AM, FMN, FMW, LSB, USB, FMM)";
    memory.mode = *known;
    // Empty leaves squelch unset, which differs from 0: that is a level of the channel's own.
    if (const std::string squelch = columns.of(row, "squelch"); !squelch.empty()) {
        const std::optional<int> level = kv::wholeNumber<int>(squelch);
        if (!level || *level < 0 || *level > kv::SignalStrengthTop)
            return "squelch " + squelch + ": not a level (0..120, or empty)";
        memory.squelch = level;
    }
    // The column's name also picks the field to set. The choice below knows lockout and takes
    // priority for the rest, so a third flag needs more than an entry here.
    for (const char *flag : {"lockout", "priority"}) {
        const std::string text = columns.of(row, flag);
        const std::optional<bool> value = yesNo(text);
        if (!value)
            return std::string(flag) + " " + text + ": neither yes nor no";
        (std::string_view(flag) == "lockout" ? memory.lockout : memory.priority) = *value;
    }
    memory.tags = words(columns.of(row, "tags"));
    // Comes last, as the fallback name is the frequency just read: "145700000".
    if (memory.name.empty())
        memory.name = std::to_string(memory.frequencyHz);
    return std::nullopt;
}

// CHIRP's modes onto ours. Its FM (5 kHz deviation, 25 kHz channels) and NFM
// (2.5 kHz, 12.5 kHz) are both land-mobile narrow FM: FMN, whose filter
// passes either; WFM is broadcast FM.
std::optional<kv::Mode> chirpMode(std::string_view mode)
{
    // Compared with case, so "fm" finds nothing and chirpRow refuses the row.
    static constexpr std::pair<std::string_view, kv::Mode> modes[] = {
        {"FM", kv::Mode::NarrowFm}, {"NFM", kv::Mode::NarrowFm}, {"WFM", kv::Mode::WideFm},
        {"AM", kv::Mode::Am},       {"USB", kv::Mode::Usb},      {"LSB", kv::Mode::Lsb}};
    for (const auto &[name, ours] : modes)
        if (mode == name)
            return ours;
    return std::nullopt;
}

std::optional<std::string> chirpRow(const Columns &columns, const CsvRow &row, Memory &memory)
{
    ChirpTransmit &kept = memory.chirp;
    kept.location = columns.of(row, "location");
    kept.duplex = columns.of(row, "duplex");
    kept.offset = columns.of(row, "offset");
    kept.tone = columns.of(row, "tone");
    kept.rToneFreq = columns.of(row, "rtonefreq");
    kept.cToneFreq = columns.of(row, "ctonefreq");
    kept.dtcsCode = columns.of(row, "dtcscode");
    kept.dtcsPolarity = columns.of(row, "dtcspolarity");
    memory.name = columns.of(row, "name");
    // Done before the checks, so that a refused row without a name can still be found by its
    // location.
    if (memory.name.empty())
        memory.name = "Location " + kept.location;
    // Frequency is the receive frequency whatever Duplex says: Offset and a
    // split's second frequency are where the radio would transmit.
    const std::string frequency = columns.of(row, "frequency");
    if (frequency.empty())
        return "no frequency";
    // The column is in plain MHz, while parseFrequency takes a bare number as Hz: "145.700000"
    // goes in as "145.700000M" and comes out as 145700000.
    const std::optional<std::int64_t> hz = parseFrequency(frequency + "M");
    if (!hz || *hz == 0 || !kv::encodeFrequencyWord(*hz))
        return "frequency " + frequency + ": not a frequency in MHz";
    memory.frequencyHz = *hz;
    const std::string mode = columns.of(row, "mode");
    const std::optional<kv::Mode> ours = chirpMode(mode);
    if (!ours)
        return "mode " + (mode.empty() ? std::string("(none)") : mode)
               + ": not one we receive (FM, NFM, WFM, AM, USB, LSB)";
    memory.mode = *ours;
    // Skip: S leaves the channel out of a scan, P makes it a priority channel.
    const std::string skip = columns.of(row, "skip");
    memory.lockout = skip == "S";
    memory.priority = skip == "P";
    return std::nullopt;
}

// Location tells the formats apart: our header must lack it, so no header passes both tests.
// Columns not asked for here may be missing and read as empty.
bool isChirpHeader(const Columns &columns)
{
    return columns.has("location") && columns.has("name") && columns.has("frequency") && columns.has("mode");
}

bool isOurHeader(const Columns &columns)
{
    return columns.has("name") && columns.has("frequency") && columns.has("mode") && !columns.has("location");
}

std::string boolText(bool value) { return value ? "yes" : "no"; }

std::string joined(const std::vector<std::string> &tags)
{
    std::string out;
    for (const std::string &tag : tags)
        out += (out.empty() ? "" : " ") + tag;
    return out;
}

} // namespace

// Opens nothing: fileName only begins the messages. Either error is set and channels is empty, or
// each row after the header lands in exactly one of channels and unusable, in file order.
Memories readMemories(std::string_view text, std::string_view fileName)
{
    Memories memories;
    const std::string file(fileName);
    // A UTF-8 byte order mark would stick to the first column's name, and the header would not be
    // recognised.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    const CsvRows rows = readCsv(text);
    if (!rows.error.empty()) {
        memories.error = file + ":" + rows.error;
        return memories;
    }
    if (rows.rows.empty()) {
        memories.error = file + ": no header (name,frequency,mode,... or CHIRP's Location,Name,Frequency,...)";
        return memories;
    }
    const Columns columns(rows.rows.front().fields);
    memories.fromChirp = isChirpHeader(columns);
    if (!memories.fromChirp && !isOurHeader(columns)) {
        memories.error = file + ":" + std::to_string(rows.rows.front().line)
                         + ": neither our header (name,frequency,mode,...) nor CHIRP's (Location,Name,Frequency,...)";
        return memories;
    }
    const auto readRow = memories.fromChirp ? chirpRow : ourRow;
    for (auto row = rows.rows.begin() + 1; row != rows.rows.end(); ++row) {
        Memory memory;
        if (const std::optional<std::string> why = readRow(columns, *row, memory))
            memories.unusable.push_back(file + ":" + std::to_string(row->line) + ": " + memory.name + ": " + *why);
        else
            memories.channels.push_back(std::move(memory));
    }
    return memories;
}

Memories loadMemories(const std::string &path)
{
    const std::variant<std::string, int> text = readTextFile(path);
    if (const int *error = std::get_if<int>(&text)) {
        Memories memories;
        memories.error = path + ": " + std::strerror(*error);
        return memories;
    }
    return readMemories(std::get<std::string>(text), path);
}

// Writes what ourRow reads back: whole Hz, the mode by the name modeNamed looks up, an unset
// squelch as an empty field. The CHIRP transmit fields have no column here and are dropped.
std::string writeMemories(const std::vector<Memory> &channels)
{
    std::string text = csvLine(ourHeader);
    for (const Memory &memory : channels)
        text += csvLine({memory.name, std::to_string(memory.frequencyHz), std::string(kv::modeName(memory.mode)),
                         memory.squelch ? std::to_string(*memory.squelch) : std::string(), boolText(memory.lockout),
                         boolText(memory.priority), joined(memory.tags)});
    return text;
}

int saveMemories(const std::string &path, const std::vector<Memory> &channels)
{
    const std::string partial = path + ".partial";
    const std::string text = writeMemories(channels);
    // The x makes the open fail with EEXIST when the partial file is already there, and that file
    // is left as it is.
    std::FILE *file = std::fopen(partial.c_str(), "wbx");
    if (!file)
        return errno;
    // The order matters: fflush hands stdio's buffer to the kernel, and only then can fsync bring
    // all of it to disk, before the rename shows it under path.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0
                         && fsync(fileno(file)) == 0;
    const int error = written ? 0 : errno;
    // fclose stands first so that the file is closed whether or not the write worked; rename is
    // reached only when fclose succeeded and error is 0.
    if (std::fclose(file) != 0 || error != 0 || std::rename(partial.c_str(), path.c_str()) != 0) {
        // Taken before remove, which may change errno itself.
        const int failed = error != 0 ? error : errno;
        std::remove(partial.c_str());
        return failed;
    }
    return 0;
}

// An XDG_CONFIG_HOME that is relative is passed over like one that is unset, while HOME need only
// be non-empty.
std::string defaultMemoriesPath()
{
    constexpr std::string_view tail = "/kvapi/memories.csv";
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + std::string(tail);
    if (const char *home = std::getenv("HOME"); home && home[0] != '\0')
        return std::string(home) + "/.config" + std::string(tail);
    return {};
}

} // namespace kvrec
