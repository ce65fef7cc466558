// Grid layouts kept in the layout files across builds of a form, the band
// menu and the band's column chooser.

#include "fixture.h"

#include "shell/dialogs.h"

#include "platform/grid/grid_control.h"
#include "platform/sys/text_util.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

using dftest::DataFormTest;

class GridLayouts : public DataFormTest {
protected:
    void SetUp() override
    {
        DataFormTest::SetUp();
        column_width_ini = std::make_unique<rv::IniFile>(ini_dir.filePath(QStringLiteral("column_width.ini")));
        column_visible_ini = std::make_unique<rv::IniFile>(ini_dir.filePath(QStringLiteral("column_visible.ini")));
        column_order_ini = std::make_unique<rv::IniFile>(ini_dir.filePath(QStringLiteral("column_order.ini")));
        cfg_column_default_pos = false;
    }
    void TearDown() override
    {
        cfg_column_default_pos = false;
        DataFormTest::TearDown();
    }

    // The form closed as the user closes it.
    void close(TF_dbchild* f)
    {
        f->force_close = true;
        f->close();
        flush();
    }

    static rv::GridView* view_of(TF_dbchild* f, const char* grid = "Dgrid_01")
    {
        auto* control = f->findChild<rv::GridControl*>(S(grid));
        return control ? control->level(0) : nullptr;
    }

    static QStringList order(rv::GridView* view)
    {
        QStringList out;
        for (rv::GridColumn* c : view->orderedColumns())
            out << c->fieldName;
        return out;
    }

    // The user drags a column's header edge.
    static void drag_width(rv::GridView* view, rv::GridColumn* c, int width)
    {
        const auto& cols = view->columns();
        const int logical = int(std::find(cols.begin(), cols.end(), c) - cols.begin());
        view->tableView()->horizontalHeader()->resizeSection(logical, width);
    }
};

// Change, close, open again: visibility, order and widths come back; undoing
// the changes deletes the keys again.
TEST_F(GridLayouts, RoundTripAcrossBuilds)
{
    TF_dbchild* f = open_form(program(S("102")));
    ASSERT_NE(f, nullptr);
    rv::GridView* view = view_of(f);
    ASSERT_NE(view, nullptr);
    const QStringList built = order(view);
    view->setColumnVisible(view->columnByField(S("UNIT")), false);
    view->setColumnIndex(view->columnByField(S("PRICE")), 0);
    drag_width(view, view->columnByField(S("ITEM_NM")), 234);
    const QStringList changed = order(view);
    // Widths are written at once, in the view's key.
    EXPECT_EQ(column_width_ini->readInteger(S("F_102"), S("Dgrid_01DBTableView1_ITEM_NM"), 0), 234);
    close(f);

    EXPECT_EQ(column_visible_ini->readString(S("F_102"), S("Dgrid_01_UNIT")), S("0"));
    EXPECT_FALSE(column_visible_ini->valueExists(S("F_102"), S("Dgrid_01_ITEM_NM")));
    EXPECT_EQ(column_order_ini->readInteger(S("F_102"), S("Dgrid_01_PRICE"), -1), 0);
    EXPECT_FALSE(column_order_ini->valueExists(S("F_102"), S("Dgrid_01_ITEM_KIND")));
    EXPECT_TRUE(column_visible_ini->valueExists(S("F_102"), S("Dgrid_01_rowheight")));

    f = open_form(program(S("102")));
    view = view_of(f);
    EXPECT_EQ(order(view), changed);
    EXPECT_FALSE(view->columnByField(S("UNIT"))->visible);
    EXPECT_EQ(view->columnWidth(view->columnByField(S("ITEM_NM"))), 234);

    // Shown again and back in its place: the keys go.
    view->setColumnVisible(view->columnByField(S("UNIT")), true);
    view->setColumnIndex(view->columnByField(S("PRICE")), int(built.indexOf(S("PRICE"))));
    EXPECT_EQ(order(view), built);
    f->save_grid_layouts();
    EXPECT_FALSE(column_visible_ini->valueExists(S("F_102"), S("Dgrid_01_UNIT")));
    EXPECT_FALSE(column_order_ini->valueExists(S("F_102"), S("Dgrid_01_PRICE")));
    close(f);
}

// Closing the page hides the form for its next opening: the order and the
// visibility are written then, so a program that does not end normally
// keeps them.
TEST_F(GridLayouts, ClosedPageWritesOrderAndVisibility)
{
    TF_dbchild* f = open_form(program(S("102")));
    ASSERT_NE(f, nullptr);
    rv::GridView* view = view_of(f);
    ASSERT_NE(view, nullptr);
    view->setColumnVisible(view->columnByField(S("UNIT")), false);
    view->setColumnIndex(view->columnByField(S("PRICE")), 0);
    ASSERT_FALSE(f->force_close);
    EXPECT_TRUE(f->close());
    flush();
    EXPECT_TRUE(f->isHidden());
    // What another program reads from the files now.
    const rv::IniFile visible(ini_dir.filePath(S("column_visible.ini")));
    const rv::IniFile order(ini_dir.filePath(S("column_order.ini")));
    EXPECT_EQ(visible.readString(S("F_102"), S("Dgrid_01_UNIT")), S("0"));
    EXPECT_EQ(order.readInteger(S("F_102"), S("Dgrid_01_PRICE"), -1), 0);
    close(f);
}

// Stored indices as the build reads them.
TEST_F(GridLayouts, StoredOrder)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> stored;
        bool default_pos;
        QStringList first; // the leading columns after the build
    };
    const std::vector<Case> cases = {
        {"same index twice: the first in view order takes it",
         {{"ITEM_NM", 0}, {"UNIT", 0}, {"ITEM_NO", 9}}, false, {S("ITEM_NM"), S("PRICE")}},
        {"an index of 100000 is cut to its last five digits",
         {{"PRICE", 100000}, {"ITEM_NO", 9}}, false, {S("PRICE"), S("ITEM_NM"), S("UNIT")}},
        {"default positions ignore the stored order",
         {{"PRICE", 0}, {"ITEM_NO", 9}}, true, {S("ITEM_NO"), S("ITEM_NM"), S("UNIT")}},
    };
    for (const Case& c : cases) {
        column_order_ini->eraseSection(S("F_102"));
        for (const auto& [field, index] : c.stored)
            column_order_ini->writeInteger(S("F_102"), S("Dgrid_01_") + S(field), index);
        cfg_column_default_pos = c.default_pos;
        TF_dbchild* f = open_form(program(S("102")));
        ASSERT_NE(f, nullptr) << c.what;
        rv::GridView* view = view_of(f);
        EXPECT_EQ(order(view).mid(0, c.first.size()), c.first) << c.what;
        if (c.default_pos) {
            // The menu command keeps nothing; closing the form still does.
            column_order_ini->eraseSection(S("F_102"));
            view->setColumnIndex(view->columnByField(S("UNIT")), 0);
            f->save_grid_layouts();
            EXPECT_FALSE(column_order_ini->sectionExists(S("F_102"))) << c.what;
            close(f);
            EXPECT_EQ(column_order_ini->readInteger(S("F_102"), S("Dgrid_01_UNIT"), -1), 0) << c.what;
        } else {
            close(f);
        }
        cfg_column_default_pos = false;
    }
}

// The demo's banded customer file with one more band of an empty name: the
// empty first band hidden, system columns in "系统".
class BandMenus : public GridLayouts {
protected:
    void SetUp() override
    {
        GridLayouts::SetUp();
        sys_exec(S("update p_table_perpty set data='dbgrid_class=band' where sys_id=5 and program_no='101'"));
        sys_exec(S("update p_field_perpty set field_nm='|客户类别' where sys_id=5 and program_no='101' "
                   "and field_no='CUST_TYPE'"));
    }
    void TearDown() override
    {
        sys_exec(S("update p_field_perpty set field_nm='客户类别' where sys_id=5 and program_no='101' "
                   "and field_no='CUST_TYPE'"));
        sys_exec(S("update p_table_perpty set data=null where sys_id=5 and program_no='101'"));
        GridLayouts::TearDown();
    }

    struct Item {
        QString caption;
        int tag;
        bool enabled;
    };
    static std::vector<Item> items(Ttable_property_rec* t)
    {
        std::vector<Item> out;
        for (QAction* a : t->band_menu->actions())
            out.push_back({a->text(), a->data().toInt(), a->isEnabled()});
        return out;
    }
    static void expect_items(Ttable_property_rec* t, const std::vector<Item>& want, const char* what)
    {
        const std::vector<Item> got = items(t);
        ASSERT_GE(got.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].caption, want[i].caption) << what << " " << i;
            EXPECT_EQ(got[i].tag, want[i].tag) << what << " " << i;
            EXPECT_EQ(got[i].enabled, want[i].enabled) << what << " " << i;
        }
    }
};

TEST_F(BandMenus, TagsFixedBandEmptyCaptionAndHiddenBand)
{
    TF_dbchild* f = open_form(program(S("101")));
    ASSERT_NE(f, nullptr);
    rv::GridView* view = view_of(f);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->kind(), rv::ViewKind::Banded);
    Ttable_property_rec* t = f->get_table_property(S("01"));
    ASSERT_NE(t->band_menu, nullptr);
    QStringList bands;
    for (int i = 0; i < view->bandCount(); ++i)
        bands << view->band(i)->caption;
    ASSERT_EQ(bands, (QStringList{QString(), S("基本"), QString(), S("联系"), S("财务"), S("系统")}));
    // Widths are the field records' column widths: 基本 90+160, blank 80,
    // 联系 110+220.
    expect_items(t,
                 {{S("空白"), 0, false}, {S("基本"), 0, true}, {S("空白"), 250, true}, {S("联系"), 330, true},
                  {S("财务"), 660, true}},
                 "as built");

    // Fixing 联系 puts it first, its tag negative, the others counted after it.
    f->band_under_mouse = view->band(3);
    f->update_fixed_item();
    QAction* fixed_item = f->p_select->findChild<QAction*>(S("p_fixed"));
    ASSERT_NE(fixed_item, nullptr);
    EXPECT_TRUE(fixed_item->isEnabled());
    EXPECT_EQ(fixed_item->text(), S("设置固定"));
    f->p_fixedClick();
    EXPECT_EQ(view->fixedBand(), 0);
    EXPECT_EQ(view->band(0)->caption, S("联系"));
    f->update_fixed_item();
    EXPECT_EQ(fixed_item->text(), S("取消固定"));
    expect_items(t,
                 {{S("联系"), -330, true}, {S("空白"), 0, false}, {S("基本"), 0, true}, {S("空白"), 250, true},
                  {S("财务"), 330, true}},
                 "联系 fixed");

    // Every column of 基本 hidden through its chooser: disabled in the menu.
    TF_check_popu* popup = f->fill_column_popup(view, view->band(2));
    ASSERT_EQ(popup->checkitems->count(), 2);
    EXPECT_EQ(popup->checkitems->item(0)->text(), S("客户编号"));
    EXPECT_EQ(popup->checkitems->item(1)->text(), S("客户名称"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(popup->checkitems->item(i)->checkState(), Qt::Checked);
        popup->checkitems->item(i)->setCheckState(Qt::Unchecked);
    }
    popup->btn_close->click();
    EXPECT_FALSE(view->columnByField(S("CUST_NM"))->visible);
    expect_items(t,
                 {{S("联系"), -330, true}, {S("空白"), 0, false}, {S("基本"), 0, false}, {S("空白"), 0, true},
                  {S("财务"), 80, true}},
                 "基本 hidden");

    // A band menu click scrolls; a negative tag does nothing.
    view->resize(300, 200);
    f->set_cur_table(t);
    f->p_bandClick(t->band_menu->actions()[4]);
    EXPECT_TRUE(t->band_menu->actions()[4]->isChecked());
    f->p_bandClick(t->band_menu->actions()[0]);
    EXPECT_FALSE(t->band_menu->actions()[0]->isChecked());

    // Resizing a column of a band writes every column of the band and the band.
    drag_width(view, view->columnByField(S("PHONE")), 150);
    EXPECT_EQ(column_width_ini->readInteger(S("F_101"), S("Dgrid_01DBBandedTableView1_PHONE"), 0), 150);
    EXPECT_EQ(column_width_ini->readInteger(S("F_101"), S("Dgrid_01DBBandedTableView1_ADDRESS"), 0), 220);
    EXPECT_EQ(column_width_ini->readInteger(S("F_101"), S("BAND_0"), 0), 370);
    expect_items(t, {{S("联系"), -370, true}}, "联系 wider");
    close(f);

    // The next build finds the band fixed, its width and the hidden columns.
    EXPECT_EQ(column_order_ini->readInteger(S("F_101"), S("Dgrid_01_fixed"), -2), 0);
    EXPECT_EQ(column_order_ini->readInteger(S("F_101"), S("Dgrid_01_联系"), -2), 0);
    f = open_form(program(S("101")));
    view = view_of(f);
    EXPECT_EQ(view->fixedBand(), 0);
    EXPECT_EQ(view->band(0)->caption, S("联系"));
    EXPECT_EQ(view->columnWidth(view->columnByField(S("PHONE"))), 150);
    EXPECT_FALSE(view->columnByField(S("CUST_NO"))->visible);
    EXPECT_TRUE(view->bandSizing);
    expect_items(f->get_table_property(S("01")), {{S("联系"), -370, true}}, "rebuilt");
    close(f);
}

// What the user's right-click on a header brings up: the watcher notes the
// modal chooser or popup menu that opens and answers or closes it, within
// its own bound so a wrong menu never hangs the test.
struct OpenedMenu {
    QString kind;       // "columns", "menu" or empty when nothing opened
    QStringList items;  // the chooser's or menu's texts
    QRect frame;        // where the chooser stood, and the free area of its screen
    QRect screen;
};

static OpenedMenu right_click(QWidget* target, const QPoint& at, const QString& uncheck = QString())
{
    OpenedMenu seen;
    QTimer watcher;
    QElapsedTimer clock;
    clock.start();
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* popup = qobject_cast<TF_check_popu*>(QApplication::activeModalWidget())) {
            seen.kind = S("columns");
            seen.frame = popup->frameGeometry();
            seen.screen = popup->screen() ? popup->screen()->availableGeometry() : QRect();
            for (int i = 0; i < popup->checkitems->count(); ++i) {
                QListWidgetItem* item = popup->checkitems->item(i);
                seen.items << item->text();
                if (item->text() == uncheck)
                    item->setCheckState(Qt::Unchecked);
            }
            QTest::mouseClick(popup->btn_close, Qt::LeftButton);
            watcher.stop();
        } else if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            seen.kind = S("menu");
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    seen.items << a->text();
            menu->close();
            watcher.stop();
        } else if (clock.elapsed() > 120000) {
            seen.kind = S("timed out after 120 s waiting for the column chooser or the menu to open");
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
            watcher.stop();
        }
    });
    watcher.start();
    QTest::mousePress(target, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(target, Qt::RightButton, Qt::NoModifier, at);
    QContextMenuEvent menu_event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &menu_event);
    // A menu that pops up without blocking is seen by the next turns.
    while (watcher.isActive())
        QTest::qWait(20);
    watcher.stop();
    return seen;
}

// Right-clicking a column header of a band opens that band's column list,
// whatever was clicked before; the band header keeps the band menu.
TEST_F(BandMenus, RightClickOnAColumnHeaderOpensItsBandsColumns)
{
    TF_dbchild* f = open_form(program(S("101")));
    ASSERT_NE(f, nullptr);
    host.resize(1200, 600);
    f->resize(1200, 600);
    host.show();
    f->show();
    rv::GridView* view = view_of(f);
    ASSERT_NE(view, nullptr);
    flush();
    ASSERT_TRUE(view->isVisible());
    Ttable_property_rec* t = f->get_table_property(S("01"));
    f->set_cur_table(t);
    QHeaderView* header = view->tableView()->horizontalHeader();
    rv::GridColumn* address = view->columnByField(S("ADDRESS"));
    ASSERT_NE(address, nullptr);
    ASSERT_EQ(address->band->caption, S("联系"));
    const auto& cols = view->columns();
    const int logical = int(std::find(cols.begin(), cols.end(), address) - cols.begin());
    const QPoint on_address(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                            header->viewport()->height() / 2);
    // The band header of 联系, as a widget of the view.
    const QRect band_rect = view->bandHeaderRect(address->band);
    ASSERT_TRUE(band_rect.isValid());
    QWidget* band_header = view->childAt(band_rect.center());
    ASSERT_NE(band_header, nullptr);
    const QPoint on_band = band_header->mapFrom(view, band_rect.center());

    struct Case {
        const char* what;
        bool band_clicked_first;
    };
    for (const Case c : {Case{"first click of the page", false}, Case{"after a click on a band header", true}}) {
        SCOPED_TRACE(c.what);
        if (c.band_clicked_first)
            QTest::mouseClick(band_header, Qt::LeftButton, Qt::NoModifier, on_band);
        const OpenedMenu seen = right_click(header->viewport(), on_address);
        EXPECT_EQ(seen.kind, S("columns")) << seen.items.join(u',').toStdString();
        EXPECT_EQ(seen.items, (QStringList{S("电话"), S("地址")})) << seen.items.join(u',').toStdString();
    }

    // The band header's own right-click is the band menu.
    const OpenedMenu band_menu = right_click(band_header, on_band);
    EXPECT_EQ(band_menu.kind, S("menu"));
    EXPECT_TRUE(band_menu.items.contains(S("联系"))) << band_menu.items.join(u',').toStdString();

    // 联系 fixed at the left: its headers stand in a table of their own,
    // whose right-click opens the same list; unchecking 地址 there hides
    // its column.
    QTest::mouseClick(band_header, Qt::LeftButton, Qt::NoModifier, on_band);
    f->update_fixed_item();
    QAction* fix = f->p_select->findChild<QAction*>(S("p_fixed"));
    ASSERT_NE(fix, nullptr);
    ASSERT_EQ(fix->text(), S("设置固定"));
    fix->trigger();
    flush();
    auto* fixed = view->findChild<QTableView*>(S("fixed_band"));
    ASSERT_NE(fixed, nullptr);
    ASSERT_TRUE(fixed->isVisible());
    QHeaderView* fixed_header = fixed->horizontalHeader();
    const QPoint on_fixed_address(fixed_header->sectionViewportPosition(logical) + fixed_header->sectionSize(logical) / 2,
                                  fixed_header->viewport()->height() / 2);
    const OpenedMenu from_fixed = right_click(fixed_header->viewport(), on_fixed_address, S("地址"));
    EXPECT_EQ(from_fixed.kind, S("columns")) << from_fixed.items.join(u',').toStdString();
    EXPECT_EQ(from_fixed.items, (QStringList{S("电话"), S("地址")})) << from_fixed.items.join(u',').toStdString();
    EXPECT_FALSE(address->visible);
    close(f);
}

// A column header right-clicked near the right and the bottom edge of the
// screen: the band's column list opens as near to the point as it can while
// standing whole on the screen, its 确定 within reach.
TEST_F(BandMenus, ColumnListNearTheScreensEdgeStandsWholeOnIt)
{
    TF_dbchild* f = open_form(program(S("101")));
    ASSERT_NE(f, nullptr);
    host.resize(1200, 600);
    f->resize(1200, 600);
    host.show();
    f->show();
    rv::GridView* view = view_of(f);
    ASSERT_NE(view, nullptr);
    flush();
    f->set_cur_table(f->get_table_property(S("01")));
    QHeaderView* header = view->tableView()->horizontalHeader();
    rv::GridColumn* address = view->columnByField(S("ADDRESS"));
    ASSERT_NE(address, nullptr);
    const auto& cols = view->columns();
    const int logical = int(std::find(cols.begin(), cols.end(), address) - cols.begin());
    const QPoint on_address(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2,
                            header->viewport()->height() / 2);
    QScreen* screen = header->screen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    struct Case {
        const char* what;
        QPoint target; // where on the screen the header is clicked
    };
    const Case cases[] = {
        {"near the right edge", QPoint(area.right() - 10, area.top() + area.height() / 3)},
        {"near the bottom edge", QPoint(area.left() + area.width() / 3, area.bottom() - 10)},
        {"in the middle", area.center()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.move(host.pos() + c.target - header->viewport()->mapToGlobal(on_address));
        flush();
        // Where it landed (a window placed by the platform may stand a pixel or two aside).
        const QPoint at = header->viewport()->mapToGlobal(on_address);
        ASSERT_LE((at - c.target).manhattanLength(), 8);
        const OpenedMenu seen = right_click(header->viewport(), on_address);
        ASSERT_EQ(seen.kind, S("columns")) << seen.items.join(u',').toStdString();
        EXPECT_TRUE(seen.screen.contains(seen.frame))
            << "chooser at " << seen.frame.x() << "," << seen.frame.y() << " " << seen.frame.width() << "x"
            << seen.frame.height() << " on a screen of " << seen.screen.width() << "x" << seen.screen.height();
        // As near to the point as the screen lets it.
        EXPECT_EQ(seen.frame.left(), std::min(at.x(), seen.screen.right() + 1 - seen.frame.width()));
        EXPECT_EQ(seen.frame.top(), std::min(at.y(), seen.screen.bottom() + 1 - seen.frame.height()));
    }
    close(f);
}

} // namespace
