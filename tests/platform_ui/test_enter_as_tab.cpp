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
    QTest::keyClick(win.b, Qt::Key_Enter, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), win.a);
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
