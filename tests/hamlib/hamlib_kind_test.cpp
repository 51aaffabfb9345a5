// The kind hamlib through its real table and real Hamlib: rigctld serving
// the dummy rig on loopback, rigctl as the independent reader of what
// reached the rig.
#include "hamlib_kind.h"
#include "kv_contract.h"
#include "rigctld_server.h"
#include "stderr_capture.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough for a few polls of the worker (10 Hz meters, 2 Hz frequency
// and mode) and a rigctl run each round, on a loaded machine under ASan.
constexpr auto SettleTimeout = 10s;
// What "does not wait on the rig" means for one table call: far below one
// Hamlib query to a rig that stopped answering (the 2 s timeout), far above
// a mutex and an atomic on a loaded machine.
constexpr auto CallBound = 50ms;

// Polls until the condition holds. It is tested before the first wait, so one that already holds
// costs no delay, and once more after the last wait. The deadline is looked at only between tests,
// so a slow condition, such as one that runs rigctl, can overrun the timeout.
bool eventually(const std::function<bool()> &condition, Clock::duration timeout = SettleTimeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        // Waits with the event loop running; the pause also keeps the polling from loading the
        // machine that the worker and rigctld share.
        QTest::qWait(50);
    }
    return true;
}

// Runs rigctl as a client of its own, so the answer shows what the rig holds and not what the
// device under test believes. The result is empty when rigctl fails or prints nothing; compared
// for equality with an expected text that is simply false, so eventually tries again.
std::optional<std::string> rigAnswer(const RigctldServer &server, const std::string &command)
{
    // Splits at each space, so "l AF" becomes the two arguments l and AF.
    const auto words = QString::fromStdString(command).split(' ');
    std::vector<std::string> arguments;
    for (const auto &word : words)
        arguments.push_back(word.toStdString());
    const auto lines = rigctl(server.address(), arguments);
    if (!lines || lines->empty())
        return std::nullopt;
    // Only the first line counts: for "m" rigctl prints the mode first and the passband after it.
    return lines->front();
}

// The slowest of many rounds of every control slot over the given time.
Clock::duration slowestCall(const KvKindTable *table, KvKindDevice *device, Clock::duration during)
{
    // One maximum over all the calls, so a single stalled call is enough to exceed the bound and
    // is not averaged away.
    Clock::duration slowest{};
    const auto time = [&](const std::function<void()> &call) {
        const auto start = Clock::now();
        call();
        slowest = std::max(slowest, Clock::now() - start);
    };
    const auto end = Clock::now() + during;
    // Each round asks for a frequency 1 kHz higher, so the worker keeps getting new wishes. The
    // end is checked between rounds only. Afterwards the device is left with the last of these
    // frequencies, USB and volume 20, which callers must allow for.
    for (std::int64_t hz = 7'000'000; Clock::now() < end; hz += 1000) {
        time([&] { table->setFrequency(device, hz); });
        time([&] { table->frequency(device); });
        time([&] { table->setMode(device, kv::modeCode(kv::Mode::Usb)); });
        time([&] { table->mode(device); });
        time([&] { table->setVolume(device, 20); });
        time([&] { table->volume(device); });
        time([&] { table->signalStrength(device); });
        time([&] { table->rawSignalStrength(device); });
        time([&] { table->power(device); });
        // Outside the timed calls, so the pause does not count. At 10 ms a round, 1500 ms allow at
        // most about 150 rounds, which keeps the frequencies near 7 MHz.
        QTest::qWait(10);
    }
    return slowest;
}

// For failure messages. The cast cuts off the fraction: a call of 50.9 ms breaks a bound of 50 ms
// and is still printed as 50.
long long milliseconds(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

} // namespace

// The tests share only the loaded kind; each opens its own device, most of them on a rigctld of
// their own. In DummyRig the server is declared before the rig, so the device is closed while its
// server still exists.
class HamlibKindTest : public QObject {
    Q_OBJECT

private:
    // Valid only between initTestCase and cleanupTestCase, because kind_ is null outside them.
    const KvKindTable *table() const { return kind_->table(); }
    // Owns the loaded library. It has to outlive each device, whose closing still calls through
    // the table.
    std::unique_ptr<HamlibKind> kind_;

private slots:
    // When a check fails here, Qt Test runs none of the tests, so they can use table() without
    // testing it for null.
    void initTestCase()
    {
        // Keeps libhamlib mapped after the kind unloads, so that the leak
        // checker can still name it (see lsan.supp).
        QVERIFY(dlopen("libhamlib.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
        kind_ = std::make_unique<HamlibKind>();
        QVERIFY2(kind_->table(), kind_->error().c_str());
        // Checked before a test calls through the table, since the two sides must agree on its
        // layout.
        QCOMPARE(table()->contractVersion, KV_KIND_CONTRACT_VERSION);
        QCOMPARE(std::string(table()->kind), std::string("hamlib"));
    }
    // Unloads the kind at a fixed point. The devices are locals of the tests, so they are all
    // closed by now.
    void cleanupTestCase() { kind_.reset(); }

    // Each row gives one bad setting and a text that the reason has to contain, not the whole
    // reason.
    void refusesBadSettings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("model not a number") << "model"
                                            << "ic7300"
                                            << "model 'ic7300' is not a whole number from 1 to 2147483647";
        QTest::newRow("model unknown") << "model"
                                       << "987654"
                                       << "Hamlib knows no model 987654";
        QTest::newRow("model negative") << "model"
                                        << "-2"
                                        << "model '-2' is not a whole number from 1 to 2147483647";
        QTest::newRow("power") << "power"
                               << "off"
                               << "power 'off' is neither soft nor rig";
        // The expected text stops after "from 1", so the speed rows leave the upper limit open.
        QTest::newRow("speed") << "speed"
                               << "fast"
                               << "speed 'fast' is not a whole number from 1";
        // This value and the next begin with a valid number: a parser that stopped at the first
        // character that is no digit would accept both as 9600.
        QTest::newRow("speed with junk") << "speed"
                                         << "9600baud"
                                         << "speed '9600baud' is not a whole number from 1";
        QTest::newRow("speed with a decimal comma") << "speed"
                                                    << "9600,5"
                                                    << "speed '9600,5' is not a whole number from 1";
        // 0 and 30001 lie just outside the accepted range, one at each end.
        QTest::newRow("timeout zero") << "timeout_ms"
                                      << "0"
                                      << "timeout_ms '0' is not a whole number from 1 to 30000";
        QTest::newRow("timeout above half a minute") << "timeout_ms"
                                                     << "30001"
                                                     << "timeout_ms '30001' is not a whole number from 1 to 30000";
        QTest::newRow("port empty") << "port"
                                    << ""
                                    << "port '' is empty or too long";
        // The reason lists the accepted keys in order, so a key added to the kind changes this
        // text too.
        QTest::newRow("unknown key") << "baud"
                                     << "9600"
                                     << "kind hamlib has no key 'baud' (it takes model, port, speed, timeout_ms, "
                                        "audio_in, audio_out, power)";
    }
    void refusesBadSettings()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        // A free port: should a bad setting slip through, the open fails
        // with Hamlib's reason instead, not with the one expected.
        const auto port = "127.0.0.1:" + std::to_string(freeLoopbackPort());
        // The row's setting comes after the port. In the row "port empty" the key port is
        // therefore given twice, and it is the second, empty one that has to be refused.
        OpenRig rig(table(), {{"port", port}, {key.toStdString(), value.toStdString()}});
        QVERIFY(!rig.device());
        QVERIFY2(QString::fromStdString(rig.reason()).contains(reason), rig.reason().c_str());
    }

    // Nothing listens on the port, so the connection is refused and not left unanswered; the test
    // tells these two failures apart by the time the open takes.
    void closedPortFailsTheOpenFast()
    {
        const auto port = "127.0.0.1:" + std::to_string(freeLoopbackPort());
        const auto start = Clock::now();
        OpenRig rig(table(), {{"port", port}});
        // Taken right after the constructor, which does the whole open, so that the checks below
        // do not count.
        const auto took = Clock::now() - start;
        QVERIFY(!rig.device());
        // Hamlib's own reason, after the device it names.
        QVERIFY2(QString::fromStdString(rig.reason()).contains("at " + QString::fromStdString(port) + ": IO error"),
                 rig.reason().c_str());
        // Refused at once, not after the 2 s timeout.
        QVERIFY2(took < 1s, std::to_string(milliseconds(took)).c_str());
    }

    void opensWithWhatTheDummyHas()
    {
        // Without audio: the DSP bit follows the sound server (hamlib_audio_test).
        DummyRig dummy(table(), {{"audio_in", "none"}});
        // Names for the two members of dummy, not copies; dummy still owns both.
        auto &[server, rig] = dummy;
        // Has to come before the first call through the table: without it a failed open would pass
        // a null device on. The message is the server's error or the reason the device gave.
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        QCOMPARE(rig.caps().maxVolume, 100);
        QCOMPARE(rig.caps().features & KV_FEATURE_DSP, 0);
        // The dummy behind rigctld sets ATT, AGC, IF and MUTE; rigctld does
        // not pass on its scan operations, so scanning stays the library's.
        const std::uint32_t handled = (1u << KV_CONTROL_ATTENUATOR) | (1u << KV_CONTROL_AGC)
                                      | (1u << KV_CONTROL_IF_SHIFT) | (1u << KV_CONTROL_MUTE);
        // Compared as a whole, so a control that is handled unexpectedly fails the test just as a
        // missing one does.
        QCOMPARE(rig.caps().controls, handled);
    }

    void frequenciesReachTheRig_data()
    {
        QTest::addColumn<qint64>("hz");
        // Ends in 1, so a frequency rounded to tens on its way would show.
        QTest::newRow("short wave, odd") << qint64{7'074'001};
        QTest::newRow("VHF") << qint64{145'500'000};
        QTest::newRow("largest word in Hz") << qint64{kv::LargestHzWord};
        // Does not fit a signed 32-bit number: cut down to one, it would become -2147483646.
        QTest::newRow("above 2^31 Hz") << qint64{2'147'483'650};
        QTest::newRow("largest word in tens") << qint64{kv::LargestEncodableFrequency - 9};
        QTest::newRow("long wave") << qint64{198'000};
    }
    void frequenciesReachTheRig()
    {
        QFETCH(qint64, hz);
        DummyRig dummy(table());
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        QCOMPARE(table()->setFrequency(rig.device(), hz), KV_TRUE);
        // Read without waiting: the wish has to show at once, before the rig has confirmed it.
        QCOMPARE(table()->frequency(rig.device()), hz);
        const auto expected = std::to_string(hz);
        // The setting itself is sent in the background, so the rig's side is polled.
        QVERIFY2(eventually([&] { return rigAnswer(server, "f") == expected; }),
                 rigAnswer(server, "f").value_or("no answer").c_str());
        // The worker's own read of the rig agrees.
        QTest::qWait(700);
        QCOMPARE(table()->frequency(rig.device()), hz);
    }

    void onlyTheLatestFrequencyIsSent()
    {
        DummyRig dummy(table());
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        // From 10,000,000 up to 10,199,900 in steps of 100: 2,000 wishes, made without a pause.
        for (std::int64_t hz = 10'000'000; hz < 10'200'000; hz += 100)
            table()->setFrequency(rig.device(), hz);
        // Lies outside the range of the loop, so no earlier wish can be mistaken for it.
        table()->setFrequency(rig.device(), 14'200'000);
        // The time limit is the real check: sent one by one at 20 ms each, 2,001 wishes would take
        // about 40 s, while eventually gives up after 10 s.
        QVERIFY(eventually([&] { return rigAnswer(server, "f") == "14200000"; }));
        // 2,001 wishes, each set taking 20-40 ms on the dummy: a queue of them
        // would take over a minute; coalesced, a few polls pass meanwhile.
        QVERIFY(eventually([&] { return rig.status().find("failures 0") != std::string::npos; }));
    }

    void aTurnOfTheRigsKnobShows()
    {
        DummyRig dummy(table());
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        // Set by another client of the same rigctld, so the device can learn of the change only by
        // reading the rig.
        QVERIFY(rigctl(server.address(), {"F", "3650000", "M", "LSB", "0"}));
        QVERIFY(eventually([&] { return table()->frequency(rig.device()) == 3'650'000; }));
        QVERIFY(eventually([&] { return table()->mode(rig.device()) == kv::modeCode(kv::Mode::Lsb); }));
    }

    void modesReachTheRig_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("hamlibMode");
        QTest::newRow("AM") << 1 << "AM";
        QTest::newRow("FMN is Hamlib's FM") << 2 << "FM";
        QTest::newRow("FMW") << 3 << "WFM";
        QTest::newRow("LSB") << 4 << "LSB";
        QTest::newRow("USB") << 5 << "USB";
        // 3 and 6 both become WFM, so the rig's answer alone cannot tell which was asked for; the
        // device has to remember it.
        QTest::newRow("FMM is WFM too") << 6 << "WFM";
    }
    void modesReachTheRig()
    {
        QFETCH(int, code);
        QFETCH(QString, hamlibMode);
        DummyRig dummy(table());
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        // Start from a mode other than the one asked for.
        const int other = code == 1 ? 5 : 1;
        QCOMPARE(table()->setMode(rig.device(), other), KV_TRUE);
        QVERIFY(eventually([&] { return rigAnswer(server, "m") != hamlibMode.toStdString(); }));
        QCOMPARE(table()->setMode(rig.device(), code), KV_TRUE);
        // The code asked for shows at once, whatever the rig has taken over so far.
        QCOMPARE(table()->mode(rig.device()), code);
        QVERIFY2(eventually([&] { return rigAnswer(server, "m") == hamlibMode.toStdString(); }),
                 rigAnswer(server, "m").value_or("no answer").c_str());
        // After the worker read the rig's WFM back, 6 is still 6.
        QTest::qWait(700);
        QCOMPARE(table()->mode(rig.device()), code);
    }

    void refusesCodesThatAreNoMode()
    {
        DummyRig dummy(table());
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        // Gives the mode a known value, so that the loop can tell whether a refused code changed
        // it.
        QCOMPARE(table()->setMode(rig.device(), 4), KV_TRUE);
        // 0 and 7 are the direct neighbours of the valid codes 1 to 6.
        for (const int code : {0, 7, -1, 100}) {
            QCOMPARE(table()->setMode(rig.device(), code), KV_FALSE);
            // A refused code must not replace the wish: the mode stays LSB.
            QCOMPARE(table()->mode(rig.device()), 4);
        }
    }

    // The table counts volume from 0 to 100 and the rig from 0 to 1, so 37 has to arrive as 0.37.
    // rigctl prints six decimals and the texts are compared exactly.
    void volumeReachesTheAfLevel()
    {
        DummyRig dummy(table());
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        for (const auto &[volume, af] :
             {std::pair{37, "0.370000"}, std::pair{100, "1.000000"}, std::pair{0, "0.000000"}}) {
            QCOMPARE(table()->setVolume(rig.device(), volume), KV_TRUE);
            QCOMPARE(table()->volume(rig.device()), volume);
            QVERIFY2(eventually([&] { return rigAnswer(server, "l AF") == std::string(af); }),
                     rigAnswer(server, "l AF").value_or("no answer").c_str());
        }
        // A level set on the rig itself shows.
        QVERIFY(rigctl(server.address(), {"L", "AF", "0.55"}));
        // The way back: 0.55 on the rig is 55 in the table.
        QVERIFY(eventually([&] { return table()->volume(rig.device()) == 55; }));
    }

    void controlsTheRigHasReachIt()
    {
        DummyRig dummy(table());
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        // The 1 is not a number of decibels: the rig is expected to report 10 for it below.
        QCOMPARE(table()->setControl(rig.device(), KV_CONTROL_ATTENUATOR, 1), KV_TRUE);
        QCOMPARE(table()->setControl(rig.device(), KV_CONTROL_MUTE, 1), KV_TRUE);
        QCOMPARE(table()->setControl(rig.device(), KV_CONTROL_IF_SHIFT, 250), KV_TRUE);
        QCOMPARE(table()->control(rig.device(), KV_CONTROL_IF_SHIFT), 250);
        // The dummy's first attenuator step is 10 dB.
        QVERIFY(eventually([&] { return rigAnswer(server, "l ATT") == "10"; }));
        // MUTE is a function to Hamlib and read with u, while the attenuator and the IF shift are
        // levels and read with l.
        QVERIFY(eventually([&] { return rigAnswer(server, "u MUTE") == "1"; }));
        QVERIFY(eventually([&] { return rigAnswer(server, "l IF") == "250"; }));
    }

    // The dummy's fixed STRENGTH is -12 dB over S9.
    void metersReadTheDummysFixedStrength()
    {
        DummyRig dummy(table());
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        // Makes sure of the premise first: if the dummy reported another strength, the comparison
        // below would mean nothing.
        QCOMPARE(rigAnswer(server, "l STRENGTH"), std::optional<std::string>("-12"));
        QVERIFY(eventually([&] { return table()->signalStrength(rig.device()) == kv::SignalStrengthS9 - 12; }));
        // The dummy's RAWSTR gives the same -12, which the raw scale clamps.
        QCOMPARE(table()->rawSignalStrength(rig.device()), 0);
    }

    // Without fixed data the dummy's STRENGTH is qrm + (0..35) - ATT, qrm
    // -20 dB below 7 MHz and -56 dB from 50 MHz: two ranges that do not overlap.
    void metersFollowTheDummysStrength()
    {
        // staticData = false makes the strength depend on the frequency, so a reading that follows
        // a retune must have come from the rig.
        DummyRig dummy(table(), {}, {.staticData = false, .port = 0, .inFrontOf = {}});
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        const auto readsWithin = [&](int lowest, int highest) {
            return eventually([&] {
                // Read once into a variable, so that both limits judge the same reading; the
                // strength varies from one poll to the next.
                const int reading = table()->signalStrength(rig.device());
                return reading >= lowest && reading <= highest;
            });
        };
        QVERIFY(rigctl(server.address(), {"F", "3500000"}));
        // At 3.5 MHz the strength is -20 plus 0 to 35, so S9 - 20 to S9 + 15.
        QVERIFY(readsWithin(kv::SignalStrengthS9 - 20, kv::SignalStrengthS9 + 15));
        QVERIFY(rigctl(server.address(), {"F", "145000000"}));
        // At 145 MHz the highest is -56 + 35 = -21, one below the lowest at 3.5 MHz, so a reading
        // left over from before the retune cannot pass.
        QVERIFY(readsWithin(0, kv::SignalStrengthS9 - 56 + 35));
        // Back again, so that the reading is seen to rise as well as fall.
        QVERIFY(rigctl(server.address(), {"F", "3500000"}));
        QVERIFY(readsWithin(kv::SignalStrengthS9 - 20, kv::SignalStrengthS9 + 15));
    }

    void softPowerOffReadsZeroAtOnce()
    {
        DummyRig dummy(table());
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        QCOMPARE(table()->setPower(rig.device(), 1), KV_TRUE);
        // Waits for a reading first; without one, the zero checked below would prove nothing.
        QVERIFY(eventually([&] { return table()->signalStrength(rig.device()) > 0; }));
        QCOMPARE(table()->setPower(rig.device(), 0), KV_TRUE);
        QCOMPARE(table()->power(rig.device()), 0);
        // Checked without eventually: the zero is due as soon as setPower returns, not at the next
        // poll.
        QCOMPARE(table()->signalStrength(rig.device()), 0);
        QCOMPARE(table()->rawSignalStrength(rig.device()), 0);
        // About three polls of the meters at 10 Hz: none of them may bring the reading back while
        // the power is off.
        QTest::qWait(300);
        QCOMPARE(table()->signalStrength(rig.device()), 0);
        // The rig itself stays on.
        QCOMPARE(rigctldAnswer(server.port(), "\\get_powerstat"), std::optional<std::string>("1"));
        QCOMPARE(table()->setPower(rig.device(), 1), KV_TRUE);
        QCOMPARE(table()->power(rig.device()), 1);
        QVERIFY(eventually([&] { return table()->signalStrength(rig.device()) == kv::SignalStrengthS9 - 12; }));
    }

    void aRigSwitchedOffNeverStallsACall()
    {
        // With power set to rig, setPower switches the rig itself, unlike in the test before.
        DummyRig dummy(table(), {{"power", "rig"}});
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        QCOMPARE(table()->setPower(rig.device(), 0), KV_TRUE);
        QCOMPARE(table()->signalStrength(rig.device()), 0);
        // Switched off, rigctld answers nothing but set_powerstat.
        QVERIFY(eventually([&] { return !rigctldAnswer(server.port(), "f", 500); }));
        const auto slowest = slowestCall(table(), rig.device(), 1500ms);
        QVERIFY2(slowest < CallBound, std::to_string(milliseconds(slowest)).c_str());
        QCOMPARE(table()->signalStrength(rig.device()), 0);
        // Back on: the wishes made while it was off reach it.
        QCOMPARE(table()->setPower(rig.device(), 1), KV_TRUE);
        QVERIFY(eventually([&] { return table()->signalStrength(rig.device()) == kv::SignalStrengthS9 - 12; }));
        // slowestCall set many frequencies while the rig was off, and how many depends on the
        // machine, so the expected value is read from the device and not written here.
        const auto tuned = std::to_string(table()->frequency(rig.device()));
        QVERIFY(eventually([&] { return rigAnswer(server, "f") == tuned; }));
    }

    void aRigctldThatStopsAnsweringNeverStallsACall()
    {
        StderrCapture errors;
        // A shorter timeout than the usual 2 s lets several queries time out within the 2500 ms
        // measured. At 500 ms one query still takes ten times CallBound, so a call that waited for
        // it would fail the test.
        DummyRig dummy(table(), {{"timeout_ms", "500"}});
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        // A reading must have arrived before the pause, so that the zero afterwards is a change.
        QVERIFY(eventually([&] { return table()->signalStrength(rig.device()) > 0; }));
        server.pause();
        const auto slowest = slowestCall(table(), rig.device(), 2500ms);
        QVERIFY2(slowest < CallBound, std::to_string(milliseconds(slowest)).c_str());
        QCOMPARE(table()->signalStrength(rig.device()), 0);
        server.resume();
        // The device has to recover by itself: nothing is reopened or set again here.
        QVERIFY2(eventually([&] { return table()->signalStrength(rig.device()) > 0; }), rig.status().c_str());
    }

    void rigctldKilledMidSessionAndStartedAgain()
    {
        // Declared first and so destroyed last, after the device and the server. outageLines reads
        // from it.
        StderrCapture errors;
        DummyRig dummy(table());
        auto &[server, rig] = dummy;
        QVERIFY2(dummy.opened(), dummy.problem().c_str());
        QVERIFY(eventually([&] { return table()->signalStrength(rig.device()) > 0; }));
        server.kill();
        // A lost server shows as a strength of 0, but only once the worker has noticed, hence the
        // wait.
        QVERIFY(eventually([&] { return table()->signalStrength(rig.device()) == 0; }));
        // Calls go on, wishes wait; a few reconnect attempts fail meanwhile.
        const auto slowest = slowestCall(table(), rig.device(), 2500ms);
        QVERIFY2(slowest < CallBound, std::to_string(milliseconds(slowest)).c_str());
        QCOMPARE(table()->signalStrength(rig.device()), 0);
        // Made after slowestCall, so it is the latest wish; the frequencies set there stay near 7
        // MHz and cannot be confused with it.
        table()->setFrequency(rig.device(), 10'100'000);

        // Counts afresh at each call. rfind with position 0 matches only at the start of a line,
        // and the address limits the count to this test's server.
        const auto outageLines = [&] {
            const auto lines = errors.lines();
            return std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
                return line.rfind("kvapi: ", 0) == 0
                       && line.find("at " + server.address() + " stopped answering") != std::string::npos;
            });
        };
        // One line for the whole outage: the reconnect attempts that failed meanwhile must not add
        // their own.
        QCOMPARE(outageLines(), 1);

        // The device knows only the address it was opened with, so the server has to come back
        // there.
        QVERIFY2(server.restart(), server.error().c_str());
        QVERIFY2(eventually([&] { return table()->signalStrength(rig.device()) == kv::SignalStrengthS9 - 12; }),
                 rig.status().c_str());
        // The latest wish made during the outage reached the rig once it answered.
        QVERIFY(eventually([&] { return rigAnswer(server, "f") == "10100000"; }));
        // The outage counts as one reconnect, however many attempts it took.
        QVERIFY2(rig.status().find("reconnects 1") != std::string::npos, rig.status().c_str());
        // Counted again, because coming back must not report the outage a second time.
        QCOMPARE(outageLines(), 1);
    }
};

// Runs the tests with a QCoreApplication: qWait gets its event loop, and no display is needed.
QTEST_GUILESS_MAIN(HamlibKindTest)
#include "hamlib_kind_test.moc"
