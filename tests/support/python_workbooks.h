#pragma once
// Workbooks written by an outside tool (openpyxl), as a user's spreadsheet
// program writes them, for the tests of the import.

#include "support/bounded_child.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

inline QString python_interpreter()
{
    // The distribution's interpreter has the spreadsheet modules.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                              : QStringLiteral("python3");
}

inline QString run_python(const QString& script, const QStringList& args)
{
    const Ran r = run_bounded(python_interpreter(), QStringList{QStringLiteral("-c"), script} + args,
                              QStringLiteral("a Python script"));
    EXPECT_TRUE(r.ended) << r.failure.toStdString();
    if (!r.ended)
        return QString();
    EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
    return r.out;
}

// Writes an .xlsx: sheets given as JSON lists of rows (None for empty cells).
inline void write_xlsx(const QString& path, const QString& sheets_json)
{
    run_python(QStringLiteral("import sys, json, openpyxl\n"
                              "wb = openpyxl.Workbook()\n"
                              "wb.remove(wb.active)\n"
                              "for i, rows in enumerate(json.loads(sys.argv[2])):\n"
                              "    ws = wb.create_sheet('页%d' % (i + 1))\n"
                              "    for r, row in enumerate(rows):\n"
                              "        for c, v in enumerate(row):\n"
                              "            if v is not None:\n"
                              "                ws.cell(row=r + 1, column=c + 1, value=v)\n"
                              "wb.save(sys.argv[1])\n"),
               {path, sheets_json});
}

} // namespace testsupport
