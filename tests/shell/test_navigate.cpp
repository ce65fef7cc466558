// The navigation panel over a real main window and real map files: maps and
// their items, history, hover frames, arrows, the program list and the
// outlook bar.

#include "test_main_window_fixture.h"

#include "shell/navigate.h"
#include "shell/nav_files.h"

#include "core/config.h"
#include "tools/mapwrite/map_writer.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBox>
#include <QTreeView>

namespace shelltest {
namespace {

// The rectangle is fixed at left 20, top 10, 100 wide and 40 high; the hover test calculates with
// these numbers. Items made here overlap completely, so tests address them by their index instead
// of by a point. A flag of 1 makes an image ask for a picture from the map's picture block.
Tmap_item_rec item(const QString& kind, const QString& link = {}, int flag = 0)
{
    Tmap_item_rec m;
    m.kind = kind;
    m.caption = kind + link;
    m.top = 10;
    m.left = 20;
    m.width = 100;
    m.height = 40;
    m.picture_flag = flag;
    m.pen_style = 5;
    m.link = link;
    return m;
}

// Gives each test a navigation panel of its own and an empty Map folder in a temporary directory,
// so that the maps found are the ones the test wrote.
class NavigateTest : public MainWindowTest {
protected:
    // The base fixture goes first because the main window and its program list come from it.
    // exe_path needs its trailing slash, as it is a prefix for file paths. The lang_list entry
    // supplies the text that the test on refused maps compares with.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        exe_path = dir.path() + u'/';
        QDir(dir.path()).mkpath(QStringLiteral("Map"));
        lang_list = QStringList{QStringLiteral("path_error=导航图文件不存在!")};
        // Only the programs a test makes.
        main->program_list->clear();
        nav = new TF_navigate;
        nav->resize(800, 600);
    }
    void TearDown() override
    {
        // The panel goes before the base fixture takes down what the panel works on, the reverse
        // of SetUp().
        delete nav;
        MainWindowTest::TearDown();
    }

    // An existing file is replaced as a whole. The file is closed when this function returns, so a
    // map loaded afterwards sees the complete bytes.
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(QStringLiteral("Map/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void write_map_file(const QString& name, const QList<QByteArray>& pictures, const QList<Tmap_item_rec>& items)
    {
        Tmap_header_rec h;
        h.panel_width = 500;
        h.panel_height = 300;
        write(name, write_map(h, pictures, items));
    }
    // Shows the panel on its map page with the named map loaded.
    void show_with_map(const QString& name)
    {
        // Mouse and paint tests need a window that is really on screen, so the wait comes before
        // the map is loaded. A failed ASSERT ends this helper but not the test that called it.
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav));
        nav->PageControl1->setCurrentWidget(nav->TabSheet1);
        // load_map() does nothing for the map already on show. Clearing the name makes it read the
        // file even when a test uses the same name twice.
        nav->current_map.clear();
        nav->load_map(name);
    }
    // The pointers are borrowed from the panel. Loading another map can destroy the items, so
    // tests call this again after each load and do not hold on to an older list.
    QList<Tmap_control*> items() const
    {
        QList<Tmap_control*> out;
        for (const auto& i : nav->map_items)
            out << i.get();
        return out;
    }
    QList<Timage*> images() const
    {
        QList<Timage*> out;
        for (const auto& i : nav->map_items)
            if (auto* image = dynamic_cast<Timage*>(i.get()))
                out << image;
        return out;
    }
    // A real picture, encoded in memory, so that it passes the decoder; the bytes "BMgarbage" in
    // the test below do not.
    static QByteArray png()
    {
        QImage img(4, 4, QImage::Format_ARGB32);
        img.fill(Qt::red);
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return b;
    }

    QTemporaryDir dir;
    TF_navigate* nav = nullptr;
};

// Pictures go to the flagged images in file order, and an image without the flag does not use one
// up: in the third case the second image gets the first picture. When the pictures run out, the
// remaining images stay without one. Kinds are compared with their case, so "Image" and "LABEL"
// create nothing.
TEST_F(NavigateTest, MapItemsAndTheirPictures)
{
    program(QStringLiteral("101"));
    const QByteArray picture = png();
    struct Case {
        const char* name;
        QList<QByteArray> pictures;
        QList<Tmap_item_rec> items;
        int created;
        QList<bool> with_picture; // per image
    } cases[] = {
        {"no picture block: images keep their arrows", {},
         {item("image", {}, 1), item("label"), item("image", {}, 1)}, 3, {false, false}},
        {"more flagged images than pictures", {picture},
         {item("image", {}, 1), item("image", {}, 1)}, 2, {true, false}},
        {"unflagged images take no picture", {picture},
         {item("image"), item("image", {}, 1)}, 2, {false, true}},
        {"a picture that does not decode leaves the image empty", {QByteArray("BMgarbage")},
         {item("image", {}, 1)}, 1, {false}},
        {"other kinds are skipped, also in another case", {},
         {item("Image"), item("LABEL"), item("button"), item("label")}, 1, {}},
    };
    for (const Case& c : cases) {
        write_map_file(QStringLiteral("t.map"), c.pictures, c.items);
        nav->current_map.clear();
        nav->load_map(QStringLiteral("t.map"));
        EXPECT_EQ(items().size(), c.created) << c.name;
        const QList<Timage*> imgs = images();
        // The counts must agree before the loop, which indexes both lists with the same number.
        ASSERT_EQ(imgs.size(), c.with_picture.size()) << c.name;
        for (int i = 0; i < imgs.size(); ++i) {
            EXPECT_EQ(!imgs[i]->picture.isNull(), c.with_picture[i]) << c.name << " image " << i;
            // An image without a decoded picture of its own draws its arrow,
            // unless a picture was due and failed.
            if (c.with_picture[i]) {
                EXPECT_FALSE(imgs[i]->arrow_on) << c.name;
            }
        }
    }
    EXPECT_EQ(nav->pnl_map->size(), QSize(500, 300));
}

// Whether a link means a map or a program depends on its ending, and that check heeds case:
// "next.map" is a map and enabled even though no such file exists here, while "NEXT.MAP" is looked
// up as a program and not found. An empty link leaves the item enabled.
TEST_F(NavigateTest, LinksEnableOnlyWhatTheUserMayOpen)
{
    program(QStringLiteral("101"));
    program(QStringLiteral("102"))->can_query = false;
    struct Case {
        QString link;
        bool enabled;
    } cases[] = {
        {QStringLiteral("101"), true},
        {QStringLiteral("102"), false}, // no query right
        {QStringLiteral("999"), false}, // no such program
        {QStringLiteral("next.map"), true},
        {QStringLiteral("NEXT.MAP"), false}, // taken as a program number
        {QString(), true},
    };
    QList<Tmap_item_rec> list;
    for (const Case& c : cases)
        list << item(QStringLiteral("label"), c.link);
    write_map_file(QStringLiteral("links.map"), {}, list);
    nav->load_map(QStringLiteral("links.map"));
    const QList<Tmap_control*> made = items();
    ASSERT_EQ(made.size(), int(std::size(cases)));
    for (int i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i]->enabled, cases[i].enabled) << cases[i].link.toStdString();
        // The hint is the link in lower case, also for an item that is disabled.
        EXPECT_EQ(made[i]->hint, cases[i].link.toLower());
    }
}

// Follows the history through its states. After two links it is erp, b, c with index 2; two steps
// back give index 0 and one forward index 1. The link clicked there again leads to c.map, so the
// old c.map must be dropped before the new one is added, or the list would have four entries.
TEST_F(NavigateTest, ItemsOpenProgramsAndLinkedMaps)
{
    program(QStringLiteral("101"));
    write_map_file(QStringLiteral("erp.map"), {}, {item("label", QStringLiteral("101")), item("label", QStringLiteral("b.map"))});
    write_map_file(QStringLiteral("B.Map"), {}, {item("label", QStringLiteral("c.map"))});
    write_map_file(QStringLiteral("c.map"), {}, {item("label")});
    cfg_index_map = QStringLiteral("erp.map");
    nav->bt_mainpageClick();
    EXPECT_EQ(nav->current_map, QStringLiteral("erp.map"));
    EXPECT_FALSE(nav->btn_bck->isEnabled());

    // Opening a program leaves the current map alone, which is why the second item of the same map
    // can be clicked right after it.
    nav->imgclick(items().at(0));
    ASSERT_NE(main->active_page_form(), nullptr);
    EXPECT_EQ(main->active_page_form()->objectName(), QStringLiteral("F_101"));

    // The map name is found without regard to case.
    nav->imgclick(items().at(1));
    EXPECT_EQ(nav->current_map, QStringLiteral("b.map"));
    nav->imgclick(items().at(0));
    EXPECT_EQ(nav->map_history, (QStringList{"erp.map", "b.map", "c.map"}));
    EXPECT_TRUE(nav->btn_bck->isEnabled());
    EXPECT_FALSE(nav->btn_prv->isEnabled());

    nav->btn_bckClick();
    nav->btn_bckClick();
    EXPECT_EQ(nav->current_map, QStringLiteral("erp.map"));
    EXPECT_FALSE(nav->btn_bck->isEnabled());
    EXPECT_TRUE(nav->btn_prv->isEnabled());
    nav->btn_prvClick();
    EXPECT_EQ(nav->current_map, QStringLiteral("b.map"));
    // A new link from the middle of the history drops what came after.
    nav->imgclick(items().at(0));
    EXPECT_EQ(nav->map_history, (QStringList{"erp.map", "b.map", "c.map"}));
    EXPECT_EQ(nav->history_index, 2);

    // The main page starts the history again.
    nav->bt_mainpageClick();
    EXPECT_EQ(nav->map_history, QStringList{"erp.map"});
    EXPECT_FALSE(nav->btn_prv->isEnabled());
}

TEST_F(NavigateTest, RefusedMapsLeaveThePreviousMapAndDropTheirHistoryEntry)
{
    write_map_file(QStringLiteral("erp.map"), {}, {item("label")});
    // A readable copy outside the Map folder. The refusals below must come from where the file
    // lies, since apart from "missing.map" the names lead to a file that exists.
    QFile::copy(dir.filePath(QStringLiteral("Map/erp.map")), dir.filePath(QStringLiteral("outside.map")));
    cfg_index_map = QStringLiteral("erp.map");
    nav->bt_mainpageClick();
    for (const QString& name : {QStringLiteral("missing.map"), QStringLiteral("../outside.map"),
                                dir.filePath(QStringLiteral("outside.map")), QStringLiteral("sub/../../outside.map")}) {
        // A link adds its map to the history before the map is loaded; the test does the same by
        // hand. load_map() then has to take the entry out again when it refuses, or the back
        // button would lead to a map that was not shown.
        nav->map_history << name;
        rv::msg::Recorder rec;
        nav->load_map(name);
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("导航图文件不存在!")}) << name.toStdString();
        EXPECT_EQ(nav->current_map, QStringLiteral("erp.map"));
        EXPECT_EQ(nav->map_history, QStringList{"erp.map"});
    }
    // The map on show is not loaded again; its history entry goes too.
    nav->map_history << QStringLiteral("ERP.MAP");
    // The pointer of the first item tells whether the map was rebuilt. "ERP.MAP" counts as the map
    // on show, because the names are compared without regard to case.
    const Tmap_control* before = items().value(0);
    rv::msg::Recorder rec;
    nav->load_map(QStringLiteral("ERP.MAP"));
    EXPECT_TRUE(rec.calls.isEmpty());
    EXPECT_EQ(items().value(0), before);
    EXPECT_EQ(nav->map_history, QStringList{"erp.map"});
}

// A damaged map is reported once, but what was read before the damage is still shown.
TEST_F(NavigateTest, DamagedMapsKeepTheItemsReadSoFar)
{
    const QByteArray whole = write_map({}, {png()}, {item("label"), item("label"), item("image", {}, 1)});
    const int block = 8 + int(png().size());
    QByteArray long_caption = whole;
    // Aims at the caption length of the second item: header, picture block, one item, then 11
    // bytes into the next. A length of 200 does not fit the field of 100, so one item is kept.
    long_caption[16 + block + map_item_size + 11] = char(200);
    QByteArray bad_entry = write_map({}, {png()}, {item("label"), item("image", {}, 1), item("image", {}, 1)});
    put_i32(bad_entry, 16 + 4, -1);
    struct Case {
        const char* name;
        QByteArray bytes;
        int kept;
    } cases[] = {
        {"last item cut", whole.left(whole.size() - 100), 2},
        {"caption length past its field", long_caption, 1},
        {"picture entry with a negative length: the items after it are kept", bad_entry, 3},
        {"header cut", whole.left(7), 0},
        {"empty file", QByteArray(), 0},
    };
    for (const Case& c : cases) {
        write(QStringLiteral("d.map"), c.bytes);
        nav->current_map.clear();
        rv::msg::Recorder rec;
        nav->load_map(QStringLiteral("d.map"));
        EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("导航图文件已损坏:d.map")}) << c.name;
        EXPECT_EQ(items().size(), c.kept) << c.name;
        // The panel itself is not shown in this test. isVisibleTo() asks whether pnl_map would be
        // visible if it were.
        EXPECT_TRUE(nav->pnl_map->isVisibleTo(nav)) << c.name;
    }
}

// The largest map the reader takes (64 MB): a pile of overlapping labels on
// a shown panel loads, draws, and still gives the mouse to the topmost item.
TEST_F(NavigateTest, AMapOfTwoHundredThousandItemsLoadsInAShownPanel)
{
    program(QStringLiteral("101"));
    write_map_file(QStringLiteral("next.map"), {}, {item("label")});
    // The division rounds down, so the file comes as close to 64 MB as whole items allow without
    // passing it.
    const int count = (64 * 1024 * 1024 - map_header_size) / map_item_size;
    QString text = QStringLiteral("panel\t0xFFFFFF\t800\t600\n");
    text.reserve(count * 40);
    // The labels start within a field of 30 by 20 pixels and overlap heavily. The last one, added
    // after the loop, starts at left 49 and top 29, the pile's lower right corner, and lies on top
    // of the others with a link of its own.
    for (int i = 0; i < count - 1; ++i)
        text += QStringLiteral("label\t%1\t%2\t150\t30\t项目%3\t101\n").arg(10 + i % 20).arg(20 + i % 30).arg(i);
    text += QStringLiteral("label\t29\t49\t150\t30\t最上面\tnext.map\n");
    const QByteArray bytes = map_from_description(text, dir.path());
    ASSERT_EQ(bytes.size(), map_header_size + count * map_item_size);
    write(QStringLiteral("big.map"), bytes);

    // Showing the panel fills its outlook bar (and may report on the mail
    // store left by other tests); only the map's messages count here.
    rv::msg::Recorder rec;
    nav->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav));
    nav->PageControl1->setCurrentWidget(nav->TabSheet1);
    cfg_index_map = QStringLiteral("big.map");
    rec.calls.clear();
    QTest::mouseClick(nav->bt_mainpage, Qt::LeftButton);
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(int(nav->map_items.size()), count);
    nav->repaint();
    QApplication::processEvents();
    // Taken before the test moves the mouse over the map, so it holds no hover frame. The
    // comparison after going back depends on that.
    const QImage shot = nav->pnl_map->grab().toImage();
    int drawn = 0;
    for (int y = 10; y < 60; ++y)
        for (int x = 20; x < 200; ++x)
            drawn += shot.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_GT(drawn, 0) << "the labels' text is drawn";

    // The topmost item under the mouse takes the hover and the click. Moves
    // go through the window as the window system sends them.
    const auto move_to = [&](QPoint on_panel) {
        // The window receives the move, so the point is converted from the panel's coordinates to
        // those of the window.
        QTest::mouseMove(nav->windowHandle(), nav->pnl_map->mapTo(nav, on_panel));
    };
    move_to(QPoint(100, 45));
    // The label covers x 49 to 198 and y 29 to 58. The frame starts one pixel before it and ends
    // three pixels past its last one, giving 48 to 201 and 28 to 61.
    EXPECT_EQ(nav->hover_frames, QList<QRect>{QRect(QPoint(48, 28), QPoint(201, 61))});
    EXPECT_EQ(nav->pnl_map->cursor().shape(), Qt::PointingHandCursor);
    move_to(QPoint(300, 200));
    EXPECT_TRUE(nav->hover_frames.isEmpty());
    EXPECT_EQ(nav->pnl_map->cursor().shape(), Qt::ArrowCursor);
    // Only the pile's first corner is under (22, 12): a program link.
    QTest::mouseClick(nav->pnl_map, Qt::LeftButton, {}, QPoint(22, 12));
    ASSERT_NE(main->active_page_form(), nullptr);
    EXPECT_EQ(main->active_page_form()->objectName(), QStringLiteral("F_101"));
    EXPECT_EQ(nav->current_map, QStringLiteral("big.map"));
    // This point lies on the topmost label, so its map link must win over the program links of the
    // labels below it. The next map has a single item, and no frame of the old map may remain.
    QTest::mouseClick(nav->pnl_map, Qt::LeftButton, {}, QPoint(100, 45));
    EXPECT_EQ(nav->current_map, QStringLiteral("next.map"));
    EXPECT_EQ(nav->map_items.size(), 1u);
    EXPECT_TRUE(nav->hover_frames.isEmpty());

    // The map is kept within the budget of kept maps, and going back shows it
    // again with its picture.
    EXPECT_EQ(nav->kept_map_paths(), QStringList{dir.filePath(QStringLiteral("Map/big.map"))});
    EXPECT_LE(nav->kept_map_bytes(), nav->kept_maps_budget);
    QTest::mouseClick(nav->btn_bck, Qt::LeftButton);
    EXPECT_EQ(nav->current_map, QStringLiteral("big.map"));
    EXPECT_EQ(int(nav->map_items.size()), count);
    EXPECT_EQ(nav->pnl_map->grab().toImage(), shot);
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

// Counts what the panel draws of it; draws nothing itself.
class PaintProbe : public Tmap_control {
public:
    using Tmap_control::Tmap_control;
    // paint() is const, so the counter has to be mutable.
    void paint(QPainter&) const override { ++paints; }
    // The probe leaves no pixel behind, so it must not claim to cover what lies beneath it.
    bool opaque() const override { return false; }
    mutable int paints = 0;
};

// Records the regions the panel repaints.
class RepaintLog : public QObject {
public:
    QRegion painted;
    // Adds up the regions of the paint events it sees. Returning false passes the event on, so the
    // panel still paints as usual while it is watched.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// Moving from one item to another repaints the two frames' outlines, and
// draws no item again: over a pile of items every item would be drawn.
TEST_F(NavigateTest, AHoverChangeRepaintsOnlyTheTwoFrames)
{
    program(QStringLiteral("101"));
    QString text = QStringLiteral("panel\t0xFFFFFF\t500\t300\n");
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("label\t%1\t%2\t150\t30\t项目%3\t101\n").arg(20 + i % 30).arg(20 + i % 20).arg(i);
    text += QStringLiteral("label\t100\t300\t80\t30\t单独\t101\n");
    write(QStringLiteral("pile.map"), map_from_description(text, dir.path()));
    rv::msg::Recorder rec;
    show_with_map(QStringLiteral("pile.map"));
    ASSERT_EQ(nav->map_items.size(), 2001u);
    // A probe under everything, over the whole panel.
    auto probe_item = std::make_unique<PaintProbe>(nav->pnl_map);
    PaintProbe* probe = probe_item.get();
    probe->geometry = QRect(0, 0, 500, 300);
    nav->map_items.insert(nav->map_items.begin(), std::move(probe_item));
    probe->update();
    QApplication::processEvents();
    // Proves that the probe is drawn at all; without this the count of 0 checked later would mean
    // nothing.
    ASSERT_GT(probe->paints, 0);

    const auto move_to = [&](QPoint on_panel) {
        QTest::mouseMove(nav->windowHandle(), nav->pnl_map->mapTo(nav, on_panel));
        QApplication::processEvents();
    };
    const Tmap_control* top = nav->map_items.back().get(); // the single label
    // The single label is last in the list and the pile's topmost label just before it. That one
    // is at left 39 and top 39, so the point (60, 60) is inside it.
    const Tmap_control* pile_top = nav->map_items[nav->map_items.size() - 2].get();
    move_to(QPoint(60, 60));
    ASSERT_EQ(nav->hover_frames, QList<QRect>{TF_navigate::hover_frame(pile_top)});
    RepaintLog log;
    // Installed after the first hover, together with a fresh paint count, so that just the change
    // from one frame to the other is measured.
    nav->pnl_map->installEventFilter(&log);
    probe->paints = 0;
    move_to(QPoint(340, 115));
    nav->pnl_map->removeEventFilter(&log);
    ASSERT_EQ(nav->hover_frames, QList<QRect>{TF_navigate::hover_frame(top)});

    // A ring around each frame, from three pixels outside it to three pixels inside, is what may
    // be repainted. Subtracting these rings from the painted region must leave nothing.
    QRegion outlines;
    for (const QRect& f : {TF_navigate::hover_frame(pile_top), TF_navigate::hover_frame(top)})
        outlines += QRegion(f.adjusted(-3, -3, 3, 3)) - QRegion(f.adjusted(3, 3, -3, -3));
    EXPECT_FALSE(log.painted.isEmpty());
    EXPECT_TRUE((log.painted - outlines).isEmpty()) << "repainted beyond the frames: "
                                                    << (log.painted - outlines).boundingRect().width() << "x"
                                                    << (log.painted - outlines).boundingRect().height();
    EXPECT_EQ(probe->paints, 0) << "items drawn again for a hover change";

    // On screen: the new frame is drawn, the old one erased.
    const QImage shot = nav->pnl_map->grab().toImage();
    // The right edge is a good place to look: the old frame's edge is at x 191, while the pile's
    // labels end at 188. Once the frame is erased, the panel's white must be there, whatever the
    // labels draw.
    const QRect now = TF_navigate::hover_frame(top);
    const QRect before = TF_navigate::hover_frame(pile_top);
    EXPECT_EQ(shot.pixelColor(now.right(), now.center().y()), QColor(0, 0x80, 0));
    EXPECT_EQ(shot.pixelColor(before.right(), before.center().y()), QColor(Qt::white));
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

// A map of a pile of labels with a link to the next map, where the link is
// at (340, 215).
QString linked_map(const QString& next, const QString& first_caption = QStringLiteral("项目0"))
{
    // The link label covers x 300 to 379 and y 200 to 229, clear of the pile, which ends before x
    // 200 and y 70. A click at (340, 215) can thus hit nothing else. The first caption is a
    // parameter so that a test can tell a rewritten file from the old one.
    QString text = QStringLiteral("panel\t0xFFFFFF\t500\t300\n");
    text += QStringLiteral("label\t20\t20\t150\t30\t%1\t101\n").arg(first_caption);
    for (int i = 1; i < 300; ++i)
        text += QStringLiteral("label\t%1\t%2\t150\t30\t项目%3\t101\n").arg(20 + i % 20).arg(20 + i % 30).arg(i);
    text += QStringLiteral("label\t200\t300\t80\t30\t下一张\t%1\n").arg(next);
    return text;
}

// Tests for maps that the panel keeps after leaving them. They mark the items on show with a
// probe, leave the map and come back: a probe still in front means the same items are back, a
// missing one that the map was read again.
class KeptMapTest : public NavigateTest {
protected:
    void SetUp() override
    {
        NavigateTest::SetUp();
        // The pile's labels link to this program, which must exist for them to be enabled.
        program(QStringLiteral("101"));
    }
    void write_linked(const QString& name, const QString& next, const QString& first_caption = QStringLiteral("项目0"))
    {
        write(name, map_from_description(linked_map(next, first_caption), dir.path()));
    }
    // Shows the panel on its map page with the index map, as its main page
    // button does.
    void show_index_map(const QString& name)
    {
        // Going through the button, and not through load_map(), also starts the history, so that
        // the back button has somewhere to go.
        cfg_index_map = name;
        nav->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav));
        nav->PageControl1->setCurrentWidget(nav->TabSheet1);
        QTest::mouseClick(nav->bt_mainpage, Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_EQ(nav->current_map, name);
    }
    // A probe under the items of the map on show: it stays with them, and
    // counts how often they are drawn.
    PaintProbe* add_probe()
    {
        auto made = std::make_unique<PaintProbe>(nav->pnl_map);
        PaintProbe* probe = made.get();
        probe->geometry = nav->pnl_map->rect();
        nav->map_items.insert(nav->map_items.begin(), std::move(made));
        probe->update();
        QApplication::processEvents();
        return probe;
    }
    void click_link()
    {
        QTest::mouseClick(nav->pnl_map, Qt::LeftButton, {}, QPoint(340, 215));
        QApplication::processEvents();
    }
    // The probe under the items on show, if they are the ones it was put under.
    PaintProbe* probe_on_show() const
    {
        // A map fresh from its file has a label in front, so the cast gives null.
        return nav->map_items.empty() ? nullptr : dynamic_cast<PaintProbe*>(nav->map_items.front().get());
    }
    QString first_caption() const
    {
        // Searches for the first label instead of taking the front item, which can be a probe.
        for (const auto& item : nav->map_items)
            if (auto* label = dynamic_cast<Tlabel_*>(item.get()))
                return label->text;
        return {};
    }
};

// Coming back to a map shown before (back, forward, a link) shows it as it
// was left while its file is unchanged: its items are neither read from the
// file nor drawn again, which for the largest maps took seconds.
TEST_F(KeptMapTest, GoingBackShowsTheMapAsLeftWithoutReadingOrDrawingItAgain)
{
    write_linked(QStringLiteral("a.map"), QStringLiteral("b.map"));
    write_linked(QStringLiteral("b.map"), QStringLiteral("a.map"));
    rv::msg::Recorder rec;
    show_index_map(QStringLiteral("a.map"));
    const PaintProbe* probe = add_probe();
    const QImage shown = nav->pnl_map->grab().toImage();

    click_link();
    ASSERT_EQ(nav->current_map, QStringLiteral("b.map"));
    EXPECT_EQ(nav->kept_map_paths(), QStringList{dir.filePath(QStringLiteral("Map/a.map"))});
    add_probe();

    // The pointer shows that the items are the same ones. For the drawing, the counter is set to 0
    // and waiting paint events are then handled: a panel that draws its items again would raise
    // it.
    const auto expect_kept = [&](const char* how, const PaintProbe* expected) {
        PaintProbe* back = probe_on_show();
        ASSERT_NE(back, nullptr) << how << ": the map was read from its file again";
        EXPECT_EQ(back, expected) << how;
        back->paints = 0;
        QApplication::processEvents();
        EXPECT_EQ(back->paints, 0) << how << ": the map's items were drawn again";
    };
    QTest::mouseClick(nav->btn_bck, Qt::LeftButton);
    ASSERT_EQ(nav->current_map, QStringLiteral("a.map"));
    expect_kept("back", probe);
    EXPECT_EQ(nav->pnl_map->grab().toImage(), shown);

    // Map b also got a probe when it was shown, so going forward is checked in the same way.
    QTest::mouseClick(nav->btn_prv, Qt::LeftButton);
    ASSERT_EQ(nav->current_map, QStringLiteral("b.map"));
    const PaintProbe* b_probe = probe_on_show();
    ASSERT_NE(b_probe, nullptr) << "forward: the map was read from its file again";
    click_link();
    ASSERT_EQ(nav->current_map, QStringLiteral("a.map"));
    expect_kept("a link", probe);
    // The link was followed from index 1, so a.map is added as a new step although it already
    // stands at the start. History entries and kept maps are counted separately.
    EXPECT_EQ(nav->map_history, (QStringList{"a.map", "b.map", "a.map"}));

    // However often a map is read, one copy of it is kept.
    nav->current_map.clear();
    nav->load_map(QStringLiteral("a.map"));
    ASSERT_EQ(probe_on_show(), nullptr);
    click_link();
    ASSERT_EQ(nav->current_map, QStringLiteral("b.map"));
    EXPECT_EQ(nav->kept_map_paths(), QStringList{dir.filePath(QStringLiteral("Map/a.map"))});
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
}

// A map whose file changed since it was shown, or whose program links the
// user may no longer open, is read again.
TEST_F(KeptMapTest, AMapIsReadAgainWhenItsFileOrTheRightsOnItsLinksChanged)
{
    // Each change is made while b.map is on show, so it must be noticed when going back to a.map.
    // In the second case the captions "项目0" and "项目X" have the same length and the old
    // modification time is restored: neither size nor that time gives the change away. In the
    // third the file is untouched and the right alone differs.
    struct Case {
        const char* name;
        std::function<void()> change;
        QString caption;
        bool enabled;
    } cases[] = {
        {"rewritten",
         [this] { write_linked(QStringLiteral("a.map"), QStringLiteral("b.map"), QStringLiteral("改过")); },
         QStringLiteral("改过"), true},
        {"rewritten to the same size with its modification time put back",
         [this] {
             const QString path = dir.filePath(QStringLiteral("Map/a.map"));
             const QDateTime modified = QFileInfo(path).lastModified();
             QTest::qWait(20); // the clock moves on past the first write
             write_linked(QStringLiteral("a.map"), QStringLiteral("b.map"), QStringLiteral("项目X"));
             QFile f(path);
             // Opened for reading and writing, which does not empty the file. The time can be set
             // on an open file only.
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
         },
         QStringLiteral("项目X"), true},
        {"the right on its program link lost",
         [this] { main->find_program(QStringLiteral("101"))->can_query = false; },
         QStringLiteral("项目0"), false},
    };
    for (const Case& c : cases) {
        // A new panel for each case starts without kept maps, so nothing left by the case before
        // can be shown.
        delete nav;
        nav = new TF_navigate;
        nav->resize(800, 600);
        program(QStringLiteral("101"));
        write_linked(QStringLiteral("a.map"), QStringLiteral("b.map"));
        write_linked(QStringLiteral("b.map"), QStringLiteral("a.map"));
        show_index_map(QStringLiteral("a.map"));
        add_probe();
        click_link();
        ASSERT_EQ(nav->current_map, QStringLiteral("b.map")) << c.name;
        c.change();

        QTest::mouseClick(nav->btn_bck, Qt::LeftButton);
        ASSERT_EQ(nav->current_map, QStringLiteral("a.map")) << c.name;
        EXPECT_EQ(probe_on_show(), nullptr) << c.name << ": the map was not read again";
        EXPECT_EQ(first_caption(), c.caption) << c.name;
        // The point lies in the pile, whose labels all link to program 101, so the item found
        // there shows whether the right was checked anew.
        EXPECT_EQ(nav->map_item_at(QPoint(25, 25))->enabled, c.enabled) << c.name;
    }
}

// The maps kept stay within their budget: the one left longest ago goes
// first, and is read again when shown again.
TEST_F(KeptMapTest, KeptMapsStayWithinTheirBudget)
{
    const QStringList names{"m1.map", "m2.map", "m3.map", "m4.map", "m5.map"};
    // Each map links to the next one; the last has no successor and gets the default, m1.map. One
    // click per map thus walks through all five.
    for (int i = 0; i < names.size(); ++i)
        write_linked(names[i], names.value(i + 1, QStringLiteral("m1.map")));
    const auto path = [&](const QString& name) { return dir.filePath(QStringLiteral("Map/") + name); };
    show_index_map(names[0]);
    add_probe();
    click_link();
    add_probe();
    // Two maps of this size fit, three do not.
    const qint64 one = nav->kept_map_bytes();
    ASSERT_GT(one, 300 * 100);
    nav->kept_maps_budget = one * 5 / 2;
    // Leaving m3 makes three kept maps and pushes out m1; leaving m4 pushes out m2. With m5 on
    // show, m3 and m4 remain, the one left longest ago first.
    for (int i = 2; i < names.size(); ++i) {
        click_link();
        ASSERT_EQ(nav->current_map, names[i]);
        add_probe();
    }
    EXPECT_EQ(nav->kept_map_paths(), (QStringList{path("m3.map"), path("m4.map")}));
    EXPECT_LE(nav->kept_map_bytes(), nav->kept_maps_budget);

    // Going back takes a map out of the kept ones and puts in the one just left. At m4 the kept
    // maps are m3 and m5, at m3 they are m5 and m4. m2 was dropped earlier and must be read;
    // leaving m3 for it makes three again, so m5 goes and m4 and m3 stay.
    const struct {
        const char* name;
        bool kept;
    } back[] = {{"m4.map", true}, {"m3.map", true}, {"m2.map", false}};
    for (const auto& b : back) {
        QTest::mouseClick(nav->btn_bck, Qt::LeftButton);
        ASSERT_EQ(nav->current_map, QString::fromUtf8(b.name));
        EXPECT_EQ(probe_on_show() != nullptr, b.kept) << b.name;
        EXPECT_LE(nav->kept_map_bytes(), nav->kept_maps_budget) << b.name;
    }
    EXPECT_EQ(nav->kept_map_paths(), (QStringList{path("m4.map"), path("m3.map")}));
}

// The items of a map larger than its view are drawn wherever it is
// scrolled to, and still there when it comes back.
TEST_F(NavigateTest, AScrolledMapShowsTheItemsOfEachPart)
{
    const QString text = QStringLiteral(
        "panel\t0xFFFFFF\t2000\t1500\n"
        "label\t100\t100\t100\t40\t左上\t\t10\t0000\t0\n"
        "label\t1200\t1600\t100\t40\t右下\t\t10\t0000\t0\n");
    write(QStringLiteral("wide.map"), map_from_description(text, dir.path()));
    rv::msg::Recorder rec;
    show_with_map(QStringLiteral("wide.map"));
    QApplication::processEvents();
    QScrollBar* h = nav->pnl_parent_map->horizontalScrollBar();
    QScrollBar* v = nav->pnl_parent_map->verticalScrollBar();
    const QColor border(0x80, 0x80, 0x80);
    // Grabs the scroll area's viewport and not the map panel, so the test sees what scrolling has
    // really brought to the screen. The point is given on the panel and converted to the view's
    // coordinates at the current scroll position.
    const auto on_screen = [&](QPoint on_panel) {
        QApplication::processEvents();
        QWidget* view = nav->pnl_parent_map->viewport();
        return view->grab().toImage().pixelColor(nav->pnl_map->mapTo(view, on_panel));
    };
    EXPECT_EQ(on_screen(QPoint(100, 100)), border);
    h->setValue(h->maximum());
    v->setValue(v->maximum());
    EXPECT_EQ(on_screen(QPoint(1600, 1200)), border);
    EXPECT_EQ(on_screen(QPoint(1650, 1200)), border);
    h->setValue(0);
    v->setValue(0);
    EXPECT_EQ(on_screen(QPoint(100, 100)), border);
    // The label starts at y 100 and is 40 high, so 139 is its last row and shows the lower border.
    // The point checked next is inside the border, where the white of the panel must show.
    EXPECT_EQ(on_screen(QPoint(150, 139)), border);
    EXPECT_EQ(on_screen(QPoint(105, 105)), QColor(Qt::white));
}

// The item under the mouse is the last one in the file whose rectangle holds
// the point, for items of every size, overlapping or apart, on the panel's
// edges and outside it.
TEST_F(NavigateTest, TheItemUnderAPointIsTheTopmostHoldingIt)
{
    program(QStringLiteral("101"));
    QString text = QStringLiteral("panel\t0xFFFFFF\t3000\t2000\n");
    // The sizes run from a single pixel to nearly the whole panel. The last one has no width: it
    // holds no point and is not drawn, but it still counts as an item.
    const int sizes[][2] = {{1, 1}, {5, 40}, {31, 33}, {120, 20}, {300, 290}, {900, 40}, {2999, 1999}, {0, 10}};
    int n = 0;
    for (int i = 0; i < 400; ++i) {
        const auto& wh = sizes[i % std::size(sizes)];
        // The multipliers scatter the items over the panel in the same way on every run.
        // Subtracting 20 and 30 moves some of them partly or wholly past the upper and left edges.
        const int top = (i * 397) % 2000 - 20;
        const int left = (i * 613) % 3000 - 30;
        text += QStringLiteral("label\t%1\t%2\t%3\t%4\t项%5\t101\n").arg(top).arg(left).arg(wh[0]).arg(wh[1]).arg(i);
        ++n;
    }
    write(QStringLiteral("many.map"), map_from_description(text, dir.path()));
    nav->current_map.clear();
    rv::msg::Recorder rec;
    nav->load_map(QStringLiteral("many.map"));
    ASSERT_EQ(int(nav->map_items.size()), n);
    // The plain answer to compare with: going through the items from the last to the first, the
    // first hit is the topmost one. map_item_at() must agree with it at every point tried.
    const auto walk = [&](QPoint p) -> const Tmap_control* {
        for (auto it = nav->map_items.rbegin(); it != nav->map_items.rend(); ++it)
            if ((*it)->geometry.contains(p))
                return it->get();
        return nullptr;
    };
    int hits = 0;
    // The grid begins before the panel's edges and runs past them, so that points outside are
    // covered too.
    for (int y = -40; y < 2100; y += 7) {
        for (int x = -40; x < 3100; x += 11) {
            const QPoint p(x, y);
            const Tmap_control* expected = walk(p);
            hits += expected != nullptr;
            ASSERT_EQ(nav->map_item_at(p), expected) << x << "," << y;
        }
    }
    EXPECT_GT(hits, 1000);
    // Points on an item's edges.
    for (const auto& item : nav->map_items) {
        // A QRect's bottomRight() is still inside it, so the point one further in both directions
        // is the first outside. These are the places where an index is most easily off by one.
        const QRect g = item->geometry;
        for (const QPoint p : {g.topLeft(), g.bottomRight(), g.bottomRight() + QPoint(1, 1), g.topLeft() - QPoint(1, 0)})
            ASSERT_EQ(nav->map_item_at(p), walk(p)) << p.x() << "," << p.y();
    }
    // What a repaint of a rectangle draws: every item crossing it, bottom up
    // (an item without area draws nothing).
    for (const QRect r : {QRect(0, 0, 1, 1), QRect(100, 100, 200, 50), QRect(-50, -50, 4000, 3000),
                          QRect(2990, 1990, 30, 30), QRect(500, 0, 3, 2000), QRect(5000, 5000, 10, 10)}) {
        // The indexes are gathered in rising order, which is the drawing order from bottom to top.
        // The result must match in order as well as in content, or a lower item could be painted
        // over a higher one.
        std::vector<int> expected;
        for (int i = 0; i < n; ++i)
            if (const QRect g = nav->map_items[std::size_t(i)]->geometry; !g.isEmpty() && g.intersects(r))
                expected.push_back(i);
        EXPECT_EQ(nav->item_index().intersecting(r), expected) << r.x() << "," << r.y() << " " << r.width();
    }
}

TEST_F(NavigateTest, HoverFrameIsDrawnAndErased)
{
    program(QStringLiteral("101"));
    write_map_file(QStringLiteral("h.map"), {}, {item("label", QStringLiteral("101"))});
    nav->load_map(QStringLiteral("h.map"));
    Tmap_control* label = items().at(0);
    nav->mouse_enter(label);
    // The item covers x 20 to 119 and y 10 to 49. The frame reaches one pixel further at the top
    // left and three at the bottom right: 19 to 122 and 9 to 52.
    EXPECT_EQ(nav->hover_frames, QList<QRect>{QRect(QPoint(19, 9), QPoint(122, 52))});
    EXPECT_EQ(label->cursor, Qt::PointingHandCursor);
    nav->mouse_leave(label);
    EXPECT_TRUE(nav->hover_frames.isEmpty());
}

// For an image of 100 by 40 the horizontal lines run at y 18 and the vertical ones at x 48, each
// two pixels before the middle. Kinds 0 to 3 point right, left, up and down with a head of 10; 4
// and 5 are plain lines with head 0. Any other kind is refused.
TEST(NavigateArrows, LinesAndHeads)
{
    struct Case {
        int kind;
        QPoint start, end;
        int head;
    } cases[] = {
        {0, {0, 18}, {100, 18}, 10}, {1, {100, 18}, {0, 18}, 10}, {2, {48, 40}, {48, 0}, 10},
        {3, {48, 0}, {48, 40}, 10},  {4, {0, 18}, {100, 18}, 0},  {5, {48, 0}, {48, 40}, 0},
    };
    for (const Case& c : cases) {
        QPoint s, e;
        int a = -1;
        ASSERT_TRUE(Timage::arrow_line(c.kind, 100, 40, s, e, a)) << c.kind;
        EXPECT_EQ(s, c.start) << c.kind;
        EXPECT_EQ(e, c.end) << c.kind;
        EXPECT_EQ(a, c.head) << c.kind;
    }
    QPoint s, e;
    int a = 0;
    EXPECT_FALSE(Timage::arrow_line(6, 100, 40, s, e, a));
    EXPECT_FALSE(Timage::arrow_line(-1, 100, 40, s, e, a));

    // Heads: the tip one pixel before the end, corners 30 degrees off the line.
    struct Head {
        QPoint s, e, tip, c1, c2;
    } heads[] = {
        {{0, 18}, {100, 18}, {99, 18}, {90, 23}, {90, 13}},
        {{100, 18}, {0, 18}, {1, 18}, {9, 13}, {9, 23}},
        {{48, 40}, {48, 0}, {48, 1}, {43, 9}, {53, 9}},
        {{48, 0}, {48, 40}, {48, 39}, {43, 30}, {53, 30}},
    };
    for (const Head& h : heads) {
        QPoint tip, c1, c2;
        ASSERT_TRUE(Timage::arrow_head(h.s, h.e, 10, tip, c1, c2));
        EXPECT_EQ(tip, h.tip);
        EXPECT_EQ(c1, h.c1) << c1.x() << "," << c1.y();
        EXPECT_EQ(c2, h.c2) << c2.x() << "," << c2.y();
    }
    QPoint t, c1, c2;
    EXPECT_FALSE(Timage::arrow_head({5, 5}, {5, 5}, 10, t, c1, c2)) << "a zero-length line has no head";
    EXPECT_FALSE(Timage::arrow_head({0, 0}, {9, 0}, 0, t, c1, c2));
}

TEST_F(NavigateTest, ProgramListByGroupAndBySearchText)
{
    // Besides the four usual rows there are two that must not be listed under any group or search:
    // 103 has no query right, and 203 has the name "-".
    struct P {
        const char* no;
        const char* name;
        const char* group;
        bool query;
    } programs[] = {
        {"101", "客户资料", "基础资料", true},  {"102", "产品资料", "基础资料", true},
        {"103", "价格资料", "基础资料", false}, {"201", "销售订单", "销售管理", true},
        {"202", "客户订单汇总", "销售管理", true}, {"203", "-", "销售管理", true},
    };
    for (const P& p : programs) {
        Tprogram_rec* r = program(QString::fromUtf8(p.no));
        r->program_nm = QString::fromUtf8(p.name);
        r->group_nm = QString::fromUtf8(p.group);
        r->can_query = p.query;
    }
    // Column 4 of the model holds the program number, which identifies a row more firmly than its
    // name.
    auto listed = [this] {
        QStringList out;
        for (int i = 0; i < nav->lv_model->rowCount(); ++i)
            out << nav->lv_model->item(i, 4)->text();
        return out;
    };
    nav->fill_program_list(QStringLiteral("基础资料"));
    EXPECT_EQ(listed(), (QStringList{"101", "102"}));
    nav->fill_program_list(QStringLiteral("*"));
    EXPECT_EQ(listed(), (QStringList{"101", "102", "201", "202"}));
    // "a%b": the parts in that order, in any group.
    nav->edt_program->setText(QStringLiteral("客户%订"));
    EXPECT_EQ(listed(), QStringList{"202"});
    nav->edt_program->setText(QStringLiteral("订%客户"));
    EXPECT_TRUE(listed().isEmpty());
    nav->edt_program->setText(QStringLiteral("资料"));
    EXPECT_EQ(listed(), (QStringList{"101", "102"}));
    // Emptying the search keeps the search's list: the group did not change.
    nav->edt_program->clear();
    EXPECT_EQ(listed(), (QStringList{"101", "102"}));
    nav->fill_program_list(QStringLiteral("销售管理"));
    EXPECT_EQ(listed(), (QStringList{"201", "202"}));
    // Column 3 is compared with the position found by walking the main window's list, as the
    // model's own row numbers differ from it once rows are left out.
    int position = -1;
    for (size_t i = 0; i < main->program_list->size(); ++i)
        if ((*main->program_list)[i]->program_no == QStringLiteral("201"))
            position = int(i);
    EXPECT_EQ(nav->lv_model->item(0, 3)->text(), QString::number(position)) << "position in the main window's list";

    // A double click opens the selected row's program.
    nav->lv_report->setCurrentIndex(nav->lv_model->index(1, 0));
    nav->lv_listDblClick();
    ASSERT_NE(main->active_page_form(), nullptr);
    EXPECT_EQ(main->active_page_form()->objectName(), QStringLiteral("F_202"));

    // View styles: 3 is the report view, 0 to 2 the icon view.
    for (int tag : {0, 1, 2, 3}) {
        nav->set_view_style(tag);
        EXPECT_EQ(!nav->lv_report->isHidden(), tag == 3);
        EXPECT_EQ(!nav->lv_icons->isHidden(), tag != 3);
    }
}

TEST_F(NavigateTest, OutlookBarShowsTheUsersGroupsPerModel)
{
    // A system of its own, so that no other test's rows take part.
    cur_sys_id = QStringLiteral("3");
    sys_exec(QStringLiteral("DELETE FROM P_PROGRAM_PERPTY WHERE SYS_ID=3"));
    sys_exec(QStringLiteral("DELETE FROM P_SYS_MODEL WHERE MODEL_NO IN ('M1', 'M2')"));
    sys_exec(QStringLiteral("DELETE FROM P_SYS_PERPTY WHERE SYS_ID=3"));
    sys_exec(QStringLiteral("INSERT INTO P_SYS_PERPTY (SYS_ID, SYS_NM) VALUES (3, 'S')"));
    sys_exec(QStringLiteral("INSERT INTO P_SYS_MODEL (MODEL_NO, MODEL_NM) VALUES ('M1', '进销存')"));
    sys_exec(QStringLiteral("INSERT INTO P_SYS_MODEL (MODEL_NO, MODEL_NM) VALUES ('M2', '生产')"));
    const char* groups[][4] = {{"G1", "基础资料", "M1", "1"}, {"G2", "销售管理", "M1", "2"}, {"G3", "生产计划", "M2", "1"}};
    for (const auto& g : groups)
        sys_exec(QStringLiteral("INSERT INTO P_SYS_GROUP (SYS_ID, GROUP_NO, GROUP_NM, BIG_IMG_ID, ORD_ID, MODEL_NO) "
                                "VALUES (3, '%1', '%2', 0, %4, '%3')")
                     .arg(QString::fromUtf8(g[0]), QString::fromUtf8(g[1]), QString::fromUtf8(g[2]),
                          QString::fromUtf8(g[3])));
    // Program 12 gets no rights row further down, which leaves group G2 without a program the user
    // may see. Programs 13 and 14 share G3, so that a group with two programs is covered.
    const char* progs[][2] = {{"11", "G1"}, {"12", "G2"}, {"13", "G3"}, {"14", "G3"}};
    for (const auto& p : progs) {
        sys_exec(QStringLiteral("INSERT INTO P_PROGRAM_PERPTY (SYS_ID, PROGRAM_NO, PROGRAM_NM, PARENT_NO, GROUP_NO) "
                                "VALUES (3, %1, 'P', 3, '%2')")
                     .arg(QString::fromUtf8(p[0]), QString::fromUtf8(p[1])));
        if (QString::fromUtf8(p[0]) != QStringLiteral("12"))
            sys_exec(QStringLiteral("INSERT INTO P_PURVIEW (SYS_ID, USER_NO, PROGRAM_NO, CAN_SHOW) VALUES (3, 'u1', %1, 'Y')")
                         .arg(QString::fromUtf8(p[0])));
    }
    // With the mail server off there is no mail page, and the pages counted below are those of the
    // two models.
    email_server_on = false;
    nav->build_outlook();
    ASSERT_EQ(nav->ol_list->count(), 2);
    EXPECT_EQ(nav->ol_list->itemText(0), QStringLiteral("进销存"));
    EXPECT_EQ(nav->ol_list->itemText(1), QStringLiteral("生产"));
    auto* first = qobject_cast<QListWidget*>(nav->ol_list->widget(0));
    auto* second = qobject_cast<QListWidget*>(nav->ol_list->widget(1));
    ASSERT_TRUE(first && second);
    // The group without rights is not there; a spacer closes the first page.
    ASSERT_EQ(first->count(), 2);
    EXPECT_EQ(first->item(0)->text(), QStringLiteral("基础资料"));
    EXPECT_EQ(first->item(1)->flags(), Qt::NoItemFlags);
    ASSERT_EQ(second->count(), 1) << "one item per group, however many programs";
    EXPECT_EQ(second->item(0)->data(Qt::UserRole).toString(), QStringLiteral("G3"));
    EXPECT_TRUE(nav->pnl_left_part->isVisibleTo(nav));

    // An item loads its group's map, unless a program carries the group's
    // number and a form class: then that program opens.
    write_map_file(QStringLiteral("生产计划.Map"), {}, {item("label")});
    nav->outlook_item_click(QStringLiteral("G3"), QStringLiteral("生产计划"));
    EXPECT_EQ(nav->current_map, QStringLiteral("生产计划.Map"));
    program(QStringLiteral("77"));
    nav->outlook_item_click(QStringLiteral("77"), QStringLiteral("生产计划"));
    ASSERT_NE(main->active_page_form(), nullptr);
    EXPECT_EQ(main->active_page_form()->objectName(), QStringLiteral("F_77"));

    // With every right gone, building again must also remove the pages of the first build and hide
    // the left part.
    sys_exec(QStringLiteral("DELETE FROM P_PURVIEW"));
    nav->build_outlook();
    EXPECT_EQ(nav->ol_list->count(), 0);
    EXPECT_FALSE(nav->pnl_left_part->isVisibleTo(nav)) << "no group and no mail page";
}

} // namespace
} // namespace shelltest
