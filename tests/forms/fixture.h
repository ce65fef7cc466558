#pragma once
// The forms of the form library on databases made from schema/ (once per
// test process), the data module attached to them, an installation folder of
// the test's own for the ini files, and the forms made as the main window
// makes them and shown offscreen.

#include "support/python_workbooks.h"
#include "support/schema_db.h"

#include "forms/install.h"

#include "shell/child.h"
#include "shell/form_registry.h"
#include "shell/records.h"
#include "shell/session_lists.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Texts in failure messages as text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace formstest {

// card 1/5, year 7/2, month 10/2, day 13/2, hour 16/2, minute 19/2, clock 22/2
inline const QList<int> clock_cut = {1, 5, 7, 2, 10, 2, 13, 2, 16, 2, 19, 2, 22, 2};

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        globals_init();
        trans_connections.clear();
        ASSERT_TRUE(folder.isValid());
        exe_path = folder.path() + u'/';
        ini_path = exe_path + QStringLiteral("ini/");
        QDir().mkpath(ini_path);
        sys_ini = std::make_unique<rv::IniFile>(ini_path + QStringLiteral("sys.ini"));
        dbs = &testsupport::per_process<testsupport::SchemaDatabases>();
        dm_data_create();
        dm = Dm_Data;
        testsupport::connect_data_module(*dm, *dbs);
        erp_exec(QStringLiteral("delete from C_CARDDATA_FORMAT"));
        erp_exec(QStringLiteral("delete from C_TEMPCARDDATA"));
        cur_user_no = QStringLiteral("admin");
        cur_user_nm = QStringLiteral("系统管理员");
        cur_is_admin = true;
        cur_sys_id = QStringLiteral("5");
        cur_log_level = 0;
        db_read_only = false;
        lists = std::make_unique<TSession_lists>();
        set_session_lists(lists.get());
        install_forms();
    }

    void TearDown() override
    {
        for (const QPointer<TF_child>& f : made)
            delete f.data();
        made.clear();
        flush();
        programs.clear();
        set_session_lists(nullptr);
        lists.reset();
        dm_data_free();
        dm = nullptr;
        trans_connections.clear();
        globals_free();
    }

    int erp_exec(const QString& sql, const rv::db::Params& p = rv::db::Params())
    {
        return dm->morvi_erp.execute(sql, p);
    }

    // The rows of C_TEMPCARDDATA in insert order, "yymmdd|id_no|cardtime|machine_no".
    QStringList card_rows()
    {
        rv::db::Statement s(&dm->morvi_erp);
        s.setSql(QStringLiteral("select yymmdd, id_no, cardtime, machine_no from C_TEMPCARDDATA order by rec_id"));
        s.execute();
        QStringList rows;
        while (s.fetch())
            rows << QStringList{s.stringValue(0), s.stringValue(1), s.stringValue(2), s.stringValue(3)}.join(u'|');
        return rows;
    }

    // A text layout: the fourteen start/length values in cut order.
    void add_text_format(const QString& name, int beg_line, const QList<int>& cut)
    {
        rv::db::Params p;
        p.add(QStringLiteral("n")).setValue(name);
        p.add(QStringLiteral("b")).setValue(beg_line);
        const char* names[14] = {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12", "a13", "a14"};
        for (int i = 0; i < 14; ++i)
            p.add(QString::fromLatin1(names[i])).setValue(cut[i]);
        erp_exec(QStringLiteral(
                     "insert into C_CARDDATA_FORMAT (machine_nm, data_type, beg_line, beg_id_no, id_no_len, beg_yyyy,"
                     " yyyy_len, beg_mm, mm_len, beg_dd, dd_len, beg_hr, hr_len, beg_ms, ms_len, beg_machine_no,"
                     " machine_no_len) values (:n, 1, :b, :a1, :a2, :a3, :a4, :a5, :a6, :a7, :a8, :a9, :a10, :a11,"
                     " :a12, :a13, :a14)"),
                 p);
    }
    // A spreadsheet layout: the seven columns in cut order.
    void add_sheet_format(const QString& name, int beg_line, const QList<int>& columns)
    {
        rv::db::Params p;
        p.add(QStringLiteral("n")).setValue(name);
        p.add(QStringLiteral("b")).setValue(beg_line);
        const char* names[7] = {"a1", "a2", "a3", "a4", "a5", "a6", "a7"};
        for (int i = 0; i < 7; ++i)
            p.add(QString::fromLatin1(names[i])).setValue(columns[i]);
        erp_exec(QStringLiteral("insert into C_CARDDATA_FORMAT (machine_nm, data_type, beg_line, beg_id_no, beg_yyyy,"
                                " beg_mm, beg_dd, beg_hr, beg_ms, beg_machine_no) values (:n, 2, :b, :a1, :a2, :a3,"
                                " :a4, :a5, :a6, :a7)"),
                 p);
    }

    Tprogram_rec* program(const QString& no, const QString& form_class)
    {
        auto p = std::make_unique<Tprogram_rec>();
        p->program_no = no;
        p->program_nm = QStringLiteral("程序") + no;
        p->form_class = form_class;
        p->group_no = QStringLiteral("07");
        p->can_show = p->can_query = p->can_insert = p->can_edit = p->can_delete = p->can_print = true;
        programs.push_back(std::move(p));
        return programs.back().get();
    }

    // The form made, built and shown as the main window does it.
    template <class T>
    T* open_form(const char* form_class)
    {
        const QString cls = QString::fromLatin1(form_class);
        auto* f = dynamic_cast<T*>(create_registered_form(cls, &host, program(QStringLiteral("701"), cls)));
        made << f;
        host.show();
        if (f)
            f->show();
        return f;
    }

    QString write_file(const QString& name, const QByteArray& bytes)
    {
        QFile f(folder.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // Runs Python with the Debian interpreter (which holds xlwt and openpyxl).
    void python(const QString& script)
    {
        testsupport::run_python(script, {folder.path()});
    }

    // Lets queued events run until the condition holds (or 5 minutes
    // passed). Longer than a workbook reader may work: on a busy machine an
    // import waiting on one of a million rows takes more than a minute by the
    // clock, and the test is to see how it ends, not to give up first.
    static bool wait_until(const std::function<bool()>& done,
                           const QString& what = QStringLiteral("what the test waits for"))
    {
        const testsupport::Waited w = testsupport::wait_on_clock(what, done, 300, [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        });
        if (!w.ended) {
            ADD_FAILURE() << w.failure.toStdString();
            return false;
        }
        QCoreApplication::processEvents();
        return true;
    }

    static void flush()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QTemporaryDir folder;
    testsupport::SchemaDatabases* dbs = nullptr;
    TDm_Data* dm = nullptr;
    std::unique_ptr<TSession_lists> lists;
    std::vector<std::unique_ptr<Tprogram_rec>> programs;
    QList<QPointer<TF_child>> made;
    QWidget host;
    rv::msg::Recorder rec;
};

} // namespace formstest
