// The application object's boundary: whatever a handler raises while Qt
// delivers an event (a click, a key, a timer) is told in an error box and
// the program goes on taking events. The test programs run on the same
// application object as the program.

#include "platform/sys/application.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "support/bounded_child.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

TEST(Application, TestsRunOnTheProgramsApplicationObject)
{
    EXPECT_NE(dynamic_cast<rv::Application*>(QCoreApplication::instance()), nullptr);
}

// A button whose click handler raises, clicked with the mouse: the box says
// what was raised, and the next click reaches the handler again.
TEST(Application, WhatAClickRaisesIsToldAndTheProgramGoesOn)
{
    struct Case {
        const char* what;
        std::function<void()> raise;
        QStringList told;
    };
    const Case cases[] = {
        {"an error of ours", [] { throw rv::Error(QStringLiteral("金额超出范围")); }, {QStringLiteral("金额超出范围")}},
        {"a library's exception", [] { throw std::out_of_range("vector::_M_range_check"); },
         {QStringLiteral("vector::_M_range_check")}},
        {"memory ran out", [] { throw std::bad_alloc(); }, {QStringLiteral("内存不足,操作未完成。")}},
        {"not an exception class", [] { throw 42; }, {QStringLiteral("未知错误,操作未完成。")}},
        {"a silent abort", [] { throw rv::Abort(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rv::msg::Recorder rec;
        QPushButton button(QStringLiteral("保存"));
        button.resize(80, 30);
        button.show();
        int clicks = 0;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            if (++clicks == 1)
                c.raise();
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(rec.texts(), c.told);
        for (const rv::msg::Call& call : rec.calls)
            EXPECT_EQ(call.kind, rv::msg::Kind::Error);
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(rec.texts(), c.told) << "the second click raised nothing";
    }
}

// Keys and timers come through the same place as clicks.
TEST(Application, KeysAndTimersMeetTheSameBoundary)
{
    rv::msg::Recorder rec;
    QLineEdit edit;
    edit.show();
    QObject::connect(&edit, &QLineEdit::textEdited, [](const QString& text) {
        if (text == QStringLiteral("9"))
            throw rv::Error(QStringLiteral("键入的值不对"));
    });
    QTest::keyClick(&edit, Qt::Key_9);
    QTimer::singleShot(0, [] { throw rv::Error(QStringLiteral("定时器出错")); });
    QTest::qWait(50);
    EXPECT_EQ(rec.texts(), (QStringList{QStringLiteral("键入的值不对"), QStringLiteral("定时器出错")}));
    QTest::keyClick(&edit, Qt::Key_1);
    EXPECT_EQ(edit.text(), QStringLiteral("91"));
}

// A handler that raises again while the box is up (a repaint, a timer) is
// written to the error output: the user gets one box, not a box per event.
TEST(Application, AHandlerRaisingWhileTheBoxIsUpOpensNoSecondBox)
{
    QPushButton button(QStringLiteral("保存"));
    button.show();
    QObject::connect(&button, &QPushButton::clicked, [] { throw rv::Error(QStringLiteral("又出错了")); });
    QStringList told;
    rv::msg::set_hook([&](const rv::msg::Call& call) {
        told << call.text;
        // What the box's own event loop would deliver meanwhile.
        QTest::mouseClick(&button, Qt::LeftButton);
        return rv::msg::Result::Yes;
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    rv::msg::set_hook({});
    EXPECT_EQ(told, QStringList{QStringLiteral("又出错了")});
}

// A worker thread's event loop meets the boundary too; it shows no box (no
// widget may be made there) and the thread takes its next event.
TEST(Application, AWorkerThreadGoesOnWithoutABox)
{
    rv::msg::Recorder rec;
    QThread worker;
    worker.start();
    QObject target;
    target.moveToThread(&worker);
    std::atomic<int> calls{0};
    for (int i = 0; i < 2; ++i)
        QMetaObject::invokeMethod(
            &target,
            [&calls] {
                ++calls;
                throw rv::Error(QStringLiteral("线程里出错"));
            },
            Qt::QueuedConnection);
    const testsupport::Waited w = testsupport::wait_on_clock(QStringLiteral("the worker thread to take both calls"),
                                                             [&] { return calls >= 2; }, 120, [] { QTest::qWait(10); });
    EXPECT_TRUE(w.ended) << w.failure.toStdString();
    worker.quit();
    worker.wait();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

// Without a recorder the box is the message service's error box, and
// answering it lets the program take the next click.
TEST(Application, TheBoxIsTheMessageServicesErrorBox)
{
    QPushButton button(QStringLiteral("保存"));
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        if (++clicks == 1)
            throw rv::Error(QStringLiteral("金额超出范围"));
    });
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        icon = box->icon();
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(text, QStringLiteral("金额超出范围"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
}

} // namespace
