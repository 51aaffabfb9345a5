/*
 * Reads kvrecord's command line into an Options, or into an exit status when there is nothing left
 * to run. One loop over getopt_long checks each value as it comes, so the first bad one ends the
 * reading with a line on stderr. Squelch settings gather in a local and reach the session only
 * after the loop, once it is known that they are wanted. The rules between options follow: listing
 * and saving first, then a schedule, then the one device number that recording and scanning need.
 * Mode names and scan ranges have parsers of their own, and the memory reader shares the one for
 * modes.
 */
#include "options.h"

#include "quantities.h"
#include "whole_number.h"

#include <algorithm>
#include <cstdio>
#include <getopt.h>
#include <string_view>

namespace kvrec {
namespace {

// Results for options without a short letter. They start at 256, above the range of a char, so the
// switch cannot confuse them with 'f', ':' or '?'.
enum LongOnly {
    ForOption = 256,
    UntilOption,
    FormatOption,
    LocalTimeOption,
    SplitEveryOption,
    SplitSizeOption,
    SquelchOption,
    HangOption,
    PreRollOption,
    MinLengthOption,
    AttackOption,
    ScheduleOption,
    LeadOption,
    MemoriesOption,
    ListOption,
    SaveOption,
    ScanOption,
    TagsOption,
    RangeOption,
    DwellOption,
    PriorityEveryOption,
    ResumeOption,
    ResumeAfterOption,
    VersionOption,
};

// The null flag pointer makes getopt_long return the fourth value. A long name with a short form
// carries its letter, so one case serves both. The closing null entry ends the table for
// getopt_long and must stay last. A new entry also needs a case in readCommandLine and a line in
// printHelp.
const option longOptions[] = {
    {"frequency", required_argument, nullptr, 'f'},
    {"mode", required_argument, nullptr, 'm'},
    {"volume", required_argument, nullptr, 'v'},
    {"out", required_argument, nullptr, 'o'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"for", required_argument, nullptr, ForOption},
    {"until", required_argument, nullptr, UntilOption},
    {"format", required_argument, nullptr, FormatOption},
    {"local-time", no_argument, nullptr, LocalTimeOption},
    {"split-every", required_argument, nullptr, SplitEveryOption},
    {"split-size", required_argument, nullptr, SplitSizeOption},
    {"squelch", required_argument, nullptr, SquelchOption},
    {"hang", required_argument, nullptr, HangOption},
    {"pre-roll", required_argument, nullptr, PreRollOption},
    {"min-length", required_argument, nullptr, MinLengthOption},
    {"attack", required_argument, nullptr, AttackOption},
    {"schedule", required_argument, nullptr, ScheduleOption},
    {"lead", required_argument, nullptr, LeadOption},
    {"memories", required_argument, nullptr, MemoriesOption},
    {"list", no_argument, nullptr, ListOption},
    {"save", required_argument, nullptr, SaveOption},
    {"scan", no_argument, nullptr, ScanOption},
    {"tags", required_argument, nullptr, TagsOption},
    {"range", required_argument, nullptr, RangeOption},
    {"dwell", required_argument, nullptr, DwellOption},
    {"priority-every", required_argument, nullptr, PriorityEveryOption},
    {"resume", required_argument, nullptr, ResumeOption},
    {"resume-after", required_argument, nullptr, ResumeAfterOption},
    {"version", no_argument, nullptr, VersionOption},
    {nullptr, 0, nullptr, 0},
};

// The text is a printf format, so a percent sign is doubled: %%Y prints %Y. The defaults quoted in
// it are typed in, not taken from Options, and have to be changed along with the values they
// describe.
void printHelp()
{
    std::printf("Usage: kvrecord [options] DEVICE\n"
                "       kvrecord [options] --schedule FILE\n"
                "       kvrecord [options] --scan DEVICE\n"
                "       kvrecord [--memories FILE] --list | --save FILE\n"
                "Records receiver number DEVICE of KVAPI32.DLL into WAV files that say what they hold.\n"
                "  -f, --frequency F    tune to F first: 14074000, 14074k, 7.15M, 100.1MHz\n"
                "  -m, --mode MODE      AM, FMN, FMW, LSB, USB or FMM\n"
                "  -v, --volume N       the receiver's volume\n"
                "      --for DURATION   stop after DURATION of audio: 90s, 30m, 2h, 500ms\n"
                "      --until TIME     stop at TIME: 2027-01-03T10:15:00Z, 2027-01-03T11:15 (local), 18:30\n"
                "  -o, --out TEMPLATE   file names: strftime's fields (UTC) and {frequency} {mode} {device} {n}\n"
                "                       {name} (a scan's channel);\n"
                "                       default %%Y%%m%%dT%%H%%M%%SZ-{frequency}Hz.wav\n"
                "      --local-time     the template's time fields in local time\n"
                "      --format FORMAT  wav (default) or raw: the window's PCM, 8 kHz 16-bit mono, no header\n"
                "      --split-every D  a new file every D of audio, no sample lost or repeated\n"
                "      --split-size S   a new file every S bytes of audio: 500k, 20M, 1GiB\n"
                "      --squelch LEVEL  one file per transmission: the signal above LEVEL (0..120, the\n"
                "                       receiver's S-meter scale, S9 = 54) or auto (noise floor + 10)\n"
                "      --attack D       how long the signal stays above LEVEL to open (default 0.1s)\n"
                "      --hang D         how long after it fell below the file ends (default 1.5s)\n"
                "      --pre-roll D     each file begins D before the signal rose (default 1s)\n"
                "      --min-length D   drop transmissions shorter than D (default 0)\n"
                "      --schedule FILE  record as FILE says: one line each, START DURATION DEVICE\n"
                "                       FREQUENCY MODE [TEMPLATE], START as 2027-01-03T10:15:00Z or daily HH:MM\n"
                "      --lead SECONDS   tune a scheduled receiver this early (default 10)\n"
                "      --memories FILE  memory channels: our CSV or CHIRP's (default\n"
                "                       ~/.config/kvapi/memories.csv)\n"
                "      --list           print the memories as read, in our CSV\n"
                "      --save FILE      write them to FILE in our CSV\n"
                "      --scan           go through the memories channel by channel, record each hit\n"
                "      --tags T,...     scan only the channels with one of these tags\n"
                "      --range R        scan R instead: 118M-137M/25k, in --mode (default AM)\n"
                "      --dwell D        how long to look at each channel (default: 3 meter updates)\n"
                "      --priority-every D  look at the priority channels this often (default 2s)\n"
                "      --resume next|stay  after a hit: go on (default) or stay on the channel\n"
                "      --resume-after D after a client's tune, scan again this long after the last (5s)\n"
                "  -q, --quiet          no status line: one line per file opened and closed\n"
                "      --version        the version\n"
                "  -h, --help           this text\n"
                "Ends a file whole on SIGINT, SIGTERM and SIGHUP. Exit status: 0 done, 1 failure, 2 usage.\n");
}

// Returns the status so that a caller can complain and leave in one statement.
int usage(const std::string &text)
{
    std::fprintf(stderr, "kvrecord: %s (see kvrecord --help)\n", text.c_str());
    return usageStatus;
}

// Searches by value, so a message about -f speaks of --frequency. The closing entry has no name
// and is passed over.
std::string optionName(int value)
{
    for (const option &known : longOptions)
        if (known.name && known.val == value)
            return std::string("--") + known.name;
    return "an option";
}

std::optional<std::int64_t> durationArgument(const char *text) { return parseDurationSamples(text); }

} // namespace

// Ignores case by raising only the letters of the given name: "fmn" is compared as FMN. This
// relies on kv::modeName giving capitals.
std::optional<kv::Mode> modeNamed(std::string_view name)
{
    for (const kv::Mode mode : kv::AllModes) {
        const std::string_view known = kv::modeName(mode);
        // The sizes are compared first because std::equal gets no end for name and would read past
        // a shorter one.
        if (known.size() == name.size() && std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
                return a == (b >= 'a' && b <= 'z' ? b - ('a' - 'A') : b);
            }))
            return mode;
    }
    return std::nullopt;
}

// In 118M-137M/25k the dash is at 4 and the slash at 9, so low is the first 4 characters, high the
// 9 - 4 - 1 = 4 from 5 on, and step the rest from 10. Low may equal high, which leaves a single
// channel; a step of 0 would not advance and is refused.
std::optional<ChannelRange> parseRange(std::string_view text)
{
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    // With the slash before the dash, the length slash - dash - 1 below would wrap around.
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    const std::optional<std::int64_t> low = parseFrequency(text.substr(0, dash));
    const std::optional<std::int64_t> high = parseFrequency(text.substr(dash + 1, slash - dash - 1));
    const std::optional<std::int64_t> step = parseFrequency(text.substr(slash + 1));
    if (!low || !high || !step || *low > *high || *step <= 0 || !kv::encodeFrequencyWord(*high))
        return std::nullopt;
    return ChannelRange{*low, *high, *step};
}

// The int is the status to exit with: 0 after help or version, usageStatus after a complaint.
// getopt keeps its place in globals, so calls must not overlap, and it may reorder argv. Where an
// option with a value is repeated, the later one replaces the earlier.
std::variant<Options, int> readCommandLine(int argc, char **argv, std::time_t now)
{
    Options options;
    SquelchSettings squelch;
    bool squelchWanted = false;
    // opterr 0 keeps getopt from printing, as the messages here go through usage. optind 1 starts
    // again at the first argument, even if getopt ran before in this process.
    opterr = 0;
    optind = 1;
    for (;;) {
        // The leading colon makes a missing value come back as ':' instead of '?', so the switch
        // can tell it from an unknown option.
        const int option = getopt_long(argc, argv, ":f:m:v:o:qh", longOptions, nullptr);
        if (option == -1)
            break;
        const std::string argument = optarg ? optarg : "";
        // Builds a message such as "--volume x: not a volume" and gives back the status, which the
        // case must return for the reading to stop.
        const auto bad = [&](const char *what) { return usage(optionName(option) + " " + argument + ": " + what); };
        switch (option) {
        case 'f': {
            const std::optional<std::int64_t> hz = parseFrequency(argument);
            if (!hz || !kv::encodeFrequencyWord(*hz))
                return bad("not a frequency (14074000, 14074k, 7.15M, 100.1MHz)");
            options.receiver.frequencyHz = hz;
            break;
        }
        case 'm':
            options.receiver.mode = modeNamed(argument);
            if (!options.receiver.mode)
                return bad("not a mode (AM, FMN, FMW, LSB, USB, FMM)");
            break;
        case 'v': {
            const std::optional<std::int32_t> volume = kv::wholeNumber<std::int32_t>(argument);
            if (!volume || *volume < 0)
                return bad("not a volume (a whole number from 0)");
            options.receiver.volume = volume;
            break;
        }
        case 'o':
            if (argument.empty())
                return bad("an empty template");
            options.session.nameTemplate = argument;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'h':
            // Leaves at once: arguments after --help are not looked at, though a bad one before it
            // has already ended the reading.
            printHelp();
            return 0;
        case VersionOption:
            std::printf("kvrecord " KV_VERSION "\n");
            return 0;
        case ForOption: {
            const std::optional<std::int64_t> samples = durationArgument(optarg);
            if (!samples || *samples <= 0)
                return bad("not a duration above 0 (90s, 30m, 2h)");
            // Counted in samples, so this limit follows the audio; --until is the one set by the
            // clock.
            options.session.forSamples = *samples;
            break;
        }
        case UntilOption:
            // A bare 18:30 carries no date; now is what parseMoment is given to place it by.
            options.until = parseMoment(argument, now);
            if (!options.until)
                return bad("not a time (2027-01-03T10:15:00Z, 2027-01-03T11:15, 18:30)");
            break;
        case FormatOption:
            if (argument == "wav")
                options.session.format = FileFormat::Wav;
            else if (argument == "raw")
                options.session.format = FileFormat::Raw;
            else
                return bad("not a format (wav, raw)");
            break;
        case LocalTimeOption:
            options.session.localTime = true;
            break;
        case SplitEveryOption: {
            const std::optional<std::int64_t> samples = durationArgument(optarg);
            if (!samples || *samples <= 0)
                return bad("not a duration above 0");
            options.session.splitEverySamples = *samples;
            break;
        }
        case SplitSizeOption: {
            const std::optional<std::int64_t> bytes = parseSize(argument);
            if (!bytes || *bytes < 2)
                return bad("not a size of at least one sample (2 bytes)");
            options.session.splitSizeBytes = *bytes;
            break;
        }
        case SquelchOption:
            squelchWanted = true;
            if (argument == "auto") {
                // No level stands for auto. The reset matters after an earlier number: --squelch
                // 40 --squelch auto ends as auto.
                squelch.level.reset();
            } else {
                const std::optional<int> level = kv::wholeNumber<int>(argument);
                if (!level || *level < 0 || *level > kv::SignalStrengthTop)
                    return bad("not a level (0..120 or auto)");
                squelch.level = level;
            }
            break;
        // These four only adjust the squelch. None sets squelchWanted, so without --squelch,
        // --scan or --range they have no effect. There is no test against 0 as --for has, since 0
        // is the default of --min-length.
        case HangOption:
        case PreRollOption:
        case MinLengthOption:
        case AttackOption: {
            const std::optional<std::int64_t> samples = durationArgument(optarg);
            if (!samples)
                return bad("not a duration");
            // minLengthSamples is what remains when no test matches, so a further option added to
            // these cases needs a branch of its own.
            std::int64_t &field = option == HangOption      ? squelch.hangSamples
                                  : option == PreRollOption ? squelch.preRollSamples
                                  : option == AttackOption  ? squelch.attackSamples
                                                            : squelch.minLengthSamples;
            field = *samples;
            break;
        }
        case ScheduleOption:
            options.schedule = argument;
            break;
        case LeadOption: {
            const std::optional<std::int64_t> seconds = kv::wholeNumber<std::int64_t>(argument);
            if (!seconds || *seconds < 0 || *seconds > 3600)
                return bad("not a number of seconds (0..3600)");
            options.leadSeconds = *seconds;
            break;
        }
        case MemoriesOption:
            options.memories = argument;
            break;
        case ListOption:
            options.list = true;
            break;
        case SaveOption:
            options.saveTo = argument;
            break;
        case ScanOption:
            options.scan.wanted = true;
            break;
        case TagsOption:
            // A second --tags replaces the first list and does not add to it.
            options.scan.tags.clear();
            // Cuts at commas and skips empty pieces. For "a,,b", size 4, pieces start at 0, 2 and
            // 3: "a" is kept, the one at 2 is empty, and "b" ends at 4 because min turns npos into
            // the size. Then at is 5 and the loop ends.
            for (std::size_t at = 0; at <= argument.size();) {
                const std::size_t comma = std::min(argument.find(',', at), argument.size());
                if (comma > at)
                    options.scan.tags.push_back(argument.substr(at, comma - at));
                at = comma + 1;
            }
            if (options.scan.tags.empty())
                return bad("no tag");
            break;
        case RangeOption:
            options.scan.range = parseRange(argument);
            if (!options.scan.range)
                return bad("not a range (118M-137M/25k)");
            // A range asks for a scan by itself, so --scan need not be given too.
            options.scan.wanted = true;
            break;
        case DwellOption:
        case PriorityEveryOption:
        case ResumeAfterOption: {
            const std::optional<std::int64_t> samples = durationArgument(optarg);
            // Unlike the squelch times, 0 is refused for all three. The conditional below yields
            // the field itself, not a copy, so it can be assigned to.
            if (!samples || *samples <= 0)
                return bad("not a duration above 0");
            (option == DwellOption           ? options.scan.dwellSamples
             : option == PriorityEveryOption ? options.scan.priorityEverySamples
                                             : options.scan.resumeAfterSamples) = *samples;
            break;
        }
        case ResumeOption:
            if (argument != "next" && argument != "stay")
                return bad("neither next nor stay");
            options.scan.stayAfterHit = argument == "stay";
            break;
        case ':':
            // option is ':' here, so optionName could not name it. The value was missing because
            // the words ran out, and argv[optind - 1] is that last word as typed.
            return usage(std::string(argv[optind - 1]) + " needs a value");
        default:
            return usage(std::string("unknown option ") + argv[optind - 1]);
        }
    }
    // A scan stops on a channel where its squelch opens: it always has one.
    if (squelchWanted || options.scan.wanted)
        options.session.squelch = squelch;
    const int operands = argc - optind;
    // Tested first, so --list and --save win over --schedule and return before a device is asked
    // for. --range is refused here as well, since it sets scan.wanted. An empty --save counts as
    // not given.
    if (options.list || !options.saveTo.empty()) {
        if (operands != 0 || options.scan.wanted)
            return usage("--list and --save take no DEVICE");
        return options;
    }
    // Each line of a schedule names its own device, so one given here is refused.
    if (!options.schedule.empty()) {
        if (operands != 0)
            return usage("--schedule takes no DEVICE");
        return options;
    }
    // Plain recording and scanning both get this far, and both need exactly one device.
    if (operands != 1)
        return usage(operands == 0 ? "which DEVICE? a device number" : "one DEVICE only");
    const std::optional<std::int32_t> device = kv::wholeNumber<std::int32_t>(argv[optind]);
    if (!device || *device < 0 || *device > 64)
        return usage(std::string(argv[optind]) + ": not a device number (0..64)");
    // Receiver and session each hold the number, so both must be set together.
    options.receiver.device = *device;
    options.session.device = *device;
    return options;
}

} // namespace kvrec
