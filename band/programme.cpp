/*
 * Makes the audio of the simulated stations and predicts its mean square, both from scene time
 * alone. Except for steady tones, render and meanSquareAt ask the same helper what holds at a time
 * (a chord and its envelope, a key stretch, a syllable, an over), so a change to one usually needs
 * the matching change to the other. Nothing is kept between calls: consecutive blocks join without
 * a break because phases are counted from scene time, or from the start of the syllable's slot or
 * the over.
 */
#include "programme.h"

#include "scene_math.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace kvband {
namespace {

// Worked out from the index each time instead of adding a step, so rounding errors do not build up
// along a block.
double sampleTime(double start, std::size_t index) { return start + static_cast<double>(index) / ProgrammeRate; }

float clampedSample(double value) { return static_cast<float>(std::clamp(value, -1.0, 1.0)); }

} // namespace

// ---- SteadyTones ----------------------------------------------------------------

void SteadyTones::render(double start, std::span<float> out) const
{
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = sampleTime(start, i);
        double value = 0;
        for (const Partial &partial : partials_)
            value += partial.amplitude * std::sin(phaseAt(partial.hz, t));
        out[i] = clampedSample(value);
    }
}

// A sine's mean square is half its amplitude squared, and sines of different frequencies add in
// power: two partials of 0.45 give 0.2025. Clamping is not accounted for, so the amplitudes should
// sum to 1 at most.
double SteadyTones::meanSquareAt(double) const
{
    double sum = 0;
    for (const Partial &partial : partials_)
        sum += partial.amplitude * partial.amplitude / 2;
    return sum;
}

// ---- Melody ---------------------------------------------------------------------

namespace {
constexpr std::array OvertoneAmplitudes{1.0, 0.35, 0.15};
constexpr double AttackSeconds = 0.02;
constexpr double DecaySeconds = 0.25;
constexpr double SustainLevel = 0.5;
constexpr double ReleaseSeconds = 0.06;

// One note's power at unit amplitude, its overtones included: (1 + 0.1225 + 0.0225) / 2 = 0.5725.
double overtonePower()
{
    double sum = 0;
    for (double amplitude : OvertoneAmplitudes)
        sum += amplitude * amplitude / 2;
    return sum;
}
} // namespace

const Chord &Melody::stepAt(double t) const
{
    const auto step = static_cast<std::int64_t>(std::floor(t / stepSeconds_));
    const auto count = static_cast<std::int64_t>(steps_.size());
    // Wraps round the repeating steps, for times before 0 too: step -1 of 4 is the last chord,
    // index 3.
    return steps_[static_cast<std::size_t>(((step % count) + count) % count)];
}

double Melody::envelopeAt(double t) const
{
    // The product of a 20 ms rise, a decay from 1 towards SustainLevel and a fall to 0 over the
    // last 60 ms. It is 0 at both ends of a step, which is what lets the chord change there
    // without a click.
    const double intoStep = t - std::floor(t / stepSeconds_) * stepSeconds_;
    const double attack = std::min(1.0, intoStep / AttackSeconds);
    const double decay =
        SustainLevel + (1 - SustainLevel) * std::exp(-std::max(0.0, intoStep - AttackSeconds) / DecaySeconds);
    const double release = std::clamp((stepSeconds_ - intoStep) / ReleaseSeconds, 0.0, 1.0);
    return attack * decay * release;
}

void Melody::render(double start, std::span<float> out) const
{
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = sampleTime(start, i);
        double value = 0;
        for (double note : stepAt(t).notesHz) {
            if (note <= 0)
                continue;
            // The overtones are the note's whole multiples, 1, 2 and 3 times its frequency. Their
            // amplitudes sum to 1.5, so three notes at a noteAmplitude of 0.2 peak at 0.9 at most
            // and are not clipped.
            for (std::size_t overtone = 0; overtone < OvertoneAmplitudes.size(); ++overtone)
                value += OvertoneAmplitudes[overtone] * std::sin(phaseAt(note * static_cast<double>(overtone + 1), t));
        }
        out[i] = clampedSample(noteAmplitude_ * envelopeAt(t) * value);
    }
}

double Melody::meanSquareAt(double t) const
{
    const Chord &chord = stepAt(t);
    // Must leave out the same empty notes as render does, or the meters would expect power from a
    // rest.
    const auto notes = std::count_if(chord.notesHz.begin(), chord.notesHz.end(), [](double hz) { return hz > 0; });
    const double envelope = envelopeAt(t);
    return static_cast<double>(notes) * noteAmplitude_ * noteAmplitude_ * overtonePower() * envelope * envelope;
}

// ---- MorseIdent -----------------------------------------------------------------

namespace {

// A character outside A-Z, 0-9 and '/' gives an empty pattern; forEachStretch then spends no time
// on it, not even a gap. Lower-case letters are among these.
constexpr std::string_view morsePattern(char c)
{
    constexpr std::array<std::string_view, 26> letters{
        ".-", "-...", "-.-.", "-..",  ".",   "..-.", "--.", "....", "..",   ".---", "-.-",  ".-..", "--",
        "-.", "---",  ".--.", "--.-", ".-.", "...",  "-",   "..-",  "...-", ".--",  "-..-", "-.--", "--.."};
    constexpr std::array<std::string_view, 10> digits{"-----", ".----", "..---", "...--", "....-",
                                                      ".....", "-....", "--...", "---..", "----."};
    if (c >= 'A' && c <= 'Z')
        return letters[static_cast<std::size_t>(c - 'A')];
    if (c >= '0' && c <= '9')
        return digits[static_cast<std::size_t>(c - '0')];
    if (c == '/')
        return "-..-.";
    return {};
}

constexpr double KeyRampSeconds = 0.005;

// Calls visit(seconds, keyDown) for every stretch of one cycle, in order,
// until visit returns false.
template <class Visit> void forEachStretch(std::string_view text, const MorseIdent::Timing &timing, Visit visit)
{
    // At 20 words per minute a dot lasts 0.06 s and a dash 0.18 s.
    const double unit = 1.2 / timing.wordsPerMinute; // the dot of the PARIS standard word
    for (char c : text) {
        if (c == ' ') {
            if (!visit(4 * unit, false)) // with the 3 after the previous letter: a word gap of 7
                return;
            continue;
        }
        const std::string_view pattern = morsePattern(c);
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (!visit((pattern[i] == '-' ? 3 : 1) * unit, true))
                return;
            // The gap is one unit inside a letter and three after its last element.
            if (!visit((i + 1 == pattern.size() ? 3 : 1) * unit, false))
                return;
        }
    }
    if (timing.longToneSeconds > 0 && !visit(timing.longToneSeconds, true))
        return;
    // The pause is never shorter than one unit, so even an empty text has a cycle longer than 0,
    // by which segmentAt divides.
    visit(std::max(timing.pauseSeconds, unit), false);
}

} // namespace

double MorseIdent::cycleSeconds() const
{
    double total = 0;
    forEachStretch(text_, timing_, [&](double seconds, bool) {
        total += seconds;
        return true;
    });
    return total;
}

MorseIdent::Segment MorseIdent::segmentAt(double t) const
{
    const double cycle = cycleSeconds();
    // Rounding down makes intoCycle count from the start of a cycle for negative times as well.
    const double cycleStart = std::floor(t / cycle) * cycle;
    const double intoCycle = t - cycleStart;
    Segment found;
    double position = 0;
    forEachStretch(text_, timing_, [&](double seconds, bool keyDown) {
        found = {cycleStart + position, cycleStart + position + seconds, keyDown};
        position += seconds;
        // Stops at the first stretch that ends after intoCycle, so a time exactly on a boundary
        // belongs to the later stretch. Should rounding carry intoCycle past the whole cycle, the
        // last stretch, the pause, remains as the answer.
        return position <= intoCycle;
    });
    return found;
}

double MorseIdent::keyEnvelope(const Segment &segment, double t) const
{
    if (!segment.keyDown)
        return 0;
    // Both 5 ms edges lie inside the key-down stretch, so that keying makes no clicks and the
    // key-up stretches stay silent.
    return ramp((t - segment.start) / KeyRampSeconds) * ramp((segment.end - t) / KeyRampSeconds);
}

void MorseIdent::render(double start, std::span<float> out) const
{
    Segment segment = segmentAt(start);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = sampleTime(start, i);
        // The text is walked again only when a stretch runs out, not for every sample.
        if (t >= segment.end)
            segment = segmentAt(t);
        const double key = keyEnvelope(segment, t);
        const double carrier = toneHz_ > 0 ? std::sin(phaseAt(toneHz_, t)) : 1.0;
        out[i] = clampedSample(amplitude_ * key * carrier);
    }
}

double MorseIdent::meanSquareAt(double t) const
{
    const double key = keyEnvelope(segmentAt(t), t);
    // Without a tone the output is the envelope itself, whose square at full key is 1; a sine has
    // half that.
    const double carrierPower = toneHz_ > 0 ? 0.5 : 1.0;
    return amplitude_ * amplitude_ * key * key * carrierPower;
}

// ---- Speech ---------------------------------------------------------------------

namespace {

struct Vowel {
    std::array<double, 3> formantsHz;
};
constexpr std::array Vowels{Vowel{{730, 1090, 2440}}, Vowel{{530, 1840, 2480}}, Vowel{{270, 2290, 3010}},
                            Vowel{{570, 840, 2410}},  Vowel{{300, 870, 2240}},  Vowel{{490, 1350, 1690}}};
constexpr std::array FormantGains{1.0, 0.5, 0.25};
constexpr double HighestHarmonicHz = 3400;
constexpr std::size_t MaxHarmonics = 48;
constexpr std::int64_t SlotsPerPhrase = 16;
constexpr std::int64_t TalkingSlotsPerPhrase = 11;

} // namespace

// What one slot of syllableSeconds_ holds. The start is set for silent slots too, because render
// works out the end of the slot from it.
struct Speech::Syllable {
    double start = 0;
    double seconds = 0; // 0: silence
    double pitchHz = 0;
    std::size_t harmonics = 0;
    std::array<double, MaxHarmonics> amplitudes{};
    std::array<double, MaxHarmonics> phases{};

    double envelopeAt(double t) const
    {
        if (seconds <= 0 || t < start || t >= start + seconds)
            return 0;
        // Half a sine, from 0 up to 1 in the middle and back to 0, so a syllable neither starts
        // nor stops with a click.
        return std::sin(std::numbers::pi * (t - start) / seconds);
    }
};

Speech::Syllable Speech::syllableAt(double t) const
{
    const auto slot = static_cast<std::int64_t>(std::floor(t / syllableSeconds_));
    // Of every 16 slots the first 11 may talk and the last 5 are the pause between phrases; the
    // gap draw silences some of the talking ones as well.
    const std::int64_t inPhrase = ((slot % SlotsPerPhrase) + SlotsPerPhrase) % SlotsPerPhrase;
    Syllable syllable;
    syllable.start = static_cast<double>(slot) * syllableSeconds_;
    const bool gap = unitDraw(seed_, slot, 0) < 0.12;
    if (inPhrase >= TalkingSlotsPerPhrase || gap)
        return syllable;

    // Between 0.55 and 0.95 of the slot for draws from 0 to 1, so a syllable is over before the
    // next slot begins.
    syllable.seconds = syllableSeconds_ * (0.55 + 0.4 * unitDraw(seed_, slot, 1));
    // Each phrase starts high and falls, as speech does.
    const double declination = 1.08 - 0.12 * static_cast<double>(inPhrase) / TalkingSlotsPerPhrase;
    syllable.pitchHz = pitchHz_ * (0.9 + 0.2 * unitDraw(seed_, slot, 2)) * declination;
    // Needs a draw below 1 to stay in the table: 0.99 * 6 is cut to 5, the last vowel.
    const Vowel &vowel = Vowels[static_cast<std::size_t>(unitDraw(seed_, slot, 3) * Vowels.size())];

    // Keeps the harmonics under half the sample rate and inside the fixed arrays. A pitch of 115
    // Hz gets 29; the limit of 48 takes effect below about 70 Hz.
    syllable.harmonics = std::min(MaxHarmonics, static_cast<std::size_t>(HighestHarmonicHz / syllable.pitchHz));
    double power = 0;
    for (std::size_t k = 0; k < syllable.harmonics; ++k) {
        const double hz = syllable.pitchHz * static_cast<double>(k + 1);
        double amplitude = 0;
        for (std::size_t f = 0; f < vowel.formantsHz.size(); ++f) {
            const double centre = vowel.formantsHz[f];
            const double width = 60 + 0.06 * centre;
            const double detune = (hz - centre) / width;
            // Each formant is a resonance curve: a harmonic one width from its centre gets half
            // the formant's gain.
            amplitude += FormantGains[f] / (1 + detune * detune);
        }
        syllable.amplitudes[k] = amplitude / std::sqrt(static_cast<double>(k + 1));
        // Draws from 10 up keep the phases apart from draws 0 to 3, which shape the syllable.
        // Scattered phases stop the harmonics from all peaking together.
        syllable.phases[k] = TwoPi * unitDraw(seed_, slot, 10 + k);
        power += syllable.amplitudes[k] * syllable.amplitudes[k] / 2;
    }
    // Brings each syllable to the same power before its envelope, whatever its vowel and pitch;
    // meanSquareAt counts on this. The test avoids dividing by 0 when there are no harmonics.
    const double scale = power > 0 ? std::sqrt(TalkingMeanSquare / power) : 0;
    for (std::size_t k = 0; k < syllable.harmonics; ++k)
        syllable.amplitudes[k] *= scale;
    return syllable;
}

void Speech::render(double start, std::span<float> out) const
{
    std::size_t i = 0;
    // One pass per slot: the syllable is built once and serves every sample up to the slot's end.
    while (i < out.size()) {
        const double t = sampleTime(start, i);
        const Syllable syllable = syllableAt(t);
        const double slotEnd = syllable.start + syllableSeconds_;
        // The harmonics turn as phasors through the rest of this slot.
        std::array<std::complex<double>, MaxHarmonics> phasor{};
        std::array<std::complex<double>, MaxHarmonics> step{};
        for (std::size_t k = 0; k < syllable.harmonics; ++k) {
            const double hz = syllable.pitchHz * static_cast<double>(k + 1);
            // The phase is counted from the start of the slot, so a block that begins in
            // mid-syllable continues the same waveform.
            phasor[k] = std::polar(syllable.amplitudes[k], syllable.phases[k] + TwoPi * hz * (t - syllable.start));
            step[k] = std::polar(1.0, TwoPi * hz / ProgrammeRate);
        }
        // At least one sample, even where rounding puts t a hair before its slot.
        do {
            double value = 0;
            for (std::size_t k = 0; k < syllable.harmonics; ++k) {
                value += phasor[k].imag();
                // One complex multiplication per harmonic replaces a sine per sample; rounding
                // cannot pile up for long, since the phasors are set afresh for each slot.
                phasor[k] *= step[k];
            }
            out[i] = clampedSample(syllable.envelopeAt(sampleTime(start, i)) * value);
            ++i;
        } while (i < out.size() && sampleTime(start, i) < slotEnd);
    }
}

double Speech::meanSquareAt(double t) const
{
    const Syllable syllable = syllableAt(t);
    const double envelope = syllable.envelopeAt(t);
    return TalkingMeanSquare * envelope * envelope;
}

// ---- OverTones ------------------------------------------------------------------

void OverTones::render(double start, std::span<float> out) const
{
    Over current = schedule_.overAtOrAfter(start);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = sampleTime(start, i);
        // Between overs, current is already the next one, so samples stay silent until its start
        // without another look-up.
        if (t >= current.end)
            current = schedule_.overAtOrAfter(t);
        const bool on = t >= current.start && t < current.end;
        out[i] = on ? clampedSample(amplitude_ * std::sin(phaseAt(current.toneHz, t - current.start))) : 0.0f;
    }
}

double OverTones::meanSquareAt(double t) const
{
    // Gives the tone's full power throughout the over; the carrier's rise and fall belong to
    // OverSchedule::keyAt.
    const Over current = schedule_.overAtOrAfter(t);
    return t >= current.start && t < current.end ? amplitude_ * amplitude_ / 2 : 0;
}

} // namespace kvband
