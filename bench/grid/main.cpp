// Benchmark of the grid over a client dataset of 100,000 rows of 10 mixed
// columns, fetched from an embedded database made in a temporary folder:
//   open to first paint: the dataset's fetch, then a grid with a column per
//          field bound to it, shown as a window and left to the event loop
//          until its own first paint is done (the events its showing posts,
//          then the paint into the window's backing store, offscreen),
//          against the fetch alone, same run (median of the rounds);
//   memory: bytes per row the grid holds beyond the dataset (the heap in use
//          with the grid over the 100,000 rows, less the same grid over none).

#include "bench/bench_util.h"
#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"
#include "platform/grid/grid_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

using rv::bench::elapsedMs;
using rv::bench::median;
using rv::bench::openNewDatabase;

constexpr int kRows = 100000;
constexpr int kRounds = 7;

// Sees the first paint of the rows.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

std::unique_ptr<rv::GridView> makeGrid(rv::DataSource& src, rv::ClientDataset& cds)
{
    auto view = std::make_unique<rv::GridView>(rv::ViewKind::Table);
    view->setDataSource(&src);
    for (rv::Field* f : cds.fields())
        view->addColumn(f->fieldName());
    view->resize(1200, 700);
    // Painted as a window paints itself: painting it into an image of our
    // own would leave out the events its showing posts and paint into a
    // format no window uses.
    PaintWatch watch;
    QWidget* rows = view->tableView()->viewport();
    rows->installEventFilter(&watch);
    view->show();
    const QDeadlineTimer deadline(30000);
    while (!watch.painted && !deadline.hasExpired())
        QCoreApplication::processEvents();
    rows->removeEventFilter(&watch);
    if (!watch.painted)
        throw rv::DataError(QStringLiteral("the grid was not painted within 30 s"));
    return view;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.fdb"));
    try {
        rv::db::Connection conn;
        openNewDatabase(conn, path);
        conn.execute(QStringLiteral("create table bench (id integer not null primary key, code varchar(20), "
                                    "name varchar(60), qty numeric(18,4), price numeric(18,4), amount numeric(18,4), "
                                    "cnt integer, big bigint, d1 date, d2 date)"));
        conn.execute(QStringLiteral(
            "execute block as declare i integer = 0; begin while (i < 100000) do begin "
            "insert into bench values (:i, 'C' || lpad(:i, 6, '0'), '不锈钢板材规格' || mod(:i, 977), "
            "mod(:i, 1000) + 0.1234, :i * 0.0037, -:i * 1.2345, mod(:i, 50), :i * 1000003, "
            "dateadd(mod(:i, 3650) day to date '2020-01-01'), dateadd(mod(:i, 400) day to date '2023-01-01')); "
            "i = i + 1; end end"));

        rv::SqlQuery query(&conn);
        query.setSql(QStringLiteral("select * from bench"));
        rv::Provider provider;
        provider.setDataset(&query);
        rv::ClientDataset cds;
        cds.setProvider(&provider);
        rv::DataSource src;
        src.setDataset(&cds);

        cds.open(); // warm the page cache
        cds.close();
        std::vector<double> tFetch, tGrid;
        QElapsedTimer t;
        for (int round = 0; round < kRounds; ++round) {
            // Alternated, so a change of the machine's load meets both.
            cds.close();
            t.start();
            cds.open();
            tFetch.push_back(elapsedMs(t));
            cds.close();
            t.start();
            cds.open();
            auto grid = makeGrid(src, cds);
            tGrid.push_back(elapsedMs(t));
            if (grid->rowCount() != kRows)
                throw rv::DataError(QStringLiteral("the grid shows %1 rows").arg(grid->rowCount()));
        }

        // Memory: the grid over every row, less the same grid over none.
        auto gridBytes = [&](bool rows) {
            cds.close();
            if (rows)
                cds.open();
            malloc_trim(0);
            const std::size_t before = mallinfo2().uordblks;
            auto grid = makeGrid(src, cds);
            QApplication::processEvents();
            const std::size_t after = mallinfo2().uordblks;
            return double(after) - double(before);
        };
        gridBytes(false); // first use of fonts and styles
        const double empty = gridBytes(false);
        const double full = gridBytes(true);
        const double perRow = (full - empty) / kRows;

        const double fetch = median(tFetch), grid = median(tGrid);
        std::printf("rows: %d, columns: 10, rounds: %d (medians)\n", kRows, kRounds);
        std::printf("fetch alone:            %8.1f ms\n", fetch);
        std::printf("fetch + grid + paint:   %8.1f ms\n", grid);
        std::printf("open to first paint / fetch: %.2fx (target <= 1.1)\n", grid / fetch);
        std::printf("memory the grid adds: %.1f B/row (target <= 16)\n", perRow);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
