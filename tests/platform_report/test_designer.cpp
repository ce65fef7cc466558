// The designer driven by the mouse and its panels: views moved, resized and
// carried into another band, band heights dragged, views placed, properties
// typed, fields placed as memos, and the file saved and printed as moved.

#include "helpers.h"

#include "platform/report/designer.h"
#include "platform/report/file_choice.h"
#include "platform/sys/messages.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTest>

using namespace rpt;

namespace {

// One bill and two bands: an empty title 100 high above a 40 high data band holding a single memo.
// With one bill the data band prints once, so the expected texts stay short. The datasets are
// declared before the report and so outlive it.
struct DesignerFixture : ::testing::Test {
    BillData data;
    TRMReport report;
    Band* title = nullptr;
    Band* rows = nullptr;
    MemoView* no = nullptr;
    QTemporaryDir dir;

    void SetUp() override
    {
        data.addBill(QStringLiteral("SO-1"), QStringLiteral("甲"));
        title = band(report.design(), BandType::ReportTitle, QStringLiteral("Title"), 100);
        rows = band(report.design(), BandType::MasterData, QStringLiteral("Rows"), 40, QStringLiteral("RMdbs_M"));
        no = memo(rows, QStringLiteral("No"), QRectF(40, 8, 100, 20), QStringLiteral("[BILL_NO]"));
    }
    // The hook is shared beyond one test and the lambdas put in it capture the fixture, so it is
    // cleared even when an assertion ends a test early.
    void TearDown() override { set_file_choice_hook({}); }

    static QPoint at(QPointF p) { return p.toPoint(); }
    // The pointer goes halfway first and then to the end, so the canvas sees a drag in progress
    // and not a single jump. Points are rounded to whole pixels because mouse events take integer
    // positions.
    static void drag(QWidget* w, QPointF from, QPointF by)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at(from));
        QTest::mouseMove(w, at(from + by / 2));
        QTest::mouseMove(w, at(from + by));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at(from + by));
    }
};

} // namespace

TEST_F(DesignerFixture, MouseMovesResizesAndCarriesViews)
{
    Designer d(report);
    DesignCanvas* c = d.canvas();
    // The steps build on one another: each expected rectangle is the starting point of the next.
    // Positions snap to the nearest multiple of 4, so moving (60, 20) by (-7, -5) gives (53, 15)
    // and lands on (52, 16). In the last step the top is 16 below a title 100 high, so going up 60
    // gives 100 + 16 - 60 = 56 within the title.
    const struct {
        const char* name;
        QPointF by;
        bool resize;
        QRectF expected;
        const char* band;
    } steps[] = {
        {"move", {20, 12}, false, {60, 20, 100, 20}, "Rows"},
        {"move back a little, snapped to the grid", {-7, -5}, false, {52, 16, 100, 20}, "Rows"},
        {"resize from the corner", {40, 8}, true, {52, 16, 140, 28}, "Rows"},
        {"carried up into the title band", {0, -60}, false, {52, 56, 140, 28}, "Title"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        ReportView* v = report.design().findView(QStringLiteral("No"));
        const QRectF r = c->viewRect(v);
        // A view is resized by its bottom right corner and moved by its middle, so the grab point
        // alone decides which happens.
        drag(c, s.resize ? r.bottomRight() : r.center(), s.by);
        // Found again by name, so the checks look at what the design holds now, whichever band
        // owns it.
        v = report.design().findView(QStringLiteral("No"));
        EXPECT_EQ(v->rect, s.expected);
        EXPECT_EQ(v->band()->name, QString::fromUtf8(s.band));
        EXPECT_EQ(c->selectedView(), v);
        EXPECT_EQ(d.properties()->value(QStringLiteral("左")), QString::number(s.expected.x()));
    }
    EXPECT_TRUE(d.modified());
}

TEST_F(DesignerFixture, BandHeightsAndPlacedViews)
{
    Designer d(report);
    DesignCanvas* c = d.canvas();
    const QRectF rowsRect = c->bandRect(rows);
    // Grabbing the band's lower edge changes its height: 40 + 24 = 64. The drag also selects the
    // band, which is why the panel then shows its data set.
    drag(c, QPointF(rowsRect.center().x(), rowsRect.bottom()), QPointF(0, 24));
    EXPECT_EQ(rows->height, 64);
    EXPECT_EQ(c->selectedBand(), rows);
    EXPECT_EQ(d.properties()->value(QStringLiteral("数据集")), QStringLiteral("RMdbs_M"));

    // A click gives the top left corner, snapped to 4 with halves going up: (30, 10) becomes (32,
    // 12) and (201, 41) becomes (200, 40). The size comes from the kind, and a line has no height.
    const struct {
        ViewKind kind;
        QPointF at; // within the title band
        QRectF expected;
    } places[] = {
        {ViewKind::Frame, {30, 10}, {32, 12, 100, 40}},
        {ViewKind::BarCode2D, {201, 41}, {200, 40, 80, 80}},
        {ViewKind::Line, {0, 81}, {0, 80, 100, 0}},
    };
    for (const auto& p : places) {
        c->setInsertKind(p.kind);
        const QPointF where = c->bandRect(title).topLeft() + p.at;
        QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, at(where));
        ReportView* v = c->selectedView();
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind(), p.kind);
        EXPECT_EQ(v->band(), title);
        EXPECT_EQ(v->rect, p.expected);
        // Placing uses up the chosen kind, so it has to be set again before the next click.
        EXPECT_FALSE(c->insertKind());
    }
    EXPECT_TRUE(report.design().findView(QStringLiteral("Frame1")));
    // Delete removes the selected view.
    QTest::keyClick(c, Qt::Key_Delete);
    // The line was placed last and so is the view still selected when Delete is pressed.
    EXPECT_FALSE(report.design().findView(QStringLiteral("Line1")));
}

TEST_F(DesignerFixture, PropertiesAreTypedIn)
{
    Designer d(report);
    rv::msg::Recorder rec;
    d.canvas()->select(rows, no);
    PropertyPanel* p = d.properties();
    // Applied in order to the same memo, so a refused value must leave the earlier one standing:
    // the alignment stays right after the unknown word, and the fill keeps its colour. The text
    // holds a backslash and an n as two characters, which the panel turns into a line break and
    // shows again as typed.
    const struct {
        const char* name;
        const char* value;
        bool accepted;
    } edits[] = {
        {"文本", "单号 [BILL_NO]\\n客户 [CUST]", true},
        {"左", "abc", false},
        {"宽", "-5", false},
        {"高", "44", true},
        {"名称", "Rows", false}, // a band's name
        {"名称", "BillNo", true},
        {"水平对齐", "右", true},
        {"水平对齐", "斜", false},
        {"边框", "左下", true},
        {"边框", "外", false},
        {"字号", "12", true},
        {"粗体", "是", true},
        {"填充色", "#ffeeee", true},
        {"填充色", "not a colour", false},
        {"脚本", "if CUST = '甲' then Visible := false", true},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p->setValue(QString::fromUtf8(e.name), QString::fromUtf8(e.value)), e.accepted);
    }
    EXPECT_EQ(no->memo, (QStringList{QStringLiteral("单号 [BILL_NO]"), QStringLiteral("客户 [CUST]")}));
    EXPECT_EQ(no->rect, QRectF(40, 8, 100, 44));
    EXPECT_EQ(no->name, QStringLiteral("BillNo"));
    EXPECT_EQ(no->hAlign, HAlign::Right);
    EXPECT_TRUE(no->frame.left && no->frame.bottom && !no->frame.top);
    EXPECT_EQ(no->font.size, 12);
    EXPECT_TRUE(no->font.bold);
    EXPECT_EQ(no->frame.fill, QColor(0xff, 0xee, 0xee));
    EXPECT_EQ(p->value(QStringLiteral("文本")), QStringLiteral("单号 [BILL_NO]\\n客户 [CUST]"));
    // Typed into the cell: a refused value is answered and put back.
    const int row = p->rowOf(QStringLiteral("上"));
    p->item(row, 1)->setText(QStringLiteral("x"));
    EXPECT_EQ(p->item(row, 1)->text(), QStringLiteral("8"));
    // The list holds just this one message, so the six values refused through setValue above were
    // turned down without telling the user. Only typing into the cell does that.
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("属性 上 的值\"x\"无效")});
    // The script hides the memo for this customer.
    report.prepareReport();
    // The bill's customer is the one the script tests for, and this memo is the only view, so
    // nothing is left to print.
    EXPECT_TRUE(all_texts(report.preparedReport()).isEmpty());
}

TEST_F(DesignerFixture, FieldsOfTheDataSetsArePlacedAsMemos)
{
    Designer d(report);
    d.fields()->reload();
    QTreeWidgetItem* master = nullptr;
    for (int i = 0; i < d.fields()->topLevelItemCount(); ++i)
        if (d.fields()->topLevelItem(i)->text(0) == u"RMdbs_M")
            master = d.fields()->topLevelItem(i);
    ASSERT_TRUE(master);
    ASSERT_EQ(master->childCount(), 3);
    EXPECT_EQ(master->child(1)->text(0), QStringLiteral("CUST"));
    const QString e = FieldTree::expressionOf(master->child(1));
    EXPECT_EQ(e, QStringLiteral("[RMdbs_M.\"CUST\"]"));
    ReportView* v = d.addFieldMemo(e);
    EXPECT_EQ(v->band(), rows);
    // The new memo starts at the right edge of the existing one, 40 + 100 = 140.
    EXPECT_EQ(v->rect.x(), 140);
    report.prepareReport();
    // The new memo's text comes first although it stands further right, so its top must lie more
    // than half a unit above the other's, as texts are ordered by row before column.
    EXPECT_EQ(all_texts(report.preparedReport()), (QStringList{QStringLiteral("甲"), QStringLiteral("SO-1")}));
}

TEST_F(DesignerFixture, SavedMovesPrintMovedAndUnsavedOnesAreDropped)
{
    const QString path = dir.filePath(QStringLiteral("bill.rmf"));
    // The hook answers in place of the file dialog with a name lacking the extension; the save has
    // to add it to arrive at the path above.
    set_file_choice_hook([&](bool, const QString&, const QString&, QString*) { return dir.filePath(QStringLiteral("bill")); });
    {
        Designer d(report);
        const QRectF r = d.canvas()->viewRect(no);
        drag(d.canvas(), r.center(), QPointF(100, 0));
        EXPECT_TRUE(d.saveCommand());
        EXPECT_EQ(report.fileName(), path);
        EXPECT_FALSE(d.modified());
    }
    TRMReport again;
    again.loadFromFile(path);
    again.prepareReport();
    ASSERT_EQ(again.preparedReport().pages[0].items.size(), 1u);
    // The printed x is a page offset of 10 mm plus the moved position, 40 + 100 = 140. The title
    // is empty, so the memo is the page's only item.
    EXPECT_DOUBLE_EQ(again.preparedReport().pages[0].items[0].rect.x(), mm_to_units(10) + 140);

    // Closing without saving puts the design back.
    Designer d(again);
    ReportView* v = again.design().findView(QStringLiteral("No"));
    drag(d.canvas(), d.canvas()->viewRect(v).center(), QPointF(40, 0));
    rv::msg::Recorder rec;
    // The answer has to be queued before the designer is closed, since closing asks the question
    // at once.
    rec.answers = {rv::msg::Result::No};
    d.reject();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("报表已修改,是否保存?")});
    // Back to 140, the position loaded from the file, and not the 180 the drag led to.
    EXPECT_EQ(again.design().findView(QStringLiteral("No"))->rect.x(), 140);
}

// A name typed without ".rmf" is saved with it; when a report of that name
// is already there the user is asked first (the file dialog only asked about
// the name as typed), and No leaves that report as it was.
TEST_F(DesignerFixture, SavingUnderATypedNameAsksBeforeReplacingAReport)
{
    const QString path = dir.filePath(QStringLiteral("delivery.rmf"));
    // Writes the report that is already there and returns its bytes. It runs anew for each case,
    // because a case that replaces the file would otherwise leave the next one comparing against
    // the wrong report.
    const auto write_other = [&] {
        TRMReport other;
        memo(band(other.design(), BandType::ReportTitle, QStringLiteral("T"), 30), QStringLiteral("Old"),
             QRectF(0, 0, 200, 20), QStringLiteral("送货单"));
        other.saveToFile(path);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    };
    struct Case {
        const char* button;
        const char* typed;
        rv::msg::Result answer;
        bool replaced;
    };
    const Case cases[] = {
        {"保存", "delivery", rv::msg::Result::No, false},
        {"保存", "delivery", rv::msg::Result::Yes, true},
        {"另存为", "delivery", rv::msg::Result::No, false},
        {"另存为", "delivery.rmf", rv::msg::Result::Yes, true}, // the dialog asked about this one itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.typed + (c.replaced ? " replaced" : " kept"));
        const QByteArray before = write_other();
        TRMReport fresh;
        // This report has never been saved and has no file name, so the plain save button must ask
        // for one just as the save-as button does.
        memo(band(fresh.design(), BandType::ReportTitle, QStringLiteral("T"), 30), QStringLiteral("New"),
             QRectF(0, 0, 200, 20), QStringLiteral("新报表"));
        Designer d(fresh);
        d.show();
        set_file_choice_hook([&](bool, const QString&, const QString&, QString*) {
            return dir.filePath(QString::fromUtf8(c.typed));
        });
        rv::msg::Recorder rec;
        rec.answers = {c.answer};
        QAction* action = nullptr;
        auto* bar = d.findChild<QToolBar*>();
        ASSERT_NE(bar, nullptr);
        for (QAction* a : bar->actions())
            if (a->text() == QString::fromUtf8(c.button))
                action = a;
        ASSERT_NE(action, nullptr);
        QTest::mouseClick(bar->widgetForAction(action), Qt::LeftButton);
        // A name typed with the extension is the one the dialog itself checked, so no second
        // question is expected and the queued answer goes unused.
        const bool asked = !QString::fromUtf8(c.typed).endsWith(QLatin1String(".rmf"));
        EXPECT_EQ(rec.texts().join(u'|').toStdString(),
                  asked ? (path + QStringLiteral(" 已存在,是否覆盖?")).toStdString() : std::string());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        f.close();
        if (c.replaced) {
            EXPECT_NE(after.toStdString(), before.toStdString());
            TRMReport again;
            again.loadFromFile(path);
            EXPECT_NE(again.design().findView(QStringLiteral("New")), nullptr);
            EXPECT_FALSE(d.modified());
        } else {
            EXPECT_EQ(after.toStdString(), before.toStdString());
            // After No the report must not take on the refused name, or a later save would go
            // straight to that file.
            EXPECT_TRUE(fresh.fileName().isEmpty()) << fresh.fileName().toStdString();
        }
        set_file_choice_hook({});
        d.hide();
    }
}
