/*
 * Builds report designs and datasets in memory and reads printed text back for comparison. A test
 * adds bands to a design and memos to a band, fills the bill tables, prepares the report, then
 * compares the page texts with what it expects. The raw pointers handed back belong to the design
 * or band that took the object, so they are good only while that owner keeps it. Outside programs
 * are run to their end, with exit code and output returned together.
 */
#pragma once
// Helpers for the report tests: small designs built in code, in-memory
// datasets registered under report data set names, and the outside tools
// that read back what the outputs wrote.

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/report/report.h"
#include "platform/report/report_env.h"
#include "support/bounded_child.h"

#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <cstdio>

namespace rpt {

using namespace rv::report;

inline MemoView* memo(Band* b, const QString& name, QRectF r, const QString& text)
{
    auto v = std::make_unique<MemoView>();
    v->name = name;
    v->rect = r;
    // A line feed in the text starts a new memo line, so "a\nb" gives two lines.
    v->memo = text.split(u'\n');
    return static_cast<MemoView*>(b->addView(std::move(v)));
}

inline Band* band(ReportDesign& d, BandType t, const QString& name, double height, const QString& dataSet = {})
{
    auto b = std::make_unique<Band>(t);
    b->name = name;
    b->height = height;
    b->dataSet = dataSet;
    return d.addBand(std::move(b));
}

// Texts of a page's items in print order (top to bottom, then left to right).
inline QStringList page_texts(const PreparedPage& p)
{
    std::vector<const PreparedItem*> items;
    for (const auto& it : p.items)
        if (!it.text.isEmpty())
            items.push_back(&it);
    // Tops within half a unit count as one row: items at y 10.0 and 10.3 are ordered by x, not by
    // y. The stable sort keeps the page's own order for items that tie on both.
    std::stable_sort(items.begin(), items.end(), [](const PreparedItem* a, const PreparedItem* b) {
        if (std::abs(a->rect.y() - b->rect.y()) > 0.5)
            return a->rect.y() < b->rect.y();
        return a->rect.x() < b->rect.x();
    });
    QStringList out;
    for (const PreparedItem* it : items)
        out << it->text;
    return out;
}

inline QStringList all_texts(const PreparedReport& r)
{
    QStringList out;
    for (const auto& p : r.pages)
        out += page_texts(p);
    return out;
}

// Bills: BILL_NO, CUST, DAY; lines: BILL_NO, LINE, ITEM, QTY numeric(18,4), PRICE numeric(18,4).
struct BillData {
    // The datasets are declared before the objects that take their addresses, so they are built
    // first and destroyed last.
    rv::ClientDataset bills, lines;
    rv::DataSource billSource;
    ReportDataSet master{QStringLiteral("RMdbs_M"), &bills};
    ReportDataSet detail{QStringLiteral("RMdbs_D"), &lines};

    BillData()
    {
        bills.addFieldDef(QStringLiteral("BILL_NO"), rv::FieldType::String, 20);
        bills.addFieldDef(QStringLiteral("CUST"), rv::FieldType::String, 40);
        bills.addFieldDef(QStringLiteral("DAY"), rv::FieldType::Date);
        bills.createDataSet();
        lines.addFieldDef(QStringLiteral("BILL_NO"), rv::FieldType::String, 20);
        lines.addFieldDef(QStringLiteral("LINE"), rv::FieldType::Integer);
        lines.addFieldDef(QStringLiteral("ITEM"), rv::FieldType::String, 40);
        lines.addFieldDef(QStringLiteral("QTY"), rv::FieldType::Decimal, 18, false, 4);
        lines.addFieldDef(QStringLiteral("PRICE"), rv::FieldType::Decimal, 18, false, 4);
        lines.createDataSet();
        billSource.setDataset(&bills);
    }
    void addBill(const QString& no, const QString& cust, QDate day = QDate(2024, 5, 6))
    {
        bills.appendRecord({no, cust, day});
    }
    void addLine(const QString& no, int line, const QString& item, const QString& qty, const QString& price)
    {
        // Values go in by position, in the order the fields were defined. Quantity and price
        // arrive as text, so no binary rounding happens on the way in.
        lines.appendRecord({no, line, item, qty, price});
    }
    // Lines follow the current bill.
    void link()
    {
        // The index leads with the field that ties lines to a bill; LINE then orders the lines
        // within one bill.
        lines.setIndexFieldNames(QStringLiteral("BILL_NO;LINE"));
        lines.setMasterFields(QStringLiteral("BILL_NO"));
        lines.setMasterSource(&billSource);
        bills.first();
    }
};

struct ToolResult {
    int code = -1;
    QByteArray out;
};

inline ToolResult run_tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    ToolResult r;
    const testsupport::Waited w = testsupport::wait_bounded(p, program);
    // A tool that did not end in time or failed to run leaves code at -1 and the output empty; the
    // reason goes to stderr.
    if (!w.ended) {
        fprintf(stderr, "%s\n", qPrintable(w.failure));
        return r;
    }
    // An exit code means something only after a normal exit, so a crash is reported as -1 too,
    // though its output is still returned.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    return r;
}

} // namespace rpt
