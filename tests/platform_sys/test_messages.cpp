#include "platform/sys/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    Qt::TextFormat format = Qt::AutoText;
};

// Shows the real dialogs offscreen: looks at the box once it is up and
// presses the button with the given caption.
class MessageDialogTest : public ::testing::Test {
protected:
    Seen seen;

    void pressWhenShown(const QString& caption)
    {
        QTimer::singleShot(0, [this, caption] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.format = box->textFormat();
            QAbstractButton* target = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                seen.buttons.append(b->text());
                if (b->text() == caption)
                    target = b;
            }
            if (target)
                target->click();
            else
                box->reject();
        });
    }
};

TEST_F(MessageDialogTest, ErrorHasItsIconAndASingleYesButton)
{
    pressWhenShown(QStringLiteral("是(&Y)"));
    rv::msg::error(QStringLiteral("连接错误:<b>x</b>"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QStringList({QStringLiteral("是(&Y)")}));
    EXPECT_EQ(seen.text, QStringLiteral("连接错误:<b>x</b>"));
    EXPECT_EQ(seen.format, Qt::PlainText);
}

TEST_F(MessageDialogTest, QuestionGoesOnOnlyOnYes)
{
    pressWhenShown(QStringLiteral("是(&Y)"));
    EXPECT_TRUE(rv::msg::confirm("q"));
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons.size(), 2);

    pressWhenShown(QStringLiteral("否(&N)"));
    EXPECT_FALSE(rv::msg::confirm("q"));

    pressWhenShown(QString()); // closed without a button
    EXPECT_FALSE(rv::msg::confirm("q"));
}

TEST_F(MessageDialogTest, SystemBoxCarriesItsCaption)
{
    pressWhenShown(QStringLiteral("确定"));
    EXPECT_EQ(rv::msg::box(QStringLiteral("本地数据文件已被占用,请关闭其它相关程序."), QStringLiteral("提示"),
                           rv::msg::Kind::Error, rv::msg::Buttons::Ok),
              rv::msg::Result::Ok);
    EXPECT_EQ(seen.title, QStringLiteral("提示"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QStringList({QStringLiteral("确定")}));
}

} // namespace
