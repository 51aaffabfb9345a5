// Playback: the first fill, the refills, the end of the file starting the
// stop, and what the library was given to play.
#include "stream_fixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestStreamPlay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { streamDouble(); }
    void twoAndAHalfBlocks();
    void emptyFileQueuesNothingUntilStop();
    void tenBlocksOrFewerKeepTheOldReadLabel_data();
    void tenBlocksOrFewerKeepTheOldReadLabel();
    void manyBlocksPlayInOrder_data();
    void manyBlocksPlayInOrder();
    void refillGoesBackWithTheHandleOfItsMessage();
    void playbackAfterCloseUsesHandleZero();
};

void TestStreamPlay::twoAndAHalfBlocks()
{
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    const QByteArray content = randomBytes(2500, 1);
    fixture.startPlaying(1000, content);

    QCOMPARE(fixture.radio.callText(), QStringList({"SetAudioSource(7, 1)", "dspOutOpen(7, 16908289, ptr)"})
                                           + repeated("dspOutWrite(7, ptr, 32)", 3));
    QCOMPARE(fixture.lengthsHandedOverToPlay(), QList<int>({1000, 1000, 500}));
    QCOMPARE(window.BlockSizeLabel->text(), QStringLiteral("1000"));
    QCOMPARE(window.BuffersLabel->text(), QStringLiteral("3"));
    QCOMPARE(window.BytesReadLabel->text(), QStringLiteral("0"));
    QVERIFY(!window.RecordButton->isEnabled());
    QVERIFY(!window.PlayButton->isEnabled());
    QVERIFY(window.StopButton->isEnabled());

    // The first buffer back finds the file at its end: it is freed and the
    // stop begins, waiting for the other two.
    fixture.radio.clearCalls();
    TestDouble &radio = fixture.radio;
    QString buffersWhileDraining;
    const WhenDraining handBack(window, [&] {
        buffersWhileDraining = window.BuffersLabel->text();
        radio.returnBuffers(radio.heldCount());
    });
    fixture.radio.returnBuffers(1);
    QTRY_VERIFY(!window.StopButton->isEnabled());
    QVERIFY(handBack.done());
    QCOMPARE(buffersWhileDraining, QStringLiteral("2"));
    QCOMPARE(fixture.radio.callText(),
             repeated("dspBufferDone(7, ptr, 32)", 3) + QStringList({"dspClose(7)", "SetAudioSource(7, 0)"}));
    QCOMPARE(fixture.radio.played(), content);
    QCOMPARE(window.BytesRead, 2500);
    QCOMPARE(window.BytesReadLabel->text(), QStringLiteral("0"));
    QCOMPARE(window.BuffersLabel->text(), QStringLiteral("0"));
    QVERIFY(window.RecordButton->isEnabled());
    QVERIFY(window.PlayButton->isEnabled());
    QVERIFY(window.isEnabled());
    QVERIFY(!window.FileHandle.isOpen());
}

void TestStreamPlay::emptyFileQueuesNothingUntilStop()
{
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    fixture.startPlaying(1000, QByteArray());
    QCOMPARE(fixture.radio.callText(), QStringList({"SetAudioSource(7, 1)", "dspOutOpen(7, 16908289, ptr)"}));
    QCOMPARE(fixture.radio.heldCount(), 0);
    QCOMPARE(window.BuffersLabel->text(), QStringLiteral("0"));

    QTest::qWait(50);
    QVERIFY(window.StopButton->isEnabled());
    QVERIFY(!window.RecordButton->isEnabled());
    QVERIFY(!window.PlayButton->isEnabled());

    fixture.radio.clearCalls();
    QElapsedTimer stopping;
    stopping.start();
    window.StopButtonClick();
    QCOMPARE_LT(stopping.elapsed(), 1000);
    QCOMPARE(fixture.radio.callText(), QStringList({"dspClose(7)", "SetAudioSource(7, 0)"}));
    QVERIFY(!window.StopButton->isEnabled());
    QVERIFY(window.RecordButton->isEnabled());
    QVERIFY(window.PlayButton->isEnabled());
}

void TestStreamPlay::tenBlocksOrFewerKeepTheOldReadLabel_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("ten blocks") << 1000;
    QTest::newRow("seven and a half blocks") << 750;
    QTest::newRow("one byte") << 1;
}

void TestStreamPlay::tenBlocksOrFewerKeepTheOldReadLabel()
{
    QFETCH(int, size);
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    const QByteArray first = randomBytes(1200, 2);
    fixture.startPlaying(100, first, "first.raw");
    QVERIFY(fixture.playToTheEnd(1));
    QCOMPARE(window.BytesReadLabel->text(), QStringLiteral("1200"));

    // Everything fits into the first fill, so no refill shows a count.
    const QByteArray second = randomBytes(size, 3);
    fixture.startPlaying(100, second, "second.raw");
    QCOMPARE(fixture.lengthsHandedOverToPlay().size(), (size + 99) / 100);
    QVERIFY(fixture.playToTheEnd(1));
    QCOMPARE(window.BytesReadLabel->text(), QStringLiteral("1200"));
    QCOMPARE(window.BytesRead, size);
    QCOMPARE(fixture.radio.played(), first + second);
}

void TestStreamPlay::manyBlocksPlayInOrder_data()
{
    QTest::addColumn<int>("batch");
    QTest::newRow("one at a time") << 1;
    QTest::newRow("three at a time") << 3;
    QTest::newRow("all at once") << 10;
}

void TestStreamPlay::manyBlocksPlayInOrder()
{
    QFETCH(int, batch);
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    const QByteArray content = randomBytes(50300, 4);
    fixture.startPlaying(1000, content);
    QVERIFY(fixture.playToTheEnd(batch));

    QCOMPARE(fixture.radio.played(), content);
    QCOMPARE(window.BytesRead, content.size());
    QCOMPARE(window.BytesReadLabel->text(), QString::number(content.size()));
    QList<int> lengths(50, 1000);
    lengths << 300;
    QCOMPARE(fixture.lengthsHandedOverToPlay(), lengths);
    QCOMPARE(fixture.radio.callsTo("dspBufferDone").size(), 51);
    QCOMPARE(window.BuffersLabel->text(), QStringLiteral("0"));
}

void TestStreamPlay::refillGoesBackWithTheHandleOfItsMessage()
{
    StreamFixture fixture;
    fixture.startPlaying(100, randomBytes(1500, 5));
    fixture.radio.clearCalls();
    fixture.radio.setPostedHandle(99);
    fixture.radio.returnBuffers(1);
    QTRY_COMPARE(fixture.radio.heldCount(), 10);
    QCOMPARE(fixture.radio.callText(), QStringList({"dspBufferDone(99, ptr, 32)", "dspOutWrite(99, ptr, 32)"}));
    QCOMPARE(fixture.window->BytesReadLabel->text(), QStringLiteral("1100"));
    fixture.stopReturningAll();
}

void TestStreamPlay::playbackAfterCloseUsesHandleZero()
{
    StreamFixture fixture;
    TMainForm &window = *fixture.window;
    window.CloseButtonClick();
    QVERIFY(window.PlayButton->isEnabled());
    const QByteArray content = randomBytes(1234, 6);
    fixture.startPlaying(100, content);
    QCOMPARE(fixture.radio.callText(), QStringList({"SetAudioSource(0, 1)", "dspOutOpen(0, 16908289, ptr)"})
                                           + repeated("dspOutWrite(0, ptr, 32)", 10));
    fixture.radio.clearCalls();
    fixture.radio.returnBuffers(1);
    QTRY_COMPARE(fixture.radio.callText(), QStringList({"dspBufferDone(0, ptr, 32)", "dspOutWrite(0, ptr, 32)"}));
    QVERIFY(fixture.playToTheEnd(2));
    QCOMPARE(fixture.radio.played(), content);
    QCOMPARE(fixture.radio.callsTo("dspClose"), QStringList({"dspClose(0)"}));
}

QTEST_MAIN(TestStreamPlay)
#include "tst_stream_play.moc"
