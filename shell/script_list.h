#pragma once
// TF_script_list: the program form that lists the stored script objects and
// opens one in the debugger window (a session begun), or starts a new one.
// Saving from the window needs this program's edit right.

#include "shell/child.h"

class QLineEdit;
class QListWidget;
class QPushButton;

class TF_script_list : public TF_child {
    Q_OBJECT
public:
    explicit TF_script_list(QWidget* owner = nullptr);

    QListWidget* lst_objects;
    QPushButton* btn_open;
    QPushButton* btn_new;
    QPushButton* btn_refresh;

    void load_user_purview() override;
    void init_form() override;

    // Fills the list from the store; the selection stays on the same name.
    void refresh_list();
    // Opens the selected object.
    void open_selected();
    // Asks for a name and opens a new object.
    void new_object();
    // The same without the question (tests, and the question's answer).
    void new_object_named(const QString& name);
};

// Registers the form's class; main() calls it with the other installs.
void register_script_list_form();
