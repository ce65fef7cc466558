// bench_grid_scale: a grid over many rows of a client dataset fetched from an
// embedded database made in a temporary folder (100,000 rows; "1m" for
// 1,000,000 as well), 10 mixed columns:
//   fetch:  the client library's own loop (IStatement/IResultSet, every row
//           fetched into its message buffer), the reference of the export;
//   select: Ctrl+A on the grid, then a click on one row (which drops every
//           other), each against a plain pass over the rows (every row's
//           record id read into a vector);
//   export: the grid written to a workbook, its time against the fetch, the
//           rise of the peak resident size over it (VmHWM, reset before each
//           step) and the resident size once it has ended;
//   sort:   a click on a column's header (ascending), a second click
//           (descending) and a click back, for a text, a decimal, a date and
//           an integer column with many equal values, each against std::sort
//           of the same keys held in a vector of their own.
//
//   QT_QPA_PLATFORM=offscreen bench_grid_scale [1m]

#include "bench/bench_util.h"
#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"
#include "platform/grid/grid_export.h"
#include "platform/grid/grid_model.h"
#include "platform/grid/grid_view.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace Firebird;

namespace {

using rv::bench::elapsedMs;
using rv::bench::openNewDatabase;
using rv::bench::say;

using rv::bench::Peak;
using rv::bench::statusKb;

double rssMb() { return statusKb("VmRSS:") / 1024.0; }

// The client library's loop over the rows: fetched into the message buffer
// and read no further.
qint64 plainFetch(const QString& path, const char* sql)
{
    return rv::bench::plainFetch(path, QStringLiteral("masterkey"), sql);
}

void run(int rows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.fdb"));
    {
        rv::db::Connection conn;
        openNewDatabase(conn, path);
        conn.execute(QStringLiteral("create table bench (id integer not null primary key, code varchar(20), "
                                    "name varchar(60), qty numeric(18,4), price numeric(18,4), amount numeric(18,4), "
                                    "cnt integer, big bigint, d1 date, d2 date)"));
        conn.execute(QStringLiteral(
                         "execute block as declare i integer = 0; begin while (i < %1) do begin "
                         "insert into bench values (:i, 'C' || lpad(:i, 7, '0'), '不锈钢板材规格' || mod(:i, 977), "
                         "mod(:i, 1000) + 0.1234, :i * 0.0037, -:i * 1.2345, mod(:i, 50), :i * 1000003, "
                         "dateadd(mod(:i, 3650) day to date '2020-01-01'), dateadd(mod(:i, 400) day to date "
                         "'2023-01-01')); i = i + 1; end end")
                         .arg(rows));
    }
    const char* sql = "select * from bench";
    plainFetch(path, sql); // warm the page cache
    QElapsedTimer t;
    double fetchMs, fetchMb;
    {
        Peak peak;
        t.start();
        if (plainFetch(path, sql) != rows)
            rv::bench::fail(QStringLiteral("the fetch read a wrong number of rows"));
        fetchMs = elapsedMs(t);
        fetchMb = peak.riseMb();
    }
    const double rssBefore = rssMb();
    double exportMs = 0, exportMb = 0, rssAfterExport = 0, selectAllMs = 0, clickMs = 0, passMs = 0;
    struct SortStep {
        QString column;
        double refMs = 0, ascMs = 0, descMs = 0, againMs = 0;
    };
    std::vector<SortStep> sorts;
    {
        rv::db::Connection conn;
        conn.setDatabase(path);
        conn.setUser(QStringLiteral("SYSDBA"));
        conn.setPassword(QStringLiteral("masterkey"));
        conn.open();
        rv::SqlQuery query(&conn);
        query.setSql(QString::fromLatin1(sql));
        rv::Provider provider;
        provider.setDataset(&query);
        rv::ClientDataset cds;
        cds.setProvider(&provider);
        rv::DataSource src;
        src.setDataset(&cds);
        cds.open();
        auto view = std::make_unique<rv::GridView>(rv::ViewKind::Table);
        view->setDataSource(&src);
        for (rv::Field* f : cds.fields())
            view->addColumn(f->fieldName());
        view->resize(1200, 700);
        view->show();
        QApplication::processEvents();
        if (view->rowCount() != rows)
            rv::bench::fail(QStringLiteral("the grid shows %1 rows").arg(view->rowCount()));

        // The plain pass: what any selection of every row has to do at least.
        t.start();
        std::vector<rv::Bookmark> ids;
        ids.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r)
            ids.push_back(cds.bookmarkAt(view->model()->recNoOfRow(r)));
        passMs = elapsedMs(t);
        QTableView* table = view->tableView();
        table->setFocus();
        t.start();
        QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
        selectAllMs = elapsedMs(t);
        if (int(view->selectedRecNos().size()) != rows)
            rv::bench::fail(QStringLiteral("Ctrl+A selected %1 rows").arg(view->selectedRecNos().size()));
        // Dropped from the selection with Ctrl, then clicked: the click
        // starts a new selection, every other row leaves it.
        const QPoint at = table->visualRect(table->model()->index(3, 0)).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        t.start();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        clickMs = elapsedMs(t);
        if (view->selectedRecNos().size() != 1)
            rv::bench::fail(QStringLiteral("the click left %1 rows selected").arg(view->selectedRecNos().size()));

        const QString file = dir.filePath(QStringLiteral("export.xlsx"));
        {
            Peak peak;
            t.start();
            QString error;
            if (!rv::export_grid_xlsx(*view, file, &error))
                rv::bench::fail(error);
            exportMs = elapsedMs(t);
            exportMb = peak.riseMb();
        }
        rssAfterExport = rssMb();
        QFile::remove(file);

        QHeaderView* header = table->horizontalHeader();
        auto clickHeader = [&](int section) {
            const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
            QElapsedTimer c;
            c.start();
            QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
            return elapsedMs(c);
        };
        for (const char* name : {"CODE", "QTY", "D1", "CNT"}) {
            rv::Field* f = cds.fieldByName(QString::fromLatin1(name));
            int section = -1;
            for (int c = 0; c < view->model()->columnCount(); ++c)
                if (view->model()->fieldOf(view->model()->column(c)) == f)
                    section = c;
            if (section < 0)
                rv::bench::fail(QStringLiteral("no column %1").arg(QString::fromLatin1(name)));
            table->scrollTo(table->model()->index(0, section));
            SortStep step;
            step.column = QString::fromLatin1(name);
            // The same keys as plain values in a vector of their own, sorted
            // by std::sort: what any sort of these rows has to do at least.
            if (f->dataType() == rv::FieldType::String) {
                std::vector<QString> keys;
                keys.reserve(size_t(rows));
                for (cds.first(); !cds.eof(); cds.next())
                    keys.push_back(f->asString());
                t.start();
                std::sort(keys.begin(), keys.end(),
                          [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
                step.refMs = elapsedMs(t);
            } else {
                std::vector<qint64> keys;
                keys.reserve(size_t(rows));
                for (cds.first(); !cds.eof(); cds.next()) {
                    const QVariant v = f->value();
                    keys.push_back(f->dataType() == rv::FieldType::Date ? v.toDate().toJulianDay()
                                   : f->dataType() == rv::FieldType::Decimal ? v.value<rv::Decimal>().value
                                                                             : v.toLongLong());
                }
                t.start();
                std::sort(keys.begin(), keys.end());
                step.refMs = elapsedMs(t);
            }
            step.ascMs = clickHeader(section);
            if (view->model()->sortColumn() != section || view->model()->sortOrder() != Qt::AscendingOrder)
                rv::bench::fail(QStringLiteral("the click did not sort by %1").arg(step.column));
            step.descMs = clickHeader(section);
            if (view->model()->sortOrder() != Qt::DescendingOrder)
                rv::bench::fail(QStringLiteral("the second click did not turn the order of %1").arg(step.column));
            step.againMs = clickHeader(section);
            sorts.push_back(step);
        }
    }
    const double rssClosed = rssMb();
    say(QStringLiteral("rows: %1").arg(rows));
    say(QStringLiteral("  select: plain pass %1 ms, Ctrl+A %2 ms (%3x), then a click %4 ms (%5x)  (target <= 2x)")
            .arg(passMs, 0, 'f', 1)
            .arg(selectAllMs, 0, 'f', 1)
            .arg(selectAllMs / passMs, 0, 'f', 2)
            .arg(clickMs, 0, 'f', 1)
            .arg(clickMs / passMs, 0, 'f', 2));
    say(QStringLiteral("  export: %1 ms against the client library's fetch %2 ms (%3x); peak rise %4 MB "
                       "(fetch %5 MB)")
            .arg(exportMs, 0, 'f', 0)
            .arg(fetchMs, 0, 'f', 0)
            .arg(exportMs / fetchMs, 0, 'f', 2)
            .arg(exportMb, 0, 'f', 1)
            .arg(fetchMb, 0, 'f', 1));
    for (const auto& st : sorts)
        say(QStringLiteral("  sort by %1: std::sort of the keys %2 ms; the header's clicks %3 ms (%4x), %5 ms "
                           "descending, %6 ms back")
                .arg(st.column)
                .arg(st.refMs, 0, 'f', 1)
                .arg(st.ascMs, 0, 'f', 1)
                .arg(st.ascMs / st.refMs, 0, 'f', 2)
                .arg(st.descMs, 0, 'f', 1)
                .arg(st.againMs, 0, 'f', 1));
    say(QStringLiteral("  resident: %1 MB before, %2 MB after the export (grid and rows still open), %3 MB once "
                       "they are closed")
            .arg(rssBefore, 0, 'f', 0)
            .arg(rssAfterExport, 0, 'f', 0)
            .arg(rssClosed, 0, 'f', 0));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool big = argc > 1 && std::strcmp(argv[1], "1m") == 0;
    try {
        run(100000);
        if (big)
            run(1000000);
    } catch (const std::exception& e) {
        rv::bench::fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
