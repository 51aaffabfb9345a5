#include "accessible_interfaces.h"

#include "announcer.h"
#include "line_edit_interface.h"
#include "mode_group.h"
#include "scope_panel.h"
#include "uMain.h"

#include <QAbstractSpinBox>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace {

QAccessibleInterface *interfaceOf(QObject *object) { return QAccessible::queryAccessibleInterface(object); }

// The group of the mode buttons: no widget of its own, its place the
// buttons' united place.
class ModeGroupInterface : public QAccessibleObject {
public:
    explicit ModeGroupInterface(ModeGroup *group) : QAccessibleObject(group) {}

    QAccessibleInterface *parent() const override { return interfaceOf(group()->parent()); }
    int childCount() const override { return static_cast<int>(group()->buttons().size()); }
    QAccessibleInterface *child(int index) const override
    {
        return index >= 0 && index < childCount() ? interfaceOf(group()->buttons().at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? static_cast<int>(group()->buttons().indexOf(qobject_cast<QPushButton *>(child->object()))) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int index = 0; index < childCount(); ++index)
            if (QAccessibleInterface *button = child(index); button && button->rect().contains(x, y))
                return button;
        return nullptr;
    }
    QRect rect() const override
    {
        QRect united;
        for (int index = 0; index < childCount(); ++index)
            if (QAccessibleInterface *button = child(index))
                united |= button->rect();
        return united;
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("Mode") : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const auto *panel = qobject_cast<const QWidget *>(group()->parent());
        state.disabled = panel && !panel->isEnabled();
        return state;
    }

private:
    ModeGroup *group() const { return static_cast<ModeGroup *>(object()); }
};

// A mode button: a radio button of its group, checked while its mode is the
// one set last; pressing it clicks the push button it is.
class ModeButtonInterface : public QAccessibleWidget {
public:
    ModeButtonInterface(QPushButton *button, ModeGroup *group)
        : QAccessibleWidget(button, QAccessible::RadioButton), group_(group)
    {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QAccessibleInterface *parent() const override { return interfaceOf(group_); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = group_->current() == button();
        return state;
    }
    QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QPushButton *button() const { return static_cast<QPushButton *>(widget()); }
    ModeGroup *group_;
};

// What a screen reader hears said: a notification, shown each time it says
// something.
class AnnouncerInterface : public QAccessibleObject {
public:
    explicit AnnouncerInterface(Announcer *announcer) : QAccessibleObject(announcer) {}

    QAccessibleInterface *parent() const override { return interfaceOf(object()->parent()); }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? static_cast<Announcer *>(object())->news() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
};

// The children of a container that a screen reader sees, in the order Qt
// lists them: its widgets and its announcer; the mode buttons are seen
// through their group, in the place of the first of them.
QList<QObject *> containerChildren(const QWidget *container)
{
    const ModeGroup *group = ModeGroup::in(container);
    QList<QObject *> children;
    for (QObject *child : container->children()) {
        if (qobject_cast<Announcer *>(child)) {
            children << child;
            continue;
        }
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget->isWindow())
            continue;
        auto *button = qobject_cast<QPushButton *>(widget);
        if (group && button && group->buttons().contains(button)) {
            if (button == group->buttons().constFirst())
                children << const_cast<ModeGroup *>(group);
            continue;
        }
        children << widget;
    }
    return children;
}

// The window and its panels.
class ContainerInterface : public QAccessibleWidget {
public:
    ContainerInterface(QWidget *container, QAccessible::Role role) : QAccessibleWidget(container, role) {}

    int childCount() const override { return static_cast<int>(containerChildren(widget()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QObject *> children = containerChildren(widget());
        return index >= 0 && index < children.size() ? interfaceOf(children.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? static_cast<int>(containerChildren(widget()).indexOf(child->object())) : -1;
    }
};

// A label that shows a number, named by the label that captions it; the
// number is its value.
class CounterInterface : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit CounterInterface(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface *>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? label()->text() : QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return label()->text().toLongLong(); }
    void setCurrentValue(const QVariant &) override {} // shown, not set
    QVariant maximumValue() const override { return std::numeric_limits<qlonglong>::max(); }
    QVariant minimumValue() const override { return std::numeric_limits<qlonglong>::min(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    QLabel *label() const { return static_cast<QLabel *>(widget()); }
};

bool isCaptioned(const QLabel *label)
{
    const QWidget *parent = label->parentWidget();
    if (!parent)
        return false;
    const QList<QLabel *> siblings = parent->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    return std::any_of(siblings.begin(), siblings.end(),
                       [label](const QLabel *caption) { return caption->buddy() == label; });
}

// Qt asks each installed factory for every class of the object's line, its
// own first; this one answers for the object itself and leaves the rest to
// Qt's own interfaces.
QAccessibleInterface *windowInterfaceFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    if (auto *group = qobject_cast<ModeGroup *>(object))
        return new ModeGroupInterface(group);
    if (auto *announcer = qobject_cast<Announcer *>(object))
        return new AnnouncerInterface(announcer);
    if (qobject_cast<TMainForm *>(object))
        return new ContainerInterface(static_cast<QWidget *>(object), QAccessible::Window);
    if (auto *scope = qobject_cast<ScopePanel *>(object))
        return new QAccessibleWidget(scope, QAccessible::Graphic);
    if (object->metaObject() == &QFrame::staticMetaObject)
        return new ContainerInterface(static_cast<QWidget *>(object), QAccessible::Pane);
    if (auto *button = qobject_cast<QPushButton *>(object))
        if (ModeGroup *group = ModeGroup::of(button))
            return new ModeButtonInterface(button, group);
    // Not the spin box's own edit: the spin box speaks for it.
    if (auto *edit = qobject_cast<QLineEdit *>(object); edit && !qobject_cast<QAbstractSpinBox *>(edit->parent()))
        return new LineEditInterface(edit);
    if (auto *label = qobject_cast<QLabel *>(object); label && isCaptioned(label))
        return new CounterInterface(label);
    return nullptr;
}

} // namespace

void installAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(windowInterfaceFactory);
        return true;
    }();
    (void)installed;
}
