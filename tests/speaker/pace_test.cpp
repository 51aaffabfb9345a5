// The speaker's pace: what it writes at a wake, by its clock, bounded by
// what the server asked for. Runs without a server.
#include "pace.h"

#include <QTest>

#include <numeric>
#include <vector>

using kvspeaker::Pace;
using namespace std::chrono_literals;

class PaceTest : public QObject {
    Q_OBJECT

private slots:
    // One wake after the first write: (ms since it, asked) -> written.
    void writesWhatPlayedWithinTheRequests_data()
    {
        QTest::addColumn<int>("sinceMs");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("written");
        QTest::newRow("the requests lag the clock") << 200 << 800 << 1600;
        QTest::newRow("the requests caught up") << 200 << 1600 << 1600;
        QTest::newRow("the server's clock is faster") << 200 << 1700 << 1700;
        QTest::newRow("late: at most a step past the requests") << 500 << 1600 << 2666;
        QTest::newRow("woken at once") << 0 << 0 << 0;
    }
    void writesWhatPlayedWithinTheRequests()
    {
        QFETCH(int, sinceMs);
        QFETCH(int, asked);
        QFETCH(int, written);
        Pace pace(8000, 200); // a step past the requests: 1066 samples
        const Pace::Clock::time_point start{};
        QCOMPARE(pace.take(start, 2352), std::size_t{2352}); // the first fills what the server asked for
        QCOMPARE(pace.take(start + std::chrono::milliseconds(sinceMs), static_cast<std::size_t>(asked)),
                 static_cast<std::size_t>(written));
    }

    // Wakes an eighth of a sample off the whole: no fraction is lost, so
    // that the writes keep the clock's pace over hours.
    void fractionsAddUp()
    {
        Pace pace(8000, 200);
        Pace::Clock::time_point at{};
        pace.take(at, 0);
        std::vector<std::size_t> writes;
        for (int wake = 0; wake < 16; ++wake) {
            at += 100ms + 15625ns; // 800.125 samples
            writes.push_back(pace.take(at, 0));
        }
        QCOMPARE(std::accumulate(writes.begin(), writes.end(), std::size_t{0}), std::size_t{12802});
    }
};

QTEST_APPLESS_MAIN(PaceTest)
#include "pace_test.moc"
