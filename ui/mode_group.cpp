#include "mode_group.h"

#include <QAccessible>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace {

void raiseCheckedChange(QPushButton *button)
{
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

ModeGroup::ModeGroup(QWidget *panel, QList<QPushButton *> buttons) : QObject(panel), buttons_(std::move(buttons))
{
    setObjectName(QStringLiteral("ModeGroup"));
}

void ModeGroup::setCurrent(QPushButton *button)
{
    if (button == current_)
        return;
    QPushButton *left = std::exchange(current_, button);
    if (left)
        raiseCheckedChange(left);
    raiseCheckedChange(button);
}

ModeGroup *ModeGroup::in(const QWidget *panel)
{
    return panel ? panel->findChild<ModeGroup *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ModeGroup *ModeGroup::of(const QWidget *button)
{
    ModeGroup *group = in(button ? button->parentWidget() : nullptr);
    if (!group)
        return nullptr;
    const QList<QPushButton *> &members = group->buttons();
    return std::find(members.begin(), members.end(), button) != members.end() ? group : nullptr;
}
