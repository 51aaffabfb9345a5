// The SDR's status line from its account: the stream's state (ended, with
// its reason, over running or off), what the device reported once tuned
// (on its centre or off it), the counts, the core's own status last.
#include "sdr_status.h"

#include <QtTest>

#include <string>

// Lets a whole status travel through the test table as a column; it has to stand before addColumn
// and QFETCH use the type.
Q_DECLARE_METATYPE(kvsoapy::SdrStatus)

namespace {

// Builds a status whose counters all differ, so two swapped in the text would show. The rows vary
// only the failure, the power and the report; an empty failure means the stream has not ended, and
// no report means not tuned.
kvsoapy::SdrStatus counted(std::string failure, bool powerOn, std::optional<kvsoapy::SdrStatus::Reported> reported)
{
    kvsoapy::SdrStatus status;
    status.device = "driver=kvband";
    status.failure = std::move(failure);
    status.powerOn = powerOn;
    status.reported = reported;
    status.samples = 48000;
    status.overflows = 1;
    status.timeouts = 2;
    status.errors = 3;
    status.core = "core";
    return status;
}

// In order: rate reported and asked, centre reported and asked, station heard, and whether it sits
// on the centre. The asked centre has a fraction, which the text must drop: 100250000.4 prints as
// 100250000.
constexpr kvsoapy::SdrStatus::Reported OffCentre{2'400'000, 2'304'000, 100'250'000, 100'250'000.4, 100'000'000, false};
constexpr kvsoapy::SdrStatus::Reported OnCentre{240'000, 240'000, 145'600'000, 145'350'000, 145'600'000, true};

} // namespace

class SdrStatusTest : public QObject {
    Q_OBJECT
private slots:
    void text_data()
    {
        QTest::addColumn<kvsoapy::SdrStatus>("status");
        QTest::addColumn<QString>("expected");
        // The tail each row shares. The + binds tighter than <<, so each row streams one joined
        // string.
        const QString counts = QStringLiteral("; 48000 samples, 1 overflows, 2 timeouts, 3 errors; core");
        QTest::newRow("off, not tuned") << counted("", false, std::nullopt)
                                        << "driver=kvband: off; not tuned yet" + counts;
        QTest::newRow("running, off its centre")
            << counted("", true, OffCentre)
            << "driver=kvband: IQ stream running; the device reports 2400000 S/s (asked 2304000) and its centre at "
               "100250000 Hz (asked 100250000), the station heard at 100000000 Hz"
                   + counts;
        // The power is on as well, so this also checks that a failure takes precedence over
        // running.
        QTest::newRow("ended, on its centre")
            << counted("readStream: STREAM_ERROR", true, OnCentre)
            << "driver=kvband: IQ stream ended (readStream: STREAM_ERROR); the device reports 240000 S/s (asked "
               "240000) and its centre at 145600000 Hz (asked 145350000), the station heard at 145600000 Hz at the "
               "device's centre"
                   + counts;
    }
    void text()
    {
        QFETCH(kvsoapy::SdrStatus, status);
        QFETCH(QString, expected);
        // Compares the whole line, so a change in wording, order or punctuation fails too.
        QCOMPARE(QString::fromStdString(kvsoapy::statusText(status)), expected);
    }
};

QTEST_APPLESS_MAIN(SdrStatusTest)
#include "sdr_status_test.moc"
