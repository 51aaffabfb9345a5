// Where a receiver's filters are designed (tens of milliseconds): never under
// the controls' lock, which GetFrequency and the meters take, so that a
// client's tune or mode change never holds the window's calls. Each design
// is caught as it begins, and another thread then asks for the frequency: it
// answers while the design runs only when the lock is free.
#include "receiver.h"
#include "section_settings.h"
#include "simulated_kind.h"

#include "channel_design.h"
#include "kv_contract.h"

#include <QtTest>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Far more than an unlocked GetFrequency takes on any machine; what waits
// this long waits for the design's end.
constexpr auto LockProbeBound = 5s;

struct Probe {
    kvlib::Receiver *receiver = nullptr;
    int designs = 0;
    int underLock = 0;
    std::vector<std::thread> askers; // joined once the design has let go
};
Probe probe;

void probeTheLock(kvchain::ChainConfig)
{
    ++probe.designs;
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> answer = answered->get_future();
    probe.askers.emplace_back([answered] {
        probe.receiver->frequency();
        answered->set_value();
    });
    if (answer.wait_for(LockProbeBound) != std::future_status::ready)
        ++probe.underLock;
}

struct Step {
    std::int64_t frequencyHz = 0; // 0: the mode alone
    kv::Mode mode = kv::Mode::NarrowFm;
};

// Stations of wide FM reach 100 kHz into a narrow mode's band: 100.05 MHz
// lies in the reach of the station at 100 MHz, 101 MHz in none.
constexpr std::int64_t InReachHz = 100'050'000;
constexpr std::int64_t OutOfReachHz = 101'000'000;

} // namespace

Q_DECLARE_METATYPE(Step)

class ReceiverDesignsTest : public QObject {
    Q_OBJECT

private slots:
    void designsRunOutsideTheControlsLock_data()
    {
        QTest::addColumn<Step>("before");
        QTest::addColumn<Step>("change");
        QTest::newRow("a tune into a wide station's reach")
            << Step{OutOfReachHz, kv::Mode::NarrowFm} << Step{InReachHz, kv::Mode::NarrowFm};
        QTest::newRow("a tune out of a wide station's reach")
            << Step{InReachHz, kv::Mode::NarrowFm} << Step{OutOfReachHz, kv::Mode::NarrowFm};
        QTest::newRow("a first-used mode") << Step{InReachHz, kv::Mode::NarrowFm} << Step{0, kv::Mode::Am};
    }

    void designsRunOutsideTheControlsLock()
    {
        QFETCH(Step, before);
        QFETCH(Step, change);
        const KvKindTable &table = *kv_built_in_sim()->table;
        const SectionSettings noSpeaker(table, {{"audio_out", "none"}});
        KvKindCaps caps{};
        char reason[256] = {};
        KvKindDevice *device = table.open(noSpeaker.data(), noSpeaker.size(), &caps, reason, sizeof reason);
        QVERIFY2(device, reason);
        // A receiver of its own makes the designs anew: the cache lives while one is open.
        auto receiver = std::make_unique<kvlib::Receiver>(1, table, device, caps, "device 0");
        QVERIFY(receiver->setFrequency(before.frequencyHz));
        QVERIFY(receiver->setMode(kv::modeCode(before.mode)));

        probe = Probe{};
        probe.receiver = receiver.get();
        kvchain::DesignCache::observe(probeTheLock);
        const bool changed = change.frequencyHz ? receiver->setFrequency(change.frequencyHz)
                                                : receiver->setMode(kv::modeCode(change.mode));
        kvchain::DesignCache::observe(nullptr);
        for (std::thread &asker : probe.askers)
            asker.join();

        QVERIFY(changed);
        QVERIFY2(probe.designs > 0, "the change designs no filters: the test shows nothing");
        QCOMPARE(probe.underLock, 0);
        QCOMPARE(receiver->frequency(), change.frequencyHz ? change.frequencyHz : before.frequencyHz);
    }
};

QTEST_GUILESS_MAIN(ReceiverDesignsTest)
#include "receiver_designs_test.moc"
