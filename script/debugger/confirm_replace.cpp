/*
 * Asks what to do with one found match during a text replace. PrepareShow sets the question and a
 * default answer, the buttons and the Escape key store the chosen action through finish, and
 * placement works out a position that keeps the match visible. One shared dialog is reused between
 * questions, so PrepareShow has to run before each showing.
 */
#include "script/debugger/confirm_replace.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace rvs {

std::function<ReplaceAction(const QString&, const QPoint&)> TConfirmReplaceDialog::answer_hook;

TConfirmReplaceDialog::TConfirmReplaceDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("替换提示"));
    setFixedSize(328, 98);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    m_prompt = new QLabel(this);
    m_prompt->setWordWrap(true);
    btnReplace = new QPushButton(QStringLiteral("替换"), this);
    btnSkip = new QPushButton(QStringLiteral("跳过"), this);
    btnCancel = new QPushButton(QStringLiteral("退出"), this);
    btnReplaceAll = new QPushButton(QStringLiteral("全部替换"), this);
    btnReplace->setDefault(true);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(m_prompt, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnReplace, btnSkip, btnCancel, btnReplaceAll})
        buttons->addWidget(b);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);
    connect(btnReplace, &QPushButton::clicked, this, [this] { finish(ReplaceAction::replace); });
    connect(btnSkip, &QPushButton::clicked, this, [this] { finish(ReplaceAction::skip); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { finish(ReplaceAction::cancel); });
    connect(btnReplaceAll, &QPushButton::clicked, this, [this] { finish(ReplaceAction::replace_all); });
}

void TConfirmReplaceDialog::PrepareShow(const QString& replacement)
{
    m_prompt->setText(QStringLiteral("把当前字符替换为:\"%1\"?").arg(replacement));
    // Cancel stands until a button is chosen, so a dialog closed in another way does not repeat
    // the previous answer.
    m_action = ReplaceAction::cancel;
}

QString TConfirmReplaceDialog::prompt() const { return m_prompt->text(); }

void TConfirmReplaceDialog::finish(ReplaceAction a)
{
    m_action = a;
    // Accepted is the result even for cancel, so the answer has to be taken from the stored
    // action.
    done(QDialog::Accepted);
}

void TConfirmReplaceDialog::keyPressEvent(QKeyEvent* event)
{
    // Handled here because QDialog would reject the dialog on Escape without going through finish.
    if (event->key() == Qt::Key_Escape) {
        finish(ReplaceAction::cancel);
        return;
    }
    QDialog::keyPressEvent(event);
}

// QRect::right() and bottom() are the last pixel inside, hence the + 1. In a 900 by 600 area at
// 0,0 with a 328 by 98 dialog, a match at left 700, top 400, bottom 415 gives x = 900 - 328 = 572,
// and as 416 > 400, y = 400 - 4 - 98 = 298.
QPoint TConfirmReplaceDialog::placement(const QRect& area, const QRect& match, const QSize& size)
{
    int x;
    if (size.width() >= area.width()) {
        x = area.left() + (area.width() - size.width()) / 2;
    } else {
        x = match.left();
        if (x + size.width() > area.right() + 1)
            x = area.right() + 1 - size.width();
    }
    int y;
    // below the upper two thirds of the area: above the line, else below it
    if (match.bottom() + 1 > area.top() + area.height() * 2 / 3)
        y = match.top() - 4 - size.height();
    else
        y = match.bottom() + 1 + 4;
    return QPoint(x, y);
}

TConfirmReplaceDialog* TConfirmReplaceDialog::instance()
{
    // QPointer turns null if the dialog is deleted elsewhere, and the next call then makes a new
    // one.
    static QPointer<TConfirmReplaceDialog> dialog;
    if (!dialog)
        dialog = new TConfirmReplaceDialog(nullptr);
    return dialog;
}

} // namespace rvs

#include "moc_confirm_replace.cpp"
