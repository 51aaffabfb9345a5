// The window as it first appears: its frame, font and icon, every control's
// kind, place, size, text and state, the tab order, the labels sized to
// their text, and the keyboard accelerators' targets. No library is loaded,
// so nothing a library answers can change what is checked here.
#include "app_icon.h"
#include "scope_panel.h"
#include "window_fixture.h"

#include <QFontInfo>
#include <QIcon>

#include <map>

namespace {

constexpr int LabelHeight = 13;
constexpr int NotInTabOrder = -1;
// A label's width is its text's, so the table gives no width for it.
constexpr int SizedToText = -1;

// The window's public controls by name, so that a member and the widget of
// that object name can be checked to be one and the same.
std::map<QString, QWidget *> publicControls(const TMainForm &window)
{
    std::map<QString, QWidget *> controls;
#define KV_CONTROL(member) controls[QStringLiteral(#member)] = window.member
    KV_CONTROL(RadioPanel);
    KV_CONTROL(Label2);
    KV_CONTROL(Label3);
    KV_CONTROL(HandleLabel);
    KV_CONTROL(Label4);
    KV_CONTROL(Label5);
    KV_CONTROL(Label6);
    KV_CONTROL(Label7);
    KV_CONTROL(Label8);
    KV_CONTROL(DeviceNumberSpinEdit);
    KV_CONTROL(OpenButton);
    KV_CONTROL(CloseButton);
    KV_CONTROL(FrequencyEdit);
    KV_CONTROL(VolumeTrackBar);
    KV_CONTROL(AMButton);
    KV_CONTROL(FMNButton);
    KV_CONTROL(FMWButton);
    KV_CONTROL(LSBButton);
    KV_CONTROL(USBButton);
    KV_CONTROL(FMMButton);
    KV_CONTROL(PowerCheckBox);
    KV_CONTROL(SSGauge);
    KV_CONTROL(RAWGauge);
    KV_CONTROL(DSPPanel);
    KV_CONTROL(Label1);
    KV_CONTROL(Label9);
    KV_CONTROL(BlockSizeLabel);
    KV_CONTROL(BuffersLabel);
    KV_CONTROL(Label12);
    KV_CONTROL(BytesWrittenLabel);
    KV_CONTROL(Label10);
    KV_CONTROL(Label11);
    KV_CONTROL(BytesReadLabel);
    KV_CONTROL(FileNameEdit);
    KV_CONTROL(RecordButton);
    KV_CONTROL(StopButton);
    KV_CONTROL(PlayButton);
    KV_CONTROL(Scope);
#undef KV_CONTROL
    return controls;
}

QString textOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (const auto *spin = qobject_cast<const QSpinBox *>(widget))
        return spin->text();
    return {};
}

QString kindOf(const QWidget *widget) { return QString::fromLatin1(widget->metaObject()->className()); }

// A spin box's inner edit passes its focus on to the spin box.
QWidget *focusOwner(QWidget *widget) { return widget->focusProxy() ? widget->focusProxy() : widget; }

// The controls Tab can reach, in the window's focus chain, from the first.
QList<QWidget *> tabChain(TMainForm &window)
{
    QList<QWidget *> chain;
    for (QWidget *widget = window.nextInFocusChain(); widget != &window; widget = widget->nextInFocusChain()) {
        if (!(widget->focusPolicy() & Qt::TabFocus))
            continue;
        if (!chain.contains(focusOwner(widget)))
            chain << focusOwner(widget);
    }
    return chain;
}

QStringList namesOf(const QList<QWidget *> &widgets)
{
    QStringList names;
    for (const QWidget *widget : widgets)
        names << widget->objectName();
    return names;
}

const QStringList ExpectedTabChain = {
    "DeviceNumberSpinEdit",
    "OpenButton",
    "CloseButton",
    "FrequencyEdit",
    "VolumeTrackBar",
    "AMButton",
    "FMNButton",
    "FMWButton",
    "LSBButton",
    "USBButton",
    "FMMButton",
    "PowerCheckBox",
    "FileNameEdit",
    "RecordButton",
    "StopButton",
    "PlayButton",
};

} // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void init() { window = showWindow(); }
    void cleanup() { window.reset(); }

    void runsWithoutLibrary() { QVERIFY(!kvapi::RadioLibraryLoaded()); }

    void windowFrame()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Kelvora DSP Example"));
        QVERIFY(window->isWindow());
        QCOMPARE(window->size(), QSize(434, 263));
        QCOMPARE(window->minimumSize(), QSize(434, 263));
        QCOMPARE(window->maximumSize(), QSize(434, 263));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
    }

    // The labels are sized for this font; a missing font would move them.
    void windowFont()
    {
        QCOMPARE(window->font().family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(window->font().pixelSize(), 11);
        const QFontInfo used(window->font());
        QCOMPARE(used.family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(used.pixelSize(), 11);
        QCOMPARE(window->Label2->font(), window->font());
    }

    void windowIcon()
    {
        const QImage image = applicationIconImage();
        QCOMPARE(image.size(), QSize(32, 32));
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        QCOMPARE(image.colorCount(), 16);
        const QIcon icon = window->windowIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
        QCOMPARE(icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32),
                 image.convertToFormat(QImage::Format_ARGB32));
    }

    // This table is a copy of the layout createControls() builds, written out
    // again from the window's description: it is the expected answer, and
    // keeps the two from drifting apart. What finds faults is controls()
    // below, which checks each row's widget through its own properties (the
    // member and the object name one widget, its class, parent, text, the
    // width its font gives a label, its state, its place in the tab chain).
    void controls_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("tabIndex");

        const auto row = [](const char *name, const char *parent, const char *kind, QRect geometry, const char *text,
                            bool enabled, int tabIndex) {
            QTest::newRow(name) << QString::fromLatin1(parent) << QString::fromLatin1(kind) << geometry
                                << QString::fromLatin1(text) << enabled << tabIndex;
        };
        const auto label = [&row](const char *name, const char *parent, int left, int top, const char *text,
                                  bool enabled) {
            row(name, parent, "QLabel", QRect(left, top, SizedToText, LabelHeight), text, enabled, NotInTabOrder);
        };
        constexpr bool usable = true;
        constexpr bool disabled = false;

        row("RadioPanel", "MainForm", "QFrame", {0, 0, 185, 263}, "", usable, NotInTabOrder);
        label("Label2", "RadioPanel", 8, 16, "Device Number:", usable);
        label("Label3", "RadioPanel", 8, 72, "Returned Handle:", usable);
        label("HandleLabel", "RadioPanel", 96, 72, "0", usable);
        label("Label4", "RadioPanel", 8, 112, "Frequency:", usable);
        label("Label5", "RadioPanel", 144, 112, "Hz", usable);
        label("Label6", "RadioPanel", 8, 136, "Volume:", usable);
        label("Label7", "RadioPanel", 152, 160, "SS", usable);
        label("Label8", "RadioPanel", 152, 176, "RAW", usable);
        row("DeviceNumberSpinEdit", "RadioPanel", "QSpinBox", {88, 8, 41, 22}, "0", usable, 0);
        row("OpenButton", "RadioPanel", "QPushButton", {8, 40, 75, 25}, "&Open", usable, 1);
        row("CloseButton", "RadioPanel", "QPushButton", {88, 40, 75, 25}, "&Close", disabled, 2);
        row("FrequencyEdit", "RadioPanel", "QLineEdit", {64, 104, 73, 21}, "100000000", usable, 3);
        row("VolumeTrackBar", "RadioPanel", "QSlider", {64, 136, 77, 25}, "", usable, 4);
        row("AMButton", "RadioPanel", "QPushButton", {8, 192, 41, 17}, "AM", usable, 5);
        row("FMNButton", "RadioPanel", "QPushButton", {56, 192, 41, 17}, "FMN", usable, 6);
        row("FMWButton", "RadioPanel", "QPushButton", {104, 192, 41, 17}, "FMW", usable, 7);
        row("LSBButton", "RadioPanel", "QPushButton", {8, 216, 41, 17}, "LSB", usable, 8);
        row("USBButton", "RadioPanel", "QPushButton", {56, 216, 41, 17}, "USB", usable, 9);
        row("FMMButton", "RadioPanel", "QPushButton", {104, 216, 41, 17}, "FMM", usable, 10);
        row("PowerCheckBox", "RadioPanel", "QCheckBox", {8, 240, 97, 17}, "Power", usable, 11);
        row("SSGauge", "RadioPanel", "QProgressBar", {8, 160, 137, 9}, "", usable, NotInTabOrder);
        row("RAWGauge", "RadioPanel", "QProgressBar", {8, 176, 137, 9}, "", usable, NotInTabOrder);
        row("DSPPanel", "MainForm", "QFrame", {185, 0, 249, 263}, "", disabled, NotInTabOrder);
        label("Label1", "DSPPanel", 8, 40, "Block Size:", disabled);
        label("Label9", "DSPPanel", 8, 56, "Buffers Queued:", disabled);
        label("BlockSizeLabel", "DSPPanel", 88, 40, "0", disabled);
        label("BuffersLabel", "DSPPanel", 88, 56, "0", disabled);
        label("Label12", "DSPPanel", 8, 72, "Bytes Written:", disabled);
        label("BytesWrittenLabel", "DSPPanel", 88, 72, "0", disabled);
        label("Label10", "DSPPanel", 8, 112, "Audio Format : PCM 8kHz, 16bit, Mono", disabled);
        label("Label11", "DSPPanel", 8, 88, "Bytes Read:", disabled);
        label("BytesReadLabel", "DSPPanel", 88, 88, "0", disabled);
        row("FileNameEdit", "DSPPanel", "QLineEdit", {8, 8, 233, 21}, "c:\\DSP-output.raw", disabled, 0);
        row("RecordButton", "DSPPanel", "QPushButton", {8, 144, 75, 25}, "&Record", disabled, 1);
        row("StopButton", "DSPPanel", "QPushButton", {168, 144, 75, 25}, "S&top", disabled, 2);
        row("PlayButton", "DSPPanel", "QPushButton", {88, 144, 75, 25}, "&Play", disabled, 3);
        row("Scope", "DSPPanel", "ScopePanel", {8, 176, 233, 80}, "", disabled, NotInTabOrder);
    }

    void controls()
    {
        QFETCH(QString, parent);
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(int, tabIndex);
        const QString name = QString::fromLatin1(QTest::currentDataTag());

        QWidget *widget = window->findChild<QWidget *>(name);
        QVERIFY2(widget, "no widget of that object name");
        QCOMPARE(publicControls(*window).at(name), widget);
        QCOMPARE(kindOf(widget), kind);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        QCOMPARE(textOf(widget), text);
        QCOMPARE(widget->isEnabled(), enabled);

        QCOMPARE(widget->pos(), geometry.topLeft());
        if (geometry.width() == SizedToText) {
            QCOMPARE(widget->height(), LabelHeight);
            QCOMPARE(widget->width(), widget->fontMetrics().horizontalAdvance(text));
        } else {
            QCOMPARE(widget->size(), geometry.size());
        }

        QList<QWidget *> siblingsInTabOrder;
        for (QWidget *inChain : tabChain(*window))
            if (inChain->parentWidget() == widget->parentWidget())
                siblingsInTabOrder << inChain;
        QCOMPARE(siblingsInTabOrder.indexOf(widget), tabIndex);
    }

    // Each public member carries its own name, and the window has no named
    // control besides them (Qt's inner parts are named qt_...).
    void controlsAreAllPublic()
    {
        const std::map<QString, QWidget *> controls = publicControls(*window);
        for (const auto &[name, widget] : controls)
            QCOMPARE(widget->objectName(), name);
        for (const QWidget *child : window->findChildren<QWidget *>()) {
            const QString name = child->objectName();
            if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
                QVERIFY2(controls.contains(name), qPrintable(name));
        }
    }

    void tabOrder() { QCOMPARE(namesOf(tabChain(*window)), ExpectedTabChain); }

    // Tab as the user presses it skips what is disabled: Close and the DSP
    // panel, and comes back round to the spin edit.
    void tabKeyVisitsTheUsableControls()
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        window->DeviceNumberSpinEdit->setFocus();
        QStringList visited;
        for (int press = 0; press < 12; ++press) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused);
            visited << focused->objectName();
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        QCOMPARE(visited, QStringList({"DeviceNumberSpinEdit", "OpenButton", "FrequencyEdit", "VolumeTrackBar",
                                       "AMButton", "FMNButton", "FMWButton", "LSBButton", "USBButton", "FMMButton",
                                       "PowerCheckBox", "DeviceNumberSpinEdit"}));
    }

    // Within the DSP panel, Stop is disabled on its own; Record and Play
    // only through the panel.
    void dspPanelControlsOwnStates()
    {
        QVERIFY(window->RecordButton->isEnabledTo(window->DSPPanel));
        QVERIFY(window->PlayButton->isEnabledTo(window->DSPPanel));
        QVERIFY(window->FileNameEdit->isEnabledTo(window->DSPPanel));
        QVERIFY(!window->StopButton->isEnabledTo(window->DSPPanel));
    }

    void panels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("RadioPanel") << QStringLiteral("RadioPanel");
        QTest::newRow("DSPPanel") << QStringLiteral("DSPPanel");
    }

    void panels()
    {
        QFETCH(QString, name);
        const auto *panel = window->findChild<QFrame *>(name);
        QVERIFY(panel);
        QCOMPARE(panel->frameShape(), QFrame::Box);
        QCOMPARE(panel->frameShadow(), QFrame::Sunken);
        QCOMPARE(panel->lineWidth(), 1);
    }

    void deviceNumber()
    {
        QCOMPARE(window->DeviceNumberSpinEdit->minimum(), 0);
        QCOMPARE(window->DeviceNumberSpinEdit->maximum(), 64);
        QCOMPARE(window->DeviceNumberSpinEdit->value(), 0);
    }

    void volumeTrackBar()
    {
        const QSlider *slider = window->VolumeTrackBar;
        QCOMPARE(slider->orientation(), Qt::Horizontal);
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 31);
        QCOMPARE(slider->value(), 0);
        QCOMPARE(slider->tickPosition(), QSlider::TicksBelow);
        QCOMPARE(slider->tickInterval(), 1);
    }

    void powerCheckBox() { QVERIFY(!window->PowerCheckBox->isChecked()); }

    void gauges_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maximum");
        QTest::newRow("SSGauge") << QStringLiteral("SSGauge") << 120;
        QTest::newRow("RAWGauge") << QStringLiteral("RAWGauge") << 255;
    }

    void gauges()
    {
        QFETCH(QString, name);
        QFETCH(int, maximum);
        const auto *gauge = window->findChild<QProgressBar *>(name);
        QVERIFY(gauge);
        QCOMPARE(gauge->minimum(), 0);
        QCOMPARE(gauge->maximum(), maximum);
        QCOMPARE(gauge->value(), 0);
    }

    void meterTimer()
    {
        QCOMPARE(window->SSTimer.interval(), 100);
        QVERIFY(!window->SSTimer.isActive());
        QVERIFY(!window->SSTimer.isSingleShot());
    }

    // A label ends before the control to its right begins (or, with none,
    // within its panel), whatever width its text takes.
    void labelsDoNotOverlap_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("limit");
        QTest::newRow("Device Number: before the spin edit") << QStringLiteral("Label2") << 88;
        QTest::newRow("Returned Handle: before the handle") << QStringLiteral("Label3") << 96;
        QTest::newRow("Frequency: before its edit") << QStringLiteral("Label4") << 64;
        QTest::newRow("Hz within the panel") << QStringLiteral("Label5") << 185;
        QTest::newRow("Volume: before the track bar") << QStringLiteral("Label6") << 64;
        QTest::newRow("SS within the panel") << QStringLiteral("Label7") << 185;
        QTest::newRow("RAW within the panel") << QStringLiteral("Label8") << 185;
        QTest::newRow("Block Size: before its number") << QStringLiteral("Label1") << 88;
        QTest::newRow("Buffers Queued: before its number") << QStringLiteral("Label9") << 88;
        QTest::newRow("Bytes Written: before its number") << QStringLiteral("Label12") << 88;
        QTest::newRow("Bytes Read: before its number") << QStringLiteral("Label11") << 88;
        QTest::newRow("Audio Format within the panel") << QStringLiteral("Label10") << 249;
    }

    void labelsDoNotOverlap()
    {
        QFETCH(QString, label);
        QFETCH(int, limit);
        const QWidget *widget = window->findChild<QLabel *>(label);
        QVERIFY(widget);
        QVERIFY2(widget->x() + widget->width() <= limit,
                 qPrintable(QStringLiteral("ends at %1").arg(widget->x() + widget->width())));
    }

    // The edit boxes and gauges leave room for the labels beside them.
    void controlsBeforeTheirUnits_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("label");
        QTest::newRow("frequency before Hz") << QStringLiteral("FrequencyEdit") << QStringLiteral("Label5");
        QTest::newRow("SS gauge before SS") << QStringLiteral("SSGauge") << QStringLiteral("Label7");
        QTest::newRow("RAW gauge before RAW") << QStringLiteral("RAWGauge") << QStringLiteral("Label8");
    }

    void controlsBeforeTheirUnits()
    {
        QFETCH(QString, control);
        QFETCH(QString, label);
        const QWidget *left = window->findChild<QWidget *>(control);
        const QWidget *right = window->findChild<QLabel *>(label);
        QVERIFY(left && right);
        QVERIFY(left->x() + left->width() <= right->x());
    }

    // The underlined letters: Alt with it clicks that button.
    void accelerators_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::newRow("Open") << QStringLiteral("OpenButton") << QKeySequence(Qt::ALT | Qt::Key_O);
        QTest::newRow("Close") << QStringLiteral("CloseButton") << QKeySequence(Qt::ALT | Qt::Key_C);
        QTest::newRow("Record") << QStringLiteral("RecordButton") << QKeySequence(Qt::ALT | Qt::Key_R);
        QTest::newRow("Stop") << QStringLiteral("StopButton") << QKeySequence(Qt::ALT | Qt::Key_T);
        QTest::newRow("Play") << QStringLiteral("PlayButton") << QKeySequence(Qt::ALT | Qt::Key_P);
    }

    void accelerators()
    {
        QFETCH(QString, button);
        QFETCH(QKeySequence, shortcut);
        const auto *widget = window->findChild<QPushButton *>(button);
        QVERIFY(widget);
        QCOMPARE(widget->shortcut(), shortcut);
    }

private:
    std::unique_ptr<TMainForm> window;
};

QTEST_MAIN(LayoutTest)
#include "tst_layout.moc"
