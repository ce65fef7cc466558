#include "platform/sys/messages.h"

#include "platform/sys/long_step.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace rv::msg {

namespace {

// Whether a box must stay on top: its owner does, or another window of the
// program does (a form opened from another one stays on top of the main
// window), which would otherwise hide a box the main window raises.
bool owner_or_window_on_top(const QWidget* owner)
{
    const auto on_top = [](const QWidget* w) {
        return w && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    };
    if (on_top(owner))
        return true;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog) && on_top(w))
            return true;
    return false;
}

Hook& hook()
{
    static Hook h;
    return h;
}

Result first_button(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Yes:
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
    case Buttons::YesCancel:
        return Result::Yes;
    case Buttons::Ok:
    case Buttons::OkCancel:
        return Result::Ok;
    }
    return Result::Ok;
}

// The input box above the window that asks, as every box is.
Result show_input(Call& call)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(box_owner(), call.caption, call.text, QLineEdit::Normal, call.value, &ok);
    if (!ok)
        return Result::Cancel;
    call.value = text;
    return Result::Ok;
}

Result show(Call& call)
{
    // A step under the box stands still until it is answered.
    const LongStepBox asking;
    if (hook())
        return hook()(call);

    // Without a widget application there is nothing to show a dialog on (the
    // updater before its application object exists, command-line tools):
    // the text goes to the error output and the first button is taken.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", call.caption.toLocal8Bit().constData(),
                     call.text.toLocal8Bit().constData());
        return call.kind == Kind::Input ? Result::Cancel : first_button(call.buttons);
    }
    if (call.kind == Kind::Input)
        return show_input(call);

    // The box belongs to the window that raised it, so that it opens above
    // that window (a dialog that stays on top included) and not beneath it.
    QWidget* owner = box_owner();
    // Held by a guard: the owner may go while the box is up (a signal's
    // close), and would take the box with it.
    QPointer<QMessageBox> shown = new QMessageBox(owner);
    QMessageBox& box = *shown;
    if (owner_or_window_on_top(owner))
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowTitle(call.caption);
    // Driver and database texts may hold "<" and "&": never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(call.text);
    switch (call.kind) {
    case Kind::Error: box.setIcon(QMessageBox::Critical); break;
    case Kind::Warning: box.setIcon(QMessageBox::Warning); break;
    case Kind::Information: box.setIcon(QMessageBox::Information); break;
    case Kind::Question: box.setIcon(QMessageBox::Question); break;
    case Kind::Plain:
    case Kind::Input: box.setIcon(QMessageBox::NoIcon); break;
    }
    QPushButton* yes = nullptr;
    QPushButton* no = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    switch (call.buttons) {
    case Buttons::Yes:
        // A box with one button asks nothing: the user acknowledges it.
        yes = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        break;
    case Buttons::YesNo:
        yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        break;
    case Buttons::YesNoCancel:
        yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        break;
    case Buttons::YesCancel:
        yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        break;
    case Buttons::Ok:
        ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        break;
    case Buttons::OkCancel:
        ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
        cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        break;
    }
    box.exec();
    // A box gone with its owner counts as closed without a button.
    QAbstractButton* clicked = shown ? shown->clickedButton() : nullptr;
    const std::unique_ptr<QMessageBox> done(shown.data());
    if (clicked && clicked == yes)
        return Result::Yes;
    if (clicked && clicked == ok)
        return Result::Ok;
    if (clicked && clicked == no)
        return Result::No;
    if (clicked && clicked == cancel)
        return Result::Cancel;
    // Closed with the window's close button or Escape.
    if (no && !cancel)
        return Result::No;
    if (cancel)
        return Result::Cancel;
    return first_button(call.buttons);
}

// A call made here, held for the hook, which may answer through it.
Result show_call(Call call)
{
    return show(call);
}

} // namespace

QWidget* box_owner()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal->window();
    if (QWidget* active = QApplication::activeWindow())
        return active->window();
    return nullptr;
}

QString caption_of(Kind kind)
{
    switch (kind) {
    case Kind::Error: return QStringLiteral("错误");
    case Kind::Warning: return QStringLiteral("警告");
    case Kind::Information: return QStringLiteral("信息");
    case Kind::Question: return QStringLiteral("确认");
    case Kind::Plain:
    case Kind::Input: break;
    }
    // A plain box carries the application's title.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::applicationDisplayName();
    return QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
}

void error(const QString& text)
{
    show_call(Call{Kind::Error, caption_of(Kind::Error), text, Buttons::Yes});
}

void warning(const QString& text)
{
    show_call(Call{Kind::Warning, caption_of(Kind::Warning), text, Buttons::Yes});
}

void info(const QString& text)
{
    show_call(Call{Kind::Information, caption_of(Kind::Information), text, Buttons::Yes});
}

bool confirm(const QString& text)
{
    return show_call(Call{Kind::Question, caption_of(Kind::Question), text, Buttons::YesNo}) == Result::Yes;
}

void plain(const QString& text)
{
    show_call(Call{Kind::Plain, caption_of(Kind::Plain), text, Buttons::Ok});
}

Result box(const QString& text, const QString& caption, Kind kind, Buttons buttons)
{
    return show_call(Call{kind, caption, text, buttons});
}

bool input(const QString& caption, const QString& prompt, QString& text)
{
    Call call{Kind::Input, caption, prompt, Buttons::OkCancel, text};
    // A hook that answers every box 是 accepts the text as well.
    if (const Result r = show(call); r != Result::Ok && r != Result::Yes)
        return false;
    text = call.value;
    return true;
}

void set_hook(Hook h)
{
    hook() = std::move(h);
}

Recorder::Recorder()
{
    set_hook([this](Call& call) {
        calls.append(call);
        const Result answer = !answers.isEmpty()              ? answers.takeFirst()
                              : call.buttons == Buttons::YesNo ? Result::No
                                                               : first_button(call.buttons);
        if (call.kind == Kind::Input && answer == Result::Ok && !typed.isEmpty())
            call.value = typed.takeFirst();
        return answer;
    });
}

Recorder::~Recorder()
{
    set_hook(Hook());
}

QStringList Recorder::texts() const
{
    QStringList out;
    for (const Call& c : calls)
        out.append(c.text);
    return out;
}

} // namespace rv::msg
