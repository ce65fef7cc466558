#pragma once
// Runs script texts against an in-memory object store and captures what they
// print, for the table-driven tests of the script language.

#include "support/script_run.h"

#include "core/globals.h"
#include "script/engine.h"

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>


class ScriptTest : public ::testing::Test {
protected:
    rvs::MemoryScriptDb db;
    QStringList printed;

    void SetUp() override
    {
        ::session_id = 1; // @@spid reads it; other tests set it
        rvs::engine_shutdown();
        rvs::engine_start();
        rvs::set_script_db(&db);
        testsupport::print_into(printed);
    }

    void TearDown() override
    {
        rvs::engine_shutdown();
        rvs::clear_print_sink();
        rvs::set_script_db(nullptr);
    }

    // The printed lines joined with "|"; a failure appends "!" and its text
    // (line breaks shown as "\n").
    std::string run(const QString& source) { return testsupport::run_script(source, nullptr, printed); }

    // Runs a stored object by name with the given parameter texts (empty = null)
    // and returns "printed||@out=value..." for its output parameters.
    std::string run_object(const QString& name, const QStringList& values)
    {
        printed.clear();
        QString tail;
        try {
            rvs::Tfun_rec* f = rvs::fun_get(QStringLiteral("test"), name, nullptr, QString());
            int i = 0;
            for (rvs::Tvar_rec* v = f->object->params; v; v = v->next, ++i) {
                if (i >= values.size())
                    break;
                if (values[i].isEmpty())
                    v->is_null = 1;
                else
                    rvs::value_set_text(v, values[i]);
            }
            rvs::fun_run(f);
            for (rvs::Tvar_rec* v = f->object->params; v; v = v->next)
                if (v->is_output)
                    tail += QStringLiteral("|") + v->name + "=" +
                            (v->is_null ? QStringLiteral("null") : rvs::value_get_text(v));
        } catch (const rvs::ScriptError& e) {
            tail = testsupport::script_failure(e);
        }
        return (printed.join('|') + tail).toStdString();
    }
};

struct ScriptCase {
    const char* source;
    const char* expected;
};

inline std::ostream& operator<<(std::ostream& os, const ScriptCase& c) { return os << c.source; }

#define EXPECT_SCRIPT_TABLE(cases)                                                                   \
    for (const ScriptCase& c : cases) {                                                              \
        EXPECT_EQ(run(QString::fromUtf8(c.source)), std::string(c.expected)) << c.source; \
    }
