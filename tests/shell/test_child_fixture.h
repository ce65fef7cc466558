/*
 * The fixture prepares a program record, and open_form builds the host on first use. The host's
 * constructor registers itself through set_child_host, which gives forms created afterwards a
 * toolbar, a client size and a place to report to. Forms are children of the host's window, and
 * are also tracked so that teardown can delete them while the host still exists.
 */
#pragma once
// A host window with a document toolbar laid out by geometry, as the main
// window has it, and a probe program form class registered by name.

#include "test_session_lists_fixture.h"

#include "shell/child.h"
#include "shell/form_registry.h"

#include "platform/data/value.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QPointer>
#include <QToolButton>

#include <map>

namespace shelltest {

class TestHost : public TChild_host {
public:
    QWidget window;
    QWidget* bar = nullptr;
    bool only_visible = true;
    // Raw pointers kept for comparison: a form may already be destroyed, so don't dereference
    // them.
    QList<TF_child*> hidden, freed;

    TestHost()
    {
        window.resize(1000, 700);
        bar = new QWidget(&window);
        bar->setObjectName(QStringLiteral("tb_main"));
        bar->setGeometry(0, 0, 1000, 50);
        int x = 0;
        // x is captured by reference, so each call places its control directly right of the
        // previous one.
        auto button = [&](const char* name) {
            auto* b = new QToolButton(bar);
            b->setObjectName(QString::fromLatin1(name));
            b->setGeometry(x, 0, 55, 50);
            b->setEnabled(false);
            x += 55;
        };
        auto separator = [&](const char* name) {
            auto* s = new QFrame(bar);
            s->setObjectName(QString::fromLatin1(name));
            s->setGeometry(x, 0, 8, 50);
            x += 8;
        };
        for (const char* n : {"bt_insert", "bt_edit", "bt_delete", "bt_save", "bt_cancel"})
            button(n);
        separator("bt_separator1");
        for (const char* n : {"bt_query", "bt_refresh", "bt_check", "bt_print"})
            button(n);
        separator("bt_separator2");
        // Five buttons, a separator, four buttons and another separator: 275 + 8 + 220 + 8 gives
        // 511.
        separator2_right = x;
        // Hidden buttons still take up their width, so bt_exit starts at 511 + 165 = 676.
        for (const char* n : {"bt_extend1", "bt_extend2", "bt_extend3"}) {
            button(n);
            bt(n)->hide();
        }
        button("bt_exit");
        bt("bt_exit")->setEnabled(true);
        window.show();
        set_child_host(this);
    }
    ~TestHost() override { set_child_host(nullptr); }

    QWidget* child_toolbar() override { return bar; }
    QSize child_client_size() override { return {800, 500}; }
    bool child_page_only_visible(TF_child*) override { return only_visible; }
    void child_hidden(TF_child* form) override { hidden << form; }
    void child_freed(TF_child* form) override { freed << form; }

    QAbstractButton* bt(const char* name) const
    {
        // Gives null for the separators, which are plain frames; control() finds those too.
        return bar->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    QWidget* control(const char* name) const { return bar->findChild<QWidget*>(QString::fromLatin1(name)); }

    // Enabled document buttons, in toolbar order.
    QStringList enabled_buttons() const
    {
        QStringList on;
        for (const char* n : {"bt_insert", "bt_edit", "bt_delete", "bt_save", "bt_cancel", "bt_query", "bt_refresh",
                              "bt_check", "bt_print"})
            if (bt(n)->isEnabled())
                on << QString::fromLatin1(n);
        return on;
    }

    int separator2_right = 0;
};

// A program form that records the hooks the base class calls.
class TF_probe : public TF_child {
public:
    using TF_child::TF_child;
    // Static because the form is created by class name, so a test has no instance to set before
    // init_form runs.
    static inline bool fail_next_init = false;
    // Static so the count outlives the forms; SetUp resets it for each test.
    static inline int forms_freed = 0;

    QStringList menu_items;
    int check_button_calls = 0;

    void init_form() override
    {
        if (fail_next_init) {
            // Cleared before the throw, so just one opening fails and the next succeeds.
            fail_next_init = false;
            throw rv::DataError(QStringLiteral("建立窗体失败"));
        }
    }
    void free_form() override { ++forms_freed; }
    void add_extend_menu(Textend_rec* extension) override { menu_items << extension->extend_no; }
    void set_check_button() override { ++check_button_calls; }
};

class ChildTest : public ShellDbTest {
protected:
    void SetUp() override
    {
        ShellDbTest::SetUp();
        session_params();
        prog.program_no = QStringLiteral("10");
        prog.program_nm = QStringLiteral("测试程序");
        prog.group_no = QStringLiteral("G1");
        prog.can_print = prog.can_query = true;
        prog.form_class = QStringLiteral("TF_probe");
        TF_probe::forms_freed = 0;
    }
    void TearDown() override
    {
        // Forms go before the host, since its destructor unregisters it before its window would
        // delete them. A form already gone reads as null, which delete ignores.
        for (const QPointer<TF_child>& f : made)
            delete f.data();
        made.clear();
        host.reset();
        ShellDbTest::TearDown();
    }

    TF_probe* open_form(Tprogram_rec* program = nullptr)
    {
        if (!host)
            host = std::make_unique<TestHost>();
        // The cast is unchecked: the name must be registered to create a TF_probe before this is
        // called.
        auto* f = static_cast<TF_probe*>(
            create_registered_form(QStringLiteral("TF_probe"), &host->window, program ? program : &prog));
        made << f;
        return f;
    }

    static void flush_deletes()
    {
        QCoreApplication::processEvents();
        // processEvents alone can leave deleteLater requests pending, so they are delivered
        // explicitly, for all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Tprogram_rec prog;
    std::unique_ptr<TestHost> host;
    QList<QPointer<TF_child>> made;
};

} // namespace shelltest
