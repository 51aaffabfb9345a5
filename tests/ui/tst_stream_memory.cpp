// Blocks that memory cannot hold: with the process's address space cut down,
// the stream's buffers really fail to allocate. The stream must end at once
// with a box, hand nothing over, free what it did get and leave the window
// idle. AddressSanitizer reserves far more address space than any such limit
// allows, so under it this test is skipped.
#include "stream_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdio>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

constexpr qint64 MiB = 1024 * 1024;

std::int64_t addressSpaceInUse()
{
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    long long pages = 0;
    if (!statm || std::fscanf(statm, "%lld", &pages) != 1)
        qFatal("cannot read /proc/self/statm");
    std::fclose(statm);
    return pages * sysconf(_SC_PAGESIZE);
}

// Allows the process only headroom bytes more address space while it exists.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::int64_t headroom)
    {
        getrlimit(RLIMIT_AS, &previous_);
        rlimit lowered = previous_;
        lowered.rlim_cur = static_cast<rlim_t>(addressSpaceInUse() + headroom);
        if (setrlimit(RLIMIT_AS, &lowered) != 0)
            qFatal("cannot lower RLIMIT_AS");
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &previous_); }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

private:
    rlimit previous_{};
};

bool canAllocate(std::int64_t bytes)
{
    std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[static_cast<std::size_t>(bytes)]);
    return block != nullptr;
}

} // namespace

class TestStreamMemory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void blocksThatDoNotFitEndTheStream_data();
    void blocksThatDoNotFitEndTheStream();
};

void TestStreamMemory::initTestCase()
{
    if (UnderAddressSanitizer)
        QSKIP("AddressSanitizer needs more address space than the limit leaves");
    streamDouble();
}

void TestStreamMemory::blocksThatDoNotFitEndTheStream_data()
{
    addDirectionColumn();
    QTest::addColumn<qint64>("blockSize");
    QTest::addColumn<qint64>("headroom");
    directionRow(kv::StreamDirection::Record, ", not one block fits") << qint64{2147483647} << 1024 * MiB;
    directionRow(kv::StreamDirection::Record, ", the third block does not fit") << 512 * MiB << 1280 * MiB;
    directionRow(kv::StreamDirection::Play, ", the third block does not fit") << 512 * MiB << 1280 * MiB;
}

void TestStreamMemory::blocksThatDoNotFitEndTheStream()
{
    QFETCH(kv::StreamDirection, direction);
    const bool playing = direction == kv::StreamDirection::Play;
    QFETCH(qint64, blockSize);
    QFETCH(qint64, headroom);
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    const auto size = static_cast<std::int32_t>(blockSize);
    {
        const AddressSpaceLimit limit(headroom);
        QVERIFY(!canAllocate(2 * headroom)); // the limit holds
        if (playing)
            fixture.startPlaying(size, QByteArray(4096, 'p'));
        else
            fixture.startRecording(size);
        // What it did get is free again: nearly all the headroom is left.
        // (A failed allocation may make the C library reserve a 64 MiB arena.)
        QVERIFY(canAllocate(headroom - 256 * MiB));
    }

    QCOMPARE(fixture.boxes.boxes().size(), 1u);
    const ModalBoxCatcher::Box &box = fixture.boxes.boxes().front();
    QCOMPARE(box.title, QStringLiteral("ERROR"));
    QCOMPARE(box.text, QStringLiteral("Not enough memory for 10 buffers of %1 bytes").arg(size));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));

    const QStringList opened = playing ? QStringList({"SetAudioSource(7, 1)", "dspOutOpen(7, 16908289, ptr)"})
                                       : QStringList({"SetDSPSource(7, 0)", "dspInOpen(7, 16908289, ptr)"});
    QCOMPARE(fixture.radio.callText(), opened + QStringList({"dspClose(7)", "SetAudioSource(7, 0)"}));
    QCOMPARE(fixture.radio.heldCount(), 0);
    QCOMPARE(window.BlockSizeLabel->text(), QString::number(size));
    QCOMPARE(window.BuffersLabel->text(), QStringLiteral("0"));
    QVERIFY(!window.FileHandle.isOpen());
    QVERIFY(window.isEnabled());
    QVERIFY(window.RecordButton->isEnabled());
    QVERIFY(window.PlayButton->isEnabled());
    QVERIFY(!window.StopButton->isEnabled());

    // Idle: Stop does nothing, and a stream that fits starts.
    fixture.radio.clearCalls();
    window.StopButtonClick();
    QCOMPARE(fixture.radio.callText(), QStringList());
    fixture.startRecording(2048);
    QCOMPARE(fixture.radio.heldCount(), 10);
    fixture.stopReturningAll();
    QCOMPARE(fixture.boxes.boxes().size(), 1u);
}

QTEST_MAIN(TestStreamMemory)
#include "tst_stream_memory.moc"
