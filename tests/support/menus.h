#pragma once
// Choosing a menu entry as a user does: the menu bar's entry clicked, each
// drop-down menu on the way clicked open, the entry clicked.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace testsupport {

// The drop-down menu the item sits in; nullptr for an entry of the menu bar.
inline QMenu* menu_holding(QAction* item)
{
    for (QObject* o : item->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(o); menu && menu->menuAction() != item)
            return menu;
    return nullptr;
}

// Opens the menu path to the item by mouse and clicks the item; false when
// a menu on the way does not show (within two seconds of its click).
inline bool click_menu_item(QMenuBar* bar, QAction* item)
{
    QList<QAction*> path{item};
    while (QMenu* menu = menu_holding(path.first()))
        path.prepend(menu->menuAction());
    // path[0] is the menu bar's entry.
    const QRect top = bar->actionGeometry(path[0]);
    if (!top.isValid())
        return false;
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, top.center());
    for (int i = 1; i < path.size(); ++i) {
        QMenu* menu = path[i - 1]->menu();
        for (int w = 0; w < 400 && !menu->isVisible(); ++w)
            QTest::qWait(5);
        if (!menu->isVisible())
            return false;
        QRect r = menu->actionGeometry(path[i]);
        if (!menu->rect().contains(r.center())) {
            // A long menu scrolls: go there by the keys.
            menu->setActiveAction(path[i]);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            QTest::mouseMove(menu, r.center());
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, r.center());
        }
    }
    return true;
}

} // namespace testsupport
