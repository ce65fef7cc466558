/*
 * Gives the main window tests a live window with two form classes registered and the forms'
 * answers under their control. A test makes a program record, opens it through the window and
 * clicks toolbar buttons; the data form logs the calls it receives in a static list and returns
 * the preset static results. Those statics outlive any one form and test, so SetUp resets them
 * before it creates the window. TearDown deletes the window before the form classes and the
 * database session go.
 */
#pragma once
// A main window over real databases, with a small data form class that
// records what the toolbar calls on it and answers as it is told.

#include "test_session_lists_fixture.h"

#include "shell/child.h"
#include "shell/form_registry.h"
#include "shell/main_window.h"
#include "shell/toolbar_data_form.h"

#include "platform/data/value.h"
#include "platform/sys/messages.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>

namespace shelltest {

// A data form that records the calls it gets.
class TF_testdb : public TF_child, public Tdata_form_ops {
public:
    using TF_child::TF_child;

    // What the next calls answer.
    static inline bool insert_result = true;
    static inline bool edit_result = true;
    static inline bool delete_result = true;
    static inline bool save_result = true;
    // Makes init_form throw, so opening a program fails midway through creating its form.
    static inline bool fail_create = false;
    // Every call of every instance, with the edit state it found.
    static inline QStringList calls;

    int last_key = 0;

    void init_form() override
    {
        if (fail_create)
            throw rv::DataError(QStringLiteral("建立窗体失败"));
        can_insert = can_edit = can_delete = true;
    }

    bool record_insert() override { return record("insert", insert_result); }
    bool record_edit() override { return record("edit", edit_result); }
    bool record_delete() override { return record("delete", delete_result); }
    bool record_save(bool) override { return record("save", save_result); }
    bool record_cancel() override { return record("cancel", true); }
    void data_refresh() override { record("refresh", true); }
    bool check_record(Tcheck_property_rec* level, bool interactive, bool voiding) override
    {
        // Logs "check" only for an interactive, non-voiding call without a level; other argument
        // combinations show up as "check?".
        return record(level == nullptr && interactive && !voiding ? "check" : "check?", true);
    }
    void set_last_key(int key) override { last_key = key; }
    // As the data form does: no audit levels, no check.
    void set_check_button() override
    {
        if (QAbstractButton* b = toolbar_button(QStringLiteral("bt_check")))
            b->setEnabled(false);
    }
    QString current_table_no() const override { return QStringLiteral("01"); }
    bool data_query() override
    {
        record("query", true);
        return TF_child::data_query();
    }
    bool run_extend(const QString& extend_no) override
    {
        // Logged without the edit state, so number 3 would give "extend3", before the base class
        // handles the call.
        calls << QStringLiteral("extend") + extend_no;
        return TF_child::run_extend(extend_no);
    }

private:
    bool record(const char* name, bool result)
    {
        // The state is read before the call returns: a save arriving while edit_state is 0 is
        // logged as "save@0".
        calls << QString::fromLatin1(name) + QLatin1Char('@') + QString::number(edit_state);
        return result;
    }
};

// A program form that is no data form.
class TF_testplain : public TF_child {
public:
    using TF_child::TF_child;
};

class MainWindowTest : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        session_params();
        cur_is_admin = true;
        register_form_class(QStringLiteral("TF_testdb"), [](QWidget* owner) -> TF_child* { return new TF_testdb(owner); });
        register_form_class(QStringLiteral("TF_testplain"), [](QWidget* owner) -> TF_child* { return new TF_testplain(owner); });
        // A test may leave these changed, and the next one must not inherit a refusal or a failing
        // creation.
        TF_testdb::insert_result = TF_testdb::edit_result = TF_testdb::delete_result = TF_testdb::save_result = true;
        TF_testdb::fail_create = false;
        TF_testdb::calls.clear();
        main = new TF_main;
        main->session_loaded = true; // the session lists are not under test here
        main->show();
    }

    void TearDown() override
    {
        // Deleting null is harmless, so this also serves tests whose window has already closed and
        // freed itself.
        delete main.data();
        flush();
        unregister_form_class(QStringLiteral("TF_testdb"));
        unregister_form_class(QStringLiteral("TF_testplain"));
        ShellDbTest::TearDown();
    }

    static void flush()
    {
        QCoreApplication::processEvents();
        // Outside a running event loop processEvents leaves deleteLater objects alive; sending
        // their events here frees them, so tests can check for null pointers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A program record of the main window's list.
    Tprogram_rec* program(const QString& no, const QString& form_class = QStringLiteral("TF_testdb"))
    {
        Tprogram_rec* p = main->get_program(no);
        p->program_nm = QStringLiteral("程序") + no;
        p->form_name = QStringLiteral("F_") + no;
        p->menu_name = QStringLiteral("M_") + no;
        p->form_class = form_class;
        p->parent_no = cur_sys_id;
        // Rights are granted on every call, so a test that withdraws one must do it afterwards,
        // and not through open().
        p->can_show = p->can_query = p->can_print = true;
        return p;
    }

    TF_child* open(const QString& no, const QString& form_class = QStringLiteral("TF_testdb"))
    {
        main->open_program(program(no, form_class));
        // This is the form on view afterwards, which need not be the requested one if opening
        // failed.
        return main->active_page_form();
    }

    QStringList enabled_buttons() const
    {
        QStringList on;
        for (QToolButton* b : main->tb_main->document_buttons())
            if (b->isEnabled())
                on << b->objectName().mid(3);
        return on;
    }

    // Turns null when the window is destroyed, which is how tests see that a close went through.
    QPointer<TF_main> main;
};

} // namespace shelltest
