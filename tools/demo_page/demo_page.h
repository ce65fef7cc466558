#pragma once
// TF_demo_page: a small program form of the demo installation. It shows the
// program's caption and a short text, so that a menu item of the demo system
// opens a page before the data-form classes exist.

#include "shell/child.h"

class QLabel;

class TF_demo_page : public TF_child {
    Q_OBJECT
public:
    explicit TF_demo_page(QWidget* owner = nullptr);

    QLabel* lbl_caption = nullptr;
    QLabel* lbl_text = nullptr;

    // The text below the caption.
    static QString demo_text();

protected:
    void init_form() override;
};

// The class name the demo metadata holds in form_class.
inline constexpr const char* demo_page_class = "TF_demo_page";

// Registers the demo program form classes with the form registry (again
// calling it replaces the registration). The program's entry calls it once
// before the main window is made.
void register_demo_forms();
