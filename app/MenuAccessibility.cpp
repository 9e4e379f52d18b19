#include "app/MenuAccessibility.h"

#include "app/DeviceList.h"
#include "app/DeviceRow.h"
#include "app/LockControl.h"
#include "app/MenuBarWindow.h"
#include "app/MenuClickableRow.h"
#include "app/StyledText.h"
#include "app/SymbolView.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace {

// A widget whose interface adds a press action that taps it.
class TappableAccessible : public QAccessibleWidget {
public:
    TappableAccessible(TappableWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (tappable()->isTappable()) names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction() && tappable()->isTappable()) emit tappable()->tapped();
        else QAccessibleWidget::doAction(actionName);
    }

protected:
    TappableWidget* tappable() const { return static_cast<TappableWidget*>(widget()); }
};

// The state a device's row shows: checked while it is the default, unavailable while it cannot
// be chosen (disconnected, or its lock failed). Whether it is locked is in the description.
void addDeviceState(QAccessible::State& state, const DeviceRow& row)
{
    state.checkable = true;
    state.checked = row.isSelected();
    state.disabled = !row.device().isConnected || row.isUnselectable();
}

class MenuClickableRowAccessible : public TappableAccessible {
public:
    explicit MenuClickableRowAccessible(MenuClickableRow* row) : TappableAccessible(row, QAccessible::MenuItem) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* row = static_cast<const MenuClickableRow*>(widget());
        if (t == QAccessible::Name && row->accessibleName().isEmpty()) return row->fields().label;
        if (t == QAccessible::Accelerator) return row->commandHint().value_or(QString());
        return TappableAccessible::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = TappableAccessible::state();
        if (const auto* device = qobject_cast<const DeviceRow*>(widget()->parentWidget())) addDeviceState(state, *device);
        return state;
    }
    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        const auto hint = static_cast<const MenuClickableRow*>(widget())->commandHint();
        if (actionName == pressAction() && hint) return {*hint};
        return TappableAccessible::keyBindingsForAction(actionName);
    }
};

// A device of a list: named after it, the same state as its clickable row. Its children are
// the parts it shows: the symbol and the "Hide" button of a device that cannot be selected are
// only there while they are shown.
class DeviceRowAccessible : public QAccessibleWidget {
public:
    explicit DeviceRowAccessible(DeviceRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> shown = shownChildren();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(shownChildren().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        addDeviceState(state, *static_cast<const DeviceRow*>(widget()));
        return state;
    }
    // The list, past its scroll area's inner widgets, which its interface leaves out.
    QAccessibleInterface* parent() const override
    {
        for (QWidget* up = widget()->parentWidget(); up; up = up->parentWidget())
            if (qobject_cast<DeviceList*>(up)) return QAccessible::queryAccessibleInterface(up);
        return QAccessibleWidget::parent();
    }

private:
    // Hidden while the row is not on screen counts as shown: only what the row itself hides is left out.
    QList<QWidget*> shownChildren() const
    {
        QList<QWidget*> shown;
        for (QWidget* part : widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!part->isWindow() && part->isVisibleTo(widget())) shown << part;
        return shown;
    }
};

// A list of devices: its rows are its children, without the scroll area's viewport between.
class DeviceListAccessible : public QAccessibleWidget {
public:
    explicit DeviceListAccessible(DeviceList* list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return int(list()->rows().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const std::vector<DeviceRow*> rows = list()->rows();
        if (index < 0 || index >= int(rows.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(rows[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child) return -1;
        const std::vector<DeviceRow*> rows = list()->rows();
        const auto found = std::find(rows.begin(), rows.end(), child->object());
        return found == rows.end() ? -1 : int(found - rows.begin());
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int index = 0; index < childCount(); ++index)
            if (QAccessibleInterface* row = child(index); row->rect().contains(x, y)) return row;
        return nullptr;
    }

private:
    const DeviceList* list() const { return static_cast<const DeviceList*>(widget()); }
};

class StyledTextAccessible : public QAccessibleWidget {
public:
    explicit StyledTextAccessible(StyledText* text) : QAccessibleWidget(text, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const StyledText*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// A symbol that does something when clicked is a button; one that only shows is a picture.
// Its owner names it.
class SymbolAccessible : public TappableAccessible {
public:
    explicit SymbolAccessible(SymbolView* symbol)
        : TappableAccessible(symbol, symbol->isTappable() ? QAccessible::Button : QAccessible::Graphic)
    {
    }

    QAccessible::Role role() const override
    {
        return tappable()->isTappable() ? QAccessible::Button : QAccessible::Graphic;
    }
};

// The lock of a list title keeps its place while the list is unlocked, but is not there then.
class LockControlAccessible : public SymbolAccessible {
public:
    explicit LockControlAccessible(LockControl* lock) : SymbolAccessible(lock) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = SymbolAccessible::state();
        if (!static_cast<const LockControl*>(widget())->isLocked()) state.invisible = true;
        return state;
    }
};

// The application, whose children are its windows. Qt leaves popups out of them (a menu is
// reached through its menu bar), but the menu-bar window has nothing else to be reached from.
class ApplicationAccessible : public QAccessibleApplication {
public:
    int childCount() const override { return int(windows().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QObjectList shown = windows();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(windows().indexOf(child->object())) : -1;
    }

private:
    static QObjectList windows()
    {
        QObjectList shown;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window->type() == Qt::Desktop) continue;
            QAccessibleInterface* root = window->accessibleRoot();
            QObject* object = root ? root->object() : nullptr;
            if (!object) continue;
            // Other popups (context menus) stay where Qt puts them; the menu-bar window while open.
            if (window->type() == Qt::Popup && !(qobject_cast<MenuBarWindow*>(object) && window->isVisible())) continue;
            shown.append(object);
        }
        return shown;
    }
};

QAccessibleInterface* menuAccessibilityFactory(const QString& className, QObject* object)
{
    if (object == QCoreApplication::instance() && className == QLatin1String("QApplication"))
        return new ApplicationAccessible;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (className == QLatin1String("MenuBarWindow") || className == QLatin1String("SettingsView"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("DeviceList")) return new DeviceListAccessible(static_cast<DeviceList*>(widget));
    if (className == QLatin1String("DeviceRow")) return new DeviceRowAccessible(static_cast<DeviceRow*>(widget));
    if (className == QLatin1String("MenuClickableRow"))
        return new MenuClickableRowAccessible(static_cast<MenuClickableRow*>(widget));
    if (className == QLatin1String("LockControl")) return new LockControlAccessible(static_cast<LockControl*>(widget));
    if (className == QLatin1String("SymbolView")) return new SymbolAccessible(static_cast<SymbolView*>(widget));
    if (className == QLatin1String("StyledText")) return new StyledTextAccessible(static_cast<StyledText*>(widget));
    if (className == QLatin1String("Divider")) return new QAccessibleWidget(widget, QAccessible::Separator);
    return nullptr;
}

} // namespace

void installMenuAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(menuAccessibilityFactory);
        return true;
    }();
    (void)installed;
}
