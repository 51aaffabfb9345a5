// Our filters beside liquid-dsp's, on random input: every decimator design
// the chain and the SDR front end use, on each instruction set this CPU runs;
// the mixer against the exact phasor; the FM detector against freqdem; the
// DC block on an SDR's samples against the tones beside its spike.
#include "audio_filters.h"
#include "audio_interpolator.h"
#include "chain_kernels.h"
#include "channel_design.h"
#include "filter_design.h"
#include "fir_decimator.h"
#include "fm_discriminator.h"
#include "liquid_objects.h"
#include "rotator.h"
#include "sdr_front_end.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using kvchain::InstructionSet;

Q_DECLARE_METATYPE(kvchain::InstructionSet)
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

using Complex = std::complex<float>;

std::vector<Complex> randomSamples(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal;
    std::vector<Complex> samples(count);
    for (Complex &sample : samples)
        sample = {normal(generator), normal(generator)};
    return samples;
}

// Output block sizes that cross the filter's history at odd places.
constexpr std::size_t BlockOutputs[] = {1, 7, 64, 3, 200, 33, 128};

// The largest error over the scale of the dot product's terms, sum |h| |x|,
// against which float rounding is measured.
template <class Sample>
double worstRelativeError(unsigned factor, const std::vector<float> &taps, InstructionSet set,
                          const std::vector<Sample> &input)
{
    kvchain::FirDecimator<Sample> ours(factor, taps, kvchain::kernelsFor(set));
    std::vector<float> liquidTaps = taps;
    std::vector<Sample> expected(input.size() / factor), actual(expected.size());
    const auto tapCount = static_cast<unsigned>(taps.size());
    const auto outputCount = static_cast<unsigned>(expected.size());
    if constexpr (std::is_same_v<Sample, float>) {
        const kvchain::FirDecimRrrf reference{firdecim_rrrf_create(factor, liquidTaps.data(), tapCount)};
        firdecim_rrrf_execute_block(reference.get(), const_cast<float *>(input.data()), outputCount, expected.data());
    } else {
        const kvchain::FirDecimCrcf reference{firdecim_crcf_create(factor, liquidTaps.data(), tapCount)};
        firdecim_crcf_execute_block(reference.get(), const_cast<Sample *>(input.data()), outputCount, expected.data());
    }
    std::size_t done = 0;
    for (std::size_t i = 0; done < actual.size(); ++i) {
        const std::size_t outputs = std::min(BlockOutputs[i % std::size(BlockOutputs)], actual.size() - done);
        ours.execute(std::span(input).subspan(done * factor, outputs * factor),
                     std::span(actual).subspan(done, outputs));
        done += outputs;
    }
    double worst = 0;
    for (std::size_t k = 0; k < actual.size(); ++k) {
        double scale = 0;
        for (std::size_t j = 0; j < taps.size() && j <= k * factor; ++j)
            scale += std::abs(taps[j]) * std::abs(input[k * factor - j]);
        if (scale > 0)
            worst = std::max(worst, static_cast<double>(std::abs(actual[k] - expected[k])) / scale);
    }
    return worst;
}

} // namespace

class FiltersTest : public QObject {
    Q_OBJECT

private slots:
    void decimatorsMatchLiquid_data();
    void decimatorsMatchLiquid();
    void rotatorFollowsTheExactPhasor();
    void frontEndResamplesExactly_data();
    void frontEndResamplesExactly();
    void audioInterpolatorKeepsTheTone_data();
    void audioInterpolatorKeepsTheTone();
    void discriminatorMatchesFreqdem();
    void iqDcBlockTakesTheSpikeAlone_data();
    void iqDcBlockTakesTheSpikeAlone();
};

void FiltersTest::decimatorsMatchLiquid_data()
{
    QTest::addColumn<InstructionSet>("set");
    QTest::addColumn<unsigned>("factor");
    QTest::addColumn<std::vector<float>>("taps");
    QTest::addColumn<bool>("complexSamples");

    struct Stage {
        std::string name;
        unsigned factor;
        std::vector<float> taps;
        bool complexSamples;
    };
    std::vector<Stage> stages;
    kvchain::DesignCache designs;
    constexpr kv::Mode Modes[] = {kv::Mode::Am, kv::Mode::NarrowFm, kv::Mode::Lsb, kv::Mode::Usb, kv::Mode::WideFm};
    for (kv::Mode mode : Modes)
        for (bool wide : {false, true}) {
            if (kv::isWideFm(mode) && !wide)
                continue;
            const auto d = designs.designFor({mode, wide});
            const std::string name = std::to_string(static_cast<int>(mode)) + (wide ? " wide" : " narrow");
            if (d->frontDecimation > 1)
                stages.push_back({name + " front", d->frontDecimation, d->frontTaps, true});
            stages.push_back({name + " channel", d->channelDecimation, d->channelTaps, true});
            if (d->audioDecimation > 1)
                stages.push_back({name + " audio", d->audioDecimation, d->audioTaps, false});
        }
    // The SDR front end's decimators at the device rates the kind soapy picks, as it designs them.
    struct FrontEnd {
        double deviceRate, decimatedRate, cleanHz;
    };
    constexpr FrontEnd FrontEnds[] = {
        {240'000, 240'000.0 / 7, 8'000}, {256'000, 32'000, 8'000},      {1'152'000, 384'000, 100'000},
        {2'400'000, 400'000, 100'000},   {2'304'000, 384'000, 100'000},
    };
    for (const FrontEnd &f : FrontEnds)
        stages.push_back({"sdr " + std::to_string(static_cast<int>(f.deviceRate)),
                          static_cast<unsigned>(std::lround(f.deviceRate / f.decimatedRate)),
                          kvchain::lowPassTapsMeeting({f.deviceRate, f.cleanHz, f.decimatedRate - f.cleanHz, 80}),
                          true});

    for (InstructionSet set : {InstructionSet::Portable, InstructionSet::Avx2Fma})
        for (const Stage &stage : stages) {
            const std::string row = std::string(set == InstructionSet::Portable ? "portable " : "avx2 ") + stage.name
                                    + " " + std::to_string(stage.taps.size()) + "/" + std::to_string(stage.factor);
            QTest::newRow(row.c_str()) << set << stage.factor << stage.taps << stage.complexSamples;
        }
}

void FiltersTest::decimatorsMatchLiquid()
{
    QFETCH(InstructionSet, set);
    QFETCH(unsigned, factor);
    QFETCH(std::vector<float>, taps);
    QFETCH(bool, complexSamples);
    if (!kvchain::supported(set))
        QSKIP("this CPU does not run AVX2 and FMA");

    // Several filter lengths of input, a whole number of decimations.
    const std::size_t outputs = 3 * taps.size() / factor + 700;
    const std::vector<Complex> samples = randomSamples(outputs * factor, 0x4B56 + factor);
    double worst = 0;
    if (complexSamples) {
        worst = worstRelativeError(factor, taps, set, samples);
    } else {
        std::vector<float> real(samples.size());
        std::transform(samples.begin(), samples.end(), real.begin(), [](Complex x) { return x.real(); });
        worst = worstRelativeError(factor, taps, set, real);
    }
    // A few roundings of a float dot product; a tap out of place or a wrong phase is orders above.
    QVERIFY2(worst < 1e-6, qPrintable(QString("relative error %1").arg(worst)));
}

void FiltersTest::rotatorFollowsTheExactPhasor()
{
    // The SDR front end's offsets: a quarter of the device's rate and others, over a long run.
    constexpr double Steps[] = {std::numbers::pi / 2, -std::numbers::pi / 2, 0.001234, -2.9, 0};
    const std::vector<Complex> input = randomSamples(200'001, 7);
    for (double step : Steps) {
        kvchain::Rotator rotator(step);
        std::vector<Complex> output(input.size());
        std::size_t done = 0;
        for (std::size_t i = 0; done < input.size(); ++i) {
            const std::size_t count = std::min<std::size_t>(1 + 997 * i % 5000, input.size() - done);
            rotator.mixUp(std::span(input).subspan(done, count), std::span(output).subspan(done, count));
            done += count;
        }
        double worst = 0;
        for (std::size_t n = 0; n < input.size(); ++n) {
            const std::complex<double> exact =
                std::complex<double>(input[n])
                * std::polar(1.0, std::fmod(step * static_cast<double>(n), 2 * std::numbers::pi));
            worst = std::max(worst, std::abs(std::complex<double>(output[n]) - exact) / std::abs(exact));
        }
        QVERIFY2(worst < 1e-6, qPrintable(QString("step %1: relative error %2").arg(step).arg(worst)));
    }
}

void FiltersTest::frontEndResamplesExactly_data()
{
    QTest::addColumn<InstructionSet>("set");
    QTest::addColumn<double>("deviceRate");
    QTest::addColumn<double>("basebandRate");
    QTest::addColumn<double>("cleanHz");

    for (InstructionSet set : {InstructionSet::Portable, InstructionSet::Avx2Fma}) {
        const char *name = set == InstructionSet::Portable ? "portable" : "avx2";
        QTest::newRow(qPrintable(QString("%1 2.4 MS/s to 384 kS/s").arg(name)))
            << set << 2'400'000.0 << 384'000.0 << 100'000.0;
        QTest::newRow(qPrintable(QString("%1 240 kS/s to 32 kS/s").arg(name)))
            << set << 240'000.0 << 32'000.0 << 8'000.0;
    }
}

// The SDR front end with no offset, through its decimator and its resampler
// of an exact ratio: tones in the clean band come out at their own pitch, one
// output per baseband period, with what the resampler's images and rounding
// add (their mean power) 80 dB below them.
void FiltersTest::frontEndResamplesExactly()
{
    QFETCH(InstructionSet, set);
    QFETCH(double, deviceRate);
    QFETCH(double, basebandRate);
    QFETCH(double, cleanHz);
    if (!kvchain::supported(set))
        QSKIP("this CPU does not run AVX2 and FMA");
    for (double hz : {-0.9 * cleanHz, 0.3 * cleanHz, 0.9 * cleanHz}) {
        kvchain::SdrFrontEnd front({deviceRate, basebandRate, 0, cleanHz, 80}, kvchain::kernelsFor(set));
        QVERIFY(front.rationalResampler());
        std::vector<Complex> device(static_cast<std::size_t>(deviceRate / 10)), out; // 0.1 s, in odd pieces
        for (std::size_t n = 0; n < device.size(); ++n)
            device[n] =
                std::complex<float>(std::polar(1.0, 2 * std::numbers::pi * hz * static_cast<double>(n) / deviceRate));
        for (std::size_t done = 0; done < device.size(); done += 4999)
            front.process(std::span(device).subspan(done, std::min<std::size_t>(4999, device.size() - done)), out);
        QVERIFY2(std::abs(static_cast<double>(out.size()) - basebandRate / 10) <= 1,
                 qPrintable(QString("%1 outputs").arg(out.size())));

        // The tone fitted over the second half, and what is left beside it.
        const std::size_t settled = out.size() / 2;
        const auto tone = [&](std::size_t n) {
            return std::polar(1.0, 2 * std::numbers::pi * hz * static_cast<double>(n) / basebandRate);
        };
        std::complex<double> gain;
        for (std::size_t n = settled; n < out.size(); ++n)
            gain += std::complex<double>(out[n]) / tone(n);
        gain /= static_cast<double>(out.size() - settled);
        double residual = 0;
        for (std::size_t n = settled; n < out.size(); ++n)
            residual += std::norm(std::complex<double>(out[n]) - gain * tone(n));
        residual /= static_cast<double>(out.size() - settled);
        QVERIFY2(std::abs(std::abs(gain) - 1) < 1e-3,
                 qPrintable(QString("%1 Hz: gain %2").arg(hz).arg(std::abs(gain))));
        QVERIFY2(10 * std::log10(residual) < -80,
                 qPrintable(QString("%1 Hz: %2 dB beside the tone").arg(hz).arg(10 * std::log10(residual))));
    }
}

void FiltersTest::audioInterpolatorKeepsTheTone_data()
{
    QTest::addColumn<InstructionSet>("set");
    QTest::addColumn<unsigned>("rate");
    for (InstructionSet set : {InstructionSet::Portable, InstructionSet::Avx2Fma})
        for (unsigned rate : {16'000u, 48'000u})
            QTest::newRow(
                qPrintable(QString("%1 to %2 Hz").arg(set == InstructionSet::Portable ? "portable" : "avx2").arg(rate)))
                << set << rate;
}

// 8 kHz audio raised to a sink's rate: a tone anywhere in the audio band
// comes out at its pitch and level, factor outputs per input, with its
// images (and rounding) 55 dB below it.
void FiltersTest::audioInterpolatorKeepsTheTone()
{
    QFETCH(InstructionSet, set);
    QFETCH(unsigned, rate);
    if (!kvchain::supported(set))
        QSKIP("this CPU does not run AVX2 and FMA");
    for (double hz : {300.0, 1000.0, 3300.0}) {
        kvchain::AudioInterpolator interpolator = kvchain::audioInterpolatorTo(rate, kvchain::kernelsFor(set));
        const unsigned factor = rate / 8'000;
        QCOMPARE(interpolator.factor(), factor);
        constexpr float Amplitude = 16'000;
        std::vector<float> input(4'000), out; // 0.5 s, in odd pieces
        for (std::size_t n = 0; n < input.size(); ++n)
            input[n] =
                Amplitude * static_cast<float>(std::cos(2 * std::numbers::pi * hz * static_cast<double>(n) / 8'000));
        for (std::size_t done = 0; done < input.size(); done += 333) {
            const auto piece = std::span(input).subspan(done, std::min<std::size_t>(333, input.size() - done));
            out.resize(out.size() + piece.size() * factor);
            interpolator.process(piece, std::span(out).last(piece.size() * factor));
        }

        // The tone fitted over the second half (cos and sin), and what is left beside it.
        const std::size_t settled = out.size() / 2;
        const auto phase = [&](std::size_t n) { return 2 * std::numbers::pi * hz * static_cast<double>(n) / rate; };
        double inPhase = 0, quadrature = 0;
        for (std::size_t n = settled; n < out.size(); ++n) {
            inPhase += out[n] * std::cos(phase(n));
            quadrature += out[n] * std::sin(phase(n));
        }
        inPhase *= 2.0 / static_cast<double>(out.size() - settled);
        quadrature *= 2.0 / static_cast<double>(out.size() - settled);
        double residual = 0;
        for (std::size_t n = settled; n < out.size(); ++n)
            residual += std::pow(out[n] - inPhase * std::cos(phase(n)) - quadrature * std::sin(phase(n)), 2);
        residual /= static_cast<double>(out.size() - settled);
        const double level = std::hypot(inPhase, quadrature);
        const double besideDb = 10 * std::log10(residual / (level * level / 2));
        QVERIFY2(std::abs(level / Amplitude - 1) < 0.01,
                 qPrintable(QString("%1 Hz: gain %2").arg(hz).arg(level / Amplitude)));
        QVERIFY2(besideDb < -55, qPrintable(QString("%1 Hz: %2 dB beside the tone").arg(hz).arg(besideDb)));
    }
}

void FiltersTest::discriminatorMatchesFreqdem()
{
    // Phase steps all round the circle, from the zero sample both start after. Where a
    // sample is 0 its phase is none: liquid reads +-pi or 0 by the zeros' signs, ours 0.
    constexpr std::size_t Silent = 500;
    for (double deviation : {75'000.0 / 192'000, 3'000.0 / 16'000}) {
        std::vector<Complex> input = randomSamples(100'000, 11);
        input[Silent] = 0;
        const kvchain::FreqDem reference{freqdem_create(static_cast<float>(deviation))};
        std::vector<float> expected(input.size()), actual(input.size());
        freqdem_demodulate_block(reference.get(), input.data(), static_cast<unsigned>(input.size()), expected.data());
        kvchain::FmDiscriminator ours(deviation);
        ours.demodulate(std::span(input).first(333), std::span(actual).first(333));
        ours.demodulate(std::span(input).subspan(333), std::span(actual).subspan(333));
        const double scale = 1 / (2 * std::numbers::pi * deviation); // one radian
        double worst = 0;
        for (std::size_t n = 0; n < input.size(); ++n)
            if (n != 0 && n != Silent && n != Silent + 1)
                worst = std::max(worst, std::abs(static_cast<double>(actual[n]) - expected[n]) / scale);
        QCOMPARE(actual[0], 0.0f);
        QCOMPARE(actual[Silent], 0.0f);
        QCOMPARE(actual[Silent + 1], 0.0f);
        QVERIFY2(worst < 5e-7, qPrintable(QString("deviation %1: %2 rad off").arg(deviation).arg(worst)));
    }
}

// A station heard on an SDR's DC spike: the block (30 Hz, as the kind sets
// it) takes the spike out within 0.1 s and leaves a tone of the audio the
// channels keep, down to SSB's 300 Hz on either side, within 0.05 dB.
void FiltersTest::iqDcBlockTakesTheSpikeAlone_data()
{
    QTest::addColumn<double>("toneHz");
    QTest::newRow("300 Hz above, SSB's lowest audio") << 300.0;
    QTest::newRow("300 Hz below") << -300.0;
    QTest::newRow("1 kHz above") << 1000.0;
}

void FiltersTest::iqDcBlockTakesTheSpikeAlone()
{
    QFETCH(double, toneHz);
    constexpr double Rate = 1'152'000, CornerHz = 30;
    const Complex spike{0.4f, -0.3f};
    const auto count = static_cast<std::size_t>(Rate * 0.2);
    std::vector<Complex> samples(count);
    for (std::size_t n = 0; n < count; ++n)
        samples[n] =
            spike + std::polar(0.1f, static_cast<float>(2 * std::numbers::pi * toneHz * static_cast<double>(n) / Rate));
    kvchain::IqDcBlock block(Rate, CornerHz);
    block.apply(samples);
    // The second 0.1 s: a whole number of the tone's periods.
    std::complex<double> level, tone;
    const std::size_t from = count / 2;
    for (std::size_t n = from; n < count; ++n) {
        level += std::complex<double>(samples[n]);
        tone += std::complex<double>(samples[n])
                * std::polar(1.0, -2 * std::numbers::pi * toneHz * static_cast<double>(n) / Rate);
    }
    const double spikeLeftDb = 20 * std::log10(std::abs(level) / static_cast<double>(count - from) / std::abs(spike));
    const double toneGainDb = 20 * std::log10(std::abs(tone) / static_cast<double>(count - from) / 0.1);
    qInfo("spike %.1f dB, tone %.3f dB", spikeLeftDb, toneGainDb);
    QVERIFY2(spikeLeftDb < -60, qPrintable(QString::number(spikeLeftDb)));
    QVERIFY2(std::abs(toneGainDb) < 0.05, qPrintable(QString::number(toneGainDb)));
}

QTEST_GUILESS_MAIN(FiltersTest)
#include "filters_test.moc"
