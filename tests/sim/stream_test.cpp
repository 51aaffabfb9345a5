// The simulated receiver's DSP stream: what opens, which buffers it takes,
// that every buffer comes back exactly once and in order (also across
// closing, resetting and unloading), the counter pattern, the playback
// sink, its pace, and that no thread runs without a stream.
#include "scoped_environment.h"
#include "sim_library.h"
#include "stream_buffers.h"
#include "test_target.h"

#include <QtTest>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Recording = 0;
constexpr int Playback = 1;

std::vector<char> fileContents(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

class StreamTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        library_ = std::make_unique<SimLibrary>();
        QVERIFY2(library_->loaded(), library_->error().c_str());
        sinkPath_ = std::filesystem::temp_directory_path() / ("kvsim-sink-" + std::to_string(getpid()) + ".raw");
    }
    void cleanup()
    {
        QVERIFY(library_->unload());
        std::filesystem::remove(sinkPath_);
    }

    // With the pattern, sample n of the stream is n mod 65536: any buffer
    // lost, repeated, reordered or short shows.
    void recordedPatternIsContinuous()
    {
        const ScopedEnvironment fastest{{"KVAPI_TIME_SCALE", "0"}, {"KVAPI_TEST_PATTERN", "1"}};
        const std::int32_t h = lib().OpenRadioDevice(0);
        TestTarget target;
        QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        Buffers buffers(10, BlockBytes);
        for (std::size_t i = 0; i < buffers.size(); ++i)
            QCOMPARE(lib().dspInAddBuffer(h, buffers[i], HeaderSize), KV_TRUE);

        constexpr std::size_t blocks = 3000; // the counter wraps 46 times
        std::size_t sample = 0;
        for (std::size_t block = 0; block < blocks; ++block) {
            const Posted posted = target.at(block);
            QCOMPARE(posted.message, std::uint32_t{KV_WM_DSP_IN_DONE});
            QCOMPARE(posted.handle, std::intptr_t{h});
            QCOMPARE(posted.header, buffers[block % buffers.size()]);
            QCOMPARE(posted.bytesRecorded, BlockBytes);
            for (std::size_t i = 0; i < BlockBytes / 2; ++i, ++sample) {
                if (sampleAt(*posted.header, i) != static_cast<std::uint16_t>(sample))
                    QFAIL(
                        qPrintable(QStringLiteral("sample %1 reads %2").arg(sample).arg(sampleAt(*posted.header, i))));
            }
            if (block + buffers.size() < blocks)
                QCOMPARE(lib().dspInAddBuffer(h, posted.header, HeaderSize), KV_TRUE);
        }
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        QCOMPARE(target.count(), blocks);
    }

    // A buffer is filled whole in whole samples, whatever its length.
    void recordedLengths()
    {
        const ScopedEnvironment fastest{{"KVAPI_TIME_SCALE", "0"}, {"KVAPI_TEST_PATTERN", "1"}};
        const std::int32_t h = lib().OpenRadioDevice(0);
        TestTarget target;
        lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target());
        const std::vector<std::int32_t> lengths{2048, 1, 3, 0, -8, 100, 4096, 2047};
        std::vector<std::unique_ptr<Buffers>> buffers;
        for (std::int32_t length : lengths) {
            buffers.push_back(std::make_unique<Buffers>(1, length));
            QCOMPARE(lib().dspInAddBuffer(h, (*buffers.back())[0], HeaderSize), KV_TRUE);
        }
        QVERIFY(target.waitFor(lengths.size()));
        std::size_t sample = 0;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            const Posted posted = target.at(i);
            QCOMPARE(posted.header, (*buffers[i])[0]);
            QCOMPARE(posted.bytesRecorded, std::max(lengths[i], 0) / 2 * 2);
            for (std::size_t k = 0; k < static_cast<std::size_t>(posted.bytesRecorded / 2); ++k, ++sample)
                QCOMPARE(sampleAt(*posted.header, k), static_cast<std::uint16_t>(sample));
        }
        lib().dspClose(h);
    }

    // What is played reaches the sink whole and in order, as the program
    // plays a file: buffers refilled as they come back, the last one short.
    void playedAudioReachesTheSink()
    {
        const std::string sink = sinkPath_.string();
        const ScopedEnvironment fastest{{"KVAPI_TIME_SCALE", "0"}, {"KVAPI_PLAYBACK_FILE", sink.c_str()}};
        std::vector<char> file(100'001);
        std::mt19937 random(7);
        for (char &byte : file)
            byte = static_cast<char>(random());

        const std::int32_t h = lib().OpenRadioDevice(0);
        TestTarget target;
        QCOMPARE(lib().dspOutOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        Buffers buffers(4, BlockBytes);
        std::size_t read = 0;
        const auto refill = [&](DspBufferHeader *header) {
            const auto count = std::min<std::size_t>(BlockBytes, file.size() - read);
            std::memcpy(header->Data, file.data() + read, count);
            header->BufferLength = static_cast<std::int32_t>(count);
            read += count;
            return lib().dspOutWrite(h, header, HeaderSize);
        };
        std::size_t written = 0;
        for (std::size_t i = 0; i < buffers.size(); ++i, ++written)
            QCOMPARE(refill(buffers[i]), KV_TRUE);
        for (std::size_t done = 0; done < written; ++done) {
            const Posted posted = target.at(done);
            QCOMPARE(posted.message, std::uint32_t{KV_WM_DSP_OUT_DONE});
            QCOMPARE(posted.header, buffers[done % buffers.size()]);
            if (read < file.size()) {
                QCOMPARE(refill(posted.header), KV_TRUE);
                ++written;
            }
        }
        const auto last = static_cast<const unsigned char *>(target.at(written - 1).header->Data)
                          + target.at(written - 1).header->BufferLength - 2;
        const auto lastSample = static_cast<std::int16_t>(last[0] | (last[1] << 8));
        QCOMPARE(lib().GetDACValue(h), std::int32_t{lastSample});
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        QCOMPARE(fileContents(sinkPath_), file);
    }

    // Under its library name, and under the simulator's former name that
    // users may still set.
    void playbackFileStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("other");
        QTest::newRow("KVAPI_PLAYBACK_FILE") << QByteArray("KVAPI_PLAYBACK_FILE") << QByteArray("KVSIM_PLAYBACK_FILE");
        QTest::newRow("its former name") << QByteArray("KVSIM_PLAYBACK_FILE") << QByteArray("KVAPI_PLAYBACK_FILE");
    }
    void playbackFileStartsEmpty()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, other);
        {
            std::ofstream(sinkPath_) << "left over from before";
        }
        const std::string sink = sinkPath_.string();
        const ScopedEnvironment settings{{variable.constData(), sink.c_str()}, {other.constData(), nullptr}};
        const std::int32_t h = lib().OpenRadioDevice(0);
        TestTarget target;
        QCOMPARE(lib().dspOutOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes);
        QCOMPARE(lib().dspClose(h), KV_TRUE);
        QVERIFY(std::filesystem::exists(sinkPath_));
        QCOMPARE(std::filesystem::file_size(sinkPath_), std::uintmax_t{0});
    }

    void playbackFileThatCannotBeMade()
    {
        const ScopedEnvironment settings{{"KVAPI_PLAYBACK_FILE", "/nonexistent-folder/sink.raw"}};
        const std::int32_t h = lib().OpenRadioDevice(0);
        TestTarget target;
        QCOMPARE(lib().dspOutOpen(h, KV_DSP_STREAM_FORMAT, target.target()), 0);
        QCOMPARE(lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target()), BlockBytes); // recording needs no file
    }

    // At twice real time a block of 1024 samples takes 64 ms: none comes early,
    // none much late.
    void streamKeepsItsPace_data()
    {
        QTest::addColumn<int>("direction");
        QTest::newRow("record") << Recording;
        QTest::newRow("play") << Playback;
    }
    void streamKeepsItsPace()
    {
        QFETCH(int, direction);
        const ScopedEnvironment twice{{"KVAPI_TIME_SCALE", "2"}, {"KVAPI_TEST_PATTERN", "1"}};
        const std::int32_t h = lib().OpenRadioDevice(0);
        TestTarget target;
        Buffers buffers(3, BlockBytes);
        const Clock::time_point start = Clock::now();
        open(direction, h, KV_DSP_STREAM_FORMAT, target.target());
        for (std::size_t i = 0; i < buffers.size(); ++i)
            handOver(direction, h, buffers[i], HeaderSize);
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            QVERIFY(target.waitFor(i + 1));
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const double due = 64.0 * static_cast<double>(i + 1);
            QVERIFY2(ms >= due - 2 && ms < due + 80, qPrintable(QStringLiteral("block %1 after %2 ms").arg(i).arg(ms)));
        }
        lib().dspClose(h);
    }

    // What KVAPI_TIME_SCALE makes of the first block's 128 ms.
    void timeScaleSetting_data()
    {
        QTest::addColumn<QByteArray>("scale");
        QTest::addColumn<double>("dueMs");
        QTest::newRow("0: at once") << QByteArray("0") << 0.0;
        QTest::newRow("4") << QByteArray("4") << 32.0;
        QTest::newRow("0.5") << QByteArray("0.5") << 256.0;
        QTest::newRow("not a number: real time") << QByteArray("fast") << 128.0;
        QTest::newRow("negative: real time") << QByteArray("-2") << 128.0;
        QTest::newRow("empty: real time") << QByteArray("") << 128.0;
    }
    void timeScaleSetting()
    {
        QFETCH(QByteArray, scale);
        QFETCH(double, dueMs);
        const ScopedEnvironment settings{{"KVAPI_TIME_SCALE", scale.constData()}, {"KVAPI_TEST_PATTERN", "1"}};
        const std::int32_t h = lib().OpenRadioDevice(0);
        TestTarget target;
        Buffers buffers(1, BlockBytes);
        const Clock::time_point start = Clock::now();
        lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target());
        lib().dspInAddBuffer(h, buffers[0], HeaderSize);
        QVERIFY(target.waitFor(1));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        QVERIFY2(ms >= dueMs - 2 && ms < dueMs + 60, qPrintable(QStringLiteral("after %1 ms").arg(ms)));
        lib().dspClose(h);
    }

    // The idle program's cost is measured: no thread may run without a stream.
    void noThreadWithoutAStream()
    {
        const std::size_t idle = threadCount();
        const std::int32_t h = lib().OpenRadioDevice(0);
        lib().SetPower(h, KV_TRUE);
        for (int i = 0; i < 10; ++i) {
            lib().GetSignalStrength(h);
            lib().GetRawSignalStrength(h);
        }
        QCOMPARE(threadCount(), idle);
        TestTarget target;
        lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target());
        QCOMPARE(threadCount(), idle + 1);
        lib().dspClose(h);
        QCOMPARE(threadCount(), idle);
        lib().dspOutOpen(h, KV_DSP_STREAM_FORMAT, target.target());
        QCOMPARE(threadCount(), idle + 1);
        lib().CloseRadioDevice(h);
        QCOMPARE(threadCount(), idle);
    }

    // Paused, buffers wait; a reset returns them unfilled, in order; resumed,
    // the stream carries on where its samples left off.
    void pauseAndReset()
    {
        const ScopedEnvironment fastest{{"KVAPI_TIME_SCALE", "0"}, {"KVAPI_TEST_PATTERN", "1"}};
        const std::int32_t h = lib().OpenRadioDevice(0);
        TestTarget target;
        lib().dspInOpen(h, KV_DSP_STREAM_FORMAT, target.target());
        QCOMPARE(lib().dspPause(h), KV_TRUE);
        Buffers buffers(5, BlockBytes);
        for (std::size_t i = 0; i < 3; ++i)
            lib().dspInAddBuffer(h, buffers[i], HeaderSize);
        QVERIFY(!target.waitFor(1, std::chrono::milliseconds(100)));
        QCOMPARE(lib().GetDmaStatus(h, 0, 0, 0), 3);
        QCOMPARE(lib().dspOutReset(h), KV_FALSE); // not a playback stream
        QCOMPARE(lib().dspInReset(h), KV_TRUE);
        QCOMPARE(target.count(), std::size_t{3});
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(target.at(i).header, buffers[i]);
            QCOMPARE(target.at(i).bytesRecorded, 0);
        }
        QCOMPARE(lib().dspResume(h), KV_TRUE);
        lib().dspInAddBuffer(h, buffers[3], HeaderSize);
        lib().dspInAddBuffer(h, buffers[4], HeaderSize);
        QVERIFY(target.waitFor(5));
        QCOMPARE(target.at(3).header, buffers[3]);
        QCOMPARE(sampleAt(*buffers[3], 0), std::uint16_t{0});
        QCOMPARE(sampleAt(*buffers[4], 0), std::uint16_t{1024});
        QCOMPARE(lib().GetInterruptCount(h), 5);
        lib().dspClose(h);
    }

private:
    SimLibrary &lib() { return *library_; }

    std::int32_t open(int direction, std::int32_t h, std::int32_t format, KvNotifyTarget *target)
    {
        return direction == Recording ? lib().dspInOpen(h, format, target) : lib().dspOutOpen(h, format, target);
    }

    std::int32_t handOver(int direction, std::int32_t h, DspBufferHeader *header, std::int32_t size)
    {
        return direction == Recording ? lib().dspInAddBuffer(h, header, size) : lib().dspOutWrite(h, header, size);
    }

    std::unique_ptr<SimLibrary> library_;
    std::filesystem::path sinkPath_;
};

QTEST_APPLESS_MAIN(StreamTest)
#include "stream_test.moc"
