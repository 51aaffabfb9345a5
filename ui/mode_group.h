// The six mode buttons as one group for assistive technology, and which mode
// the window set last. On the screen they stay plain push buttons; a screen
// reader hears a group of radio buttons with the current mode checked.
#pragma once

#include <QList>
#include <QObject>

class QPushButton;
class QWidget;

class ModeGroup : public QObject {
    Q_OBJECT

public:
    // A child of the buttons' panel, so that the panel's accessible
    // interface finds it among its children (it is no widget: nothing is
    // drawn or laid out for it).
    ModeGroup(QWidget *panel, QList<QPushButton *> buttons);

    const QList<QPushButton *> &buttons() const { return buttons_; }
    // The button of the mode set last; none before the first.
    QPushButton *current() const { return current_; }
    // Raises the checked state's change on the button left and the one set.
    void setCurrent(QPushButton *button);

    // The group the button belongs to, if any.
    static ModeGroup *of(const QWidget *button);
    // The group among the panel's children, if any.
    static ModeGroup *in(const QWidget *panel);

private:
    QList<QPushButton *> buttons_;
    QPushButton *current_ = nullptr;
};
