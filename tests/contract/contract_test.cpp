// The contract every kind of receiver behind KVAPI32.DLL keeps, run against
// one kind at a time (KV_CONTRACT_KIND names its fixture): every buffer
// handed over comes back exactly once and in order, also across dspClose,
// CloseRadioDevice and unloading the library with a stream open; the size
// argument and null blocks are refused; a handle that is not open does
// nothing and returns 0; a careless host (a null post, a header handed over
// twice, entries called from within a post) neither crashes nor hangs; and
// entries return quickly while a stream runs.
#include "kind_fixture.h"
#include "scoped_environment.h"
#include "sim_library.h"
#include "stream_buffers.h"
#include "test_target.h"

#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Recording = 0;
constexpr int Playback = 1;

std::uint32_t doneMessage(int direction) { return direction == Recording ? KV_WM_DSP_IN_DONE : KV_WM_DSP_OUT_DONE; }

// An entry a careless host may call from within a post, and what it must answer there.
enum class FromPost { DspClose, CloseRadioDevice, InReset, OutReset, Pause, GetSignalStrength, AddBuffer };

} // namespace

Q_DECLARE_METATYPE(FromPost)

class ContractTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        fixture_ = makeKindFixture(qEnvironmentVariable("KV_CONTRACT_KIND", QStringLiteral("sim")).toStdString());
        QVERIFY2(fixture_, "KV_CONTRACT_KIND names no fixture");
        QVERIFY2(fixture_->start(), fixture_->startFailure().c_str());
        qInfo("kind fixture: %s", fixture_->name().c_str());
    }
    void cleanupTestCase() { fixture_.reset(); }

    void init()
    {
        library_ = std::make_unique<SimLibrary>();
        QVERIFY2(library_->loaded(), library_->error().c_str());
    }
    void cleanup() { QVERIFY(library_->unload()); }

    void opening_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("withDsp");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("withTarget");
        QTest::addColumn<int>("blockBytes");
        for (int direction : {Recording, Playback}) {
            const char *name = direction == Recording ? "record" : "play";
            QTest::addRow("%s: with a DSP", name)
                << direction << true << int{KV_DSP_STREAM_FORMAT} << true << BlockBytes;
            QTest::addRow("%s: no DSP", name) << direction << false << int{KV_DSP_STREAM_FORMAT} << true << 0;
            QTest::addRow("%s: another format", name)
                << direction << true << int{KV_DSP_STREAM_FORMAT + 1} << true << 0;
            QTest::addRow("%s: format 0", name) << direction << true << 0 << true << 0;
            QTest::addRow("%s: no target", name) << direction << true << int{KV_DSP_STREAM_FORMAT} << false << 0;
        }
    }
    void opening()
    {
        QFETCH(int, direction);
        QFETCH(bool, withDsp);
        QFETCH(int, format);
        QFETCH(bool, withTarget);
        QFETCH(int, blockBytes);
        const std::int32_t h = lib().OpenRadioDevice(withDsp ? kind().dspDevice : kind().otherDevice);
        TestTarget target;
        QCOMPARE(open(direction, h, format, withTarget ? target.target() : nullptr), blockBytes);
        QCOMPARE(lib().dspClose(h), blockBytes > 0 ? KV_TRUE : KV_FALSE);
    }

    void oneStreamAtATime()
    {
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        TestTarget target;
        QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target()), 0);
        QCOMPARE(lib().dspOutOpen(h, KV_DSP_STREAM_FORMAT, target.target()), 0);
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        QCOMPARE(lib().dspOutOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
    }

    // A buffer refused is not taken: it never comes back.
    void refusedBuffers_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("headerSize");
        QTest::addColumn<bool>("withBlock");
        QTest::addColumn<bool>("toTheOpenStream");
        for (int direction : {Recording, Playback}) {
            const char *name = direction == Recording ? "record" : "play";
            for (int size : {0, 28, 31, 33, 64, -32})
                QTest::addRow("%s: header size %d", name, size) << direction << size << true << true;
            QTest::addRow("%s: no block", name) << direction << HeaderSize << false << true;
            QTest::addRow("%s: the other direction", name) << direction << HeaderSize << true << false;
        }
    }
    void refusedBuffers()
    {
        QFETCH(int, direction);
        QFETCH(int, headerSize);
        QFETCH(bool, withBlock);
        QFETCH(bool, toTheOpenStream);
        const ScopedEnvironment fastest{{"KVAPI_TIME_SCALE", "0"}, {"KVAPI_TEST_PATTERN", "1"}};
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        TestTarget target;
        QCOMPARE(open(direction, h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        Buffers buffers(1, BlockBytes);
        if (!withBlock)
            buffers[0]->Data = nullptr;
        const int handedTo = toTheOpenStream ? direction : 1 - direction;
        QCOMPARE(handOver(handedTo, h, buffers[0], headerSize), KV_FALSE);
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        QCOMPARE(target.count(), std::size_t{0});
        QCOMPARE(lib().dspInAddBuffer(h, buffers[0], HeaderSize), KV_FALSE); // no stream open now
    }

    void bufferDoneChecksTheSize()
    {
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        DspBufferHeader header{};
        QCOMPARE(lib().dspBufferDone(h, &header, HeaderSize), KV_TRUE);
        QCOMPARE(lib().dspBufferDone(h, &header, HeaderSize - 4), KV_FALSE);
        QCOMPARE(lib().dspBufferDone(h, nullptr, HeaderSize), KV_FALSE);
    }

    // Closing returns what is still queued, in order, before it returns, and
    // nothing comes back after.
    void closingReturnsWhatIsQueued_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("closeTheReceiver");
        QTest::newRow("record, dspClose") << Recording << false;
        QTest::newRow("record, CloseRadioDevice") << Recording << true;
        QTest::newRow("play, dspClose") << Playback << false;
        QTest::newRow("play, CloseRadioDevice") << Playback << true;
    }
    void closingReturnsWhatIsQueued()
    {
        QFETCH(int, direction);
        QFETCH(bool, closeTheReceiver);
        const ScopedEnvironment realTime{{"KVAPI_TIME_SCALE", "1"}, {"KVAPI_TEST_PATTERN", nullptr}};
        const std::size_t idleThreads = threadCount();
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        lib().SetPower(h, KV_TRUE);
        // A device may keep a worker of its own while it is open (an SDR's IQ
        // stream): after dspClose only the stream's worker must be gone.
        const std::size_t openThreads = threadCount();
        TestTarget target;
        QCOMPARE(open(direction, h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        Buffers buffers(6, BlockBytes);
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            buffers[i]->BytesRecorded = -1;
            QCOMPARE(handOver(direction, h, buffers[i], HeaderSize), KV_TRUE);
        }
        // The simulated receiver's first is due only after 128 ms; a device
        // takes it at once and works on it until the close, which lets it finish.
        const std::int32_t queued = lib().GetDmaStatus(h, 0, 0, 0);
        if (kind().simulatedAudio)
            QCOMPARE(queued, 6);
        else
            QVERIFY2(queued == 6 || queued == 5, qPrintable(QString::number(queued)));
        if (closeTheReceiver)
            QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
        else
            QCOMPARE(lib().dspClose(h), KV_TRUE);

        const std::vector<Posted> posts = target.snapshot();
        QCOMPARE(posts.size(), buffers.size());
        for (std::size_t i = 0; i < posts.size(); ++i) {
            QCOMPARE(posts[i].header, buffers[i]);
            QCOMPARE(posts[i].message, doneMessage(direction));
            QCOMPARE(posts[i].handle, std::intptr_t{h});
            const bool mayBeFilled = i == 0 && !kind().simulatedAudio;
            if (direction == Recording && !mayBeFilled)
                QCOMPARE(posts[i].bytesRecorded, 0);
            else if (direction == Recording)
                QVERIFY(posts[i].bytesRecorded == 0 || posts[i].bytesRecorded == BlockBytes);
        }
        QCOMPARE(threadCount(), closeTheReceiver ? idleThreads : openThreads);
        QTest::qSleep(200);
        QCOMPARE(target.count(), buffers.size());
    }

    // Buffers handed straight back from within the post, while the test
    // closes the stream meanwhile: each comes back once per hand-over.
    void everyHandOverComesBackOnce_data()
    {
        QTest::addColumn<int>("direction");
        QTest::newRow("record") << Recording;
        QTest::newRow("play") << Playback;
    }
    void everyHandOverComesBackOnce()
    {
        QFETCH(int, direction);
        const ScopedEnvironment fastest{{"KVAPI_TIME_SCALE", "0"}, {"KVAPI_TEST_PATTERN", "1"}};
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        TestTarget target;
        Buffers buffers(8, BlockBytes);
        std::mutex countsMutex;
        std::map<const DspBufferHeader *, int> handedOver;
        const auto giveBack = [&](DspBufferHeader *header) {
            const std::lock_guard lock(countsMutex);
            if (handOver(direction, h, header, HeaderSize) == KV_TRUE)
                ++handedOver[header];
        };
        target.onPost = [&](const Posted &posted) { giveBack(posted.header); };
        QCOMPARE(open(direction, h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        for (std::size_t i = 0; i < buffers.size(); ++i)
            giveBack(buffers[i]);
        // As fast as the simulated receiver goes; a device gives 8 blocks a second.
        QVERIFY(target.waitFor(kind().simulatedAudio ? 2000 : 16));
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        const std::size_t posts = target.count();

        std::map<const DspBufferHeader *, int> cameBack;
        for (const Posted &posted : target.snapshot())
            ++cameBack[posted.header];
        const std::lock_guard lock(countsMutex);
        QCOMPARE(cameBack, handedOver);
        QTest::qSleep(50);
        QCOMPARE(target.count(), posts);
    }

    // Unloading the library with a stream running closes it: the worker is
    // joined and the queued buffers come back before dlclose returns.
    void unloadingClosesTheStream()
    {
        const ScopedEnvironment realTime{{"KVAPI_TIME_SCALE", "1"}, {"KVAPI_TEST_PATTERN", nullptr}};
        const std::size_t idle = threadCount();
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        lib().SetPower(h, KV_TRUE);
        TestTarget target;
        lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target());
        Buffers buffers(3, BlockBytes);
        for (std::size_t i = 0; i < buffers.size(); ++i)
            lib().dspInAddBuffer(h, buffers[i], HeaderSize);
        QVERIFY(library_->unload());
        QCOMPARE(threadCount(), idle);
        const std::vector<Posted> posts = target.snapshot();
        QCOMPARE(posts.size(), buffers.size());
        for (std::size_t i = 0; i < posts.size(); ++i)
            QCOMPARE(posts[i].header, buffers[i]);
    }

    // The target frees each buffer as it is posted: the sanitizer build
    // catches the library touching one afterwards.
    void postedBuffersAreLeftAlone()
    {
        const ScopedEnvironment fastest{{"KVAPI_TIME_SCALE", "0"}, {"KVAPI_TEST_PATTERN", "1"}};
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        TestTarget target;
        std::vector<std::uint16_t> firstSamples;
        target.onPost = [&](const Posted &posted) {
            firstSamples.push_back(sampleAt(*posted.header, 0));
            delete[] static_cast<unsigned char *>(posted.header->Data);
            delete posted.header;
        };
        lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target());
        constexpr int count = 20;
        for (int i = 0; i < count; ++i) {
            auto *header = new DspBufferHeader{};
            header->Data = new unsigned char[BlockBytes];
            header->BufferLength = BlockBytes;
            QCOMPARE(lib().dspInAddBuffer(h, header, HeaderSize), KV_TRUE);
        }
        QVERIFY(target.waitFor(count));
        lib().dspClose(h);
        QCOMPARE(firstSamples.size(), std::size_t{count});
        // Every kind records the counter pattern when asked, which shows the order.
        for (int i = 0; i < count; ++i)
            QCOMPARE(firstSamples[static_cast<std::size_t>(i)], static_cast<std::uint16_t>(i * 1024));
    }

    void deviceInformationChecksTheSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("0") << 0;
        QTest::newRow("147") << 147;
        QTest::newRow("149") << 149;
        QTest::newRow("32-bit pointer form 144") << 144;
        QTest::newRow("-148") << -148;
    }
    void deviceInformationChecksTheSize()
    {
        QFETCH(int, size);
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        RadioInfo info;
        std::memset(&info, 0x5A, sizeof info);
        info.Size = size;
        RadioInfo before = info;
        QCOMPARE(lib().GetRadioDeviceInfo(h, &info), KV_FALSE);
        QVERIFY(std::memcmp(&info, &before, sizeof info) == 0);
        QCOMPARE(lib().GetRadioDeviceInfo(h, nullptr), KV_FALSE);
    }

    // Every entry given a handle that is not open does nothing and returns 0,
    // and the open receiver beside it keeps its settings.
    void handlesThatAreNotOpen_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("0") << 0;
        QTest::newRow("-1") << -1;
        QTest::newRow("the open handle + 1") << 1;
        QTest::newRow("a closed handle") << 2;
        QTest::newRow("INT_MAX") << INT_MAX;
    }
    void handlesThatAreNotOpen()
    {
        QFETCH(int, offset);
        const std::int32_t open = lib().OpenRadioDevice(kind().dspDevice);
        lib().SetFrequency(open, 7'150'000);
        lib().SetMode(open, 4);
        lib().SetVolume(open, 9);
        lib().SetPower(open, KV_TRUE);
        std::int32_t bad = 0;
        if (offset == 1)
            bad = open + 1;
        else if (offset == 2) {
            bad = lib().OpenRadioDevice(kind().otherDevice);
            lib().CloseRadioDevice(bad);
        } else
            bad = offset;

        RadioInfo info{};
        info.Size = sizeof info;
        DspBufferHeader header{};
        QStringList answered;
        const auto check = [&](const char *entry, long long result) {
            if (result != 0)
                answered << QString::fromLatin1(entry);
        };
        check("CloseRadioDevice", lib().CloseRadioDevice(bad));
        check("GetSignalStrength", lib().GetSignalStrength(bad));
        check("GetRawSignalStrength", lib().GetRawSignalStrength(bad));
        check("GetFrequency", lib().GetFrequency(bad));
        check("GetMode", lib().GetMode(bad));
        check("GetVolume", lib().GetVolume(bad));
        check("GetAtten", lib().GetAtten(bad));
        check("GetMute", lib().GetMute(bad));
        check("GetPower", lib().GetPower(bad));
        check("GetScanMode", lib().GetScanMode(bad));
        check("GetBFOOffset", lib().GetBFOOffset(bad));
        check("GetIFShift", lib().GetIFShift(bad));
        check("GetAudioSource", lib().GetAudioSource(bad));
        check("GetDSPSource", lib().GetDSPSource(bad));
        check("dspClose", lib().dspClose(bad));
        check("dspPause", lib().dspPause(bad));
        check("dspResume", lib().dspResume(bad));
        check("dspOutReset", lib().dspOutReset(bad));
        check("dspInReset", lib().dspInReset(bad));
        check("GetDACValue", lib().GetDACValue(bad));
        check("GetInterruptCount", lib().GetInterruptCount(bad));
        check("GetRadioDeviceInfo", lib().GetRadioDeviceInfo(bad, &info));
        check("SetFrequency", lib().SetFrequency(bad, 14'000'000));
        check("SetMode", lib().SetMode(bad, 1));
        check("SetVolume", lib().SetVolume(bad, 30));
        check("SetAtten", lib().SetAtten(bad, 1));
        check("SetMute", lib().SetMute(bad, 1));
        check("SetPower", lib().SetPower(bad, KV_FALSE));
        check("SetScanMode", lib().SetScanMode(bad, 1));
        check("SetBFOOffset", lib().SetBFOOffset(bad, 1));
        check("SetIFShift", lib().SetIFShift(bad, 1));
        check("SetAudioSource", lib().SetAudioSource(bad, 1));
        check("SetDSPSource", lib().SetDSPSource(bad, 1));
        check("SetAGC", lib().SetAGC(bad, 1));
        check("SetIFGain", lib().SetIFGain(bad, 1));
        check("GetAGC", lib().GetAGC(bad, 0));
        check("GetIFGain", lib().GetIFGain(bad, 0));
        check("dspSendByte", lib().dspSendByte(bad, 1));
        check("dspReadByte", lib().dspReadByte(bad, 0));
        check("EnableRadioNotification", lib().EnableRadioNotification(bad, 1));
        check("EnableAsyncMode", lib().EnableAsyncMode(bad, 1));
        check("dspOpen", lib().dspOpen(bad, KV_DSP_STREAM_FORMAT, 0));
        check("dspOutWrite", lib().dspOutWrite(bad, &header, sizeof header));
        check("dspInAddBuffer", lib().dspInAddBuffer(bad, &header, sizeof header));
        check("dspBufferDone", lib().dspBufferDone(bad, &header, sizeof header));
        KvNotifyTarget target{[](KvNotifyTarget *, uint32_t, intptr_t, intptr_t) {}};
        check("dspInOpen", lib().dspInOpen(bad, KV_DSP_STREAM_FORMAT, &target));
        check("dspOutOpen", lib().dspOutOpen(bad, KV_DSP_STREAM_FORMAT, &target));
        check("GetModeStringA", lib().GetModeStringA(bad, 1, 0, 16));
        check("GetModeStringW", lib().GetModeStringW(bad, 1, 0, 16));
        check("GetDmaStatus", lib().GetDmaStatus(bad, 0, 0, 0));
        lib().GetRadioInfoModeList(bad, 0, 0);
        lib().LoadCalibrationData(bad);
        lib().Is16bitRadio(bad);
        QVERIFY2(answered.isEmpty(), qPrintable(answered.join(QStringLiteral(", "))));

        QCOMPARE(lib().GetFrequency(open), 7'150'000u);
        QCOMPARE(lib().GetMode(open), 4);
        QCOMPARE(lib().GetVolume(open), 9);
        QCOMPARE(lib().GetPower(open), KV_TRUE);
        QCOMPARE(lib().GetAtten(open), 0);
        QCOMPARE(lib().OpenRadioCount(), 1);
    }

    // A target whose post is null cannot be posted to: refused like no target.
    void nullPostIsRefused()
    {
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        KvNotifyTarget target{nullptr};
        QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, &target), 0);
        QCOMPARE(lib().dspOutOpen(h, KV_DSP_STREAM_FORMAT, &target), 0);
        QCOMPARE(lib().dspClose(h), KV_FALSE);
    }

    // A header the library holds already is refused, and comes back once.
    void headerHandedOverTwice_data()
    {
        QTest::addColumn<int>("direction");
        QTest::newRow("record") << Recording;
        QTest::newRow("play") << Playback;
    }
    void headerHandedOverTwice()
    {
        QFETCH(int, direction);
        const ScopedEnvironment fastest{{"KVAPI_TIME_SCALE", "0"}, {"KVAPI_TEST_PATTERN", "1"}};
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        TestTarget target;
        QCOMPARE(open(direction, h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        QCOMPARE(lib().dspPause(h), KV_TRUE);
        Buffers buffers(2, BlockBytes);
        QCOMPARE(handOver(direction, h, buffers[0], HeaderSize), KV_TRUE);
        QCOMPARE(handOver(direction, h, buffers[1], HeaderSize), KV_TRUE);
        QCOMPARE(handOver(direction, h, buffers[0], HeaderSize), KV_FALSE);
        QCOMPARE(lib().GetDmaStatus(h, 0, 0, 0), 2);
        QCOMPARE(lib().dspResume(h), KV_TRUE);
        QVERIFY(target.waitFor(2));
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        const std::vector<Posted> posts = target.snapshot();
        QCOMPARE(posts.size(), std::size_t{2});
        QCOMPARE(posts[0].header, buffers[0]);
        QCOMPARE(posts[1].header, buffers[1]);
    }

    // From within a post, on the library's own thread, an entry either does
    // its job or returns 0 at once; the stream goes on and every buffer
    // still comes back exactly once.
    void entriesFromWithinAPost_data()
    {
        QTest::addColumn<FromPost>("entry");
        QTest::addColumn<int>("answer");
        QTest::newRow("dspClose: 0") << FromPost::DspClose << 0;
        QTest::newRow("CloseRadioDevice: 0") << FromPost::CloseRadioDevice << 0;
        QTest::newRow("dspInReset: 0") << FromPost::InReset << 0;
        QTest::newRow("dspOutReset: 0") << FromPost::OutReset << 0;
        QTest::newRow("dspPause: done") << FromPost::Pause << int{KV_TRUE};
        QTest::newRow("GetSignalStrength: done") << FromPost::GetSignalStrength << -2;
        QTest::newRow("dspInAddBuffer: done") << FromPost::AddBuffer << int{KV_TRUE};
    }
    void entriesFromWithinAPost()
    {
        QFETCH(FromPost, entry);
        QFETCH(int, answer);
        const ScopedEnvironment fastest{{"KVAPI_TIME_SCALE", "0"}, {"KVAPI_TEST_PATTERN", "1"}};
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        lib().SetPower(h, KV_TRUE);
        TestTarget target;
        Buffers buffers(4, BlockBytes);
        Buffers extra(1, BlockBytes);
        std::atomic<int> answered{INT_MIN};
        std::atomic<bool> called{false};
        target.onPost = [&](const Posted &) {
            if (called.exchange(true))
                return;
            switch (entry) {
            case FromPost::DspClose:
                answered = lib().dspClose(h);
                break;
            case FromPost::CloseRadioDevice:
                answered = lib().CloseRadioDevice(h);
                break;
            case FromPost::InReset:
                answered = lib().dspInReset(h);
                break;
            case FromPost::OutReset:
                answered = lib().dspOutReset(h);
                break;
            case FromPost::Pause:
                answered = lib().dspPause(h);
                break;
            case FromPost::GetSignalStrength:
                answered = lib().GetSignalStrength(h) >= 0 ? -2 : -3;
                break;
            case FromPost::AddBuffer:
                answered = lib().dspInAddBuffer(h, extra[0], HeaderSize);
                break;
            }
        };
        QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        for (std::size_t i = 0; i < buffers.size(); ++i)
            QCOMPARE(lib().dspInAddBuffer(h, buffers[i], HeaderSize), KV_TRUE);
        QVERIFY(target.waitFor(1));
        for (int wait = 0; wait < 1000 && answered == INT_MIN; ++wait)
            QTest::qSleep(5);
        QCOMPARE(int{answered}, answer);
        if (entry == FromPost::Pause)
            QCOMPARE(lib().dspResume(h), KV_TRUE);
        const std::size_t expected = buffers.size() + (entry == FromPost::AddBuffer ? 1 : 0);
        QVERIFY(target.waitFor(expected));
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        QCOMPARE(lib().CloseRadioDevice(h), KV_TRUE);
        std::map<const DspBufferHeader *, int> cameBack;
        for (const Posted &posted : target.snapshot())
            ++cameBack[posted.header];
        QCOMPARE(cameBack.size(), expected);
        for (const auto &[header, times] : cameBack)
            QCOMPARE(times, 1);
    }

    // The window calls entries on its own thread: none may wait on the
    // stream's worker or the device. The slowest call is reported.
    void entriesReturnQuicklyWhileStreaming()
    {
        const ScopedEnvironment realTime{{"KVAPI_TIME_SCALE", "1"}, {"KVAPI_TEST_PATTERN", nullptr}};
        const std::int32_t h = lib().OpenRadioDevice(kind().dspDevice);
        lib().SetPower(h, KV_TRUE);
        TestTarget target;
        Buffers buffers(10, BlockBytes);
        target.onPost = [&](const Posted &posted) { lib().dspInAddBuffer(h, posted.header, HeaderSize); };
        QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        for (std::size_t i = 0; i < buffers.size(); ++i)
            lib().dspInAddBuffer(h, buffers[i], HeaderSize);
        Clock::duration slowest{};
        const auto timed = [&](auto call) {
            const Clock::time_point start = Clock::now();
            call();
            slowest = std::max(slowest, Clock::now() - start);
        };
        const std::uint32_t frequencies[] = {100'000'000, 7'150'000, 145'500'000};
        for (int tick = 0; tick < 30; ++tick) {
            timed([&] { lib().GetSignalStrength(h); });
            timed([&] { lib().GetRawSignalStrength(h); });
            timed([&] { lib().SetFrequency(h, frequencies[tick % 3]); });
            timed([&] { lib().SetMode(h, 1 + tick % 6); });
            timed([&] { lib().SetVolume(h, tick); });
            timed([&] { lib().GetFrequency(h); });
            QTest::qSleep(10);
        }
        timed([&] { lib().dspClose(h); }); // finishes the block on its way: at most one block's time
        const double ms = std::chrono::duration<double, std::milli>(slowest).count();
        qInfo("slowest entry call while streaming: %.3f ms", ms);
        // Generous for a loaded machine under the sanitizers; a call that
        // waited on a block of audio would take its 128 ms and more.
        QVERIFY2(ms < 400, qPrintable(QStringLiteral("slowest call %1 ms").arg(ms)));
    }

private:
    SimLibrary &lib() { return *library_; }
    const KindFixture &kind() const { return *fixture_; }

    std::int32_t open(int direction, std::int32_t h, std::int32_t format, KvNotifyTarget *target)
    {
        return direction == Recording ? lib().dspInOpen(h, format, target) : lib().dspOutOpen(h, format, target);
    }

    std::int32_t handOver(int direction, std::int32_t h, DspBufferHeader *header, std::int32_t size)
    {
        return direction == Recording ? lib().dspInAddBuffer(h, header, size) : lib().dspOutWrite(h, header, size);
    }

    std::unique_ptr<KindFixture> fixture_;
    std::unique_ptr<SimLibrary> library_;
};

QTEST_APPLESS_MAIN(ContractTest)
#include "contract_test.moc"
