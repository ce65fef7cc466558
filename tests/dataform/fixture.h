#pragma once
// A demo installation made by the demo builder in a temporary folder (once
// per test process), the data module connected to its databases, the
// session of a logged-in user and the metadata caches read from the
// system database, so tests can add metadata rows of their own first.

#include "support/kept_demo.h"
#include "support/schema_db.h"

#include "dataform/dbchild.h"
#include "dataform/demo_dbform.h"

#include "shell/form_registry.h"
#include "shell/session_lists.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/sys_data.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "tools/mkdemo/demo_builder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace dftest {

// A test that starts this program again as a child names its own demo
// folder in demo_folder_env, so the child does not build another, and the
// folder of the databases the child works on (rv_sys.fdb, rv_log.fdb,
// 001.fdb) in db_folder_env: the child attaches those, not copies.
inline const char* const demo_folder_env = "RV_TEST_DEMO_FOLDER";
inline const char* const db_folder_env = "RV_TEST_DB_FOLDER";

// The demo users' names, as the check flows record them.
inline const QString admin_nm = QStringLiteral("系统管理员");
inline const QString demo_nm = QStringLiteral("演示用户");

struct DemoFolder {
    DemoFolder()
    {
        folder = qEnvironmentVariable(demo_folder_env);
        if (!folder.isEmpty())
            return;
        EXPECT_TRUE(dir.isValid());
        folder = testsupport::demo_copy(dir.filePath(QStringLiteral("demo")));
    }
    QString path(const QString& rel) const { return QDir(folder).filePath(rel); }
    QTemporaryDir dir;
    QString folder;
};

class DataFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals_init();
        trans_connections.clear();
        demo = &testsupport::per_process<DemoFolder>();
        exe_path = demo->path(QString()) + u'/';
        dm_data_create();
        dm = Dm_Data;
        // Each test works on copies: what one test saves, prints or deletes
        // must not become the starting state of the next one.
        given_dbs = qEnvironmentVariable(db_folder_env);
        for (const char* name : {"rv_sys.fdb", "rv_log.fdb", "001.fdb"}) {
            if (!given_dbs.isEmpty())
                break;
            const QString copy = db_path(QString::fromLatin1(name));
            ASSERT_TRUE(QFile::copy(demo->path(QStringLiteral("db/") + QString::fromLatin1(name)), copy)) << name;
            QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        }
        testsupport::connect(dm->morvi_sys, db_path(QStringLiteral("rv_sys.fdb")));
        testsupport::connect(dm->morvi_log, db_path(QStringLiteral("rv_log.fdb")));
        testsupport::connect(dm->morvi_erp, db_path(QStringLiteral("001.fdb")));
        lang_list = demo_lang_lines();
        panel_width_ini = std::make_unique<rv::IniFile>(ini_dir.filePath(QStringLiteral("panel_width.ini")));
        login(QStringLiteral("admin"), QStringLiteral("系统管理员"), true);
        cur_sys_id = QStringLiteral("5");
        cur_log_level = 0;
        cur_edit_model = 0;
        db_read_only = false;
        lists = std::make_unique<TSession_lists>();
        set_session_lists(lists.get());
        register_demo_dbform();
        // Printing asks the keyboard whether Ctrl or Shift is held; a key
        // event an earlier test left pressed must not open the designer.
        TF_dbchild::print_key_state() = [] { return Qt::KeyboardModifiers(); };
    }

    void TearDown() override
    {
        for (const QPointer<TF_dbchild>& f : made)
            delete f.data();
        made.clear();
        programs.clear();
        unregister_form_class(QString::fromLatin1(demo_dbform_class));
        set_session_lists(nullptr);
        lists.reset();
        dm_data_free();
        dm = nullptr;
        trans_connections.clear();
        globals_free();
    }

    static void login(const QString& user_no, const QString& user_nm, bool admin)
    {
        cur_user_no = user_no;
        cur_user_nm = user_nm;
        cur_is_admin = admin;
    }

    // This test's own copy of a demo database ("rv_sys.fdb", "001.fdb", ...).
    QString db_path(const QString& name) const
    {
        return given_dbs.isEmpty() ? db_dir.filePath(name) : QDir(given_dbs).filePath(name);
    }

    int sys_exec(const QString& sql) { return dm->morvi_sys.execute(sql); }
    int erp_exec(const QString& sql) { return dm->morvi_erp.execute(sql); }

    // The caches the data form reads, copied from the system database now.
    void fill_caches()
    {
        TDm_sys_data& s = dm->part<TDm_sys_data>();
        fill(s.dbc_table_perty, QStringLiteral("select * from p_table_perpty where sys_id=5"),
             QStringLiteral("program_no;table_no"));
        fill(s.dbc_field_perty, QStringLiteral("select * from p_field_perpty where sys_id=5"),
             QStringLiteral("program_no;table_no;tab_order"));
        fill(s.dbc_program_param, QStringLiteral("select * from p_program_param where sys_id=5"),
             QStringLiteral("sort_no"));
        fill(s.dbc_program_extend, QStringLiteral("select * from p_program_extend where sys_id=5"),
             QStringLiteral("program_no;extend_no"));
        fill(s.dbc_select, QStringLiteral("select * from p_select where sys_id=5"), QString());
        fill(s.dbc_sys_group, QStringLiteral("select * from p_sys_group where sys_id=5"), QString());
    }
    void fill(rv::ClientDataset& cache, const QString& sql, const QString& index)
    {
        rv::SqlQuery q(&dm->morvi_sys);
        q.setSql(sql);
        q.open();
        cache.setData(q.toPacket(false));
        q.close();
        cache.setIndexFieldNames(index);
    }

    // A program record as the main window makes it (every program flag on).
    Tprogram_rec* program(const QString& no, const QString& form_class = QString::fromLatin1(demo_dbform_class),
                          const QStringList& data = {})
    {
        auto p = std::make_unique<Tprogram_rec>();
        p->program_no = no;
        p->program_nm = QStringLiteral("程序") + no;
        p->form_class = form_class;
        p->group_no = QStringLiteral("01");
        p->can_query = p->can_insert = p->can_edit = p->can_delete = p->can_print = true;
        p->can_cust_query = true;
        p->data = data;
        // The sales order's program data names its bill fields, which its
        // multi-level audit flow keys on.
        if (no == QLatin1String("201"))
            for (const char* role : {"bill_type=BILL_TYPE", "bill_no=DOC_NO"}) {
                const QString entry = QString::fromLatin1(role);
                if (p->data.filter(QRegularExpression(u'^' + entry.section(u'=', 0, 0) + u'=')).isEmpty())
                    p->data << entry;
            }
        programs.push_back(std::move(p));
        return programs.back().get();
    }

    // The form made and built as the main window makes it.
    template <class T = TF_dbchild>
    T* open_form(Tprogram_rec* p, const QString& cls = QString::fromLatin1(demo_dbform_class))
    {
        if (dm->part<TDm_sys_data>().dbc_table_perty.fieldCount() == 0)
            fill_caches();
        auto* f = dynamic_cast<T*>(create_registered_form(cls, &host, p));
        made << f;
        return f;
    }

    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    DemoFolder* demo = nullptr;
    TDm_Data* dm = nullptr;
    std::unique_ptr<TSession_lists> lists;
    std::vector<std::unique_ptr<Tprogram_rec>> programs;
    QList<QPointer<TF_dbchild>> made;
    QWidget host;
    QTemporaryDir ini_dir;
    QTemporaryDir db_dir;
    QString given_dbs; // db_folder_env
    rv::msg::Recorder rec;
};

} // namespace dftest
