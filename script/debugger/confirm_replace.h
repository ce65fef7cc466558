#pragma once
// The question a prompted replace asks at each match: replace it, skip it,
// replace every remaining one, or stop.

#include <QDialog>
#include <QRect>
#include <functional>

class QLabel;
class QPushButton;

namespace rvs {

enum class ReplaceAction { replace, skip, replace_all, cancel };

class TConfirmReplaceDialog : public QDialog {
    Q_OBJECT
public:
    explicit TConfirmReplaceDialog(QWidget* parent = nullptr);

    // The prompt for a replacement text.
    void PrepareShow(const QString& replacement);
    QString prompt() const;
    ReplaceAction action() const { return m_action; }

    QPushButton* btnReplace;
    QPushButton* btnSkip;
    QPushButton* btnCancel;
    QPushButton* btnReplaceAll;

    // Where the dialog goes for a match: `area` is the client area of the
    // debugger window and `match` the rectangle of the matched text's line
    // (both in screen coordinates), `size` the dialog's size.
    static QPoint placement(const QRect& area, const QRect& match, const QSize& size);

    // The one dialog, made on first use and forgotten when destroyed.
    static TConfirmReplaceDialog* instance();

    // Tests answer here instead of the dialog when set.
    static std::function<ReplaceAction(const QString& prompt, const QPoint& position)> answer_hook;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(ReplaceAction a);
    QLabel* m_prompt;
    ReplaceAction m_action = ReplaceAction::cancel;
};

} // namespace rvs
