#pragma once
// The login dialog answered as a test answers it: the user and the password
// filled in as the dialog takes them, then 登陆.

#include "core/login_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace testsupport {

// The login dialog on the screen, or nullptr while there is none.
inline TF_login* login_shown()
{
    TF_login* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* login = qobject_cast<TF_login*>(w); login && login->isVisible())
            shown = login;
    return shown;
}

// The user chosen (the dialog reads the user's settings then), the password
// given, 登陆 clicked.
inline void log_in(TF_login* login, const QString& user, const QString& password)
{
    login->cmb_user_no->setEditText(user);
    login->cmb_user_noChange();
    login->edt_password->setText(password);
    login->bt_login->click();
}

} // namespace testsupport
