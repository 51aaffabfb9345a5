// Where the focus lands after each action, by keyboard and by mouse: where
// the next action is. Open from the keyboard goes on to the frequency box,
// Close back to Open, Record and Play to Stop, Stop back to the button that
// started the stream; a stop the user did not ask for leaves the focus where
// it was.
#include "stream_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

QString focusName()
{
    const QWidget *focused = QApplication::focusWidget();
    return focused ? focused->objectName() : QStringLiteral("(none)");
}

void activate(TMainForm &window)
{
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        qFatal("the window never became active");
}

// A key of the window's, pressed where the focus is.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
}

} // namespace

class TestKeyboardFocus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { streamDouble(); }

    void afterOpen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("focus");
        QTest::newRow("Alt+O in the device number") << "alt+o"
                                                    << "FrequencyEdit";
        QTest::newRow("Space on Open") << "space"
                                       << "FrequencyEdit";
        QTest::newRow("mouse click") << "mouse"
                                     << "CloseButton";
    }

    void afterOpen()
    {
        QFETCH(QString, how);
        QFETCH(QString, focus);
        TestDouble &radio = streamDouble();
        radio.reset();
        const std::unique_ptr<TMainForm> window = showWindow();
        activate(*window);
        answerOpen(radio, {.handle = StreamFixture::Handle});
        if (how == QLatin1String("alt+o")) {
            window->DeviceNumberSpinEdit->setFocus();
            press(Qt::Key_O, Qt::AltModifier);
        } else if (how == QLatin1String("space")) {
            window->OpenButton->setFocus();
            press(Qt::Key_Space);
        } else {
            QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        }
        QTRY_COMPARE(window->RadioHandle, StreamFixture::Handle);
        QCOMPARE(focusName(), focus);
    }

    void afterClose_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("mouse");
        QTest::addColumn<QString>("focus");
        QTest::newRow("Alt+C on Close") << "CloseButton" << false << "OpenButton";
        QTest::newRow("mouse click") << "CloseButton" << true << "OpenButton";
        QTest::newRow("Alt+C in the frequency box") << "FrequencyEdit" << false << "FrequencyEdit";
    }

    void afterClose()
    {
        QFETCH(QString, from);
        QFETCH(bool, mouse);
        QFETCH(QString, focus);
        StreamFixture fixture;
        activate(*fixture.window);
        fixture.window->findChild<QWidget *>(from)->setFocus();
        if (mouse)
            QTest::mouseClick(fixture.window->CloseButton, Qt::LeftButton);
        else
            press(Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(fixture.window->RadioHandle, 0);
        QCOMPARE(focusName(), focus);
    }

    void streamKeys_data()
    {
        addDirectionColumn();
        directionRow(kv::StreamDirection::Record);
        directionRow(kv::StreamDirection::Play);
    }

    // Typing the name, starting, stopping: all from the keyboard, the focus
    // on Stop while the stream runs, then back on the button that started it.
    void streamKeys()
    {
        QFETCH(kv::StreamDirection, direction);
        const bool recording = direction == kv::StreamDirection::Record;
        StreamFixture fixture;
        TMainForm &window = *fixture.window;
        activate(window);
        fixture.writeFile(QStringLiteral("stream.raw"), QByteArray(4096, '\1'));
        window.FileNameEdit->setText(fixture.path(QStringLiteral("stream.raw")));
        fixture.radio.setResult(recording ? "dspInOpen" : "dspOutOpen", 256);
        window.FileNameEdit->setFocus();
        press(recording ? Qt::Key_R : Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(window.StopButton->isEnabled());
        QCOMPARE(focusName(), QStringLiteral("StopButton"));

        TestDouble &library = fixture.radio;
        const WhenDraining handBack(window, [&library] { library.returnBuffers(library.heldCount()); });
        press(Qt::Key_T, Qt::AltModifier);
        QTRY_VERIFY(!window.StopButton->isEnabled());
        QCOMPARE(focusName(), recording ? QStringLiteral("RecordButton") : QStringLiteral("PlayButton"));
        QVERIFY(window.isEnabled());
    }

    // The end of the file stops the playback without the user; the focus
    // stays where the user is, though the stop disables the whole window.
    void endOfFileLeavesTheFocus()
    {
        StreamFixture fixture;
        TMainForm &window = *fixture.window;
        activate(window);
        fixture.startPlaying(256, QByteArray(1024, '\2'));
        window.FrequencyEdit->setFocus();
        QVERIFY(fixture.playToTheEnd());
        QCOMPARE(focusName(), QStringLiteral("FrequencyEdit"));
    }
};

QTEST_MAIN(TestKeyboardFocus)
#include "tst_keyboard_focus.moc"
