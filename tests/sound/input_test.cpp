// The microphone: a tone played into the null sink is read back from its
// monitor through sound.so's capture stream.
#include "audio_analysis.h"
#include "pulse_server.h"
#include "sound_library.h"

#include <QTest>

#include <thread>

using pulse_test::PulseServer;

class SoundInputTest : public QObject {
    Q_OBJECT

private slots:
    void toneIsReadBack_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<QString>("source");
        QTest::newRow("1000 Hz, default source") << 1000.0 << QString();
        QTest::newRow("440 Hz, named monitor") << 440.0 << QString(PulseServer::MonitorName);
    }
    void toneIsReadBack()
    {
        QFETCH(double, hz);
        QFETCH(QString, source);
        PulseServer server;
        QVERIFY2(server.running(), qPrintable(server.failure()));
        sound::SoundLibrary library(KV_SOUND_LIBRARY_PATH);
        std::string reason;
        std::optional<sound::SoundInput> input =
            library.openInput(source.toStdString(), "test capture", sound::DefaultLatencyMs, reason);
        QVERIFY2(input, reason.c_str());

        // Three seconds read while one second of tone plays, from the start of pacat.
        std::vector<std::int16_t> recorded(3 * pulse_test::StreamRate);
        bool readAll = true;
        std::thread reader([&] {
            constexpr std::size_t Block = 400;
            for (std::size_t at = 0; readAll && at < recorded.size(); at += Block)
                readAll = input->read(std::span(recorded).subspan(at, Block), reason);
        });
        const std::vector<std::int16_t> played = pulse_test::tone(hz, pulse_test::StreamRate);
        QString failure;
        const bool playedAll = pulse_test::playWithPacat(server, played, failure);
        reader.join();
        QVERIFY2(playedAll, qPrintable(failure));
        QVERIFY2(readAll, reason.c_str());

        const std::optional<audio::Extent> extent = audio::loudExtent(recorded, 8192);
        QVERIFY2(extent, "nothing loud was read");
        const std::span<const std::int16_t> toneRead = std::span(recorded).subspan(extent->first, extent->length());
        QVERIFY2(std::abs(audio::dominantFrequency(toneRead, 100, 3900) - hz) <= 2,
                 qPrintable(QString("read %1 Hz").arg(audio::dominantFrequency(toneRead, 100, 3900))));
        const auto missing = static_cast<long>(played.size()) - static_cast<long>(extent->length());
        QVERIFY2(std::abs(missing) <= 12, qPrintable(QString("%1 samples missing").arg(missing)));
    }
};

QTEST_GUILESS_MAIN(SoundInputTest)
#include "input_test.moc"
