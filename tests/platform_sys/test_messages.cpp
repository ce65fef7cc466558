#include "platform/sys/messages.h"

#include "platform/sys/long_step.h"
#include "support/long_steps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QThread>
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

// An error, a warning or a notice asks nothing: its one button reads 确定.
TEST_F(MessageDialogTest, ErrorWarningAndInfoHaveTheirIconAndASingleOkButton)
{
    const struct {
        void (*show)(const QString&);
        QMessageBox::Icon icon;
    } cases[] = {
        {rv::msg::error, QMessageBox::Critical},
        {rv::msg::warning, QMessageBox::Warning},
        {rv::msg::info, QMessageBox::Information},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.icon));
        seen = {};
        pressWhenShown(QStringLiteral("确定"));
        c.show(QStringLiteral("连接错误:<b>x</b>"));
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, QStringList({QStringLiteral("确定")}));
        EXPECT_EQ(seen.text, QStringLiteral("连接错误:<b>x</b>"));
        EXPECT_EQ(seen.format, Qt::PlainText);
    }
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

// The input box is the real dialog with its caption, prompt and preset; the
// user's keys decide: a text typed over the preset and Enter, Enter on an
// emptied line, or Escape, which leaves the caller's text as it was.
TEST(InputBox, TheUsersKeysGiveTheTextOrCancel)
{
    struct Case {
        const char* what;
        const char* keys; // typed over the preset; nullptr: Escape
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {"typed then Enter", "55", true, "55"},
        {"emptied then Enter", "", true, ""},
        {"Escape", nullptr, false, "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString seen;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* line = dialog->findChild<QLineEdit*>();
            ASSERT_NE(line, nullptr);
            seen = dialog->windowTitle() + u'|' + dialog->labelText() + u'|' + line->text();
            if (!c.keys) {
                QTest::keyClick(line, Qt::Key_Escape);
                return;
            }
            QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(line, Qt::Key_Delete);
            QTest::keyClicks(line, QString::fromLatin1(c.keys));
            QTest::keyClick(line, Qt::Key_Return);
        });
        QString text = QStringLiteral("*");
        EXPECT_EQ(rv::msg::input(QStringLiteral("输入值"), QStringLiteral("输入值:"), text), c.ok);
        EXPECT_EQ(text.toStdString(), std::string(c.text));
        EXPECT_EQ(seen.toStdString(), "输入值|输入值:|*");
    }
}

// Where no one can answer, the one hook answers input boxes as it answers
// messages: recorded with their preset, OK taking the next typed text.
TEST(InputBox, TheHookRecordsAndAnswersIt)
{
    rv::msg::Recorder rec;
    rec.answers = {rv::msg::Result::Ok, rv::msg::Result::Cancel, rv::msg::Result::Ok};
    rec.typed = {QStringLiteral("100")};
    QString first = QStringLiteral("*"), second = QStringLiteral("*"), third = QStringLiteral("*");
    EXPECT_TRUE(rv::msg::input(QStringLiteral("排序设置"), QStringLiteral("起始顺序"), first));
    EXPECT_FALSE(rv::msg::input(QStringLiteral("排序设置"), QStringLiteral("起始顺序"), second));
    // No typed text left: OK keeps the preset.
    EXPECT_TRUE(rv::msg::input(QStringLiteral("排序设置"), QStringLiteral("起始顺序"), third));
    EXPECT_EQ(first, QStringLiteral("100"));
    EXPECT_EQ(second, QStringLiteral("*"));
    EXPECT_EQ(third, QStringLiteral("*"));
    ASSERT_EQ(rec.calls.size(), 3);
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Input);
    EXPECT_EQ(rec.calls[0].caption, QStringLiteral("排序设置"));
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("起始顺序"));
    EXPECT_EQ(rec.calls[0].value, QStringLiteral("*"));
}

// A box raised inside a step (a failure it reports, a question it asks)
// stands alone while it is open: the step's bar, its count of the time
// waited and the hourglass go until it is answered; then the bar comes back
// with the count started again.
TEST_F(MessageDialogTest, ABoxInsideAStepStopsTheStepsBarAndItsCountUntilAnswered)
{
    testsupport::SeenSteps bar;
    testsupport::StepsShownIn shown(&bar);
    bool bar_up = true, hourglass = true;
    {
        rv::LongStep step(QStringLiteral("正在读取数据"));
        // One figure standing for a second: the bar counts the time waited.
        rv::long_step_progress(7);
        QThread::msleep(1100);
        rv::long_step_progress(7);
        ASSERT_TRUE(bar.up);
        ASSERT_TRUE(bar.what.contains(QStringLiteral("已等待"))) << bar.what.toStdString();
        // Looked at once the box is up, then answered.
        QTimer::singleShot(0, [&] {
            bar_up = bar.up;
            hourglass = QApplication::overrideCursor() != nullptr;
        });
        pressWhenShown(QStringLiteral("确定"));
        rv::msg::error(QStringLiteral("数据库服务器没有应答"));
        EXPECT_EQ(seen.text, QStringLiteral("数据库服务器没有应答"));
        EXPECT_FALSE(bar_up) << bar.what.toStdString();
        EXPECT_FALSE(hourglass);
        // Answered, the step goes on: its bar, with the count begun anew.
        QThread::msleep(60);
        rv::long_step_progress(7);
        EXPECT_TRUE(bar.up);
        EXPECT_FALSE(bar.what.contains(QStringLiteral("已等待"))) << bar.what.toStdString();
        EXPECT_NE(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_FALSE(bar.up);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
