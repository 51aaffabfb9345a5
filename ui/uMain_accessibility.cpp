// What a screen reader is told of the window: every control named by the
// caption beside it (the caption's buddy, which assistive technology reads
// as labelled-by and label-for), the controls without a caption named and
// described, the mode buttons grouped, an announcer for what the actions
// did (announcer.h), and the meters' and counters' changes paced
// (accessible_pace.h). Nothing of it is drawn or changes the layout, the
// tab order or what the controls do.
#include "uMain.h"

#include "accessible_interfaces.h"
#include "accessible_pace.h"
#include "announcer.h"
#include "mode_group.h"
#include "scope_panel.h"

#include <QAccessible>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

namespace {

// "Device Number:" names its control "Device Number".
QString captionName(const QLabel *caption)
{
    QString name = caption->text();
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    return name;
}

void caption(QLabel *label, QWidget *control, const QString &name)
{
    label->setBuddy(control);
    control->setAccessibleName(name);
}

void caption(QLabel *label, QWidget *control) { caption(label, control, captionName(label)); }

// An interface Qt made and cached before the control was described (a
// label's text, for one, raises an event that makes it) is made anew.
void forgetInterface(QObject *object)
{
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(object))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace

void TMainForm::describeControls()
{
    installAccessibleInterfaces();
    accessiblePace::install();

    announcer_ = new Announcer(this);
    RadioPanel->setAccessibleName(QStringLiteral("Receiver"));
    RadioPanel->setAccessibleDescription(NoReceiverOpen);
    caption(Label2, DeviceNumberSpinEdit);
    caption(Label3, HandleLabel);
    caption(Label4, FrequencyEdit);
    FrequencyEdit->setAccessibleDescription(QStringLiteral("In Hz. Enter tunes the receiver."));
    caption(Label6, VolumeTrackBar);
    caption(Label7, SSGauge, QStringLiteral("SS signal strength"));
    caption(Label8, RAWGauge, QStringLiteral("RAW signal strength"));
    modeGroup_ = new ModeGroup(RadioPanel, {AMButton, FMNButton, FMWButton, LSBButton, USBButton, FMMButton});
    const char *modeNames[] = {"Amplitude modulation", "Narrow FM",      "Wide FM",
                               "Lower sideband",       "Upper sideband", "Wide FM, mono"};
    for (qsizetype i = 0; i < modeGroup_->buttons().size(); ++i)
        modeGroup_->buttons().at(i)->setAccessibleDescription(QString::fromLatin1(modeNames[i]));

    DSPPanel->setAccessibleName(QStringLiteral("DSP stream"));
    DSPPanel->setAccessibleDescription(StreamStopped);
    caption(Label1, BlockSizeLabel);
    caption(Label9, BuffersLabel);
    caption(Label12, BytesWrittenLabel);
    caption(Label11, BytesReadLabel);
    FileNameEdit->setAccessibleName(QStringLiteral("File name"));
    FileNameEdit->setAccessibleDescription(Label10->text());
    Scope->setAccessibleName(QStringLiteral("Scope"));
    Scope->setAccessibleDescription(
        QStringLiteral("The trace of the last buffer recorded or played, its first 230 samples"));

    for (QObject *moving :
         {static_cast<QObject *>(SSGauge), static_cast<QObject *>(RAWGauge), static_cast<QObject *>(BuffersLabel),
          static_cast<QObject *>(BytesWrittenLabel), static_cast<QObject *>(BytesReadLabel)})
        accessiblePace::limit(moving);

    forgetInterface(this);
    for (QObject *object : findChildren<QObject *>())
        forgetInterface(object);
}

void TMainForm::announce(const QString &news) { announcer_->say(news); }

void TMainForm::showState(QWidget *panel, const QString &state)
{
    panel->setAccessibleDescription(state);
    announce(state);
}
