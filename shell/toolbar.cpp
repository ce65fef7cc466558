/*
 * Places the toolbar's children by hand: the constructor walks a running x offset and gives each
 * button and separator a fixed geometry, with no layout object behind it. Later changes therefore
 * have to keep the positions right themselves. hide_extend_buttons goes back to the arrangement
 * the constructor leaves, and sizeHint measures the children instead of assuming a width.
 */
#include "shell/toolbar.h"

#include "shell/icons.h"

#include <QFrame>
#include <QToolButton>

Tmain_toolbar::Tmain_toolbar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tb_main"));
    int x = 0;
    // A call places its button at x and moves x on by one width, so the order of the calls below
    // is the order on screen.
    auto button = [&](const char* name, const QString& caption, Tshell_icon icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setIcon(shell_icon(icon));
        b->setIconSize(QSize(20, 20));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setGeometry(x, 0, button_width, button_height);
        x += button_width;
        return b;
    };
    auto separator = [&](const char* name) {
        QFrame* s = make_separator(QString::fromLatin1(name));
        s->move(x, 0);
        x += separator_width;
        return s;
    };

    bt_insert = button("bt_insert", QStringLiteral("增加(I)"), Tshell_icon::insert);
    bt_edit = button("bt_edit", QStringLiteral("修改(E)"), Tshell_icon::edit);
    bt_delete = button("bt_delete", QStringLiteral("删除(D)"), Tshell_icon::del);
    bt_save = button("bt_save", QStringLiteral("保存(S)"), Tshell_icon::save);
    bt_cancel = button("bt_cancel", QStringLiteral("取消(N)"), Tshell_icon::cancel);
    bt_separator1 = separator("bt_separator1");
    bt_query = button("bt_query", QStringLiteral("查询(Q)"), Tshell_icon::query);
    bt_refresh = button("bt_refresh", QStringLiteral("刷新(R)"), Tshell_icon::refresh);
    bt_check = button("bt_check", QStringLiteral("审核(H)"), Tshell_icon::check);
    bt_print = button("bt_print", QStringLiteral("打印(P)"), Tshell_icon::print);
    bt_separator2 = separator("bt_separator2");
    // The first extension button and bt_exit share this offset, 5*55 + 8 + 4*55 + 8 = 511, because
    // the extension buttons start out hidden.
    const int after_separator2 = x;
    bt_extend1 = button("bt_extend1", QString(), Tshell_icon::extend);
    bt_extend2 = button("bt_extend2", QString(), Tshell_icon::extend);
    bt_extend3 = button("bt_extend3", QString(), Tshell_icon::extend);
    for (QToolButton* b : {bt_extend1, bt_extend2, bt_extend3})
        b->hide();
    x = after_separator2;
    bt_exit = button("bt_exit", QStringLiteral("退出(O)"), Tshell_icon::exit);

    for (QToolButton* b : document_buttons())
        b->setEnabled(false);
    bt_exit->setEnabled(true);
    setMinimumHeight(button_height);
}

QList<QToolButton*> Tmain_toolbar::document_buttons() const
{
    return {bt_insert, bt_edit, bt_delete, bt_save, bt_cancel,
            bt_query, bt_refresh, bt_check, bt_print};
}

void Tmain_toolbar::set_mail_captions(bool mail)
{
    // The non-mail captions must match those in the constructor, or leaving mail mode would not
    // restore them.
    bt_insert->setText(mail ? QStringLiteral("新增") : QStringLiteral("增加(I)"));
    bt_delete->setText(mail ? QStringLiteral("删除") : QStringLiteral("删除(D)"));
    bt_edit->setText(mail ? QStringLiteral("回复") : QStringLiteral("修改(E)"));
    bt_refresh->setText(mail ? QStringLiteral("收发") : QStringLiteral("刷新(R)"));
    bt_check->setText(mail ? QStringLiteral("收藏") : QStringLiteral("审核(H)"));
}

void Tmain_toolbar::hide_extend_buttons()
{
    for (QToolButton* b : {bt_extend1, bt_extend2, bt_extend3}) {
        b->hide();
        b->setText(QString());
    }
    // Deleting the null result is harmless when no such separator exists.
    delete findChild<QWidget*>(QStringLiteral("bt_separator3"), Qt::FindDirectChildrenOnly);
    // QRect::right() is left + width - 1, so the 1 is added back: 503 + 8 - 1 + 1 = 511.
    bt_exit->move(bt_separator2->geometry().right() + 1, 0);
}

QFrame* Tmain_toolbar::make_separator(const QString& name)
{
    auto* s = new QFrame(this);
    s->setObjectName(name);
    s->setFrameShape(QFrame::VLine);
    s->setFrameShadow(QFrame::Sunken);
    s->setGeometry(0, 0, separator_width, button_height);
    // A child added to a toolbar already on screen stays hidden until it is shown explicitly.
    s->show();
    return s;
}

QSize Tmain_toolbar::sizeHint() const
{
    int right = 0;
    // isHidden, unlike isVisible, also gives the right answer before the toolbar itself is first
    // shown.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            right = qMax(right, w->geometry().right() + 1);
    return {right, button_height};
}

#include "moc_toolbar.cpp"
