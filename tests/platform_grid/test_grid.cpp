#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/grid/grid_control.h"
#include "platform/grid/grid_export.h"
#include "platform/grid/grid_view.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_util.h"
#include "platform/sheet/workbook.h"
#include "support/long_steps.h"
#include "support/python_workbooks.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QStyleFactory>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <numeric>
#include <random>
#include <thread>
#include <functional>

using rv::Decimal;
using rv::FieldType;
using rv::GridColumn;
using rv::GridView;
using rv::ViewKind;

namespace {

QVariant D(const char* text, int scale = 4)
{
    return QVariant::fromValue(Decimal::fromString(QString::fromLatin1(text), scale));
}

// Items with a code, a Chinese name and an exact price.
struct Items {
    rv::ClientDataset ds;
    rv::DataSource src;
    Items()
    {
        ds.addFieldDef(S("CODE"), FieldType::String, 10);
        ds.addFieldDef(S("NAME"), FieldType::String, 40);
        ds.addFieldDef(S("PRICE"), FieldType::Decimal, 0, false, 4);
        ds.addFieldDef(S("QTY"), FieldType::Integer);
        ds.addFieldDef(S("ON"), FieldType::String, 1);
        ds.createDataSet();
        ds.appendRecord({S("P03"), S("螺丝"), D("0.1000"), 300, S("Y")});
        ds.appendRecord({S("P01"), S("钢板"), D("1234567.8901"), 2, S("N")});
        ds.appendRecord({S("p02"), S("铜线"), D("0.2000"), 70, S("X")});
        ds.mergeChangeLog();
        ds.first();
        src.setDataset(&ds);
    }
};

struct Grid {
    Items items;
    GridView view{ViewKind::Table};
    GridColumn* code;
    GridColumn* name;
    GridColumn* price;
    GridColumn* qty;
    GridColumn* on;
    Grid()
    {
        view.setDataSource(&items.src);
        code = view.addColumn(S("CODE"), S("编号"));
        name = view.addColumn(S("NAME"), S("名称"));
        price = view.addColumn(S("PRICE"), S("单价"));
        qty = view.addColumn(S("QTY"), S("数量"));
        on = view.addColumn(S("ON"), S("有效"));
        view.resize(700, 300);
        view.show();
    }
    QString cell(int row, GridColumn* c) const
    {
        return view.model()->displayText(row, int(std::find(view.columns().begin(), view.columns().end(), c)
                                                  - view.columns().begin()));
    }
    QStringList codes() const
    {
        QStringList out;
        for (int r = 0; r < view.rowCount(); ++r)
            out << cell(r, code);
        return out;
    }
    QString currentCode() const { return items.ds.fieldByName(S("CODE"))->asString(); }
};

} // namespace

// The rows follow every change of the dataset, and the focused row is always
// the current record.
TEST(GridModel, FollowsTheDataset)
{
    Grid g;
    EXPECT_EQ(g.codes(), (QStringList{S("P03"), S("P01"), S("p02")}));
    EXPECT_EQ(g.view.focusedRow(), 0);

    struct Step {
        const char* what;
        std::function<void(rv::ClientDataset&)> act;
        QStringList rows;
        int focused;
    };
    const std::vector<Step> steps = {
        {"move", [](auto& ds) { ds.last(); }, {S("P03"), S("P01"), S("p02")}, 2},
        {"edit posted", [](auto& ds) { ds.edit(); ds.fieldByName(S("CODE"))->setAsString(S("P09")); ds.post(); },
         {S("P03"), S("P01"), S("P09")}, 2},
        {"insert pending", [](auto& ds) { ds.first(); ds.next(); ds.insert(); ds.fieldByName(S("CODE"))->setAsString(S("N1")); },
         {S("P03"), S("N1"), S("P01"), S("P09")}, 1},
        {"insert posted", [](auto& ds) { ds.post(); }, {S("P03"), S("N1"), S("P01"), S("P09")}, 1},
        {"append cancelled", [](auto& ds) { ds.append(); ds.cancel(); }, {S("P03"), S("N1"), S("P01"), S("P09")}, 3},
        {"delete", [](auto& ds) { ds.first(); ds.deleteRecord(); }, {S("N1"), S("P01"), S("P09")}, 0},
        {"dataset filter", [](auto& ds) { ds.setFilter(S("QTY > 10")); ds.setFiltered(true); }, {S("P09")}, 0},
        {"filter off", [](auto& ds) { ds.setFiltered(false); }, {S("N1"), S("P01"), S("P09")}, -2},
        {"dataset order", [](auto& ds) { ds.setIndexFieldNames(S("CODE")); }, {S("N1"), S("P01"), S("P09")}, -2},
        {"emptied", [](auto& ds) { ds.first(); while (!ds.isEmpty()) ds.deleteRecord(); }, {}, -1},
    };
    for (const Step& s : steps) {
        s.act(g.items.ds);
        EXPECT_EQ(g.codes(), s.rows) << s.what;
        if (s.focused != -2) {
            EXPECT_EQ(g.view.focusedRow(), s.focused) << s.what;
        }
        if (g.view.focusedRow() >= 0 && g.items.ds.state() == rv::DatasetState::Browse) {
            EXPECT_EQ(g.cell(g.view.focusedRow(), g.code), g.currentCode()) << s.what;
        }
    }
}

// The content and selection styles colour the rows' ground and the
// selected row, set in an update (together, when it ends) or one by one.
TEST(GridStyles, ContentAndSelectionStylesInOrOutOfAnUpdate)
{
    const rv::StyleRepository styles{{S("ground"), QColor(200, 230, 250), QColor(), false},
                                     {S("chosen"), QColor(20, 60, 160), QColor(255, 255, 0), false}};
    for (bool inUpdate : {false, true}) {
        SCOPED_TRACE(inUpdate ? "in an update" : "one by one");
        Items items;
        GridView view(ViewKind::Table);
        view.setDataSource(&items.src);
        view.addColumn(S("CODE"), S("编号"));
        view.resize(300, 240);
        if (inUpdate)
            view.beginUpdate();
        view.setStyles(&styles);
        view.setContentStyle(0);
        view.setSelectionStyle(1);
        if (inUpdate)
            view.endUpdate();
        const QPalette p = view.tableView()->palette();
        EXPECT_EQ(p.color(QPalette::Base), styles[0].color);
        EXPECT_EQ(p.color(QPalette::Highlight), styles[1].color);
        EXPECT_EQ(p.color(QPalette::HighlightedText), styles[1].textColor);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Below the three rows the table shows its ground.
        QWidget* rows = view.tableView()->viewport();
        const QImage shot = rows->grab().toImage();
        EXPECT_EQ(QColor(shot.pixel(rows->width() - 3, rows->height() - 3)), styles[0].color);
    }
}

// A view bound to a source inside an update reads its rows when the update
// ends, columns added in it or not; one bound to another source never shows
// the rows it had under the new source's fields: whatever it shows
// meanwhile is the new source's.
TEST(GridModel, BindingInsideAnUpdateReadsTheRowsAtItsEndNeverTheOldOnes)
{
    {
        Items items;
        items.ds.last();
        GridView view(ViewKind::Table);
        view.addColumn(S("CODE"), S("编号"));
        view.beginUpdate();
        view.setDataSource(&items.src);
        view.endUpdate();
        ASSERT_EQ(view.rowCount(), 3);
        EXPECT_EQ(view.model()->displayText(1, 0), S("P01"));
        EXPECT_EQ(view.focusedRow(), 2);
    }

    Grid g;
    Items one;
    one.ds.last();
    one.ds.deleteRecord();
    one.ds.deleteRecord();
    one.ds.mergeChangeLog();
    ASSERT_EQ(one.ds.recordCount(), 1);
    ASSERT_EQ(g.view.rowCount(), 3);
    g.view.beginUpdate();
    g.view.setDataSource(&one.src);
    EXPECT_LE(g.view.rowCount(), 1) << "rows of the source before";
    for (int r = 0; r < g.view.rowCount(); ++r)
        EXPECT_EQ(g.cell(r, g.code), S("P03"));
    g.view.endUpdate();
    EXPECT_EQ(g.codes(), QStringList{S("P03")});
    EXPECT_EQ(g.view.focusedRow(), 0);
}

// A grid of one level shows no tabs; a second level brings the tabs with
// both captions (a caption set before them too), and a click on a tab shows
// its level. A grid built off screen lays its rows out when first shown: a
// click on a cell moves to the row.
TEST(GridControl, TabsComeWithTheSecondLevelAndTheFirstShowLaysTheRowsOut)
{
    Items items;
    rv::GridControl grid;
    std::vector<int> shown;
    QObject::connect(&grid, &rv::GridControl::activeLevelChanged, [&](int i) { shown.push_back(i); });
    GridView* first = grid.addLevel(ViewKind::Table, S("first"), S("明细"));
    first->setDataSource(&items.src);
    for (const char* f : {"CODE", "NAME", "PRICE"})
        first->addColumn(S(f), S(f));
    EXPECT_EQ(grid.levelCount(), 1);
    EXPECT_EQ(shown, std::vector<int>{0});
    grid.setLevelCaption(0, S("明细行"));
    EXPECT_EQ(grid.levelCaption(0), S("明细行"));

    grid.resize(500, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    for (QTabBar* tabs : grid.findChildren<QTabBar*>())
        EXPECT_FALSE(tabs->isVisible()) << "tabs of one level";
    QTableView* rows = first->tableView();
    EXPECT_TRUE(rows->isVisible());
    EXPECT_GE(rows->height(), 100) << "the rows fill the grid";
    EXPECT_GT(rows->horizontalHeader()->height(), 0);
    EXPECT_TRUE(first->navigator()->isVisible());
    EXPECT_GE(first->navigator()->y(), rows->geometry().bottom());
    const QRect cell = first->cellRect(2, first->column(1));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->viewport()->mapFrom(first, cell.center()));
    EXPECT_EQ(items.ds.recNo(), 3);

    GridView* second = grid.addLevel(ViewKind::Table, S("second"), S("汇总"));
    second->setDataSource(&items.src);
    second->addColumn(S("QTY"), S("数量"));
    QCoreApplication::processEvents();
    auto* tabs = grid.findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(tabs->isVisible());
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), S("明细行"));
    EXPECT_EQ(tabs->tabText(1), S("汇总"));
    EXPECT_EQ(grid.levelCaption(1), S("汇总"));
    EXPECT_EQ(grid.activeLevel(), 0);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(grid.activeLevel(), 1);
    EXPECT_TRUE(second->isVisible());
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(shown, (std::vector<int>{0, 1}));
    grid.setActiveLevel(0);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 0}));
}

// A grid sorted by itself sorts its rows again only where a change may
// have moved one: the current record edited and posted with its sort value
// unchanged (or still between its neighbours) is repainted where it is;
// one whose value moves it past a neighbour goes to its new place.
TEST(GridModel, SortedGridSortsAgainOnlyWhereAnEditMovesTheRow)
{
    Grid g;
    g.view.model()->sortByColumn(0, Qt::AscendingOrder);
    ASSERT_EQ(g.codes(), (QStringList{S("P01"), S("p02"), S("P03")}));
    int sorts = 0;
    QObject::connect(g.view.model(), &QAbstractItemModel::modelAboutToBeReset, [&] { ++sorts; });
    struct Step {
        const char* what;
        const char* code; // the first record's (P03's) new code
        QStringList rows;
        int sorts;
    };
    const Step steps[] = {
        {"another column", nullptr, {S("P01"), S("p02"), S("P03")}, 0},
        {"still last", "P04", {S("P01"), S("p02"), S("P04")}, 0},
        {"moved first", "A1", {S("A1"), S("P01"), S("p02")}, 1},
    };
    for (const Step& s : steps) {
        g.items.ds.first();
        g.items.ds.edit();
        if (s.code)
            g.items.ds.fieldByName(S("CODE"))->setAsString(S(s.code));
        else
            g.items.ds.fieldByName(S("NAME"))->setAsString(S("改名"));
        g.items.ds.post();
        EXPECT_EQ(g.codes(), s.rows) << s.what;
        EXPECT_EQ(sorts, s.sorts) << s.what;
        EXPECT_EQ(g.cell(g.view.focusedRow(), g.code), g.currentCode()) << s.what;
    }
}

// Sorting and filtering inside the grid leave the dataset's order alone, and
// the focus and the current record stay one record either way.
TEST(GridModel, SortedAndFilteredFocusIsTheCurrentRecord)
{
    Grid g;
    QTableView* t = g.view.tableView();
    g.view.model()->sortByColumn(0, Qt::AscendingOrder); // case ignored
    EXPECT_EQ(g.codes(), (QStringList{S("P01"), S("p02"), S("P03")}));
    EXPECT_EQ(g.items.ds.recNo(), 1); // the dataset did not move
    EXPECT_EQ(g.view.focusedRow(), 2);
    t->setCurrentIndex(t->model()->index(0, 1));
    EXPECT_EQ(g.currentCode(), S("P01"));
    g.items.ds.last(); // p02
    EXPECT_EQ(g.view.focusedRow(), 1);
    g.view.model()->sortByColumn(2, Qt::DescendingOrder); // exact decimals
    EXPECT_EQ(g.codes(), (QStringList{S("P01"), S("p02"), S("P03")}));
    g.view.setColumnFilter(g.on, {S("y"), S("x")});
    EXPECT_EQ(g.codes(), (QStringList{S("p02"), S("P03")}));
    EXPECT_EQ(g.cell(g.view.focusedRow(), g.code), g.currentCode());
    t->setCurrentIndex(t->model()->index(1, 0));
    EXPECT_EQ(g.currentCode(), S("P03"));
    // A change of the dataset keeps the grid's sort and filter.
    g.items.ds.edit();
    g.items.ds.fieldByName(S("ON"))->setAsString(S("N"));
    g.items.ds.post();
    EXPECT_EQ(g.codes(), (QStringList{S("p02")}));
    // The dataset's own filter, case ignored.
    g.view.setColumnFilter(g.on, {});
    g.view.filterMode = rv::FilterMode::Dataset;
    g.view.setColumnFilter(g.code, {S("p01"), S("P03")});
    EXPECT_TRUE(g.items.ds.filtered());
    EXPECT_EQ(g.items.ds.recordCount(), 2);
    EXPECT_EQ(g.cell(g.view.focusedRow(), g.code), g.currentCode());
}

namespace {

// Clicks a header point given in the view's coordinates.
void clickHeader(GridView& view, const QPoint& at)
{
    QHeaderView* h = view.tableView()->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, h->viewport()->mapFrom(&view, at));
}

QStringList entryTexts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out << a->text();
    return out;
}

QAction* entry(const QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

void clickEntry(QMenu* menu, const QString& text)
{
    QAction* a = entry(menu, text);
    ASSERT_NE(a, nullptr) << text.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
}

} // namespace

// The filter button of a header opens the column's values; choosing some
// keeps their rows, "(全部)" shows all again, in either filter mode, and the
// focused row stays the current record.
TEST(GridFilter, HeaderButtonPopup)
{
    for (const rv::FilterMode mode : {rv::FilterMode::InGrid, rv::FilterMode::Dataset}) {
        SCOPED_TRACE(mode == rv::FilterMode::InGrid ? "in grid" : "dataset");
        Grid g;
        g.items.ds.appendRecord({S("p03"), S("钢板"), D("0.3000"), 5, QVariant()});
        g.items.ds.first();
        g.view.filterMode = mode;
        g.view.setFiltering(true);
        const QStringList all = {S("P03"), S("P01"), S("p02"), S("p03")};
        ASSERT_EQ(g.codes(), all);

        const QRect button = g.view.filterButtonRect(g.on);
        ASSERT_FALSE(button.isEmpty());
        EXPECT_TRUE(g.view.columnHeaderRect(g.on).contains(button));
        EXPECT_EQ(button.right(), g.view.columnHeaderRect(g.on).right());
        clickHeader(g.view, button.center());
        QMenu* popup = g.view.filterPopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(entryTexts(popup), (QStringList{S("(全部)"), S("(空白)"), S("N"), S("X"), S("Y")}));
        EXPECT_EQ(g.view.model()->sortColumn(), -1); // the button does not sort

        QHeaderView* h = g.view.tableView()->horizontalHeader();
        const QPoint inButton = h->mapFrom(&g.view, button.center() + QPoint(0, button.height() / 2 - 2));
        const QColor plain = h->grab().toImage().pixelColor(inButton);

        struct Step {
            const char* what;
            QString entry;
            QStringList rows;
            bool stillOpen;
        };
        const std::vector<Step> steps = {
            {"one value", S("X"), {S("p02")}, true},
            {"a second value", S("Y"), {S("P03"), S("p02")}, true},
            {"blank cells", S("(空白)"), {S("P03"), S("p02"), S("p03")}, true},
            {"one unchecked", S("Y"), {S("p02"), S("p03")}, true},
            {"all again", S("(全部)"), all, false},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            if (!popup->isVisible())
                clickHeader(g.view, button.center());
            clickEntry(popup, s.entry);
            EXPECT_EQ(g.codes(), s.rows);
            EXPECT_EQ(popup->isVisible(), s.stillOpen);
            ASSERT_GE(g.view.focusedRow(), 0);
            EXPECT_EQ(g.cell(g.view.focusedRow(), g.code), g.currentCode());
            const bool filtered = s.rows != all;
            EXPECT_EQ(!g.view.columnFilter(g.on).isEmpty(), filtered);
            if (mode == rv::FilterMode::Dataset) {
                EXPECT_EQ(g.items.ds.filtered(), filtered);
            }
            QApplication::processEvents();
            EXPECT_EQ(h->grab().toImage().pixelColor(inButton) != plain, filtered);
        }

        // Reopened, the chosen values are checked; case is ignored.
        g.view.setColumnFilter(g.code, {S("p01"), S("P03")});
        EXPECT_EQ(g.codes(), (QStringList{S("P03"), S("P01"), S("p03")}));
        clickHeader(g.view, g.view.filterButtonRect(g.code).center());
        // The dataset filtering itself offers the values it kept.
        const QStringList offered = mode == rv::FilterMode::InGrid ? QStringList{S("P01"), S("p02"), S("P03")}
                                                                   : QStringList{S("P01"), S("P03")};
        EXPECT_EQ(entryTexts(popup), QStringList{S("(全部)")} + offered);
        EXPECT_TRUE(entry(popup, S("P01"))->isChecked());
        EXPECT_TRUE(entry(popup, S("P03"))->isChecked());
        clickEntry(popup, S("(全部)"));
        EXPECT_EQ(g.codes(), all);
    }
}

// Without the view's filtering or the column's permission the header shows
// no button and a click at its right edge sorts as before.
TEST(GridFilter, NoButtonWithoutPermission)
{
    struct Case {
        const char* what;
        bool viewFilters;
        bool columnFilters;
    };
    for (const Case& c : std::vector<Case>{{"column may not filter", true, false}, {"view does not filter", false, true}}) {
        SCOPED_TRACE(c.what);
        Grid g;
        g.view.setFiltering(c.viewFilters);
        g.code->filterable = c.columnFilters;
        EXPECT_TRUE(g.view.filterButtonRect(g.code).isEmpty());
        const QRect header = g.view.columnHeaderRect(g.code);
        clickHeader(g.view, QPoint(header.right() - 3, header.center().y()));
        EXPECT_TRUE(g.view.filterPopup() == nullptr || !g.view.filterPopup()->isVisible());
        EXPECT_EQ(g.view.model()->sortColumn(), 0);
        EXPECT_EQ(g.codes(), (QStringList{S("P01"), S("p02"), S("P03")}));
    }
}

// A detail grid shows the rows of its master's current record.
TEST(GridModel, FollowsItsMaster)
{
    rv::ClientDataset master, detail;
    master.addFieldDef(S("NO"), FieldType::Integer);
    master.createDataSet();
    master.appendRecord({1});
    master.appendRecord({2});
    master.first();
    rv::DataSource msrc, dsrc;
    msrc.setDataset(&master);
    detail.addFieldDef(S("NO"), FieldType::Integer);
    detail.addFieldDef(S("LINE"), FieldType::String, 10);
    detail.createDataSet();
    detail.appendRecord({1, S("a")});
    detail.appendRecord({2, S("b")});
    detail.appendRecord({2, S("c")});
    detail.setIndexFieldNames(S("NO"));
    detail.setMasterSource(&msrc);
    detail.setMasterFields(S("NO"));
    dsrc.setDataset(&detail);
    GridView view(ViewKind::Table);
    view.setDataSource(&dsrc);
    view.addColumn(S("LINE"));
    EXPECT_EQ(view.rowCount(), 1);
    master.next();
    EXPECT_EQ(view.rowCount(), 2);
    EXPECT_EQ(view.model()->displayText(1, 0), S("c"));
}

// Footer sums of NUMERIC columns are exact, over the rows the grid shows.
TEST(GridFooter, ExactSums)
{
    Grid g;
    struct Case {
        rv::SummaryKind kind;
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        {rv::SummaryKind::Sum, "", "1234568.1901"},
        {rv::SummaryKind::Sum, "#,##0.00", "1,234,568.19"},
        {rv::SummaryKind::Average, "0.000000", "411522.730033"},
        {rv::SummaryKind::Count, "0", "3"},
        {rv::SummaryKind::Max, "", "1234567.8901"},
        {rv::SummaryKind::Min, "0.00", "0.10"},
        {rv::SummaryKind::None, "", ""},
    };
    for (const Case& c : cases) {
        g.price->summary = {true, c.kind, S("PRICE"), QString::fromLatin1(c.format)};
        g.view.columnChanged(g.price);
        EXPECT_EQ(g.view.footerText(g.price), QString::fromLatin1(c.text)) << c.format;
    }
    // Many small amounts that doubles do not add exactly.
    rv::ClientDataset ds;
    ds.addFieldDef(S("AMT"), FieldType::Decimal, 0, false, 2);
    ds.createDataSet();
    for (int i = 0; i < 1000; ++i)
        ds.appendRecord({D("0.10", 2)});
    ds.appendRecord({D("92233720368547758.07", 2)});
    ds.appendRecord({D("-92233720368547758.07", 2)});
    rv::DataSource src;
    src.setDataset(&ds);
    GridView v(ViewKind::Table);
    v.setDataSource(&src);
    GridColumn* c = v.addColumn(S("AMT"));
    c->summary = {true, rv::SummaryKind::Sum, S("AMT"), S("0.00")};
    v.columnChanged(c);
    EXPECT_EQ(v.footerText(c), S("100.00"));
    EXPECT_EQ(v.footerValue(c).value<Decimal>(), Decimal(10000, 2));
}

// A sum wider than its column is never drawn with its first digits cut
// away: it shows its beginning and "…", and whole once the column widens.
TEST(GridFooter, ANumberTooWideForItsColumnIsNeverShownCut)
{
    Grid g;
    g.price->summary = {true, rv::SummaryKind::Sum, S("PRICE"), S("#,##0.0000")};
    g.view.columnChanged(g.price);
    const QString full = g.view.footerText(g.price);
    ASSERT_EQ(full, S("1,234,568.1901"));
    g.view.setColumnWidth(g.price, 40);
    const QString narrow = g.view.footerShownText(g.price);
    ASSERT_TRUE(narrow.endsWith(QChar(0x2026))) << narrow.toStdString();
    EXPECT_TRUE(full.startsWith(narrow.chopped(1))) << narrow.toStdString();
    // What the footer paints in the column's box is that text: drawn the
    // same way on the footer's background, the box looks the same.
    g.view.setFooterVisible(true);
    QApplication::processEvents();
    auto* footer = g.view.findChild<QWidget*>(S("footer"));
    ASSERT_TRUE(footer && footer->isVisible());
    const QImage shot = footer->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect column = g.view.columnHeaderRect(g.price);
    const QRect box(column.left() - footer->x() + 3, 1, column.width() - 7, footer->height() - 2);
    QImage drawn(shot.size(), QImage::Format_RGB32);
    drawn.fill(footer->palette().color(QPalette::Window));
    {
        QPainter p(&drawn);
        p.setFont(footer->font());
        p.setPen(footer->palette().color(QPalette::WindowText));
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, narrow);
    }
    // Inside the box's frame (its top and bottom lines left out).
    const QRect inside = box.adjusted(0, 1, 0, -2);
    EXPECT_EQ(shot.copy(inside), drawn.copy(inside)) << "the box shows other than " << narrow.toStdString();
    g.view.setColumnWidth(g.price, 400);
    EXPECT_EQ(g.view.footerShownText(g.price), full);
}

// Editors by column kind: a coded list writes its code, a check box writes
// its values (grey for others where allowed), "*" hides every value.
TEST(GridEditing, ColumnKinds)
{
    Grid g;
    g.view.setEditing(true);
    auto* m = g.view.model();
    g.on->editor = rv::EditorKind::Check;
    g.name->editor = rv::EditorKind::List;
    g.name->items = {S("A:甲类"), S("B:乙类")};
    g.name->codedItems = true;
    EXPECT_EQ(m->data(m->index(0, 4), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(m->data(m->index(2, 4), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    g.on->allowGrayed = true;
    EXPECT_EQ(m->data(m->index(2, 4), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_TRUE(m->setData(m->index(1, 4), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(g.items.ds.recNo(), 2); // the edit moved the dataset to the row
    g.items.ds.post();
    EXPECT_EQ(g.items.ds.fieldByName(S("ON"))->asString(), S("Y"));
    EXPECT_TRUE(m->setData(m->index(1, 1), S("B:乙类"), Qt::EditRole));
    g.items.ds.post();
    EXPECT_EQ(g.items.ds.fieldByName(S("NAME"))->asString(), S("B"));
    g.price->displayFormat = S("*");
    EXPECT_EQ(g.cell(1, g.price), S("*"));
    g.price->displayFormat.clear();
    g.price->editor = rv::EditorKind::Currency;
    EXPECT_EQ(g.cell(1, g.price), S("1,234,567.890100"));
    // Not editable: no change.
    g.qty->editable = false;
    EXPECT_FALSE(m->flags(m->index(0, 3)) & Qt::ItemIsEditable);
    g.view.setEditing(false);
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
}

// A key right after a click on a cell of the current row types into that
// cell: a letter, and Ctrl+V, which pastes what the clipboard holds.
TEST(GridEditing, AKeyAtOnceAfterAClickTypesIntoTheCell)
{
    const struct {
        const char* name;
        Qt::Key key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        QString typed;
    } cases[] = {
        {"a letter", Qt::Key_X, S("X"), Qt::NoModifier, S("X")},
        {"Ctrl+V", Qt::Key_V, QString(QChar(0x16)), Qt::ControlModifier, S("粘贴Q9")},
    };
    QApplication::clipboard()->setText(S("粘贴Q9"));
    for (const auto& c : cases) {
        Grid g;
        g.view.setEditing(true);
        g.view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&g.view));
        QTableView* t = g.view.tableView();
        const QRect cell = t->visualRect(t->model()->index(0, 1));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : t;
        QTest::sendKeyEvent(QTest::Click, target, c.key, c.text, c.modifiers);
        QWidget* open = t->indexWidget(t->currentIndex());
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!editor && open)
            editor = qobject_cast<QLineEdit*>(open) ? qobject_cast<QLineEdit*>(open) : open->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << c.name << ": no editor opened";
        EXPECT_EQ(editor->text(), c.typed) << c.name;
    }
}

// Selections keep the order they were made in; the clipboard gets the cells
// without captions.
TEST(GridSelection, OrderAndClipboard)
{
    Grid g;
    g.view.selectRow(2, false);
    g.view.selectRow(0, true);
    EXPECT_EQ(g.view.selectedRecNos(), (std::vector<int>{3, 1}));
    g.view.copyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(),
              S("P03\t螺丝\t0.1000\t300\tY\r\np02\t铜线\t0.2000\t70\tX"));
    g.view.setColumnVisible(g.name, false);
    EXPECT_EQ(g.view.selectionText().split(QStringLiteral("\r\n")).first(), S("P03\t0.1000\t300\tY"));
}

// A single selected row moves with the dataset's current record; a selection
// of several rows stays as it was made.
TEST(GridSelection, OneSelectedRowFollowsTheDataset)
{
    Grid g;
    g.view.selectRow(0, false);
    g.items.ds.last();
    EXPECT_EQ(g.view.selectedRecNos(), (std::vector<int>{g.items.ds.recNo()}));
    g.view.selectRow(0, false);
    g.view.selectRow(1, true);
    const std::vector<int> two = g.view.selectedRecNos();
    ASSERT_EQ(two.size(), 2u);
    g.items.ds.last();
    EXPECT_EQ(g.view.selectedRecNos(), two);
    EXPECT_EQ(g.view.focusedRow(), g.view.model()->currentRow());
}

// What a user selects with the mouse and the keyboard: Ctrl+A, a click,
// Ctrl+click and Shift+click. The records come back in the order they were
// picked, and a sort of the grid keeps the same records selected.
TEST(GridSelection, KeysAndClicksKeepThePickingOrder)
{
    rv::ClientDataset ds;
    ds.addFieldDef(S("CODE"), FieldType::String, 10);
    ds.addFieldDef(S("N"), FieldType::Integer);
    ds.createDataSet();
    const int rows = 12;
    for (int i = 0; i < rows; ++i)
        ds.appendRecord({QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')), (i * 7) % rows});
    ds.mergeChangeLog();
    ds.first();
    rv::DataSource src;
    src.setDataset(&ds);
    GridView view{ViewKind::Table};
    view.setDataSource(&src);
    view.addColumn(S("CODE"), S("编号"));
    view.addColumn(S("N"), S("序"));
    view.resize(400, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTableView* t = view.tableView();
    auto at = [&](int row) { return t->visualRect(t->model()->index(row, 0)).center(); };
    auto picked = [&] {
        QStringList codes;
        for (int rec : view.selectedRecNos())
            codes << ds.valueAt(rec, 0).toString();
        return codes.join(u',').toStdString();
    };
    auto click = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(t->viewport(), Qt::LeftButton, mods, at(row));
    };
    auto all = [&](const std::string& first) {
        QStringList codes{QString::fromStdString(first)};
        for (int i = 0; i < rows; ++i)
            if (QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')).toStdString() != first)
                codes << QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0'));
        return codes.join(u',').toStdString();
    };

    struct Step {
        const char* what;
        std::function<void()> act;
        std::string expected;
    };
    auto allBut = [&](const std::string& first, const std::string& out) {
        QStringList codes = QString::fromStdString(all(first)).split(u',');
        codes.removeAll(QString::fromStdString(out));
        return codes.join(u',').toStdString();
    };
    // A plain click on a row that is not selected starts a new selection
    // (after Ctrl+A it drops every other row); Ctrl+click adds or drops a
    // row; Shift+click takes the rows from the last clicked one.
    const std::vector<Step> steps = {
        {"click", [&] { click(2, Qt::NoModifier); }, "R02"},
        {"Ctrl+A after it", [&] { QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier); }, all("R02")},
        {"Ctrl+click drops one", [&] { click(5, Qt::ControlModifier); }, allBut("R02", "R05")},
        {"a click on it ends the rest", [&] { click(5, Qt::NoModifier); }, "R05"},
        {"Ctrl+click adds", [&] { click(1, Qt::ControlModifier); }, "R05,R01"},
        {"Ctrl+click again drops", [&] { click(5, Qt::ControlModifier); }, "R01"},
        {"Ctrl+click", [&] { click(7, Qt::ControlModifier); }, "R01,R07"},
        {"Shift+click: the rows up to the last click", [&] { click(4, Qt::ShiftModifier); }, "R01,R07,R04,R05,R06"},
        {"Ctrl+A again", [&] { QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier); },
         "R01,R07,R04,R05,R06,R00,R02,R03,R08,R09,R10,R11"},
        {"Ctrl+click drops one", [&] { click(11, Qt::ControlModifier); }, "R01,R07,R04,R05,R06,R00,R02,R03,R08,R09,R10"},
        {"a click on it ends the rest", [&] { click(11, Qt::NoModifier); }, "R11"},
        {"Ctrl+click", [&] { click(0, Qt::ControlModifier); }, "R11,R00"},
        {"Ctrl+click", [&] { click(6, Qt::ControlModifier); }, "R11,R00,R06"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(picked(), s.expected) << s.what;
    }
    // Sorted by the second column (its header clicked twice: descending)
    // the rows move, the selection stays on the same records and in the
    // same order.
    QHeaderView* h = t->horizontalHeader();
    auto clickHeader = [&](int section) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
    };
    clickHeader(1);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    clickHeader(1);
    ASSERT_EQ(view.model()->sortOrder(), Qt::DescendingOrder);
    EXPECT_EQ(picked(), "R11,R00,R06");
    auto shownSelected = [&] {
        QStringList shown;
        for (const QModelIndex& i : t->selectionModel()->selectedRows())
            shown << t->model()->data(i).toString();
        shown.sort();
        return shown.join(u',').toStdString();
    };
    EXPECT_EQ(shownSelected(), "R00,R06,R11");
    // Every row selected, then sorted anew: still every row, in the picking
    // order, and one range for the table, however the rows moved.
    QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier);
    const std::string everyRow = picked();
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    clickHeader(0);
    EXPECT_EQ(picked(), everyRow);
    EXPECT_EQ(shownSelected(), all("R00"));
    EXPECT_EQ(t->selectionModel()->selection().size(), 1);
    view.clearSelection();
    EXPECT_EQ(picked(), "");
}

// Columns added one by one to a grid on view leave its rows as they were:
// the row count, the widths set, the selection (which takes in each new
// column), the focused row, a sort; the first column added gets the focus,
// and a key pressed in the grid right after moves on from the focused row.
TEST(GridSelection, ColumnsAddedToAShownGridKeepRowsSelectionAndFocus)
{
    rv::ClientDataset ds;
    ds.addFieldDef(S("CODE"), FieldType::String, 10);
    ds.addFieldDef(S("N"), FieldType::Integer);
    ds.addFieldDef(S("NAME"), FieldType::String, 20);
    ds.addFieldDef(S("QTY"), FieldType::Integer);
    ds.createDataSet();
    const int rows = 500; // many more than the rows selected
    for (int i = 0; i < rows; ++i)
        ds.appendRecord({QStringLiteral("R%1").arg(i, 3, 10, QLatin1Char('0')), (i * 7) % rows,
                         QStringLiteral("名%1").arg(i), i % 13});
    ds.mergeChangeLog();
    ds.setRecNo(3);
    rv::DataSource src;
    src.setDataset(&ds);
    GridView view{ViewKind::Table};
    view.setDataSource(&src);
    view.resize(500, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTableView* t = view.tableView();
    EXPECT_FALSE(t->currentIndex().isValid());
    // The first column brings the focus to the current record.
    GridColumn* code = view.addColumn(S("CODE"), S("编号"));
    ASSERT_EQ(view.rowCount(), rows);
    EXPECT_EQ(t->currentIndex(), t->model()->index(2, 0));
    view.setColumnWidth(code, 90);
    GridColumn* n = view.addColumn(S("N"), S("序"));
    auto code_of = [&](int recNo) { return ds.valueAt(recNo, 0).toString().toStdString(); };
    auto picked = [&] {
        std::string codes;
        for (int rec : view.selectedRecNos())
            codes += (codes.empty() ? "" : ",") + code_of(rec);
        return codes;
    };
    auto click = [&](int row, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(t->viewport(), Qt::LeftButton, mods, t->visualRect(t->model()->index(row, 0)).center());
    };
    // Every cell of the rows is selected, the new column's too.
    auto rows_selected = [&] {
        std::vector<int> out;
        for (int r = 0; r < view.rowCount(); ++r) {
            bool whole = true, any = false;
            for (int c = 0; c < t->model()->columnCount(); ++c) {
                const bool on = t->selectionModel()->isSelected(t->model()->index(r, c));
                whole = whole && on;
                any = any || on;
            }
            EXPECT_EQ(whole, any) << "row " << r << " is selected in part";
            if (whole)
                out.push_back(r);
        }
        return out;
    };
    click(5, Qt::NoModifier);
    click(1, Qt::ControlModifier);
    ASSERT_EQ(picked(), "R005,R001");
    // A record above them goes (deleted by the program): the same records
    // stay selected, a row further up.
    ds.setRecNo(1);
    ds.deleteRecord();
    ASSERT_EQ(view.rowCount(), rows - 1);
    EXPECT_EQ(picked(), "R005,R001");
    EXPECT_EQ(rows_selected(), (std::vector<int>{0, 4}));

    GridColumn* name = view.addColumn(S("NAME"), S("名称"));
    EXPECT_EQ(view.rowCount(), rows - 1);
    EXPECT_EQ(view.columnWidth(code), 90);
    EXPECT_EQ(view.columnWidth(n), n->width);
    EXPECT_EQ(view.columnWidth(name), name->width);
    EXPECT_EQ(picked(), "R005,R001");
    EXPECT_EQ(rows_selected(), (std::vector<int>{0, 4}));
    EXPECT_EQ(t->currentIndex().row(), 0);
    EXPECT_EQ(view.model()->displayText(0, 2), S("名1"));
    // A key right after: the next row, alone selected.
    QTest::keyClick(t, Qt::Key_Down);
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_EQ(picked(), "R002");
    EXPECT_EQ(rows_selected(), (std::vector<int>{1}));

    // Sorted by a header click (the rows move), then every row selected and
    // one row dropped: a column added keeps the order and the selection.
    QHeaderView* h = t->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(1) + h->sectionSize(1) / 2, h->height() / 2));
    ASSERT_EQ(view.model()->sortColumn(), 1);
    QTest::keyClick(t, Qt::Key_A, Qt::ControlModifier);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    click(4, Qt::ControlModifier);
    const std::string before = picked();
    const QString dropped = view.model()->displayText(4, 0);
    std::vector<int> all_but_four;
    for (int r = 0; r < view.rowCount(); ++r)
        if (r != 4)
            all_but_four.push_back(r);
    ASSERT_EQ(rows_selected(), all_but_four);
    view.addColumn(S("QTY"), S("数量"));
    EXPECT_EQ(view.model()->sortColumn(), 1);
    EXPECT_EQ(view.model()->displayText(4, 0), dropped);
    EXPECT_EQ(picked(), before);
    EXPECT_EQ(rows_selected(), all_but_four);
    EXPECT_EQ(t->currentIndex().row(), 4);
    EXPECT_EQ(view.columnWidth(code), 90);
    QTest::keyClick(t, Qt::Key_Up);
    EXPECT_EQ(picked(), code_of(view.model()->recNoOfRow(3)));
}

// A cell of one line of text looks exactly as the style paints an item of a
// view: short and long texts (cut with "…" in narrow columns), Chinese,
// Latin and both, spaces around, numbers at the right, blanks, a bold
// coloured column, selected rows and the focused cell; in an active window,
// an inactive one and a disabled grid.
TEST(GridPaint, CellsLookExactlyAsTheStylePaintsThem)
{
    ASSERT_EQ(QApplication::style()->name().toLower(), S("fusion"));
    rv::ClientDataset ds;
    ds.addFieldDef(S("CODE"), FieldType::String, 20);
    ds.addFieldDef(S("NAME"), FieldType::String, 60);
    ds.addFieldDef(S("PRICE"), FieldType::Decimal, 0, false, 4);
    ds.addFieldDef(S("N"), FieldType::Integer);
    ds.createDataSet();
    const char* names[] = {"螺丝", "不锈钢板材规格不锈钢板材规格977", "Stainless steel plate, cold rolled",
                           "ABC中文混排很长的名字xyz", "", "  前后空格  ", "Wi", "ÄÖÜ äöü ß"};
    const char* prices[] = {"0.1000", "-1234567.8901", "98765432109.1234", "0.0000", "12.5000"};
    for (int i = 0; i < 16; ++i)
        ds.appendRecord({QStringLiteral("C%1").arg(i * 97, 6, 10, QLatin1Char('0')), S(names[i % 8]),
                         D(prices[i % 5]), i * 1000003 - 5});
    ds.mergeChangeLog();
    ds.first();
    rv::DataSource src;
    src.setDataset(&ds);
    const rv::StyleRepository styles{{S("bold"), QColor(250, 240, 200), QColor(160, 20, 20), true}};
    GridView view{ViewKind::Table};
    view.setStyles(&styles);
    view.setDataSource(&src);
    view.addColumn(S("CODE"), S("编号"))->width = 40;
    view.addColumn(S("NAME"), S("名称"))->width = 90;
    GridColumn* whole = view.addColumn(S("NAME"), S("名称全"));
    whole->width = 260;
    whole->contentStyle = 0;
    view.addColumn(S("PRICE"), S("单价"))->width = 70;
    view.addColumn(S("N"), S("数"))->width = 50;
    for (GridColumn* c : view.columns())
        view.setColumnWidth(c, c->width);
    view.resize(620, 460);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTableView* t = view.tableView();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(2, 1)).center());
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      t->visualRect(t->model()->index(5, 2)).center());
    ASSERT_EQ(view.selectedRecNos(), (std::vector<int>{3, 6}));
    QAbstractItemDelegate* own = t->itemDelegate();
    QStyledItemDelegate plain;
    auto compare = [&](const char* state) {
        SCOPED_TRACE(state);
        const QImage painted = t->viewport()->grab().toImage();
        t->setItemDelegate(&plain);
        const QImage styled = t->viewport()->grab().toImage();
        t->setItemDelegate(own);
        ASSERT_EQ(painted.size(), styled.size());
        int differ = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                if (painted.pixel(x, y) != styled.pixel(x, y) && differ++ == 0)
                    first = QPoint(x, y);
        EXPECT_EQ(differ, 0) << "first at " << first.x() << "," << first.y() << ": row "
                             << t->rowAt(first.y()) << ", column " << t->columnAt(first.x());
    };
    compare("active");
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    compare("inactive");
    view.setEnabled(false);
    compare("disabled");
}

namespace {

// A style that counts the header sections it is asked to measure.
class CountingStyle : public QProxyStyle {
public:
    CountingStyle() : QProxyStyle(QStyleFactory::create(S("Fusion"))) {}
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_HeaderSection)
            ++measured;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    mutable int measured = 0;
};

} // namespace

// A grid's header lays each caption out once for the process: a second grid
// with the same captions measures none of them again. Its height is still
// Qt's own for its captions, font and style: a plain table view with the
// same captions is exactly as tall, after a larger font and after a caption
// of two lines too.
TEST(GridHeader, EachCaptionIsMeasuredOnceAndTheHeaderIsAsTallAsQtMakesIt)
{
    const QStringList captions{S("编号"), S("名称"), S("单价(元)"), S("Qty"), S("有效"), S("客户名称"),
                               S("交货日期"), S("金额"), S("备注 note"), S("数量")};
    CountingStyle style, plain_style;
    QStandardItemModel plain_model(1, int(captions.size()));
    plain_model.setHorizontalHeaderLabels(captions);
    QTableView plain;
    plain.horizontalHeader()->setStyle(&plain_style);
    plain.setModel(&plain_model);

    Items items;
    std::array<std::unique_ptr<GridView>, 2> grids;
    for (auto& g : grids) {
        g = std::make_unique<GridView>(ViewKind::Table);
        g->tableView()->horizontalHeader()->setStyle(&style);
        g->setDataSource(&items.src);
        g->beginUpdate();
        for (const QString& c : captions)
            g->addColumn(S("CODE"), c);
        g->endUpdate();
        g->resize(700, 300);
        g->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(g.get()));
    }
    QHeaderView* header = grids[1]->tableView()->horizontalHeader();
    EXPECT_EQ(header->sizeHint().height(), plain.horizontalHeader()->sizeHint().height());
    EXPECT_GT(header->height(), 0);
    EXPECT_LE(style.measured, int(captions.size()));

    QFont larger = header->font();
    larger.setPointSize(larger.pointSize() + 8);
    header->setFont(larger);
    plain.horizontalHeader()->setFont(larger);
    const int tall = plain.horizontalHeader()->sizeHint().height();
    EXPECT_EQ(header->sizeHint().height(), tall);
    EXPECT_GT(tall, grids[0]->tableView()->horizontalHeader()->sizeHint().height());

    GridColumn* qty = grids[1]->columns()[3];
    qty->caption = S("数量\n(件)");
    grids[1]->columnChanged(qty);
    plain_model.setHeaderData(3, Qt::Horizontal, qty->caption);
    EXPECT_GT(plain.horizontalHeader()->sizeHint().height(), tall);
    EXPECT_EQ(header->sizeHint().height(), plain.horizontalHeader()->sizeHint().height());

    // The row header is set up as the table's own was, twelve pixels wide.
    QHeaderView* rows = grids[1]->tableView()->verticalHeader();
    EXPECT_TRUE(rows->sectionsClickable());
    EXPECT_EQ(rows->width(), 12);
}

// The focus following the dataset before the grid is on view (too narrow
// yet for its columns) scrolls no column away: shown, the grid starts at its
// first column, the current record focused.
TEST(GridModel, GridNotYetShownKeepsItsFirstColumnInView)
{
    Items items;
    items.ds.last();
    GridView view{ViewKind::Banded};
    view.resize(120, 200);
    view.setDataSource(&items.src);
    GridColumn* code = view.addColumn(S("CODE"), S("编号"));
    view.setColumnWidth(code, 150);
    view.setColumnFocusable(code, false);
    view.columnChanged(code);
    // Wider together than the grid: it can scroll.
    for (const char* f : {"NAME", "PRICE", "QTY", "ON"}) {
        GridColumn* c = view.addColumn(S(f), S(f));
        view.setColumnWidth(c, 250);
        view.columnChanged(c);
    }
    view.resize(700, 300);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.tableView()->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view.focusedRow(), 2);
    // On view, a move still brings its row into sight.
    items.ds.first();
    EXPECT_EQ(view.focusedRow(), 0);
}

// Bands keep their columns together; hit tests tell band headers, column
// headers and cells apart; a fixed band moves to the first place.
TEST(GridBands, LayoutAndHitTest)
{
    Items items;
    GridView v(ViewKind::Banded);
    v.setDataSource(&items.src);
    rv::GridBand* a = v.addBand(S("基本"));
    rv::GridBand* b = v.addBand(S("价格"));
    GridColumn* price = v.addColumn(S("PRICE"), S("单价"), b);
    GridColumn* code = v.addColumn(S("CODE"), S("编号"), a);
    GridColumn* qty = v.addColumn(S("QTY"), S("数量"), b);
    GridColumn* name = v.addColumn(S("NAME"), S("名称"), a);
    v.resize(600, 300);
    v.show();
    QApplication::processEvents();
    EXPECT_EQ(v.orderedColumns(), (std::vector<GridColumn*>{code, name, price, qty}));
    EXPECT_EQ(v.bandWidth(a), 128);
    v.setBandWidth(a, 200);
    EXPECT_EQ(v.columnWidth(name), 136);
    struct Probe {
        QPoint at;
        rv::GridHit::Kind kind;
        int band;
        GridColumn* column;
    };
    const QRect bandA = v.bandHeaderRect(a);
    const QRect head = v.columnHeaderRect(qty);
    const QRect cell = v.cellRect(1, price);
    for (const Probe& p : {Probe{bandA.center(), rv::GridHit::BandHeader, 0, nullptr},
                           Probe{head.center(), rv::GridHit::ColumnHeader, 1, qty},
                           Probe{cell.center(), rv::GridHit::Cell, 1, price}}) {
        const rv::GridHit h = v.hitTest(p.at);
        EXPECT_EQ(h.kind, p.kind);
        EXPECT_EQ(h.band, p.band);
        EXPECT_EQ(h.column, p.column);
    }
    v.setBandIndex(b, 0);
    EXPECT_EQ(v.orderedColumns(), (std::vector<GridColumn*>{price, qty, code, name}));
    v.setFixedBand(a, true);
    EXPECT_EQ(v.fixedBand(), 0);
    EXPECT_EQ(v.orderedColumns().front(), code);
    v.setLeftPos(40);
    EXPECT_EQ(v.leftPos(), std::min(40, v.tableView()->horizontalScrollBar()->maximum()));
    v.setFixedBand(a, false);
    EXPECT_EQ(v.fixedBand(), -1);
}

// A table of the view (the main one and the fixed band's) reads its view on
// every update of its geometry, and it gets such updates while it is taken
// apart: the view must still be whole then, also when it goes in the middle
// of an update run.
TEST(GridBands, TablesGoWhileTheirViewIsWhole)
{
    for (bool inUpdate : {false, true}) {
        Items items;
        auto* v = new GridView(ViewKind::Banded);
        v->setDataSource(&items.src);
        rv::GridBand* a = v->addBand(S("基本"));
        v->addColumn(S("CODE"), S("编号"), a);
        v->addColumn(S("PRICE"), S("单价"), v->addBand(S("价格")));
        v->resize(400, 200);
        v->show();
        v->setFixedBand(a, true);
        QApplication::processEvents();
        QObject* fixed = v->tableView()->findChild<QObject*>(S("fixed_band"));
        ASSERT_NE(fixed, nullptr);
        if (inUpdate)
            v->beginUpdate();
        int whole = 0, gone = 0;
        for (QObject* table : {static_cast<QObject*>(v->tableView()), fixed})
            QObject::connect(table, &QObject::destroyed, [&whole, &gone, v] {
                ++gone;
                whole += qobject_cast<GridView*>(static_cast<QObject*>(v)) != nullptr;
            });
        delete v;
        EXPECT_EQ(gone, 2) << inUpdate;
        EXPECT_EQ(whole, 2) << inUpdate;
    }
}

// Columns added between beginUpdate and endUpdate (nested too) leave the view
// as adding them one by one does: header, scroll range, widths, hidden
// columns, bands and the focused cell; so does a view bound to its source
// inside the update, its rows read only with its columns.
TEST(GridBands, ColumnsAddedInOneUpdateMeasureTheSame)
{
    struct Case {
        ViewKind kind;
        bool boundInside;
    };
    for (const auto& [kind, boundInside] : {Case{ViewKind::Table, false}, Case{ViewKind::Banded, false},
                                            Case{ViewKind::Table, true}, Case{ViewKind::Banded, true}}) {
        SCOPED_TRACE(testing::Message() << "banded " << (kind == ViewKind::Banded) << " bound inside " << boundInside);
        struct Built {
            Items items;
            GridView v;
            bool bindLater;
            Built(ViewKind k, bool later) : v(k), bindLater(later)
            {
                if (!later)
                    v.setDataSource(&items.src);
            }
            void add(bool batched)
            {
                v.resize(260, 200);
                if (batched) {
                    v.beginUpdate();
                    v.beginUpdate();
                }
                if (bindLater) {
                    v.setDataSource(&items.src);
                    EXPECT_EQ(v.dataSource(), &items.src);
                }
                rv::GridBand* second = v.kind() == ViewKind::Banded ? v.addBand(S("价格")) : nullptr;
                for (const char* f : {"CODE", "NAME", "PRICE", "QTY", "ON"}) {
                    GridColumn* c = v.addColumn(S(f), S(f), f[0] == 'P' || f[0] == 'Q' ? second : nullptr);
                    v.setColumnWidth(c, 70);
                    v.columnChanged(c);
                    if (f[0] == 'O')
                        v.setColumnVisible(c, false);
                    EXPECT_EQ(v.tableView()->model()->columnCount(), v.columnCount()) << "the header knows it";
                }
                if (batched) {
                    v.endUpdate();
                    EXPECT_EQ(v.tableView()->horizontalHeader()->height(), 0) << "measured inside the update";
                    v.endUpdate();
                }
            }
        };
        Built one(kind, false), batch(kind, boundInside);
        one.add(false);
        batch.add(true);
        // the views finish what they put off until the event loop
        QApplication::processEvents();
        QTableView* a = one.v.tableView();
        QTableView* b = batch.v.tableView();
        EXPECT_GT(a->horizontalHeader()->height(), 0);
        EXPECT_EQ(b->horizontalHeader()->geometry(), a->horizontalHeader()->geometry());
        EXPECT_EQ(b->viewport()->geometry(), a->viewport()->geometry());
        EXPECT_EQ(b->horizontalScrollBar()->maximum(), a->horizontalScrollBar()->maximum());
        EXPECT_EQ(b->currentIndex().row(), a->currentIndex().row());
        EXPECT_EQ(b->currentIndex().column(), a->currentIndex().column());
        ASSERT_EQ(batch.v.columnCount(), one.v.columnCount());
        for (int i = 0; i < one.v.columnCount(); ++i) {
            EXPECT_EQ(batch.v.columnWidth(batch.v.column(i)), one.v.columnWidth(one.v.column(i)));
            EXPECT_EQ(batch.v.columnIndex(batch.v.column(i)), one.v.columnIndex(one.v.column(i)));
            EXPECT_EQ(b->isColumnHidden(i), a->isColumnHidden(i));
        }
        // the same cells, the current row selected across every column, and
        // both follow the dataset alike
        for (int moved = 0; moved < 2; ++moved) {
            ASSERT_EQ(b->model()->rowCount(), a->model()->rowCount());
            for (int r = 0; r < a->model()->rowCount(); ++r)
                for (int i = 0; i < one.v.columnCount(); ++i)
                    EXPECT_EQ(b->model()->index(r, i).data(), a->model()->index(r, i).data());
            const QModelIndexList sa = a->selectionModel()->selectedIndexes();
            const QModelIndexList sb = b->selectionModel()->selectedIndexes();
            EXPECT_EQ(sb.size(), sa.size());
            EXPECT_EQ(sb.size(), one.v.columnCount());
            EXPECT_TRUE(b->selectionModel()->isRowSelected(a->currentIndex().row(), QModelIndex()));
            EXPECT_EQ(b->currentIndex().row(), a->currentIndex().row());
            one.items.ds.next();
            batch.items.ds.next();
        }
    }
}

// Nodes "ID, UP, NAME" in a tree list hung by ID below UP, "-1" at the top,
// with a column of the names.
struct Nodes {
    rv::ClientDataset ds;
    rv::DataSource src;
    rv::TreeList tree;
    explicit Nodes(std::initializer_list<std::array<const char*, 3>> rows)
    {
        ds.addFieldDef(S("ID"), FieldType::String, 10);
        ds.addFieldDef(S("UP"), FieldType::String, 10);
        ds.addFieldDef(S("NAME"), FieldType::String, 20);
        ds.createDataSet();
        for (const auto& [id, up, name] : rows)
            ds.appendRecord({S(id), S(up), S(name)});
        src.setDataset(&ds);
        tree.setDataSource(&src);
        tree.setKeyField(S("ID"));
        tree.setParentField(S("UP"));
        tree.setRootValue(S("-1"));
        tree.addColumn(S("NAME"), S("名称"));
    }
};

// The tree list hangs records below their parent by key; a loop or an
// unknown parent puts the record at the top.
TEST(TreeList, ShapeAndFocus)
{
    Nodes n{{"1", "-1", "原料"}, {"11", "1", "钢材"}, {"12", "1", "铜材"}, {"2", "-1", "成品"},
            {"x", "y", "孤儿"},  {"a", "b", "环a"},   {"b", "a", "环b"}};
    rv::ClientDataset& ds = n.ds;
    rv::TreeList& tree = n.tree;
    rv::TreeModel* m = tree.model();
    QStringList top;
    for (int r = 0; r < m->rowCount(); ++r)
        top << m->index(r, 0).data().toString();
    EXPECT_EQ(top, (QStringList{S("原料"), S("成品"), S("孤儿"), S("环b")}));
    EXPECT_EQ(m->rowCount(m->index(0, 0)), 2);
    ds.setRecNo(3);
    EXPECT_EQ(tree.treeView()->currentIndex().data().toString(), S("铜材"));
    tree.treeView()->setCurrentIndex(m->index(1, 0));
    EXPECT_EQ(ds.fieldByName(S("NAME"))->asString(), S("成品"));
}

// While the user edits, the nodes he chose (a cell each, as an editing tree
// chooses) stay chosen through the reloads that posts cause, by key, also
// when a new record moves them; a chosen node deleted drops out. A right
// click on another cell of a chosen node keeps the choice. Outside editing a
// reload chooses the current record alone.
TEST(TreeList, ChosenNodesOutliveReloadsWhileEditing)
{
    Nodes n{{"1", "-1", "名1"}, {"3", "-1", "名3"}, {"5", "-1", "名5"}, {"7", "-1", "名7"}};
    rv::ClientDataset& ds = n.ds;
    rv::TreeList& tree = n.tree;
    ds.setIndexFieldNames(S("ID"));
    tree.addColumn(S("ID"), S("编号"));
    tree.resize(400, 300);
    tree.show();
    QTreeView* view = tree.treeView();
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    tree.setEditing(true);
    rv::TreeModel* m = tree.model();
    auto at = [&](const char* id, int column) {
        int rec = 0;
        for (int r = 1; r <= ds.recordCount() && !rec; ++r)
            if (ds.valueAt(r, 0).toString().trimmed() == S(id))
                rec = r;
        return view->visualRect(m->indexOfRecNo(rec, column)).center();
    };
    auto chosen = [&] {
        QStringList ids;
        for (const QModelIndex& i : view->selectionModel()->selectedIndexes()) {
            const QString id = m->keyOfRecNo(m->recNoOf(i));
            if (!ids.contains(id))
                ids << id;
        }
        std::sort(ids.begin(), ids.end());
        return ids.join(u',');
    };
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at("3", 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at("5", 0));
    ASSERT_EQ(chosen(), S("3,5"));

    ds.append();
    ds.fieldByName(S("ID"))->setAsString(S("2"));
    ds.fieldByName(S("UP"))->setAsString(S("-1"));
    ds.post();
    EXPECT_EQ(chosen(), S("3,5")) << "the new record moved them";
    QTest::mouseClick(view->viewport(), Qt::RightButton, Qt::NoModifier, at("5", 1));
    EXPECT_EQ(chosen(), S("3,5"));
    ASSERT_TRUE(ds.locate(S("ID"), S("3")));
    ds.deleteRecord();
    EXPECT_EQ(chosen(), S("5"));

    tree.setEditing(false);
    ASSERT_TRUE(ds.locate(S("ID"), S("7")));
    ds.edit();
    ds.fieldByName(S("NAME"))->setAsString(S("改"));
    ds.post();
    EXPECT_EQ(chosen(), ds.fieldByName(S("ID"))->asString().trimmed());
}

// The export holds every row with its Chinese text and exact numbers, read
// back by a reader we did not write.
TEST(GridExport, ReadBackBySpreadsheetReader)
{
    Grid g;
    g.view.setColumnVisible(g.on, false);
    g.view.setColumnIndex(g.price, 0);
    g.view.model()->sortByColumn(0, Qt::AscendingOrder);
    QTemporaryDir dir;
    const QString path = dir.filePath(S("导出.xlsx"));
    QString error;
    ASSERT_TRUE(rv::export_grid_xlsx(g.view, path, &error)) << error.toStdString();
    const QStringList lines =
        testsupport::run_python(S("import openpyxl,sys\n"
                                  "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                  "for r in ws.iter_rows(values_only=True): print('|'.join(repr(v) for v in r))\n"),
                                {path})
            .trimmed()
            .split(QLatin1Char('\n'));
    EXPECT_EQ(lines, (QStringList{S("'单价'|'编号'|'名称'|'数量'"), S("1234567.8901|'P01'|'钢板'|2"),
                                  S("0.2|'p02'|'铜线'|70"), S("0.1|'P03'|'螺丝'|300")}));
    EXPECT_FALSE(rv::export_grid_xlsx(g.view, dir.filePath(S("无此目录/a.xlsx")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// Texts with line ends, control characters and underscores that look like
// the workbook's own escapes (_xHHHH_ stands for a character there): a
// spreadsheet program reads back every one as it stood in the grid. openpyxl
// hands a cell's stored text over as it is and its escape module reads it
// as the spreadsheet program does; this program's own reader does the same.
TEST(GridExport, ControlCharactersAndEscapeLookalikesReadBackAsTheyWere)
{
    const QStringList texts{
        S("回车\r换行"),       S("a\r\nb"),       S("a\nb"),           S("制表\t符"),     S("\x01起\x1f"),
        S("编号 _x0041_"),     S("_x005F_"),      S("_x005F_x0041_"),  S("_xABCD\x01"),   S("_x00d_x"),
        S("_x12345_"),         S("__x0041__"),    S("_x000D_\r"),      S("尾_x0041"),     S("a\x7f" "b"),
    };
    rv::ClientDataset ds;
    ds.addFieldDef(S("TXT"), FieldType::String, 40);
    ds.createDataSet();
    for (const QString& t : texts)
        ds.appendRecord({t});
    ds.mergeChangeLog();
    ds.first();
    rv::DataSource src;
    src.setDataset(&ds);
    GridView view{ViewKind::Table};
    view.setDataSource(&src);
    view.addColumn(S("TXT"), S("文本"));
    QTemporaryDir dir;
    const QString path = dir.filePath(S("texts.xlsx"));
    QString error;
    ASSERT_TRUE(rv::export_grid_xlsx(view, path, &error)) << error.toStdString();

    const QString json = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
    const QString differ =
        testsupport::run_python(S("import openpyxl,sys,json\n"
                                  "from openpyxl.utils.escape import unescape\n"
                                  "want=json.loads(sys.argv[2])\n"
                                  "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                  "got=[unescape(r[0] or '') for r in ws.iter_rows(min_row=2, values_only=True)]\n"
                                  "print(len(got))\n"
                                  "for w,g in zip(want,got):\n"
                                  "    if w!=g: print(repr(w),'->',repr(g))\n"),
                                {path, json})
            .trimmed();
    EXPECT_EQ(differ.toStdString(), std::to_string(texts.size()));

    rv::sheet::Workbook book;
    ASSERT_TRUE(book.open(path)) << book.error_text().toStdString();
    rv::sheet::Sheet sheet;
    ASSERT_TRUE(book.read_sheet(book.active_sheet(), sheet)) << book.error_text().toStdString();
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ(sheet.cell(i + 2, 1).toStdString(), texts[i].toStdString()) << "row " << i + 2;
}

// A spreadsheet's number keeps fifteen significant digits: an exact value
// with more goes in as its text with every digit, one that fits (trailing
// zeros are no digits of their own) as the number it is.
TEST(GridExport, DigitsANumberCannotKeepGoInAsText)
{
    rv::ClientDataset ds;
    ds.addFieldDef(S("AMOUNT"), FieldType::Decimal, 0, false, 4);
    ds.addFieldDef(S("BIG"), FieldType::BigInt);
    ds.createDataSet();
    struct Row {
        const char* amount;
        qint64 big;
    };
    const Row rows[] = {
        {"12345678901.2345", 999999999999999},          // fifteen digits each: numbers
        {"99999999999999.9999", 1234567890123456789},   // more: texts
        {"-12345678901234.5000", -123456789012345000},  // fifteen once the zeros go
        {"0.0001", 100000000000000000},
    };
    for (const Row& r : rows)
        ds.appendRecord({D(r.amount, 4), r.big});
    ds.mergeChangeLog();
    ds.first();
    rv::DataSource src;
    src.setDataset(&ds);
    GridView view{ViewKind::Table};
    view.setDataSource(&src);
    view.addColumn(S("AMOUNT"), S("金额"));
    view.addColumn(S("BIG"), S("编号"));
    QTemporaryDir dir;
    const QString path = dir.filePath(S("digits.xlsx"));
    QString error;
    ASSERT_TRUE(rv::export_grid_xlsx(view, path, &error)) << error.toStdString();
    const QStringList lines =
        testsupport::run_python(S("import openpyxl,sys\n"
                                  "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                  "shown=lambda v: '%.15g' % v if isinstance(v, float) else repr(v)\n"
                                  "for r in ws.iter_rows(min_row=2, values_only=True):\n"
                                  "    print('|'.join(shown(v) for v in r))\n"),
                                {path})
            .trimmed()
            .split(QLatin1Char('\n'));
    EXPECT_EQ(lines.join(u'\n').toStdString(),
              QStringList({S("12345678901.2345|999999999999999"),
                                  S("'99999999999999.9999'|'1234567890123456789'"),
                                  S("-12345678901234.5|-1.23456789012345e+17"), S("0.0001|1e+17")})
                  .join(u'\n')
                  .toStdString());
}

// A long export tells how far it has come and can be stopped. Stopped at its
// start, in the middle or at its last call, it leaves no file (and an older
// file of that name as it was); not stopped, every row is in the workbook in
// its order, read back by a reader we did not write.
TEST(GridExport, ProgressAndStop)
{
    rv::ClientDataset ds;
    ds.addFieldDef(S("CODE"), FieldType::FixedChar, 8);
    ds.addFieldDef(S("QTY"), FieldType::Integer);
    ds.addFieldDef(S("PRICE"), FieldType::Decimal, 0, false, 2);
    ds.createDataSet();
    const int rows = 3000;
    for (int i = 0; i < rows; ++i)
        ds.appendRecord({QStringLiteral("C%1").arg(i), i, D((QByteArray::number(i) + ".25").constData(), 2)});
    ds.mergeChangeLog();
    ds.first();
    rv::DataSource src;
    src.setDataset(&ds);
    GridView view{ViewKind::Table};
    view.setDataSource(&src);
    view.addColumn(S("CODE"), S("编号"));
    view.addColumn(S("QTY"), S("数量"));
    view.addColumn(S("PRICE"), S("单价"));
    QTemporaryDir dir;

    struct Stop {
        const char* what;
        qint64 at; // the first call whose count reaches it says stop; -1 never
    };
    for (const Stop& stop : {Stop{"at once", 0}, Stop{"midway", 1024}, Stop{"at the end", rows}, Stop{"never", -1}}) {
        SCOPED_TRACE(stop.what);
        for (const bool older : {false, true}) {
            const QString path = dir.filePath(QStringLiteral("导出%1%2.xlsx").arg(stop.at).arg(older));
            if (older) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("older");
            }
            std::vector<std::pair<qint64, qint64>> told;
            QString error = S("x");
            const bool done = rv::export_grid_xlsx(view, path, &error, [&](qint64 n, qint64 total) {
                told.emplace_back(n, total);
                return stop.at < 0 || n < stop.at;
            });
            ASSERT_FALSE(told.empty());
            EXPECT_EQ(told.front(), std::make_pair(qint64(0), qint64(rows)));
            for (size_t i = 1; i < told.size(); ++i)
                EXPECT_GT(told[i].first, told[i - 1].first);
            if (stop.at >= 0) {
                EXPECT_FALSE(done);
                EXPECT_TRUE(error.isEmpty()) << error.toStdString();
                EXPECT_EQ(told.back().first, stop.at);
                if (older) {
                    QFile f(path);
                    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                    EXPECT_EQ(f.readAll(), QByteArray("older"));
                } else {
                    EXPECT_FALSE(QFile::exists(path));
                }
                continue;
            }
            ASSERT_TRUE(done) << error.toStdString();
            EXPECT_EQ(told.back(), std::make_pair(qint64(rows), qint64(rows)));
            const QStringList lines =
                testsupport::run_python(S("import openpyxl,sys\n"
                                          "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                          "rows=list(ws.iter_rows(values_only=True))\n"
                                          "print(len(rows))\n"
                                          "for r in rows[:2]+rows[-1:]: print('|'.join(repr(v) for v in r))\n"
                                          "print(ws['C3'].number_format)\n"
                                          "bad=[i for i,r in enumerate(rows[1:]) if r!=('C%d'%i,i,i+0.25)]\n"
                                          "print(bad[:3])\n"),
                                        {path})
                    .trimmed()
                    .split(QLatin1Char('\n'));
            EXPECT_EQ(lines, (QStringList{QString::number(rows + 1), S("'编号'|'数量'|'单价'"), S("'C0'|0|0.25"),
                                          S("'C2999'|2999|2999.25"), S("0.00"), S("[]")}));
        }
    }
}

// In a long step, packing the written rows into the workbook (long at many
// rows, with nothing to report) goes on beside the window: its timers fire
// between the calls that report the rows, and a stop asked for then leaves
// no file.
TEST(GridExport, TheWindowAnswersWhileTheWorkbookIsPacked)
{
    rv::ClientDataset ds;
    ds.addFieldDef(S("CODE"), FieldType::String, 20);
    ds.addFieldDef(S("QTY"), FieldType::Integer);
    ds.createDataSet();
    const int rows = 200000;
    for (int i = 0; i < rows; ++i)
        ds.appendRecord({QStringLiteral("第%1行的编号").arg(i), i});
    ds.mergeChangeLog();
    ds.first();
    rv::DataSource src;
    src.setDataset(&ds);
    GridView view{ViewKind::Table};
    view.setDataSource(&src);
    view.addColumn(S("CODE"), S("编号"));
    view.addColumn(S("QTY"), S("数量"));
    QTemporaryDir dir;
    // What the status bar would show.
    struct Shown : rv::LongStepView {
        qint64 done = -1, total = -1;
        void show_step(const QString&, qint64 d, qint64 t, bool) override
        {
            done = d;
            total = t;
        }
        void end_step() override {}
    } shown;
    rv::set_long_step_view(&shown);
    const int old_delay = rv::LongStep::set_delay(0);
    struct Restore {
        int delay;
        ~Restore()
        {
            rv::LongStep::set_delay(delay);
            rv::set_long_step_view(nullptr);
        }
    } restore{old_delay};

    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while packed" : "not stopped");
        const QString path = dir.filePath(stop ? S("停止.xlsx") : S("全部.xlsx"));
        int reports = 0;
        bool in_report = false;
        int shots_between = 0; // timer shots outside the calls that report rows
        int still_bar = 0;     // of them with a bar that stands at a count
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (reports > 0 && !in_report) {
                ++shots_between;
                // How far the packing has come is not known: the bar is busy.
                if (shown.done != 0 || shown.total > 0)
                    ++still_bar;
                if (stop)
                    rv::LongStep::request_stop();
            }
        });
        timer.start();
        bool done = false;
        {
            rv::LongStep step(S("导出"));
            done = rv::export_grid_xlsx(view, path, nullptr, [&](qint64 n, qint64 total) {
                ++reports;
                in_report = true;
                const bool go_on = step.progress(n, total);
                in_report = false;
                return go_on;
            });
        }
        timer.stop();
        EXPECT_GT(shots_between, 0);
        EXPECT_EQ(still_bar, 0);
        EXPECT_EQ(done, !stop);
        EXPECT_EQ(QFile::exists(path), !stop);
        EXPECT_FALSE(QFile::exists(path + S(".part")));
    }
}

// Over many rows the click's sort keys the rows in two halves at once, in a
// long step, and orders the keys by their bytes, texts that agree in their
// packed units by the rest: the order is still that of the values compared
// (nulls first, case ignored, equal values in the dataset's order), however
// the values fall between the halves; so is a calculated text's (a lookup's
// name), read row by row, and a second click turns it with equal values
// still in the dataset's order.
TEST(GridModel, HeaderClickOverManyRowsSortsAsTheValuesCompare)
{
    rv::ClientDataset ds;
    ds.addFieldDef(S("S"), FieldType::String, 20);
    ds.addFieldDef(S("I"), FieldType::Integer);
    ds.addCalculatedField(S("L"), FieldType::String, 30);
    ds.addCalculatedField(S("P"), FieldType::FixedChar, 16);
    // L: S with its case changed on odd numbers; P: S padded, or a number.
    ds.onCalcFields = [](rv::Dataset& d) {
        const rv::Field* s = d.fieldByName(S("S"));
        const rv::Field* i = d.fieldByName(S("I"));
        if (!s->isNull())
            d.fieldByName(S("L"))->setValue(i->asInteger() % 2 ? s->asString().toUpper() : s->asString().toLower());
        if (!s->isNull() && !i->isNull())
            d.fieldByName(S("P"))->setValue(i->asInteger() % 3 ? (s->asString() + S("   ")).left(16)
                                                               : QString::number(i->asInteger()));
    };
    ds.createDataSet();
    const QStringList texts = {S("SB000000000001"), S("sb000000000001"), S("SB00000000000"), S("SO01"), S("so01"),
                               S("C001"), S("中文"), S("zz"), S(""), S("SB0000000000019")};
    std::mt19937 rng(98);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // More rows than a half of the split, the first ones apart from the rest
    // (all the nulls and the smallest values in the first half).
    const int rows = 80000;
    for (int r = 0; r < rows; ++r) {
        const bool early = r < rows / 4;
        QVariantList row;
        row << (early && pick(5) == 0 ? QVariant() : QVariant(texts[pick(int(texts.size()))]));
        row << (early && pick(7) == 0 ? QVariant() : QVariant(early ? pick(20) - 30 : pick(1000)));
        ds.appendRecord(row);
    }
    ds.mergeChangeLog();
    ds.first();
    rv::DataSource src;
    src.setDataset(&ds);
    GridView view(ViewKind::Table);
    view.setDataSource(&src);
    const char* names[] = {"S", "I", "L", "P"};
    for (const char* n : names)
        view.addColumn(S(n), S(n));
    view.resize(600, 400);
    view.show();
    QHeaderView* h = view.tableView()->horizontalHeader();
    auto click = [&](int col) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2));
    };
    auto shown = [&] {
        std::vector<int> out;
        for (int r = 0; r < view.rowCount(); ++r)
            out.push_back(view.model()->recNoOfRow(r));
        return out;
    };
    for (int col = 0; col < 4; ++col) {
        rv::Field* f = ds.fieldByName(S(names[col]));
        std::vector<QVariant> values(static_cast<size_t>(rows));
        for (int r = 1; r <= rows; ++r)
            values[size_t(r - 1)] = ds.valueAt(r, f->index());
        auto expected = [&](bool descending) {
            std::vector<int> recNos(static_cast<size_t>(rows));
            std::iota(recNos.begin(), recNos.end(), 1);
            std::stable_sort(recNos.begin(), recNos.end(), [&](int a, int b) {
                const int c = rv::compareValues(values[size_t(a - 1)], values[size_t(b - 1)], f->dataType(), true);
                return descending ? c > 0 : c < 0;
            });
            return recNos;
        };
        click(col);
        EXPECT_EQ(shown(), expected(false)) << names[col];
        if (col >= 2) {
            click(col);
            EXPECT_EQ(shown(), expected(true)) << names[col] << " descending";
        }
    }
}

// A sort over many rows runs in a long step: while its order is being made
// (held here in the worker that makes it) the bar shows and the window goes
// on, the grid still showing its rows in their old order; Esc then stops it
// and leaves the rows, the sort and the header's mark as they were, while
// without it the rows come in their new order. So for a stored column,
// whose order the worker makes, and a calculated one, whose values the
// window's thread reads row by row first.
TEST(GridModel, ALongHeaderSortShowsTheBarAndEscLeavesTheOrder)
{
    rv::ClientDataset ds;
    ds.addFieldDef(S("CODE"), FieldType::String, 20);
    ds.addFieldDef(S("QTY"), FieldType::Integer);
    ds.addCalculatedField(S("NAME"), FieldType::String, 30);
    ds.onCalcFields = [](rv::Dataset& d) {
        d.fieldByName(S("NAME"))->setValue(S("名称") + d.fieldByName(S("CODE"))->asString().right(3));
    };
    ds.createDataSet();
    std::mt19937 rng(3075);
    const int rows = 30000;
    for (int r = 0; r < rows; ++r)
        ds.appendRecord({S("C%1").arg(rng() % 5000, 6, 10, QChar(u'0')), int(rng() % 100)});
    ds.mergeChangeLog();
    ds.first();
    rv::DataSource src;
    src.setDataset(&ds);
    GridView view(ViewKind::Table);
    view.setDataSource(&src);
    for (const char* n : {"CODE", "QTY", "NAME"})
        view.addColumn(S(n), S(n));
    view.resize(600, 400);
    view.show();
    QHeaderView* h = view.tableView()->horizontalHeader();
    auto click = [&](int col) {
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2));
    };
    auto shown = [&] {
        std::vector<int> out;
        for (int r = 0; r < view.rowCount(); ++r)
            out.push_back(view.model()->recNoOfRow(r));
        return out;
    };
    auto ascending = [&](int col) {
        rv::Field* f = ds.fieldByName(view.columns()[size_t(col)]->fieldName);
        std::vector<QVariant> values(static_cast<size_t>(rows));
        for (int r = 1; r <= rows; ++r)
            values[size_t(r - 1)] = ds.valueAt(r, f->index());
        std::vector<int> recNos(static_cast<size_t>(rows));
        std::iota(recNos.begin(), recNos.end(), 1);
        std::stable_sort(recNos.begin(), recNos.end(), [&](int a, int b) {
            return rv::compareValues(values[size_t(a - 1)], values[size_t(b - 1)], f->dataType(), true) < 0;
        });
        return recNos;
    };
    // Sorted by QTY first: the order a stopped sort leaves.
    click(1);
    ASSERT_EQ(shown(), ascending(1));

    testsupport::SeenSteps seen;
    testsupport::StepsShownIn in_view(&seen);
    std::atomic<bool> held{false}, release{false};
    rv::DatasetGridModel::setOrderingHook([&] {
        held = true;
        // Bounded: a window that never goes on fails below, not here.
        for (int i = 0; i < 60000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    struct Unhook {
        ~Unhook() { rv::DatasetGridModel::setOrderingHook({}); }
    } unhook;

    const std::vector<int> by_qty = shown();
    for (const int col : {0, 2}) {
        for (const bool stop : {true, false}) {
            SCOPED_TRACE(testing::Message() << "column " << col << (stop ? ", stopped" : ", let run"));
            held = false;
            release = false;
            seen.seen.clear();
            int turns = 0;        // shots of the window's timer while the order is held
            bool old_rows = true; // the grid showed its old order meanwhile
            QTimer timer;
            timer.setInterval(10);
            QObject::connect(&timer, &QTimer::timeout, [&] {
                if (!held || release)
                    return;
                ++turns;
                old_rows = old_rows && view.model()->recNoOfRow(0) == by_qty[0]
                           && view.model()->recNoOfRow(rows - 1) == by_qty[size_t(rows - 1)];
                if (turns == 5) {
                    if (stop)
                        QTest::keyClick(view.tableView(), Qt::Key_Escape);
                    release = true;
                }
            });
            timer.start();
            click(col);
            timer.stop();
            EXPECT_TRUE(held);
            EXPECT_GE(turns, 5);
            EXPECT_TRUE(old_rows);
            ASSERT_FALSE(seen.seen.isEmpty());
            EXPECT_TRUE(seen.seen.first().startsWith(S("正在排序"))) << seen.seen.first().toStdString();
            EXPECT_TRUE(seen.can_stop);
            if (stop) {
                EXPECT_EQ(shown(), by_qty);
                EXPECT_EQ(view.model()->sortColumn(), 1);
                EXPECT_EQ(h->sortIndicatorSection(), 1);
                EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
            } else {
                EXPECT_EQ(shown(), ascending(col));
                EXPECT_EQ(view.model()->sortColumn(), col);
                EXPECT_EQ(h->sortIndicatorSection(), col);
                // Back to QTY for the next column's run.
                click(1);
                ASSERT_EQ(shown(), by_qty);
            }
        }
    }
}

// A click on a header sorts the rows as the values compare (nulls first, text
// without regard to case, equal values in the dataset's order), for every
// type a grid shows; a second click turns the order, equal values still in
// the dataset's order, and a click back restores it. Values changed after a
// sort are the ones the next click sorts by.
TEST(GridModel, HeaderClicksSortEveryTypeAsTheValuesCompare)
{
    rv::ClientDataset ds;
    ds.addFieldDef(S("S"), FieldType::String, 20);
    ds.addFieldDef(S("C"), FieldType::FixedChar, 6);
    ds.addFieldDef(S("I"), FieldType::Integer);
    ds.addFieldDef(S("N"), FieldType::Decimal, 0, false, 4);
    ds.addFieldDef(S("F"), FieldType::Double);
    ds.addFieldDef(S("D"), FieldType::Date);
    ds.addFieldDef(S("T"), FieldType::DateTime);
    ds.addFieldDef(S("K"), FieldType::String, 20); // the texts without a surrogate among their first units
    // Calculated numbers and dates (a lookup's price, a due date), read row
    // by row: negative, zero of either sign, null where their source is.
    ds.addCalculatedField(S("Q"), FieldType::Double);
    ds.addCalculatedField(S("E"), FieldType::Date);
    ds.onCalcFields = [](rv::Dataset& d) {
        const rv::Field* i = d.fieldByName(S("I"));
        const rv::Field* day = d.fieldByName(S("D"));
        if (!i->isNull())
            d.fieldByName(S("Q"))->setValue(i->asInteger() == 0   ? -0.0
                                            : i->asInteger() == 3 ? 0.0
                                                                  : double(i->asInteger()) * -1.25);
        if (!day->isNull() && !i->isNull())
            d.fieldByName(S("E"))->setValue(day->value().toDate().addDays(i->asInteger() * 3));
    };
    ds.createDataSet();
    // Texts that agree in their first units, differ only in case, hold
    // Chinese, a character beyond the basic plane, trailing blanks or nothing;
    // order numbers that agree in their first twelve units and end at, before
    // or after them, or differ only in case after them; a text holding a 0
    // where a shorter one ends.
    const QStringList texts = {S("abcdefgh1"), S("ABCDEFGH2"), S("abcdefgh"), S("Abcdefgh"), S("ab"), S(""),
                               S("中文"), S("中"), QString::fromUtf8("\xF0\xA0\x80\x80x"), S("zz"), S("SO260001"),
                               S("so260002"), S("SO26000"), S("É"), S("é"), S("SB000000000"), S("SB0000000001"),
                               S("sb0000000001"), S("SB00000000012"), S("sb00000000011"), S("SB0000000001B"),
                               S("SB0000000001A"), S("SB0000000001a9"), QString::fromUtf8("SB0000000001\xF0\xA0\x80\x80"),
                               S("C001"), S("c001"), QStringLiteral("ab") + QChar(0), QStringLiteral("ab") + QChar(0) + S("c")};
    QStringList plain;
    for (const QString& t : texts)
        if (std::none_of(t.begin(), t.begin() + std::min<qsizetype>(t.size(), 12),
                         [](QChar c) { return c.isSurrogate(); }))
            plain << t;
    std::mt19937 rng(20261217);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    for (int r = 0; r < 400; ++r) {
        QVariantList row;
        row << (pick(9) == 0 ? QVariant() : QVariant(texts[pick(texts.size())]));
        row << (pick(9) == 0 ? QVariant() : QVariant(texts[pick(6)].left(6)));
        row << (pick(9) == 0 ? QVariant() : QVariant(pick(7) - 3));
        row << (pick(9) == 0 ? QVariant() : D(QByteArray::number(pick(50) - 25).append(".5").constData()));
        row << (pick(9) == 0 ? QVariant() : QVariant(double(pick(20)) / 4 - 2));
        row << (pick(9) == 0 ? QVariant() : QVariant(QDate(2026, 1, 1).addDays(pick(10))));
        row << (pick(9) == 0 ? QVariant()
                             : QVariant(QDateTime(QDate(2026, 12, 17), QTime(8, 0)).addSecs(pick(5) * 60)));
        row << (pick(9) == 0 ? QVariant() : QVariant(plain[pick(plain.size())]));
        ds.appendRecord(row);
    }
    ds.mergeChangeLog();
    ds.first();
    rv::DataSource src;
    src.setDataset(&ds);
    GridView view(ViewKind::Table);
    view.setDataSource(&src);
    const char* names[] = {"S", "C", "I", "N", "F", "D", "T", "K", "Q", "E"};
    for (const char* n : names)
        view.addColumn(S(n), S(n));
    view.resize(1100, 400);
    view.show();
    QHeaderView* h = view.tableView()->horizontalHeader();
    auto click = [&](int section) {
        const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
    };
    // The order as the values compare, read row by row through the fields.
    auto expected = [&](int col, bool descending) {
        rv::Field* f = ds.fieldByName(S(names[col]));
        std::vector<int> recNos(size_t(ds.recordCount()));
        std::iota(recNos.begin(), recNos.end(), 1);
        std::vector<QVariant> values(recNos.size());
        for (int r : recNos)
            values[size_t(r - 1)] = ds.valueAt(r, f->index());
        std::stable_sort(recNos.begin(), recNos.end(), [&](int a, int b) {
            const int c = rv::compareValues(values[size_t(a - 1)], values[size_t(b - 1)], f->dataType(), true);
            return descending ? c > 0 : c < 0;
        });
        return recNos;
    };
    auto shown = [&] {
        std::vector<int> out;
        for (int r = 0; r < view.rowCount(); ++r)
            out.push_back(view.model()->recNoOfRow(r));
        return out;
    };
    for (int col = 0; col < 10; ++col) {
        click(col);
        EXPECT_EQ(shown(), expected(col, false)) << names[col] << " ascending";
        click(col);
        EXPECT_EQ(shown(), expected(col, true)) << names[col] << " descending";
        click(col);
        EXPECT_EQ(shown(), expected(col, false)) << names[col] << " ascending again";
    }
    // Values changed while the grid is sorted by another column.
    for (int r = 1; r <= 40; ++r) {
        ds.setRecNo(r);
        ds.edit();
        ds.fieldByName(S("S"))->setAsString(texts[pick(texts.size())]);
        ds.fieldByName(S("T"))->setValue(QDateTime(QDate(2026, 12, 17), QTime(8, 0)).addSecs(pick(5) * 60));
        ds.post();
    }
    // The order last made (T's) and one made before it.
    for (int col : {6, 6, 0, 0}) {
        click(col);
        const bool descending = view.model()->sortOrder() == Qt::DescendingOrder;
        EXPECT_EQ(shown(), expected(col, descending)) << names[col] << " after the edits, descending " << descending;
    }
}
