// The band's intermittent stations in kvband's baseband, read through
// SoapySDR itself as any SDR program reads it: each over's power appears at
// the station's offset when the schedule keys it up (band/intermittent.h),
// to the millisecond, and is gone at its end, nothing but noise between.
// Sample k of a stream tuned before it starts is at scene time k / rate.
#include "intermittent.h"
#include "only_our_soapy_modules.h"

#include <QtTest>

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Formats.hpp>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <optional>
#include <vector>

using kvband::Over;
using kvband::OverSchedule;

namespace {

constexpr double Rate = 240'000;
constexpr double OffsetHz = 50'000;    // the station above the centre, clear of DC
constexpr std::size_t Period = 24;     // samples of one turn of the offset at Rate
constexpr std::size_t Boxcar = 15;     // a 16 kHz wide low-pass: the channel's width
constexpr std::size_t PerWindow = 240; // 1 ms
constexpr double Window = static_cast<double>(PerWindow) / Rate;
static_assert(PerWindow % Boxcar == 0);

// Mean power at the station's offset, one value a millisecond: mixed down
// to 0 Hz and averaged over Boxcar samples at a time.
std::vector<double> powerByMillisecond(const std::vector<std::complex<float>> &samples)
{
    std::array<std::complex<double>, Period> down{};
    for (std::size_t i = 0; i < Period; ++i)
        down[i] = std::polar(1.0, -2 * std::numbers::pi * OffsetHz * static_cast<double>(i) / Rate);
    std::vector<double> power;
    for (std::size_t w = 0; (w + 1) * PerWindow <= samples.size(); ++w) {
        double sum = 0;
        for (std::size_t b = w * PerWindow; b < (w + 1) * PerWindow; b += Boxcar) {
            std::complex<double> mean;
            for (std::size_t i = b; i < b + Boxcar; ++i)
                mean += std::complex<double>(samples[i]) * down[i % Period];
            sum += std::norm(mean / double(Boxcar));
        }
        power.push_back(sum / (PerWindow / Boxcar));
    }
    return power;
}

double meanOver(const std::vector<double> &power, double from, double to)
{
    const auto first = static_cast<std::size_t>(std::ceil(from / Window));
    const auto last = std::min(power.size(), static_cast<std::size_t>(to / Window));
    if (last <= first)
        return 0;
    return std::accumulate(power.begin() + static_cast<std::ptrdiff_t>(first),
                           power.begin() + static_cast<std::ptrdiff_t>(last), 0.0)
           / static_cast<double>(last - first);
}

} // namespace

class KvbandOversTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { searchOnlyOurSoapyModules(); }

    void powerFollowsTheSchedule_data()
    {
        QTest::addColumn<qint64>("hz");
        QTest::newRow("repeater, 145.700 MHz") << qint64(kvband::RepeaterHz);
        QTest::newRow("air band, 124.350 MHz") << qint64(kvband::AirBandHz);
    }
    void powerFollowsTheSchedule()
    {
        QFETCH(qint64, hz);
        const OverSchedule &schedule = hz == kvband::RepeaterHz ? kvband::RepeaterOvers : kvband::AirBandOvers;
        constexpr double Seconds = 24;
        SoapySDR::Device *device = SoapySDR::Device::make("driver=kvband,pace=fast,short_reads=no");
        QVERIFY(device);
        device->setSampleRate(SOAPY_SDR_RX, 0, Rate);
        device->setFrequency(SOAPY_SDR_RX, 0, static_cast<double>(hz) - OffsetHz);
        SoapySDR::Stream *stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32);
        QVERIFY(stream);
        device->activateStream(stream);
        std::vector<std::complex<float>> samples(static_cast<std::size_t>(Seconds * Rate));
        std::size_t read = 0;
        while (read < samples.size()) {
            void *buffers[] = {samples.data() + read};
            int flags = 0;
            long long timeNs = 0;
            const int got = device->readStream(stream, buffers, samples.size() - read, flags, timeNs, 1'000'000);
            if (got <= 0)
                break;
            read += static_cast<std::size_t>(got);
        }
        device->deactivateStream(stream);
        device->closeStream(stream);
        SoapySDR::Device::unmake(device);
        QCOMPARE(read, samples.size());

        const std::vector<double> power = powerByMillisecond(samples);
        int overs = 0;
        for (Over over = schedule.over(0); schedule.over(over.number + 1).start < Seconds;
             over = schedule.over(over.number + 1)) {
            const Over next = schedule.over(over.number + 1);
            const double on = meanOver(power, over.start + 0.005, over.end - 0.005);
            const double off = meanOver(power, over.end + 0.005, next.start - 0.005);
            const double ratioDb = 10 * std::log10(on / off);
            // The edges: the first and the last millisecond above the midpoint (in dB) of the two.
            const double midpoint = std::sqrt(on * off);
            std::optional<double> rise, fall;
            for (auto w = static_cast<std::size_t>((over.start - 0.1) / Window);
                 static_cast<double>(w) * Window < next.start - 0.1; ++w) {
                if (power[w] > midpoint) {
                    rise = rise.value_or(static_cast<double>(w) * Window);
                    fall = static_cast<double>(w + 1) * Window;
                }
            }
            QVERIFY(rise && fall);
            qInfo("over %lld at %.4f..%.4f s: %.1f dB above the gap after it; above the midpoint %.4f..%.4f s",
                  static_cast<long long>(over.number), over.start, over.end, ratioDb, *rise, *fall);
            QVERIFY2(ratioDb > 30, "the station stands well above the noise while keyed, and is gone between");
            QVERIFY2(std::abs(*rise - over.start) <= 2 * Window, "keyed up when the schedule says");
            QVERIFY2(std::abs(*fall - over.end) <= 2 * Window, "keyed off when the schedule says");
            ++overs;
        }
        QVERIFY(overs >= 2);
    }
};

QTEST_APPLESS_MAIN(KvbandOversTest)
#include "kvband_overs_test.moc"
