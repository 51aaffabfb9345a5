// The watch over an SDR worker's device calls, with a bound of 300 ms: a
// call held past it is said once, naming the device and the call; quick
// calls are not; once the held call returned, the next one held is said
// again; a call held after stop() (a close, which nobody waits for) is not.
#include "call_watch.h"
#include "captured_stderr.h"

#include <QtTest>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr auto Bound = 300ms;

// Runs a call under the watch on a thread of its own, as the worker would,
// held inside it until release().
class HeldCall {
public:
    HeldCall(kvsoapy::CallWatch &watch, const char *name)
        : thread_([&watch, name, released = released_.get_future()] { watch(name, [&] { released.wait(); }); })
    {
    }
    ~HeldCall() { release(); }
    void release()
    {
        if (thread_.joinable()) {
            released_.set_value();
            thread_.join();
        }
    }

private:
    std::promise<void> released_;
    std::thread thread_;
};

std::vector<std::string> saidIn(CapturedStderr &captured)
{
    std::vector<std::string> said;
    for (const std::string &line : captured.lines())
        if (line.rfind("kvapi: ", 0) == 0)
            said.push_back(line);
    return said;
}

} // namespace

class CallWatchTest : public QObject {
    Q_OBJECT

private slots:
    void heldPastTheBoundIsSaidOnceAndAgainAfterItReturned()
    {
        CapturedStderr captured;
        kvsoapy::CallWatch watch("soapy device driver=test", Bound);
        watch.start();
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(watch("readStream", [] { return 7; }), 7);
        {
            HeldCall held(watch, "setFrequency");
            std::this_thread::sleep_for(Bound / 6);
            QCOMPARE(saidIn(captured).size(), std::size_t{0});
            std::this_thread::sleep_for(Bound * 3); // the watch looks again each bound: said once
        }
        std::vector<std::string> said = saidIn(captured);
        QCOMPARE(said.size(), std::size_t{1});
        QVERIFY2(said[0].find("kvapi: soapy device driver=test stopped answering (setFrequency for 0.") == 0,
                 said[0].c_str());
        {
            HeldCall held(watch, "getSampleRate");
            std::this_thread::sleep_for(Bound * 2);
        }
        said = saidIn(captured);
        QCOMPARE(said.size(), std::size_t{2});
        QVERIFY2(said[1].find("(getSampleRate for ") != std::string::npos, said[1].c_str());
    }

    void aCallThatThrowsEndsItsWatch()
    {
        CapturedStderr captured;
        kvsoapy::CallWatch watch("soapy device driver=test", Bound);
        watch.start();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 watch("setGain", []() -> int { throw std::runtime_error("refused"); }));
        std::this_thread::sleep_for(Bound * 2);
        QCOMPARE(saidIn(captured).size(), std::size_t{0});
    }

    void heldAfterStopIsNotSaid()
    {
        CapturedStderr captured;
        kvsoapy::CallWatch watch("soapy device driver=test", Bound);
        watch.start();
        watch.stop();
        HeldCall held(watch, "deactivateStream");
        std::this_thread::sleep_for(Bound * 2);
        QCOMPARE(saidIn(captured).size(), std::size_t{0});
    }
};

QTEST_APPLESS_MAIN(CallWatchTest)
#include "call_watch_test.moc"
