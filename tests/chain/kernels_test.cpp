// The two kernel sets give the same audio: every chain design, and the SDR
// front end at the device rates the kind soapy picks, rendered once on the
// portable kernels and once on the vector ones from the same signal, agree
// within float rounding. And KVAPI_DSP_KERNELS=portable chooses the portable
// set (CTest runs this test with and without it).
#include "baseband_source.h"
#include "chain_kernels.h"
#include "channel_design.h"
#include "receiver_chain.h"
#include "sdr_front_end.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

Q_DECLARE_METATYPE(kv::Mode)

namespace {

using Complex = std::complex<float>;
using kvchain::InstructionSet;

// A station at offsetHz: a carrier frequency-modulated by a 440 Hz tone at a
// fifth of the mode's deviation and amplitude-modulated by 300 Hz (one for
// each kind of detector), and a weaker neighbour further out, at rate.
class StationSource final : public kvchain::BasebandSource {
public:
    StationSource(double rate, double offsetHz, double deviationHz)
        : rate_(rate), offset_(offsetHz), deviation_(deviationHz)
    {
    }
    void read(std::span<Complex> baseband) override
    {
        for (Complex &sample : baseband) {
            const double t = static_cast<double>(n_++) / rate_;
            const double phase =
                2 * std::numbers::pi * offset_ * t + deviation_ / 5 / 440 * std::sin(2 * std::numbers::pi * 440 * t);
            const double amplitude = 0.1 * (1 + 0.5 * std::sin(2 * std::numbers::pi * 300 * t));
            sample = Complex(std::polar(amplitude, phase)
                             + std::polar(0.01, 2 * std::numbers::pi * (offset_ + rate_ / 5) * t));
        }
    }

private:
    double rate_, offset_, deviation_;
    std::uint64_t n_ = 0;
};

// The same station as a device's samples, through the front end.
class DeviceSource final : public kvchain::BasebandSource {
public:
    DeviceSource(const kvchain::FrontEndPlan &plan, double deviationHz, const kvchain::ChainKernels &kernels)
        : device_(plan.deviceRate, -plan.offsetHz, deviationHz), front_(plan, kernels)
    {
    }
    void read(std::span<Complex> baseband) override
    {
        while (ready_.size() < baseband.size()) {
            std::vector<Complex> device(1000);
            device_.read(device);
            front_.process(device, ready_);
        }
        std::copy_n(ready_.begin(), baseband.size(), baseband.begin());
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(baseband.size()));
    }

private:
    StationSource device_;
    kvchain::SdrFrontEnd front_;
    std::vector<Complex> ready_;
};

double deviationOf(kv::Mode mode) { return kv::isWideFm(mode) ? 75'000 : 3'000; }

// Half a second of audio, after the filters are full.
std::vector<float> audioOf(const std::shared_ptr<const kvchain::ChannelDesign> &design,
                           const std::optional<kvchain::FrontEndPlan> &plan, InstructionSet set)
{
    const kvchain::ChainKernels &kernels = kvchain::kernelsFor(set);
    std::optional<StationSource> station;
    std::optional<DeviceSource> device;
    kvchain::BasebandSource *source = nullptr;
    if (plan)
        source = &device.emplace(*plan, deviationOf(design->config.mode), kernels);
    else
        source = &station.emplace(design->basebandRate, design->channelCentreHz, deviationOf(design->config.mode));
    kvchain::ReceiverChain chain(design, *source, 1e-2, kernels);
    std::vector<float> audio(4000);
    chain.render(audio);
    chain.render(audio);
    return audio;
}

} // namespace

class KernelsTest : public QObject {
    Q_OBJECT

private slots:
    void bothSetsGiveTheSameAudio_data();
    void bothSetsGiveTheSameAudio();
    void settingChoosesTheSet();

private:
    kvchain::DesignCache designs_;
};

void KernelsTest::bothSetsGiveTheSameAudio_data()
{
    QTest::addColumn<kv::Mode>("mode");
    QTest::addColumn<bool>("wideBaseband");
    QTest::addColumn<double>("deviceRate"); // 0: the design's own baseband

    constexpr kv::Mode Modes[] = {kv::Mode::Am, kv::Mode::NarrowFm, kv::Mode::Lsb, kv::Mode::Usb, kv::Mode::WideFm};
    for (kv::Mode mode : Modes)
        for (bool wide : {false, true})
            if (wide || !kv::isWideFm(mode))
                QTest::newRow(qPrintable(QString("mode %1, %2 baseband").arg(int(mode)).arg(wide ? "wide" : "narrow")))
                    << mode << wide << 0.0;
    struct Device {
        kv::Mode mode;
        double rate;
    };
    constexpr Device Devices[] = {{kv::Mode::NarrowFm, 240'000},
                                  {kv::Mode::NarrowFm, 256'000},
                                  {kv::Mode::WideFm, 1'152'000},
                                  {kv::Mode::WideFm, 2'400'000}};
    for (const Device &d : Devices)
        QTest::newRow(qPrintable(QString("mode %1 from %2 S/s").arg(int(d.mode)).arg(d.rate)))
            << d.mode << kv::isWideFm(d.mode) << d.rate;
}

void KernelsTest::bothSetsGiveTheSameAudio()
{
    QFETCH(kv::Mode, mode);
    QFETCH(bool, wideBaseband);
    QFETCH(double, deviceRate);
    if (!kvchain::supported(InstructionSet::Avx2Fma))
        QSKIP("this CPU runs the portable kernels alone");
    const auto design = designs_.designFor({mode, wideBaseband});
    std::optional<kvchain::FrontEndPlan> plan;
    if (deviceRate > 0) {
        const double clean = wideBaseband ? 100'000 : 8'000;
        plan = kvchain::FrontEndPlan{deviceRate, design->basebandRate, deviceRate / 4, clean, 80};
    }
    const std::vector<float> portable = audioOf(design, plan, InstructionSet::Portable);
    const std::vector<float> vector = audioOf(design, plan, InstructionSet::Avx2Fma);
    double worst = 0, loudest = 0;
    for (std::size_t n = 0; n < portable.size(); ++n) {
        worst = std::max(worst, static_cast<double>(std::abs(portable[n] - vector[n])));
        loudest = std::max(loudest, static_cast<double>(std::abs(portable[n])));
    }
    QVERIFY2(loudest > 0.05, qPrintable(QString("the station is heard: peak %1").arg(loudest)));
    // Float rounding through a few hundred taps and the detector; a tap out
    // of place, a lost sample or a wrong phase is orders above.
    QVERIFY2(worst < 1e-5 * loudest, qPrintable(QString("the sets differ by %1 at peak %2").arg(worst).arg(loudest)));
}

void KernelsTest::settingChoosesTheSet()
{
    const char *setting = std::getenv("KVAPI_DSP_KERNELS");
    const bool portable = setting && std::strcmp(setting, "portable") == 0;
    const InstructionSet expected =
        portable || !kvchain::supported(InstructionSet::Avx2Fma) ? InstructionSet::Portable : InstructionSet::Avx2Fma;
    QCOMPARE(kvchain::chosenInstructionSet(), expected);
    QCOMPARE(&kvchain::chosenKernels(), &kvchain::kernelsFor(expected));
}

QTEST_GUILESS_MAIN(KernelsTest)
#include "kernels_test.moc"
