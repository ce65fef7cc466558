#pragma once
// The message service: every message the program shows goes through here, so
// that tests can record the calls and give scripted answers instead of showing
// dialogs.
//
// Kinds of message:
//  - error / warning / info: the message dialog with the kind's icon and a
//    single Yes button;
//  - confirm: the question dialog with Yes and No; true only on Yes;
//  - plain: a plain message box with the application's title and an OK button;
//  - box: a system message box with its own caption, icon and buttons (the
//    start-up failures use caption "提示" with the error icon and OK);
//  - input: the input box, a caption, a prompt and a line of text with OK
//    and Cancel.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace rv::msg {

enum class Kind { Error, Warning, Information, Question, Plain, Input };
enum class Buttons { Yes, YesNo, Ok, OkCancel, YesNoCancel, YesCancel };
enum class Result { Yes, No, Ok, Cancel };

struct Call {
    Kind kind = Kind::Plain;
    QString caption;
    QString text;
    Buttons buttons = Buttons::Ok;
    // An input box's text: the preset going in, what was entered coming
    // back on Ok.
    QString value;
};

void error(const QString& text);
void warning(const QString& text);
void info(const QString& text);
bool confirm(const QString& text);
void plain(const QString& text);
Result box(const QString& text, const QString& caption, Kind kind, Buttons buttons = Buttons::Ok);
// The input box with the preset text: true on OK, with text what was entered
// (empty text included); false on Cancel, text left as it was.
bool input(const QString& caption, const QString& prompt, QString& text);

// The window a box belongs to: the dialog running modal, else the active
// window; nullptr when there is none. Every box and input box of the
// program opens above it.
QWidget* box_owner();

// The captions of the message dialog's kinds.
QString caption_of(Kind kind);

// Replaces the dialogs: every message and input box goes to the hook
// instead, which returns the button "pressed" (and, for an input box, may set
// the call's value to the text entered). An empty function restores the
// dialogs.
using Hook = std::function<Result(Call&)>;
void set_hook(Hook hook);

// Test helper: while it lives, messages are recorded and answered from
// `answers` in order; when the answers run out, a question is answered No and
// anything else with its first button. An input box answered Ok takes the
// next of `typed` as its text (its preset when none is left).
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    QList<Call> calls;
    QList<Result> answers;
    QStringList typed;

    QStringList texts() const;
};

} // namespace rv::msg
