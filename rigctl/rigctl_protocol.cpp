#include "rigctl_protocol.h"

#include "kv_contract.h"
#include "whole_number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace kvrigctl {
namespace {

using kv::Mode;

// Hamlib's bits (rig.h) for what dump_state says.
constexpr std::uint64_t HamlibAm = 1u << 0;
constexpr std::uint64_t HamlibUsb = 1u << 2;
constexpr std::uint64_t HamlibLsb = 1u << 3;
constexpr std::uint64_t HamlibFm = 1u << 5;
constexpr std::uint64_t HamlibWfm = 1u << 6;
constexpr std::uint64_t HamlibModes = HamlibAm | HamlibUsb | HamlibLsb | HamlibFm | HamlibWfm;
constexpr std::uint64_t HamlibVfoA = 1u << 0;
constexpr std::uint64_t LevelAf = 1u << 3;
constexpr std::uint64_t LevelRawStrength = 1u << 26;
constexpr std::uint64_t LevelStrength = 1u << 30;
// Hamlib's power states: off, on, standby, operate.
constexpr int PowerOff = 0;
constexpr int PowerOn = 1;
constexpr int PowerStandby = 2;
constexpr int PowerOperate = 4;

// Each of our modes as Hamlib names it, and the passband our receiver chain
// gives it (Hz): AM and SSB as heard after the 3.4 kHz audio filter.
struct ModeName {
    Mode mode;
    std::string_view name;
    std::uint64_t bit;
    int passbandHz;
};
constexpr std::array<ModeName, 6> ModeNames{{
    {Mode::Am, "AM", HamlibAm, 6'800},
    {Mode::NarrowFm, "FM", HamlibFm, 12'000},
    {Mode::WideFm, "WFM", HamlibWfm, 140'000},
    {Mode::Lsb, "LSB", HamlibLsb, 2'400},
    {Mode::Usb, "USB", HamlibUsb, 2'400},
    {Mode::WideFmMono, "WFM", HamlibWfm, 140'000},
}};

const ModeName *modeName(std::int32_t code)
{
    const auto found = std::find_if(ModeNames.begin(), ModeNames.end(),
                                    [code](const ModeName &m) { return kv::modeCode(m.mode) == code; });
    return found == ModeNames.end() ? nullptr : &*found;
}

// The VFO names Hamlib's clients use for the one VFO we have.
constexpr std::array<std::string_view, 4> OurVfo{"VFOA", "Main", "MainA", "currVFO"};

std::string fixed6(double value)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr;
    return {text, end};
}

std::string hex(std::uint64_t value)
{
    char text[24] = "0x";
    const auto end = std::to_chars(text + 2, text + sizeof text, value, 16).ptr;
    return {text, end};
}

std::optional<double> number(std::string_view text) { return kv::wholeNumber<double>(text); }

std::optional<long long> integer(std::string_view text) { return kv::wholeNumber<long long>(text); }

std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(text.find_first_of(" \t", start), text.size());
        out.push_back(text.substr(start, end - start));
        at = end;
    }
    return out;
}

using Args = std::vector<std::string_view>;

// What a command gives back: its result, the values of a get, each with the
// label the extended form puts before it (empty: the value alone), and the
// arguments it read, which the extended form echoes: only those, so that
// what a client sent beyond a command's arguments never comes back to it.
struct Outcome {
    Result result = Result::Ok;
    std::vector<std::pair<std::string_view, std::string>> values;
    Args parsed;
};

Outcome resultOnly(Result result) { return {result, {}, {}}; }

Outcome value(std::string_view label, std::string text) { return {Result::Ok, {{label, std::move(text)}}, {}}; }

Outcome done(bool accepted) { return resultOnly(accepted ? Result::Ok : Result::Rejected); }

Outcome readFrom(Outcome outcome, const Args &args)
{
    outcome.parsed = args;
    return outcome;
}

Outcome getFrequency(RigTarget &rig, const Args &) { return value("Frequency", std::to_string(rig.frequency())); }

// A frequency the receiver cannot tune is refused: the receiver would clamp
// it, and Hamlib's client would take the answer for a tune to what it asked.
Outcome setFrequency(RigTarget &rig, const Args &args)
{
    const std::optional<double> asked = args.size() == 1 ? number(args[0]) : std::nullopt;
    if (!asked)
        return resultOnly(Result::InvalidParameter);
    const RigFacts facts = rig.facts();
    const bool known = facts.lowestHz != 0 || facts.highestHz != 0;
    const double lowest = known ? static_cast<double>(facts.lowestHz) : 0;
    const double highest = static_cast<double>(known ? facts.highestHz : kv::LargestEncodableFrequency);
    const double hz = std::round(*asked);
    if (!(hz >= lowest && hz <= highest))
        return readFrom(resultOnly(Result::InvalidParameter), args);
    return readFrom(done(rig.setFrequency(static_cast<std::int64_t>(hz))), args);
}

Outcome getMode(RigTarget &rig, const Args &)
{
    const ModeName *mode = modeName(rig.mode());
    if (!mode)
        return resultOnly(Result::Rejected);
    return {Result::Ok, {{"Mode", std::string(mode->name)}, {"Passband", std::to_string(mode->passbandHz)}}, {}};
}

// The passband asked is taken and left: each mode has its one filter. Wide
// FM asked while mono wide FM is on keeps it mono.
Outcome setMode(RigTarget &rig, const Args &args)
{
    if (args.size() != 2 || !integer(args[1]))
        return resultOnly(Result::InvalidParameter);
    const auto named =
        std::find_if(ModeNames.begin(), ModeNames.end(), [&](const ModeName &m) { return m.name == args[0]; });
    if (named == ModeNames.end())
        return resultOnly(Result::InvalidParameter);
    if (named->mode == Mode::WideFm && rig.mode() == kv::modeCode(Mode::WideFmMono))
        return readFrom(done(true), args);
    return readFrom(done(rig.setMode(kv::modeCode(named->mode))), args);
}

Outcome getVfo(RigTarget &, const Args &) { return value("VFO", "VFOA"); }

Outcome setVfo(RigTarget &, const Args &args)
{
    const bool ours = args.size() == 1 && std::find(OurVfo.begin(), OurVfo.end(), args[0]) != OurVfo.end();
    return ours ? readFrom(resultOnly(Result::Ok), args) : resultOnly(Result::InvalidParameter);
}

// Receive only: nothing of ours ever transmits.
Outcome getPtt(RigTarget &, const Args &) { return value("PTT", "0"); }

Outcome setPtt(RigTarget &, const Args &args)
{
    if (args.size() != 1 || !integer(args[0]))
        return resultOnly(Result::InvalidParameter);
    return readFrom(resultOnly(Result::Rejected), args);
}

Outcome getLevel(RigTarget &rig, const Args &args)
{
    if (args.size() != 1)
        return resultOnly(Result::InvalidParameter);
    const RigFacts facts = rig.facts();
    if (args[0] == "AF")
        return readFrom(value("", fixed6(static_cast<double>(rig.volume()) / facts.maxVolume)), args);
    if (args[0] == "STRENGTH" && facts.signalStrength)
        return readFrom(value("", std::to_string(rig.signalStrength() - kv::SignalStrengthS9)), args);
    if (args[0] == "RAWSTR" && facts.rawSignalStrength)
        return readFrom(value("", std::to_string(rig.rawSignalStrength())), args);
    return resultOnly(Result::InvalidParameter);
}

Outcome setLevel(RigTarget &rig, const Args &args)
{
    const std::optional<double> level = args.size() == 2 && args[0] == "AF" ? number(args[1]) : std::nullopt;
    if (!level)
        return resultOnly(Result::InvalidParameter);
    const std::int32_t top = rig.facts().maxVolume;
    return readFrom(done(rig.setVolume(static_cast<std::int32_t>(std::lround(std::clamp(*level, 0.0, 1.0) * top)))),
                    args);
}

Outcome getPower(RigTarget &rig, const Args &) { return value("Power Status", rig.power() ? "1" : "0"); }

Outcome setPower(RigTarget &rig, const Args &args)
{
    const std::optional<long long> state = args.size() == 1 ? integer(args[0]) : std::nullopt;
    if (!state || (*state != PowerOff && *state != PowerOn && *state != PowerStandby && *state != PowerOperate))
        return resultOnly(Result::InvalidParameter);
    return readFrom(done(rig.setPower(*state == PowerOn || *state == PowerOperate)), args);
}

Outcome getLockMode(RigTarget &, const Args &) { return value("Lock Mode", "0"); }

// What Hamlib's client reads at open (protocol 1): the receive range, no
// transmit range, 1 Hz steps, each mode's passband, no RIT, XIT, IF shift,
// preamp or attenuator, no functions, the levels the receiver has, and which
// VFO calls work; then "done".
Outcome dumpState(RigTarget &rig, const Args &)
{
    const RigFacts facts = rig.facts();
    const bool known = facts.lowestHz != 0 || facts.highestHz != 0;
    const std::int64_t lowest = known ? facts.lowestHz : 0;
    const std::int64_t highest = known ? facts.highestHz : kv::LargestEncodableFrequency;
    const std::string modes = hex(HamlibModes);
    std::string dump = "1\n0\n0\n";
    dump += fixed6(static_cast<double>(lowest)) + " " + fixed6(static_cast<double>(highest)) + " " + modes + " -1 -1 "
            + hex(HamlibVfoA) + " 0x0\n";
    dump += "0 0 0 0 0 0 0\n0 0 0 0 0 0 0\n";
    dump += modes + " 1\n0 0\n";
    for (const ModeName &mode : ModeNames)
        if (mode.mode != Mode::WideFmMono)
            dump += hex(mode.bit) + " " + std::to_string(mode.passbandHz) + "\n";
    dump += "0 0\n0\n0\n0\n0\n\n\n0x0\n0x0\n";
    const std::uint64_t levels =
        LevelAf | (facts.signalStrength ? LevelStrength : 0) | (facts.rawSignalStrength ? LevelRawStrength : 0);
    dump += hex(levels) + "\n" + hex(LevelAf) + "\n0x0\n0x0\n";
    dump += "vfo_ops=0x0\nptt_type=0x0\ntargetable_vfo=0x0\nhas_set_vfo=1\nhas_get_vfo=1\n"
            "has_set_freq=1\nhas_get_freq=1\ndone";
    return value("", std::move(dump));
}

// Whether the server wants a VFO before every argument: no.
Outcome checkVfo(RigTarget &, const Args &) { return value("ChkVFO", "0"); }

using Handler = Outcome (*)(RigTarget &, const Args &);

struct Command {
    char shortName; // 0: long name only
    std::string_view longName;
    Handler handler;
};

constexpr std::array<Command, 15> Commands{{
    {'f', "get_freq", getFrequency},
    {'F', "set_freq", setFrequency},
    {'m', "get_mode", getMode},
    {'M', "set_mode", setMode},
    {'v', "get_vfo", getVfo},
    {'V', "set_vfo", setVfo},
    {'t', "get_ptt", getPtt},
    {'T', "set_ptt", setPtt},
    {'l', "get_level", getLevel},
    {'L', "set_level", setLevel},
    {0, "get_powerstat", getPower},
    {0, "set_powerstat", setPower},
    {0, "get_lock_mode", getLockMode},
    {0, "dump_state", dumpState},
    {0, "chk_vfo", checkVfo},
}};

std::string report(Result result) { return "RPRT " + std::to_string(static_cast<int>(result)) + "\n"; }

std::string joined(const Args &args)
{
    std::string text;
    for (const std::string_view arg : args)
        text += " " + std::string(arg);
    return text;
}

} // namespace

Reply answer(std::string_view line, RigTarget &rig)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    line.remove_prefix(start);

    constexpr std::string_view Extended = "+;|,";
    const bool extended = Extended.find(line.front()) != std::string_view::npos;
    const char separator = extended && line.front() != '+' ? line.front() : '\n';
    if (extended)
        line.remove_prefix(1);
    if (line.empty())
        return {};

    std::string_view name;
    Args args;
    const Command *command = nullptr;
    if (line.front() == '\\') {
        const std::size_t end = std::min(line.find_first_of(" \t"), line.size());
        name = line.substr(1, end - 1);
        args = words(line.substr(end));
        const auto found =
            std::find_if(Commands.begin(), Commands.end(), [&](const Command &c) { return c.longName == name; });
        command = found == Commands.end() ? nullptr : &*found;
    } else {
        const char letter = line.front();
        if (letter == 'q' || letter == 'Q')
            return {report(Result::Ok), true};
        args = words(line.substr(1));
        const auto found = std::find_if(Commands.begin(), Commands.end(),
                                        [&](const Command &c) { return c.shortName != 0 && c.shortName == letter; });
        command = found == Commands.end() ? nullptr : &*found;
    }
    if (!command)
        return {report(Result::NotAvailable)};

    const Outcome outcome = command->handler(rig, args);
    std::string text;
    if (!extended) {
        if (outcome.result != Result::Ok || outcome.values.empty())
            return {report(outcome.result)};
        for (const auto &shown : outcome.values)
            text += shown.second + "\n";
        return {text};
    }
    // Hamlib's own server answers this one with its labelled value alone.
    if (command->handler == checkVfo)
        return {"ChkVFO: 0\n"};
    text = std::string(command->longName) + ":" + joined(outcome.parsed) + separator;
    if (outcome.result == Result::Ok)
        for (const auto &[label, shown] : outcome.values)
            text += (label.empty() ? "" : std::string(label) + ": ") + shown + separator;
    return {text + report(outcome.result)};
}

} // namespace kvrigctl
