// What a library may send that the window must not trust: notifications for
// headers that are not the stream's buffers held by the library, lengths
// outside the block, and block sizes of nothing or of more than memory holds.
#include "scope_panel.h"
#include "stream_fixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <limits>

namespace {

// Which address a test posts as the notification's header. InsideHeldHeader lies 8 bytes past the
// start of a header the library really holds, so a mere range check would let it through.
// HeldHeader is a correct address, and the rows that use it pair it with the wrong message.
enum class Sent { Garbage, Null, Foreign, HeldHeader, InsideHeldHeader };

// Everything a handled notification would change.
QStringList streamState(const TMainForm &window)
{
    // Text and numbers go into one list so that a single QCOMPARE covers them all. The scope
    // picture and the library calls are not in it, so a test that relies on this list has to
    // compare those separately.
    return {
        "BuffersLabel " + window.BuffersLabel->text(),
        "BytesWrittenLabel " + window.BytesWrittenLabel->text(),
        "BytesReadLabel " + window.BytesReadLabel->text(),
        "BytesWritten " + QString::number(window.BytesWritten),
        "BytesRead " + QString::number(window.BytesRead),
        "StopButton enabled " + QString::number(window.StopButton->isEnabled()),
    };
}

} // namespace

// QTest::addColumn and QFETCH carry values through QVariant, which needs the enum registered as a
// metatype. The macro has to stand at global scope, after the enum is complete and before its
// first use as a column.
Q_DECLARE_METATYPE(Sent)

class TestStreamInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { streamDouble(); }
    // QtTest pairs the slots by name: the one ending in _data fills the table, then its partner
    // runs once for each row. Renaming one without the other breaks the pair.
    void outsideNotificationsAreIgnored_data();
    void outsideNotificationsAreIgnored();
    void repeatedReturnIsTakenBackOnce_data();
    void repeatedReturnIsTakenBackOnce();
    void headersOfAFinishedStreamAreIgnored_data();
    void headersOfAFinishedStreamAreIgnored();
    void bytesRecordedIsClampedIntoTheBlock_data();
    void bytesRecordedIsClampedIntoTheBlock();
    void playedLengthIsClampedIntoTheBlock_data();
    void playedLengthIsClampedIntoTheBlock();
    void noBlockRecordsNothing_data();
    void noBlockRecordsNothing();
    void noBlockPlaysNothing_data();
    void noBlockPlaysNothing();
    void hugeBlockSizeEitherWorksOrIsRefused_data();
    void hugeBlockSizeEitherWorksOrIsRefused();
};

// Each row has exactly one thing wrong: either the message suits the direction and the address is
// bad, or the address is a held header and the message does not suit. A new row should keep to
// that, or a pass no longer shows which check refused the notification.
void TestStreamInput::outsideNotificationsAreIgnored_data()
{
    addDirectionColumn();
    QTest::addColumn<uint>("message");
    QTest::addColumn<Sent>("sent");
    const uint played = KV_WM_DSP_OUT_DONE;
    const uint recorded = KV_WM_DSP_IN_DONE;
    directionRow(kv::StreamDirection::Record, ": a garbage address") << recorded << Sent::Garbage;
    directionRow(kv::StreamDirection::Record, ": no header") << recorded << Sent::Null;
    directionRow(kv::StreamDirection::Record, ": a header of someone else's") << recorded << Sent::Foreign;
    directionRow(kv::StreamDirection::Record, ": inside a held header") << recorded << Sent::InsideHeldHeader;
    directionRow(kv::StreamDirection::Record, ": a held buffer reported played") << played << Sent::HeldHeader;
    directionRow(kv::StreamDirection::Record, ": an unknown message") << 0x7F03u << Sent::HeldHeader;
    directionRow(kv::StreamDirection::Play, ": a garbage address") << played << Sent::Garbage;
    directionRow(kv::StreamDirection::Play, ": no header") << played << Sent::Null;
    directionRow(kv::StreamDirection::Play, ": a header of someone else's") << played << Sent::Foreign;
    directionRow(kv::StreamDirection::Play, ": a held buffer reported recorded") << recorded << Sent::HeldHeader;
    directionRow(kv::StreamDirection::Play, ": an unknown message") << 0x7F00u << Sent::HeldHeader;
}

// Posts one bad notification into a running stream, shows that nothing reacted, then returns a
// real buffer to show that the stream still works. The played file is 4096 bytes, 16 blocks of
// 256, so data is left after the first ten buffers and the returned one can be filled and written
// again.
void TestStreamInput::outsideNotificationsAreIgnored()
{
    QFETCH(kv::StreamDirection, direction);
    const bool playing = direction == kv::StreamDirection::Play;
    QFETCH(uint, message);
    QFETCH(Sent, sent);
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    if (playing)
        fixture.startPlaying(256, randomBytes(4096, 1));
    else
        fixture.startRecording(256);

    // A well-formed header over a block of its own, so following it would not crash. The 'f'
    // filling and the field values are compared afterwards, to reveal a window that wrote through
    // it.
    QByteArray foreignBlock(256, 'f');
    DspBufferHeader foreign{foreignBlock.data(), 256, 256, {}};
    // The oldest held header; the end of the test expects this same one to come back first.
    const auto held = reinterpret_cast<std::intptr_t>(fixture.heldHeaders().front());
    const std::intptr_t address = sent == Sent::Garbage            ? 0x1234
                                  : sent == Sent::Null             ? 0
                                  : sent == Sent::Foreign          ? reinterpret_cast<std::intptr_t>(&foreign)
                                  : sent == Sent::InsideHeldHeader ? held + 8
                                                                   : held;

    // Snapshots are taken once the stream runs and before the post, so later differences can come
    // only from the notification. The copy is deep and cannot follow later drawing.
    const QImage picture = window.Scope->picture().copy();
    const QStringList before = streamState(window);
    fixture.radio.clearCalls();
    QVERIFY(fixture.radio.post(message, StreamFixture::Handle, address));
    // Nothing is expected to happen, so there is no condition to wait for. The first pass delivers
    // the post, and the second gives a turn to events queued during the first.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    QCOMPARE(fixture.radio.callText(), QStringList());
    QCOMPARE(window.Scope->picture(), picture);
    QCOMPARE(streamState(window), before);
    QCOMPARE(fixture.radio.heldCount(), 10);
    QCOMPARE(foreignBlock, QByteArray(256, 'f'));
    QCOMPARE(foreign.Data, static_cast<void *>(foreignBlock.data()));
    QCOMPARE(foreign.BufferLength, 256);
    QCOMPARE(foreign.BytesRecorded, 256);
    if (!playing)
        QCOMPARE(fixture.fileContents("recording.raw"), QByteArray());

    // The stream still knows which buffers the library holds.
    fixture.radio.returnBuffers(1, 256);
    // A buffer that is properly returned causes two calls, in this order: it is taken back, then
    // handed over again by the call of its direction.
    const QString handedBack = playing ? "dspOutWrite(7, ptr, 32)" : "dspInAddBuffer(7, ptr, 32)";
    QTRY_COMPARE(fixture.radio.callText(), QStringList({"dspBufferDone(7, ptr, 32)", handedBack}));
    // Argument 1 is the header's address. It must be the header the bad notification named or
    // pointed into, which shows that the window had not dropped it from its records.
    QCOMPARE(fixture.radio.calls().front().arguments[1], std::int64_t{held});
    fixture.stopReturningAll();
}

void TestStreamInput::repeatedReturnIsTakenBackOnce_data()
{
    addDirectionColumn();
    directionRow(kv::StreamDirection::Record, ", while stopping");
    directionRow(kv::StreamDirection::Play, ", at the end of the file");
}

// Announces one buffer twice and expects it to be counted once, at the moments when a miscount
// would matter most: while the stream is ending. Playback ends by itself at the end of the file,
// recording through the Stop button.
void TestStreamInput::repeatedReturnIsTakenBackOnce()
{
    QFETCH(kv::StreamDirection, direction);
    const bool playing = direction == kv::StreamDirection::Play;
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    TestDouble &radio = fixture.radio;
    const QByteArray content = randomBytes(256, 2);
    const auto message = static_cast<std::uint32_t>(playing ? KV_WM_DSP_OUT_DONE : KV_WM_DSP_IN_DONE);
    // returnBuffers() already announces the buffer, so the extra post is a duplicate with the same
    // message, handle and address, queued behind the real one.
    auto returnOneTwice = [&radio, message] {
        const auto first = reinterpret_cast<std::intptr_t>(radio.returnBuffers(1).front());
        radio.post(message, StreamFixture::Handle, first);
    };

    QElapsedTimer stopping;
    if (playing) {
        // One buffer holds the whole file; its return ends the playback.
        fixture.startPlaying(256, content);
        // The content is 256 bytes, exactly one block, so a single buffer is out and the duplicate
        // arrives when nothing is left to take back.
        QCOMPARE(radio.heldCount(), 1);
        stopping.start();
        returnOneTwice();
        QTRY_VERIFY(!window.StopButton->isEnabled());
        QCOMPARE(radio.played(), content);
    } else {
        fixture.startRecording(256);
        // Armed before StopButtonClick() and checked as done right after it, so the returns have
        // to happen while that call is running. One of the ten buffers is announced twice and the
        // other nine once: 11 notifications in all.
        const WhenDraining handBack(window, [&] {
            returnOneTwice();
            radio.returnBuffers(radio.heldCount());
        });
        stopping.start();
        window.StopButtonClick();
        QVERIFY(handBack.done());
    }
    // The Stop button can change state before the duplicate has been handled; this wait lets it
    // arrive before the calls are counted. The time measured below includes these 10 ms.
    QTest::qWait(10);
    QCOMPARE_LT(stopping.elapsed(), 1000);
    // The calls were never cleared, so this counts the whole stream: 1 for playing, and 10 for
    // recording in spite of the 11 notifications.
    QCOMPARE(radio.callsTo("dspBufferDone").size(), playing ? 1 : 10);
    QCOMPARE(window.BuffersLabel->text(), QStringLiteral("0"));
    QVERIFY(window.RecordButton->isEnabled());
}

void TestStreamInput::headersOfAFinishedStreamAreIgnored_data()
{
    addDirectionColumn();
    directionRow(kv::StreamDirection::Record);
    directionRow(kv::StreamDirection::Play);
}

// Replays the addresses of a stream that has ended, each with the message that was right for its
// direction, so the window has to refuse them by knowing that they are no longer held.
void TestStreamInput::headersOfAFinishedStreamAreIgnored()
{
    QFETCH(kv::StreamDirection, direction);
    const bool playing = direction == kv::StreamDirection::Play;
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    if (playing)
        fixture.startPlaying(256, randomBytes(4096, 3));
    else
        fixture.startRecording(256);
    // Collected while the stream runs, since the list of held headers is empty once it has
    // stopped. After the stop the test uses these pointers as plain numbers and must not
    // dereference them.
    const std::vector<DspBufferHeader *> headers = fixture.heldHeaders();
    fixture.stopReturningAll();

    // Their memory is gone: touching it would show under AddressSanitizer.
    const QImage picture = window.Scope->picture().copy();
    const QStringList before = streamState(window);
    fixture.radio.clearCalls();
    const auto message = static_cast<std::uint32_t>(playing ? KV_WM_DSP_OUT_DONE : KV_WM_DSP_IN_DONE);
    for (DspBufferHeader *header : headers)
        fixture.radio.post(message, StreamFixture::Handle, reinterpret_cast<std::intptr_t>(header));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(fixture.radio.callText(), QStringList());
    QCOMPARE(window.Scope->picture(), picture);
    QCOMPARE(streamState(window), before);
}

// The test records with blocks of 100 bytes, so the expected count is the reported one limited to
// 0..100: 5000 gives 100 and -5 gives 0. The two ends of the 32-bit range are there as the extreme
// cases.
void TestStreamInput::bytesRecordedIsClampedIntoTheBlock_data()
{
    QTest::addColumn<int>("bytesRecorded");
    QTest::addColumn<int>("written");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("the whole block") << 100 << 100;
    QTest::newRow("beyond the block") << 5000 << 100;
    QTest::newRow("the most there is") << std::numeric_limits<std::int32_t>::max() << 100;
    QTest::newRow("negative") << -5 << 0;
    QTest::newRow("the least there is") << std::numeric_limits<std::int32_t>::min() << 0;
}

void TestStreamInput::bytesRecordedIsClampedIntoTheBlock()
{
    QFETCH(int, bytesRecorded);
    QFETCH(int, written);
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    // Taken before the stream starts, as the background over which the expected trace is drawn.
    const QImage panel = window.Scope->picture().copy();
    fixture.startRecording(100);
    fixture.radio.clearCalls();
    fixture.radio.returnBuffers(1, bytesRecorded);
    // The return leaves nine buffers held; the count is ten again once the window has handled the
    // notification and handed the buffer back. The checks below depend on that.
    QTRY_COMPARE(fixture.radio.heldCount(), 10);

    // The file must hold exactly the accepted bytes of the counting pattern, so neither a short
    // write nor one running past the block can pass.
    QCOMPARE(fixture.fileContents("recording.raw"), counterBytes(0, written));
    QCOMPARE(window.BytesWrittenLabel->text(), QString::number(written));
    QCOMPARE(scopeFace(window.Scope->picture()), faceOfTrace(panel, counterBytes(0, written)));
    // The buffer goes round again whatever length was reported, even when nothing was written.
    QCOMPARE(fixture.radio.callText(), QStringList({"dspBufferDone(7, ptr, 32)", "dspInAddBuffer(7, ptr, 32)"}));
    fixture.stopReturningAll();
}

// Blocks are 100 bytes here, so a claimed length of 1000 may draw 100 bytes and a length of -5
// none.
void TestStreamInput::playedLengthIsClampedIntoTheBlock_data()
{
    QTest::addColumn<int>("bufferLength");
    QTest::addColumn<int>("drawn");
    QTest::newRow("beyond the block") << 1000 << 100;
    QTest::newRow("negative") << -5 << 0;
}

void TestStreamInput::playedLengthIsClampedIntoTheBlock()
{
    QFETCH(int, bufferLength);
    QFETCH(int, drawn);
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    const QImage panel = window.Scope->picture().copy();
    // 2000 bytes make 20 blocks of 100. The first ten buffers take bytes 0 to 999, so the first
    // one returned is refilled from byte 1000.
    const QByteArray content = randomBytes(2000, 4);
    fixture.startPlaying(100, content);

    // The library hands back a header it has changed: another block and a
    // length that does not fit. The window draws from its own block, within
    // it, and hands the header over again as it was.
    DspBufferHeader *header = fixture.heldHeaders().front();
    // Remembered before the header is changed, as the header will no longer tell where the
    // window's block is.
    void *const ownBlock = header->Data;
    // As long as the larger claimed length, so reading it stays within bounds; a window that
    // followed the changed pointer would show up as a wrong trace, not as a crash.
    QByteArray decoy(1000, '\x55');
    header->Data = decoy.data();
    header->BufferLength = bufferLength;
    fixture.radio.clearCalls();
    fixture.radio.returnBuffers(1);
    QTRY_COMPARE(fixture.radio.heldCount(), 10);

    QCOMPARE(scopeFace(window.Scope->picture()), faceOfTrace(panel, content.left(drawn)));
    QCOMPARE(fixture.radio.callText(), QStringList({"dspBufferDone(7, ptr, 32)", "dspOutWrite(7, ptr, 32)"}));
    // Call 1 is the dspOutWrite. The length seen through its pointer is 100 again, neither 1000
    // nor -5.
    QCOMPARE(fixture.radio.calls()[1].pointedValue, std::optional<std::int32_t>(100));
    QCOMPARE(header->Data, ownBlock);
    // The refill went into the window's own block, with the eleventh block of the file, and the
    // decoy stayed as it was.
    QCOMPARE(QByteArray(static_cast<const char *>(ownBlock), 100), content.mid(1000, 100));
    QCOMPARE(decoy, QByteArray(1000, '\x55'));
    fixture.stopReturningAll();
}

void TestStreamInput::noBlockRecordsNothing_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::newRow("0") << 0;
    QTest::newRow("-5") << -5;
}

// With a block size of zero or less the ten headers still circulate, but without a block behind
// them. A claim of 100 recorded bytes must therefore be cut to nothing before the window reads
// through the null pointer.
void TestStreamInput::noBlockRecordsNothing()
{
    QFETCH(int, blockSize);
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    const QImage panel = window.Scope->picture().copy();
    fixture.startRecording(blockSize);
    for (const DspBufferHeader *header : fixture.heldHeaders())
        QCOMPARE(header->Data, nullptr);

    fixture.radio.clearCalls();
    // Three returns, so that the calls below can be matched in number: three taken back and three
    // handed over again, with no byte written.
    fixture.radio.returnBuffers(3, 100);
    QTRY_COMPARE(fixture.radio.heldCount(), 10);
    QCOMPARE(fixture.radio.callsTo("dspBufferDone").size(), 3);
    QCOMPARE(fixture.radio.callsTo("dspInAddBuffer").size(), 3);
    QCOMPARE(fixture.fileContents("recording.raw"), QByteArray());
    QCOMPARE(window.BytesWritten, 0);
    QCOMPARE(window.BytesWrittenLabel->text(), QStringLiteral("0"));
    QCOMPARE(scopeFace(window.Scope->picture()), faceOfTrace(panel, QByteArray()));
    fixture.stopReturningAll();
    QCOMPARE(window.BuffersLabel->text(), QStringLiteral("0"));
}

void TestStreamInput::noBlockPlaysNothing_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::newRow("0") << 0;
    QTest::newRow("-5") << -5;
}

// Unlike recording, playing without a block hands over no buffer at all, since there is nothing to
// fill. The stream opens, stays open with no buffers out, and waits for Stop.
void TestStreamInput::noBlockPlaysNothing()
{
    QFETCH(int, blockSize);
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    fixture.startPlaying(blockSize, randomBytes(500, 5));
    QCOMPARE(fixture.radio.callText(), QStringList({"SetAudioSource(7, 1)", "dspOutOpen(7, 16908289, ptr)"}));
    QCOMPARE(window.BlockSizeLabel->text(), QString::number(blockSize));
    QCOMPARE(window.BuffersLabel->text(), QStringLiteral("0"));
    QCOMPARE(window.BytesRead, 0);
    // No buffer will ever come back to end this stream, so the Stop button has to remain usable.
    QVERIFY(window.StopButton->isEnabled());

    fixture.radio.clearCalls();
    QElapsedTimer stopping;
    stopping.start();
    window.StopButtonClick();
    // With no buffers out there is nothing to wait for, so closing must not take long.
    QCOMPARE_LT(stopping.elapsed(), 1000);
    QCOMPARE(fixture.radio.callText(), QStringList({"dspClose(7)", "SetAudioSource(7, 0)"}));
    QVERIFY(window.PlayButton->isEnabled());
}

void TestStreamInput::hugeBlockSizeEitherWorksOrIsRefused_data()
{
    addDirectionColumn();
    directionRow(kv::StreamDirection::Record);
    directionRow(kv::StreamDirection::Play);
}

// Ten blocks of 2147483647 bytes come to nearly 20 GiB, and whether they can be allocated depends
// on the machine. Both outcomes are accepted, but each is checked in full: a clean refusal with
// one box, or a stream that works.
void TestStreamInput::hugeBlockSizeEitherWorksOrIsRefused()
{
    QFETCH(kv::StreamDirection, direction);
    const bool playing = direction == kv::StreamDirection::Play;
    constexpr std::int32_t huge = std::numeric_limits<std::int32_t>::max();
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    const QByteArray content = randomBytes(500, 6);
    if (playing)
        fixture.startPlaying(huge, content);
    else
        fixture.startRecording(huge);
    // Checked before the two outcomes part, because the label shows the size in both.
    QCOMPARE(window.BlockSizeLabel->text(), QString::number(huge));

    if (!fixture.boxes.boxes().empty()) {
        QCOMPARE(fixture.boxes.boxes().size(), 1u);
        QCOMPARE(fixture.boxes.boxes().front().text,
                 QStringLiteral("Not enough memory for 10 buffers of 2147483647 bytes"));
        QVERIFY(window.RecordButton->isEnabled());
        QVERIFY(!window.StopButton->isEnabled());
        QVERIFY(!window.FileHandle.isOpen());
        // Leaves a note in the test log of which outcome this run covered, as a pass alone does
        // not tell.
        qInfo("the blocks did not fit; the refusal was checked");
        return;
    }
    if (playing) {
        // The 500-byte file fits into the first block, so one buffer goes out, and its length is
        // the 500 bytes read, not the size of the block. Its return ends the playback.
        QCOMPARE(fixture.radio.heldCount(), 1);
        QCOMPARE(fixture.radio.calls().back().pointedValue, std::optional<std::int32_t>(500));
        fixture.radio.returnBuffers(1);
        QTRY_VERIFY(!window.StopButton->isEnabled());
        QCOMPARE(fixture.radio.played(), content);
    } else {
        QCOMPARE(fixture.radio.heldCount(), 10);
        // The library reports 100 bytes in a block of 2147483647; the file must grow by the
        // reported count, not by the block.
        fixture.radio.returnBuffers(1, 100);
        QTRY_COMPARE(window.BytesWritten, 100);
        QCOMPARE(fixture.fileContents("recording.raw"), counterBytes(0, 100));
        fixture.stopReturningAll();
    }
    QVERIFY(window.RecordButton->isEnabled());
}

// Supplies main() with an application object, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestStreamInput)
#include "tst_stream_input.moc"
