// The squelch's state machine on a synthetic sequence: blocks of 100 samples
// whose samples count on from 0 across the whole sequence, each with the
// level a receiver would have read for it. Every transmission's file is
// checked by its first sample and length, so the pre-roll, the attack, the
// hang and the minimum length are all seen at the sample.
#include "squelch.h"

#include <QTest>

#include <cstdint>
#include <vector>

using kvrec::Squelch;
using kvrec::SquelchSettings;

namespace {

constexpr std::int64_t blockSamples = 100;

struct Transmission {
    std::int64_t firstSample = -1;
    std::int64_t samples = 0;
    bool kept = false;
    bool ended = false;
    bool operator==(const Transmission &) const = default;
};

class CollectingSink : public kvrec::TransmissionSink {
public:
    std::vector<Transmission> transmissions;
    bool contiguous = true; // every file's samples follow one another

    void transmissionBegins() override { transmissions.push_back({}); }
    void transmissionAudio(std::span<const std::byte> pcm) override
    {
        Transmission &now = transmissions.back();
        for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
            const auto sample = static_cast<std::int64_t>(
                static_cast<std::uint16_t>(static_cast<unsigned>(pcm[i]) | static_cast<unsigned>(pcm[i + 1]) << 8));
            if (now.firstSample < 0)
                now.firstSample = sample;
            contiguous = contiguous && sample == (now.firstSample + now.samples) % 65536;
            ++now.samples;
        }
    }
    void transmissionEnds(bool keep) override
    {
        transmissions.back().kept = keep;
        transmissions.back().ended = true;
    }
};

// One block per level, its samples numbered on from where the last ended.
std::vector<Transmission> run(const SquelchSettings &settings, const std::vector<int> &levels, bool finish,
                              bool *contiguous = nullptr)
{
    CollectingSink sink;
    Squelch squelch(settings, sink);
    std::int64_t sample = 0;
    for (const int level : levels) {
        std::vector<std::byte> block;
        for (std::int64_t i = 0; i < blockSamples; ++i, ++sample) {
            block.push_back(static_cast<std::byte>(sample & 0xFF));
            block.push_back(static_cast<std::byte>(sample >> 8 & 0xFF));
        }
        squelch.feed(level, block);
    }
    if (finish)
        squelch.finish();
    if (contiguous)
        *contiguous = sink.contiguous;
    return sink.transmissions;
}

std::vector<int> levels(std::initializer_list<std::pair<int, int>> runs)
{
    std::vector<int> out;
    for (const auto &[level, count] : runs)
        out.insert(out.end(), static_cast<std::size_t>(count), level);
    return out;
}

SquelchSettings fixed(int level)
{
    SquelchSettings settings;
    settings.level = level;
    settings.attackSamples = 200; // two blocks
    settings.hangSamples = 300;   // three blocks
    settings.preRollSamples = 500;
    settings.minLengthSamples = 0;
    return settings;
}

} // namespace

Q_DECLARE_METATYPE(SquelchSettings)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(std::vector<Transmission>)

class SquelchTest : public QObject {
    Q_OBJECT

private slots:
    void transmissions_data();
    void transmissions();
    void finishEndsATransmissionUnderWay();
    void automaticLevelFollowsTheNoiseFloor();
};

void SquelchTest::transmissions_data()
{
    QTest::addColumn<SquelchSettings>("settings");
    QTest::addColumn<std::vector<int>>("levels");
    QTest::addColumn<std::vector<Transmission>>("expected");

    // The level rises at block 10 (sample 1000): the file begins 500 samples
    // before, and holds the over and the three blocks of hang after it.
    QTest::newRow("one over, pre-roll and hang") << fixed(30) << levels({{10, 10}, {50, 10}, {10, 10}})
                                                 << std::vector<Transmission>{{500, 500 + 1000 + 300, true, true}};
    QTest::newRow("noise alone writes nothing")
        << fixed(30) << levels({{10, 20}, {30, 5}, {10, 5}}) << std::vector<Transmission>{};
    // One block above is shorter than the attack of two.
    QTest::newRow("a blip shorter than the attack")
        << fixed(30) << levels({{10, 10}, {50, 1}, {10, 10}}) << std::vector<Transmission>{};
    // A dropout of two blocks is shorter than the hang of three: one file.
    QTest::newRow("a dropout inside the hang") << fixed(30) << levels({{10, 10}, {50, 5}, {10, 2}, {50, 5}, {10, 5}})
                                               << std::vector<Transmission>{{500, 500 + 1200 + 300, true, true}};
    QTest::newRow("two overs, two files")
        << fixed(30) << levels({{10, 10}, {50, 4}, {10, 10}, {50, 3}, {10, 4}})
        << std::vector<Transmission>{{500, 500 + 400 + 300, true, true}, {1900, 500 + 300 + 300, true, true}};
    // The rise comes before a full pre-roll was heard: the file begins at the start.
    QTest::newRow("a rise at the start") << fixed(30) << levels({{10, 2}, {50, 4}, {10, 3}})
                                         << std::vector<Transmission>{{0, 200 + 400 + 300, true, true}};
    SquelchSettings minimum = fixed(30);
    minimum.minLengthSamples = 1500;
    QTest::newRow("min-length drops the short over, keeps the long")
        << minimum << levels({{10, 10}, {50, 3}, {10, 10}, {50, 8}, {10, 4}})
        << std::vector<Transmission>{{500, 500 + 300 + 300, false, true}, {1800, 500 + 800 + 300, true, true}};
}

void SquelchTest::transmissions()
{
    QFETCH(SquelchSettings, settings);
    QFETCH(std::vector<int>, levels);
    QFETCH(std::vector<Transmission>, expected);
    bool contiguous = false;
    const std::vector<Transmission> heard = run(settings, levels, false, &contiguous);
    QCOMPARE(heard.size(), expected.size());
    for (std::size_t i = 0; i < heard.size(); ++i) {
        QCOMPARE(heard[i].firstSample, expected[i].firstSample);
        QCOMPARE(heard[i].samples, expected[i].samples);
        QCOMPARE(heard[i].kept, expected[i].kept);
        QCOMPARE(heard[i].ended, expected[i].ended);
    }
    QVERIFY2(contiguous, "a transmission's samples do not follow one another");
}

void SquelchTest::finishEndsATransmissionUnderWay()
{
    const std::vector<Transmission> heard = run(fixed(30), levels({{10, 10}, {50, 6}}), true);
    QCOMPARE(heard.size(), std::size_t{1});
    QCOMPARE(heard[0].firstSample, 500);
    QCOMPARE(heard[0].samples, 500 + 600);
    QVERIFY(heard[0].ended && heard[0].kept);
}

// The floor is measured while closed: a level 8 above a floor of 20 stays
// closed under a margin of 10, one 15 above opens.
void SquelchTest::automaticLevelFollowsTheNoiseFloor()
{
    SquelchSettings settings = fixed(0);
    settings.level.reset();
    settings.autoMargin = 10;
    CollectingSink sink;
    Squelch squelch(settings, sink);
    const std::vector<std::byte> block(2 * blockSamples);
    QVERIFY(!squelch.threshold());
    squelch.feed(90, block); // no floor yet: nothing opens
    QVERIFY(!squelch.threshold());
    for (int i = 0; i < 20; ++i)
        squelch.feed(20 + i % 3, block);
    QCOMPARE(squelch.threshold(), std::optional<int>(30));
    for (int i = 0; i < 5; ++i)
        squelch.feed(28, block);
    QCOMPARE(sink.transmissions.size(), std::size_t{0});
    for (int i = 0; i < 5; ++i)
        squelch.feed(35, block);
    QCOMPARE(squelch.state(), Squelch::State::Open);
    QCOMPARE(sink.transmissions.size(), std::size_t{1});
}

QTEST_GUILESS_MAIN(SquelchTest)
#include "squelch_test.moc"
