// bench_dataform: opening a data form of 100 fields over two tables (master
// and detail, 50 fields each: table and field records, datasets opened on an
// embedded business database, edit panels with labelled controls) against
// 100 plain labelled line edits (QLabel + QLineEdit) placed in a plain
// widget. Both run in the same process; each figure is the median of the
// rounds. Prints both times and data form / plain. The data form also makes a
// grid of 50 columns for each table, which the plain widget has not: a second
// reference adds two plain table views of the same columns and rows, and its
// ratio is printed beside, and so is the ratio of the processor time (every
// thread's, the embedded engine's among them) of the two sides.
//
//   QT_QPA_PLATFORM=offscreen bench_dataform [rounds]

#include "bench/bench_util.h"
#include "dataform/dbchild.h"
#include "dataform/demo_dbform.h"
#include "bench/demo_session.h"

#include "shell/form_registry.h"
#include "shell/records.h"
#include "shell/session_lists.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/sys_data.h"
#include "platform/data/clientdataset.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/ini_file.h"
#include "tools/mkdemo/demo_builder.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Counts the key columns too: DOC_NO takes index 0 in both tables and LINE_NO index 1 in the
// detail, so each table comes to 50 columns and the form to 100 fields.
constexpr int fields_per_table = 50;
// The table and field records are written under this number and the program record in main carries
// it too; the form finds its description only while the two agree.
constexpr const char* program_no = "990";

using rv::bench::say;

// Column i of a bench table: a mix of the common types, all shown in line
// edits (like the reference) with their formats and text handlers.
struct Column {
    // Only the CREATE TABLE reads type; ctrl_class, data and data_type go into the field record,
    // and data_type also picks the literal make_table inserts.
    QString name, type, ctrl_class, data, data_type;
};

// Depends on i alone, so the separate loops that create the table, fill it and describe it agree
// on every column. For i = 7 the remainder is 2, which gives F07, a DATE shown by ct_date;
// remainders 0 and 4 both fall to the default text column.
Column column(int i)
{
    const QString n = QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0'));
    switch (i % 5) {
    case 1:
        return {n, QStringLiteral("NUMERIC(15,2)"), QStringLiteral("ct_money"), QStringLiteral("format=#,##0.00"),
                QStringLiteral("float")};
    case 2:
        return {n, QStringLiteral("DATE"), QStringLiteral("ct_date"), QString(), QStringLiteral("date")};
    case 3:
        return {n, QStringLiteral("INTEGER"), QStringLiteral("ct_edit"), QString(), QStringLiteral("int")};
    default:
        return {n, QStringLiteral("VARCHAR(40)"), QStringLiteral("ct_edit"), QString(), QStringLiteral("char")};
    }
}

// Creates and fills the table in the business database, then writes its one table record and 50
// field records to the system database. It must run before main loads the metadata caches, which
// would otherwise lack these records.
void make_table(TDm_Data* dm, const QString& table_no, const QString& table_name, bool detail)
{
    QStringList cols{QStringLiteral("DOC_NO VARCHAR(20) NOT NULL")};
    if (detail)
        cols << QStringLiteral("LINE_NO INTEGER NOT NULL");
    // The F columns start after the keys, so the master runs from F01 to F49 and the detail from
    // F02 to F49.
    const int first = detail ? 2 : 1;
    for (int i = first; i < fields_per_table; ++i)
        cols << column(i).name + u' ' + column(i).type;
    // The key constraint is just the last entry of the comma-joined list. The detail needs LINE_NO
    // in it because three of its rows share each DOC_NO.
    cols << QStringLiteral("PRIMARY KEY (DOC_NO") + (detail ? QStringLiteral(", LINE_NO)") : QStringLiteral(")"));
    dm->morvi_erp.execute(QStringLiteral("CREATE TABLE ") + table_name + QStringLiteral(" (") + cols.join(u',') + u')');
    // Gives 20 master rows, D0001 to D0020, and 60 detail rows under the same document numbers, so
    // every master row has three lines to link to.
    for (int r = 1; r <= 20; ++r)
        for (int l = 1; l <= (detail ? 3 : 1); ++l) {
            QStringList names{QStringLiteral("DOC_NO")}, values{QStringLiteral("'D%1'").arg(r, 4, 10, QLatin1Char('0'))};
            if (detail) {
                names << QStringLiteral("LINE_NO");
                values << QString::number(l);
            }
            for (int i = first; i < fields_per_table; ++i) {
                const Column c = column(i);
                names << c.name;
                // The values are joined into the SQL as text, so dates and strings bring their own
                // quotes while numbers stay bare.
                values << (c.data_type == QLatin1String("float")  ? QStringLiteral("12.5")
                           : c.data_type == QLatin1String("date") ? QStringLiteral("'2026-01-15'")
                           : c.data_type == QLatin1String("int")  ? QStringLiteral("42")
                                                                  : QStringLiteral("'text %1'").arg(i));
            }
            dm->morvi_erp.execute(QStringLiteral("INSERT INTO ") + table_name + QStringLiteral(" (") + names.join(u',')
                                  + QStringLiteral(") VALUES (") + values.join(u',') + u')');
        }

    // Only the detail gets a DATA text: it ties the table to the master's data source by DOC_NO.
    // All the texts go in with a single arg call, and %2 and %3 each fill two places.
    dm->morvi_sys.execute(
        QStringLiteral("INSERT INTO P_TABLE_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, VISIBLE, TABLE_NAME, TABLE_DESC, "
                       "QUERY_SQL, ORDER_SQL, PNL_WIDTH, PNL_HEIGHT, COL_NUM, CAN_INSERT, CAN_EDIT, CAN_DELETE, DATA) "
                       "VALUES (5, %1, '%2', 'Y', '%3', '表%2', 'SELECT * FROM %3 WHERE 1=1', 'ORDER BY DOC_NO', "
                       "900, 700, 2, 'Y', 'Y', 'Y', %4)")
            .arg(QString::fromLatin1(program_no), table_no, table_name,
                 detail ? QStringLiteral("'mastersource=dsr_M,masterfields=DOC_NO,indexfieldnames=DOC_NO'")
                        : QStringLiteral("NULL")));
    // Unlike the loops above, this one starts at 0, because the key columns need field records as
    // well.
    for (int i = 0; i < fields_per_table; ++i) {
        // The key columns leave type empty: the table already exists by now and nothing below
        // reads it.
        Column c = i == 0 ? Column{QStringLiteral("DOC_NO"), QString(), QStringLiteral("ct_edit"), QString(),
                                   QStringLiteral("char")}
                 : (detail && i == 1) ? Column{QStringLiteral("LINE_NO"), QString(), QStringLiteral("ct_edit"),
                                               QString(), QStringLiteral("int")}
                                      : column(i);
        // Key fields are written with CAN_NULL N and CAN_WHERE Y, all the others the other way
        // round.
        const bool key = i == 0 || (detail && i == 1);
        // The first arg call fills %1 to %9 in one pass, the next two fill %10 and %11. A text
        // holding a percent sign and a digit would be taken for a place by those later calls.
        // Positions run in two columns: i = 7 gives left 100 + 300 = 400 and top 10 + 3 * 26 = 88.
        dm->morvi_sys.execute(
            QStringLiteral("INSERT INTO P_FIELD_PERPTY (SYS_ID, PROGRAM_NO, TABLE_NO, FIELD_NO, TAB_ORDER, FIELD_NM, "
                           "DATA_TYPE, CTRL_CLASS, DATA, CAN_EDIT, CAN_NULL, CAN_UPDATE, CAN_WHERE, VISIBLE, ENABLED, "
                           "SHOW_LABEL, CTRL_LEFT, CTRL_TOP, CTRL_WIDTH, CTRL_HEIGHT, SHOW_COLUMN, COL_WIDTH, "
                           "COL_ORDER, HIDE_ZERO) VALUES (5, %1, '%2', '%3', %4, '栏位%4', '%5', '%6', '%7', 'Y', "
                           "'%8', 'Y', '%9', 'Y', 'Y', 'Y', %10, %11, 160, 21, 'Y', 90, %4, 'N')")
                .arg(QString::fromLatin1(program_no), table_no, c.name, QString::number(i + 1), c.data_type,
                     c.ctrl_class, c.data, key ? QStringLiteral("N") : QStringLiteral("Y"),
                     key ? QStringLiteral("Y") : QStringLiteral("N"))
                .arg(100 + (i % 2) * 300)
                .arg(10 + (i / 2) * 26));
    }
}

// Sorts its own copy, so the caller's samples keep their order. An even count gives the upper of
// the two middle values (of 4 samples, the third smallest). The vector must not be empty, which
// the minimum of 3 rounds in main ensures.
qint64 median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The reference: what a hand-made form of the same size costs.
void build_plain(QWidget* host)
{
    auto* w = new QWidget(host);
    for (int i = 0; i < 2 * fields_per_table; ++i) {
        auto* edit = new QLineEdit(w);
        edit->setObjectName(QStringLiteral("edit_%1").arg(i));
        // The same two-column layout and control size as in the field records, here run on through
        // all 100 edits instead of starting again for the second table.
        edit->setGeometry(100 + (i % 2) * 300, 10 + (i / 2) * 26, 160, 21);
        auto* label = new QLabel(QStringLiteral("栏位%1").arg(i), w);
        label->setObjectName(QStringLiteral("lb_%1").arg(i));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The label must take its text's width before the move, which uses that width to end the
        // label 6 pixels left of its edit.
        label->adjustSize();
        label->move(edit->x() - label->width() - 6, edit->y());
        edit->setText(QStringLiteral("text %1").arg(i));
    }
    // Deletes the edits and labels with their parent, so the time covers taking down as well as
    // building, as it does for the data form.
    delete w;
}

// The rows of a plain table view: fixed texts, captioned as the form's.
class PlainRows : public QAbstractTableModel {
public:
    PlainRows(int rows, QObject* parent) : QAbstractTableModel(parent), m_rows(rows) {}
    // A valid parent has no rows, which is how Qt expects a flat table to answer; the same goes
    // for the columns.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : fields_per_table; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Every role but the display text gets an empty variant, which leaves fonts, colours and
        // alignment to the view's defaults.
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("text %1").arg(index.column())) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // Sections count from 0 and the captions from 1, as the field records number them: section
        // 0 reads 栏位1.
        return o == Qt::Horizontal && role == Qt::DisplayRole ? QVariant(QStringLiteral("栏位%1").arg(section + 1))
                                                              : QVariant();
    }

private:
    int m_rows;
};

// The second reference: the plain widget and, for the master's 20 rows and
// one document's 3 lines, a plain table view of 50 columns 90 pixels wide.
void build_plain_with_grids(QWidget* host)
{
    auto* w = new QWidget(host);
    build_plain(w);
    for (int rows : {20, 3}) {
        auto* view = new QTableView(w);
        // setModel does not take ownership, so the view is made the model's parent and the two go
        // together when w is deleted.
        view->setModel(new PlainRows(rows, view));
        // Comes after setModel, since the header has no sections to size until the model supplies
        // its columns.
        for (int c = 0; c < fields_per_table; ++c)
            view->setColumnWidth(c, 90);
        view->setGeometry(0, 700, 900, 300);
    }
    delete w;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // An argument that is not a number reads as 0 and is raised to 3, so there is always a sample
    // to take the median of.
    const int rounds = std::max(3, argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 15);
    QTemporaryDir dir;
    auto lists = rv::bench::open_demo_session(dir);
    TDm_Data* dm = Dm_Data;

    make_table(dm, QStringLiteral("01"), QStringLiteral("BENCH_M"), false);
    make_table(dm, QStringLiteral("02"), QStringLiteral("BENCH_D"), true);
    // Must follow both make_table calls, so that the caches include the new records.
    rv::bench::load_metadata_caches(dm);

    Tprogram_rec program;
    program.program_no = QString::fromLatin1(program_no);
    program.program_nm = QStringLiteral("基准");
    program.form_class = QString::fromLatin1(demo_dbform_class);
    program.group_no = QStringLiteral("01");
    program.can_query = program.can_insert = program.can_edit = program.can_delete = program.can_print = true;
    program.can_cust_query = true;

    QWidget host;
    // Opens, checks and deletes one form, so each timing includes the closing and the check. The
    // cast gives null for a missing form or one of another class, and the label count keeps a form
    // with missing fields from passing as a fast one.
    auto open_form = [&] {
        TF_child* f = create_registered_form(program.form_class, &host, &program);
        auto* form = dynamic_cast<TF_dbchild*>(f);
        if (!form || !form->created || form->findChildren<QLabel*>().size() < 2 * fields_per_table) {
            say(QStringLiteral("the data form was not built"));
            std::exit(1);
        }
        delete f;
    };

    // One of each first: the caches, fonts and statement plans warm up.
    open_form();
    build_plain(&host);

    build_plain_with_grids(&host);

    std::vector<qint64> form_ns, plain_ns, grids_ns;
    std::vector<double> form_cpu, plain_cpu;
    // The three sides take turns within each round, so a slow spell of the machine falls on all of
    // them rather than on one.
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        // Taken inside the wall clock's span. The wall time is read first at the end, so the
        // second usage reading does not count towards it.
        rv::bench::Usage u = rv::bench::Usage::now();
        open_form();
        form_ns.push_back(t.nsecsElapsed());
        form_cpu.push_back(rv::bench::Usage::now().since(u).cpuMs);
        t.restart();
        u = rv::bench::Usage::now();
        build_plain(&host);
        plain_ns.push_back(t.nsecsElapsed());
        plain_cpu.push_back(rv::bench::Usage::now().since(u).cpuMs);
        t.restart();
        build_plain_with_grids(&host);
        grids_ns.push_back(t.nsecsElapsed());
    }
    const double form_ms = median(form_ns) / 1e6;
    const double plain_ms = median(plain_ns) / 1e6;
    const double grids_ms = median(grids_ns) / 1e6;
    say(QStringLiteral("data form, 100 fields over two tables: %1 ms (median of %2)").arg(form_ms, 0, 'f', 2).arg(rounds));
    say(QStringLiteral("plain widget, 100 labelled line edits: %1 ms").arg(plain_ms, 0, 'f', 2));
    say(QStringLiteral("plain widget and two plain table views of 50 columns: %1 ms (ratio %2)")
            .arg(grids_ms, 0, 'f', 2)
            .arg(form_ms / grids_ms, 0, 'f', 2));
    // The same rule as median above, for the processor times, which are doubles.
    const auto median_ms = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double form_cpu_ms = median_ms(form_cpu), plain_cpu_ms = median_ms(plain_cpu);
    say(QStringLiteral("processor time: data form %1 ms, plain %2 ms (ratio %3)")
            .arg(form_cpu_ms, 0, 'f', 2)
            .arg(plain_cpu_ms, 0, 'f', 2)
            .arg(form_cpu_ms / plain_cpu_ms, 0, 'f', 2));
    // The target is only printed; the exit code stays 0 whatever the ratio.
    say(QStringLiteral("ratio data form / plain: %1 (target at most 2.5)").arg(form_ms / plain_ms, 0, 'f', 2));

    // The shared pointer to the lists is cleared before the lists are freed, so nothing is left
    // pointing at them while the data module and the globals go.
    set_session_lists(nullptr);
    lists.reset();
    dm_data_free();
    globals_free();
    return 0;
}
