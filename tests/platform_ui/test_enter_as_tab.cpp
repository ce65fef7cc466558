/*
 * Sends key clicks to small windows and checks where the keyboard focus lands, which pins down
 * when Enter acts as Tab. The tests for the switch and for buttons share one window layout, while
 * the table test builds a fresh window per case because it needs nested areas. Before a key is
 * sent, the window is shown and made active and pending events are processed, since
 * QApplication::focusWidget() depends on the application having an active window.
 */
#include "platform/ui/enter_as_tab.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

struct Window {
    QWidget w;
    QLineEdit* a = new QLineEdit(&w);
    QLineEdit* b = new QLineEdit(&w);
    QPushButton* ok = new QPushButton(QStringLiteral("确定"), &w);
    // Declared after w, so it is built on a live widget and destroyed before it. The boxes and the
    // button are children of w, which deletes them.
    rv::EnterAsTab move{&w};

    Window()
    {
        auto* lay = new QVBoxLayout(&w);
        lay->addWidget(a);
        lay->addWidget(b);
        lay->addWidget(ok);
        w.show();
        QApplication::setActiveWindow(&w);
        a->setFocus();
        QApplication::processEvents();
    }
};

TEST(EnterAsTab, MovesTheFocusOnlyWhileActive)
{
    Window win;
    ASSERT_EQ(QApplication::focusWidget(), win.a);

    QTest::keyClick(win.a, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), win.a) << "switched off: Enter stays where it is";

    win.move.setActive(true);
    QTest::keyClick(win.a, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), win.b);
    // Covers the keypad's Enter and the reverse direction at once: with Shift, focus goes from b
    // back to a.
    QTest::keyClick(win.b, Qt::Key_Enter, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), win.a);
}

// A marked area decides for the controls inside it, whatever the switch
// says; the innermost mark counts, and outside every mark the switch does.
// The window: a panel marked to move on, holding a box and an inner area
// with a box; a box outside the panel.
TEST(EnterAsTab, MarkedAreasDecideForTheirControls)
{
    // The values index boxes below, so both must keep the same order: InInner is 1, the box inside
    // inner.
    enum From { InPanel, InInner, Outside };
    struct Case {
        const char* what;
        int inner_mark; // -1 none, else whether the inner area moves on
        bool active;
        From from;
        bool moves;
    };
    const Case cases[] = {
        {"the panel's mark over the switch off", -1, false, InPanel, true},
        {"the panel's mark with the switch on", -1, true, InPanel, true},
        {"an unmarked area inside the panel", -1, false, InInner, true},
        {"the inner mark over the panel's and the switch", 0, true, InInner, false},
        {"the inner mark moving on", 1, false, InInner, true},
        {"outside every mark, switch off", -1, false, Outside, false},
        {"outside every mark, switch on", -1, true, Outside, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QWidget w;
        auto* panel = new QWidget(&w);
        auto* inner = new QWidget(panel);
        QLineEdit* boxes[] = {new QLineEdit(panel), new QLineEdit(inner), new QLineEdit(&w)};
        auto* lay = new QVBoxLayout(&w);
        lay->addWidget(panel);
        lay->addWidget(boxes[Outside]);
        auto* in_panel = new QVBoxLayout(panel);
        in_panel->addWidget(boxes[InPanel]);
        in_panel->addWidget(inner);
        (new QVBoxLayout(inner))->addWidget(boxes[InInner]);
        rv::EnterAsTab move{&w, k.active};
        rv::EnterAsTab::markArea(panel, true);
        // With -1 the call must be skipped, because marking inner false is a decision of its own
        // that overrides the panel. For example, 0 with the switch on keeps the focus in place,
        // while -1 lets the panel's mark move it.
        if (k.inner_mark >= 0)
            rv::EnterAsTab::markArea(inner, k.inner_mark == 1);
        w.show();
        QApplication::setActiveWindow(&w);
        QLineEdit* from = boxes[k.from];
        from->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), from);
        QTest::keyClick(from, Qt::Key_Return);
        // Checks only whether the focus left the box, not which one received it.
        EXPECT_EQ(QApplication::focusWidget() != from, k.moves);
    }
}

TEST(EnterAsTab, ButtonsKeepTheirEnter)
{
    Window win;
    win.move.setActive(true);
    win.ok->setFocus();
    QApplication::processEvents();
    QTest::keyClick(win.ok, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), win.ok);
}

} // namespace
