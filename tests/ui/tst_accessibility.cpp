// What a screen reader is told of the window, through the interfaces Qt
// gives assistive technology (the AT-SPI bridge reads the same ones): each
// control's role, name and caption, the counters' values, the mode buttons
// as a group with the current mode checked, what an action did, and the
// pace of the meters' changes. Without a platform bridge (offscreen) Qt
// raises no events; tests/e2e/accessibility.py reads those on the real bus.
#include "scope_panel.h"
#include "window_fixture.h"

#include "accessible_pace.h"

#include <QAccessible>
#include <QElapsedTimer>

namespace {

constexpr std::int32_t Handle = 7;

QAccessibleInterface *interfaceOf(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

QList<QObject *> labelledBy(QObject *control)
{
    QList<QObject *> captions;
    for (const auto &[caption, relation] : interfaceOf(control)->relations(QAccessible::Label))
        captions << caption->object();
    return captions;
}

// What the window's notification says: the last action's news.
QAccessibleInterface *notificationOf(TMainForm &window)
{
    QAccessibleInterface *frame = QAccessible::queryAccessibleInterface(&window);
    for (int i = 0; i < frame->childCount(); ++i)
        if (frame->child(i)->role() == QAccessible::Notification)
            return frame->child(i);
    return nullptr;
}

QStringList childNames(QAccessibleInterface *parent)
{
    QStringList names;
    for (int i = 0; i < parent->childCount(); ++i)
        names << parent->child(i)->text(QAccessible::Name);
    return names;
}

} // namespace

class AccessibilityTest : public WindowTest {
    Q_OBJECT

private slots:
    void controls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        const auto row = [](const char *control, QAccessible::Role role, const char *name, const char *caption) {
            QTest::newRow(control) << control << role << name << caption;
        };
        row("MainForm", QAccessible::Window, "Kelvora DSP Example", "");
        row("RadioPanel", QAccessible::Pane, "Receiver", "");
        row("DeviceNumberSpinEdit", QAccessible::SpinBox, "Device Number", "Label2");
        row("HandleLabel", QAccessible::StaticText, "Returned Handle", "Label3");
        row("OpenButton", QAccessible::Button, "Open", "");
        row("CloseButton", QAccessible::Button, "Close", "");
        row("FrequencyEdit", QAccessible::EditableText, "Frequency", "Label4");
        row("VolumeTrackBar", QAccessible::Slider, "Volume", "Label6");
        row("AMButton", QAccessible::RadioButton, "AM", "");
        row("FMMButton", QAccessible::RadioButton, "FMM", "");
        row("PowerCheckBox", QAccessible::CheckBox, "Power", "");
        row("SSGauge", QAccessible::ProgressBar, "SS signal strength", "Label7");
        row("RAWGauge", QAccessible::ProgressBar, "RAW signal strength", "Label8");
        row("DSPPanel", QAccessible::Pane, "DSP stream", "");
        row("BlockSizeLabel", QAccessible::StaticText, "Block Size", "Label1");
        row("BuffersLabel", QAccessible::StaticText, "Buffers Queued", "Label9");
        row("BytesWrittenLabel", QAccessible::StaticText, "Bytes Written", "Label12");
        row("BytesReadLabel", QAccessible::StaticText, "Bytes Read", "Label11");
        row("FileNameEdit", QAccessible::EditableText, "File name", "");
        row("RecordButton", QAccessible::Button, "Record", "");
        row("StopButton", QAccessible::Button, "Stop", "");
        row("PlayButton", QAccessible::Button, "Play", "");
        row("Scope", QAccessible::Graphic, "Scope", "");
    }

    // Each control is named by the caption beside it, and labelled by it.
    void controls()
    {
        QFETCH(QString, control);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QObject *object = control == window->objectName() ? window.get() : window->findChild<QObject *>(control);
        QVERIFY(object);
        QAccessibleInterface *iface = interfaceOf(object);
        QVERIFY(iface);
        QCOMPARE(iface->role(), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        if (caption.isEmpty()) {
            QCOMPARE(labelledBy(object), QList<QObject *>());
            return;
        }
        auto *label = window->findChild<QLabel *>(caption);
        QCOMPARE(labelledBy(object), QList<QObject *>{label});
        QList<QObject *> labelled;
        for (const auto &[target, relation] : interfaceOf(label)->relations(QAccessible::Labelled))
            labelled << target->object();
        QCOMPARE(labelled, QList<QObject *>{object});
    }

    // What the controls do or show, where their name does not say it.
    void descriptions()
    {
        QCOMPARE(interfaceOf(window->FrequencyEdit)->text(QAccessible::Description),
                 QStringLiteral("In Hz. Enter tunes the receiver."));
        QCOMPARE(interfaceOf(window->FileNameEdit)->text(QAccessible::Description),
                 QStringLiteral("Audio Format : PCM 8kHz, 16bit, Mono"));
        QVERIFY(interfaceOf(window->Scope)->text(QAccessible::Description).startsWith("The trace of the last buffer"));
        QCOMPARE(interfaceOf(window->LSBButton)->text(QAccessible::Description), QStringLiteral("Lower sideband"));
        QCOMPARE(interfaceOf(window->RadioPanel)->text(QAccessible::Description), QStringLiteral("No receiver open"));
        QCOMPARE(interfaceOf(window->DSPPanel)->text(QAccessible::Description), QStringLiteral("Stopped"));
    }

    // A counter's number is its value.
    void countersHaveTheirNumberAsValue()
    {
        QAccessibleValueInterface *handle = interfaceOf(window->HandleLabel)->valueInterface();
        QVERIFY(handle);
        QCOMPARE(handle->currentValue().toLongLong(), 0);
        openRadio(*radio, *window, {.handle = Handle});
        QCOMPARE(handle->currentValue().toLongLong(), Handle);
        QCOMPARE(interfaceOf(window->HandleLabel)->text(QAccessible::Value), QStringLiteral("7"));
        QCOMPARE(interfaceOf(window->HandleLabel)->text(QAccessible::Name), QStringLiteral("Returned Handle"));
    }

    // The mode buttons are one group in the receiver's panel, in the place
    // of the first, and the panel's other children are as Qt lists them.
    void modeButtonsAreOneGroup()
    {
        QAccessibleInterface *panel = interfaceOf(window->RadioPanel);
        const QStringList children = childNames(panel);
        QCOMPARE(children.count(QStringLiteral("Mode")), 1);
        QVERIFY(!children.contains(QStringLiteral("AM")));
        const int groupIndex = static_cast<int>(children.indexOf(QStringLiteral("Mode")));
        QAccessibleInterface *group = panel->child(groupIndex);
        QCOMPARE(group->role(), QAccessible::Grouping);
        QCOMPARE(panel->indexOfChild(group), groupIndex);
        QCOMPARE(group->parent()->object(), window->RadioPanel);
        QCOMPARE(childNames(group), QStringList({"AM", "FMN", "FMW", "LSB", "USB", "FMM"}));
        for (int i = 0; i < group->childCount(); ++i) {
            QCOMPARE(group->child(i)->parent()->object(), group->object());
            QCOMPARE(group->indexOfChild(group->child(i)), i);
        }
        QCOMPARE(children.at(groupIndex - 1), QStringLiteral("Volume"));
        QCOMPARE(children.at(groupIndex + 1), QStringLiteral("Power"));
        QVERIFY(group->rect().contains(interfaceOf(window->AMButton)->rect()));
        QVERIFY(group->rect().contains(interfaceOf(window->FMMButton)->rect()));
    }

    void modeSetIsChecked_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("AM then LSB") << "AMButton"
                                     << "LSBButton";
        QTest::newRow("FMM then FMN") << "FMMButton"
                                      << "FMNButton";
        QTest::newRow("USB twice") << "USBButton"
                                   << "USBButton";
    }

    // No mode is checked before the first is set; then the one set last.
    void modeSetIsChecked()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QList<QPushButton *> buttons{window->AMButton,  window->FMNButton, window->FMWButton,
                                           window->LSBButton, window->USBButton, window->FMMButton};
        const auto checked = [&] {
            QStringList names;
            for (QPushButton *button : buttons) {
                if (interfaceOf(button)->state().checked)
                    names << button->objectName();
                if (!interfaceOf(button)->state().checkable)
                    names << button->objectName() + " not checkable";
            }
            return names;
        };
        QCOMPARE(checked(), QStringList());
        auto *firstButton = window->findChild<QPushButton *>(first);
        auto *secondButton = window->findChild<QPushButton *>(second);
        QTest::mouseClick(firstButton, Qt::LeftButton);
        QCOMPARE(checked(), QStringList{first});
        QTest::mouseClick(secondButton, Qt::LeftButton);
        QCOMPARE(checked(), QStringList{second});
        // The look is the push button's: nothing checkable on the screen.
        QVERIFY(!secondButton->isCheckable());
        QVERIFY(!secondButton->isDown());
    }

    // Pressing a mode button through its interface sets its mode.
    void modeButtonPressSetsTheMode()
    {
        QAccessibleActionInterface *actions = interfaceOf(window->LSBButton)->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(radio->callText(), QStringList{"SetMode(0, 4)"});
        QVERIFY(interfaceOf(window->LSBButton)->state().checked);
    }

    // What an action did is said by the window's notification; the
    // receiver's state stays in its panel's description.
    void actionsAreAnnounced()
    {
        QAccessibleInterface *said = notificationOf(*window);
        QVERIFY(said);
        QCOMPARE(said->parent()->object(), window.get());
        QCOMPARE(said->text(QAccessible::Name), QString());
        window->DeviceNumberSpinEdit->setValue(3);
        answerOpen(*radio, {.handle = Handle});
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        QCOMPARE(interfaceOf(window->RadioPanel)->text(QAccessible::Description),
                 QStringLiteral("Receiver 3 open, handle 7"));
        QCOMPARE(said->text(QAccessible::Name), QStringLiteral("Receiver 3 open, handle 7"));

        window->FrequencyEdit->setText(QStringLiteral("21474836479"));
        QTest::keyClick(window->FrequencyEdit, Qt::Key_Return);
        QCOMPARE(said->text(QAccessible::Name), QStringLiteral("Tuned to 21474836470 Hz"));
        QCOMPARE(interfaceOf(window->FrequencyEdit)->text(QAccessible::Description),
                 QStringLiteral("In Hz. Enter tunes the receiver."));
        QCOMPARE(interfaceOf(window->RadioPanel)->text(QAccessible::Description),
                 QStringLiteral("Receiver 3 open, handle 7"));

        QTest::mouseClick(window->CloseButton, Qt::LeftButton);
        QCOMPARE(interfaceOf(window->RadioPanel)->text(QAccessible::Description), QStringLiteral("No receiver open"));
        QCOMPARE(said->text(QAccessible::Name), QStringLiteral("No receiver open"));
        QCOMPARE(interfaceOf(window.get())->text(QAccessible::Name), QStringLiteral("Kelvora DSP Example"));
    }

    // A tune that sends nothing says nothing: its box says why.
    void refusedTuneIsNotAnnounced()
    {
        openRadio(*radio, *window, {.handle = Handle});
        const QString before = notificationOf(*window)->text(QAccessible::Name);
        ModalBoxCatcher boxes;
        window->FrequencyEdit->setText(QStringLiteral("-5"));
        QTest::keyClick(window->FrequencyEdit, Qt::Key_Return);
        QCOMPARE(boxes.boxes().size(), std::size_t{1});
        QCOMPARE(notificationOf(*window)->text(QAccessible::Name), before);
    }

    void failedOpenIsAnnounced()
    {
        answerOpen(*radio, {.handle = -1});
        QTest::mouseClick(window->OpenButton, Qt::LeftButton);
        QCOMPARE(interfaceOf(window->RadioPanel)->text(QAccessible::Description),
                 QStringLiteral("Receiver 0 did not open: -1"));
        QCOMPARE(notificationOf(*window)->text(QAccessible::Name), QStringLiteral("Receiver 0 did not open: -1"));
    }

    void editBoxText_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("FrequencyEdit") << "FrequencyEdit";
        QTest::newRow("FileNameEdit") << "FileNameEdit";
    }

    // An edit box's text as a reader takes it: one run of attributes over
    // the whole text, whatever the offset (Orca speaks the line up to the
    // run's end), the line at any offset the whole text, the selection and
    // the cursor those of the box, each character's place on the screen
    // inside the box and found again at its point.
    void editBoxText()
    {
        QFETCH(QString, box);
        auto *edit = window->findChild<QLineEdit *>(box);
        QAccessibleTextInterface *text = interfaceOf(edit)->textInterface();
        QVERIFY(text);
        const QString shown = edit->text();
        const int count = static_cast<int>(shown.size());
        QCOMPARE(text->characterCount(), count);
        QCOMPARE(text->text(0, count), shown);
        QCOMPARE(text->text(2, 5), shown.mid(2, 3));
        for (int offset : {0, count / 2, count - 1, count}) {
            int start = -2;
            int end = -2;
            QCOMPARE(text->attributes(offset, &start, &end), QString());
            QCOMPARE(std::pair(start, end), std::pair(0, count));
            QCOMPARE(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end), shown);
        }
        text->setSelection(0, 1, 4);
        QCOMPARE(edit->selectedText(), shown.mid(1, 3));
        int start = 0;
        int end = 0;
        text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(1, 4));
        QCOMPARE(text->selectionCount(), 1);
        text->removeSelection(0);
        QCOMPARE(text->selectionCount(), 0);
        text->setCursorPosition(3);
        QCOMPARE(edit->cursorPosition(), 3);
        QCOMPARE(text->cursorPosition(), 3);
        const QRect onScreen(edit->mapToGlobal(QPoint(0, 0)), edit->size());
        for (int offset : {0, 3}) {
            const QRect character = text->characterRect(offset);
            QVERIFY2(onScreen.contains(character), qPrintable(QString::number(offset)));
            QCOMPARE(text->offsetAtPoint(character.topLeft() + QPoint(1, character.height() / 2)), offset);
        }
        QVERIFY(interfaceOf(edit)->state().editable);
        interfaceOf(edit)->editableTextInterface()->replaceText(0, 1, QStringLiteral("X"));
        QCOMPARE(edit->text(), QStringLiteral("X") + shown.mid(1));
    }

    // A paced control's value changes pass at most once an interval; its
    // other events, and other controls' changes, all pass.
    void paceLetsOneValueChangeThroughAnInterval()
    {
        QProgressBar *meter = window->SSGauge;
        QElapsedTimer elapsed;
        elapsed.start();
        QAccessibleValueChangeEvent first(meter, 10);
        QAccessibleValueChangeEvent second(meter, 20);
        QAccessibleValueChangeEvent other(window->VolumeTrackBar, 3);
        QAccessibleEvent described(meter, QAccessible::DescriptionChanged);
        QVERIFY(accessiblePace::letThrough(first));
        const bool secondPassed = accessiblePace::letThrough(second);
        QVERIFY(accessiblePace::letThrough(other));
        QVERIFY(accessiblePace::letThrough(other));
        QVERIFY(accessiblePace::letThrough(described));
        if (elapsed.elapsed() < accessiblePace::Interval.count())
            QVERIFY(!secondPassed);
        QTest::qWait(static_cast<int>(accessiblePace::Interval.count()) + 50);
        QVERIFY(accessiblePace::letThrough(second));
    }

    // The counters that move with every buffer are paced too, the handle not.
    void pacedControls()
    {
        for (QObject *paced : std::initializer_list<QObject *>{window->RAWGauge, window->BuffersLabel,
                                                               window->BytesWrittenLabel, window->BytesReadLabel}) {
            QAccessibleValueChangeEvent change(paced, 1);
            QVERIFY(accessiblePace::letThrough(change));
            QVERIFY2(!accessiblePace::letThrough(change), qPrintable(paced->objectName()));
        }
        QAccessibleValueChangeEvent handle(window->HandleLabel, 1);
        QVERIFY(accessiblePace::letThrough(handle));
        QVERIFY(accessiblePace::letThrough(handle));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
