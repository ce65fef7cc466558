#pragma once
// Running anonymous script texts and catching what they print, for the
// script tests.

#include "script/engine.h"

#include <QString>
#include <QStringList>

#include <string>

namespace testsupport {

// Prints of the engine land in lines, numbers as their digits.
inline void print_into(QStringList& lines)
{
    rvs::PrintSink sink;
    sink.text = [&lines](const QString& t) { lines << t; };
    sink.number = [&lines](qint64 n) { lines << QString::number(n); };
    rvs::set_print_sink(sink);
}

// "!" and the error's text, line breaks shown as "\n".
inline QString script_failure(const rvs::ScriptError& e)
{
    return QStringLiteral("!") + QString(e.text()).replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
}

// Runs an anonymous script text on connection; the lines printed (caught in
// printed) joined with "|", a failure appended as script_failure.
inline std::string run_script(const QString& source, rvs::Connection* connection, QStringList& printed)
{
    printed.clear();
    QString tail;
    rvs::Tfun_rec* f = nullptr;
    try {
        f = rvs::fun_get(QStringLiteral("test"), QString(), connection, source);
        rvs::fun_run(f);
    } catch (const rvs::ScriptError& e) {
        tail = script_failure(e);
    }
    if (f)
        rvs::fun_free(f);
    return (printed.join('|') + tail).toStdString();
}

} // namespace testsupport
