#pragma once
// Runs script texts against an in-memory object store and captures what they
// print, for the table-driven tests of the script language.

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
        rvs::engine_shutdown();
        rvs::engine_start();
        rvs::set_script_db(&db);
        rvs::PrintSink sink;
        sink.text = [this](const QString& t) { printed << t; };
        sink.number = [this](qint64 n) { printed << QString::number(n); };
        rvs::set_print_sink(sink);
    }

    void TearDown() override
    {
        rvs::engine_shutdown();
        rvs::clear_print_sink();
        rvs::set_script_db(nullptr);
    }

    // The printed lines joined with "|"; a failure appends "!" and its text
    // (line breaks shown as "\n").
    std::string run(const QString& source)
    {
        printed.clear();
        QString tail;
        rvs::Tfun_rec* f = nullptr;
        try {
            f = rvs::fun_get(QStringLiteral("test"), QString(), nullptr, source);
            rvs::fun_run(f);
        } catch (const rvs::ScriptError& e) {
            tail = QStringLiteral("!") + QString(e.text()).replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
        }
        if (f)
            rvs::fun_free(f);
        QString out = printed.join('|');
        return (out + tail).toStdString();
    }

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
            tail = QStringLiteral("!") + QString(e.text()).replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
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
