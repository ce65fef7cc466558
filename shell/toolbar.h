#pragma once
// The main window's document toolbar tb_main: a row of fixed buttons placed by
// geometry, left to right, so that program forms can place the extension
// buttons, the run-time separator "bt_separator3" and bt_exit after
// bt_separator2 (see TF_child::show_extend_buttons).

#include <QString>
#include <QWidget>

class QFrame;
class QToolButton;

class Tmain_toolbar : public QWidget {
    Q_OBJECT
public:
    explicit Tmain_toolbar(QWidget* parent = nullptr);

    static constexpr int button_width = 55;
    static constexpr int button_height = 50;
    static constexpr int separator_width = 8;

    QToolButton* bt_insert = nullptr;
    QToolButton* bt_edit = nullptr;
    QToolButton* bt_delete = nullptr;
    QToolButton* bt_save = nullptr;
    QToolButton* bt_cancel = nullptr;
    QFrame* bt_separator1 = nullptr;
    QToolButton* bt_query = nullptr;
    QToolButton* bt_refresh = nullptr;
    QToolButton* bt_check = nullptr;
    QToolButton* bt_print = nullptr;
    QFrame* bt_separator2 = nullptr;
    QToolButton* bt_extend1 = nullptr;
    QToolButton* bt_extend2 = nullptr;
    QToolButton* bt_extend3 = nullptr;
    QToolButton* bt_exit = nullptr;

    // The nine document buttons, in toolbar order.
    QList<QToolButton*> document_buttons() const;

    // Captions of the buttons that mail mode renames.
    void set_mail_captions(bool mail);
    // Hides the extension buttons (captions cleared), frees any
    // "bt_separator3" and puts bt_exit right after bt_separator2.
    void hide_extend_buttons();

    // A separator of the toolbar's kind (8 pixels wide).
    QFrame* make_separator(const QString& name);

    QSize sizeHint() const override;
};
