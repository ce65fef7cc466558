// The edit panel on the demo programs: designed panels and controls kept or
// reconfigured, captions, required marks, the panel beside the grid and
// its stored width, and check boxes' values from the field's options.

#include "fixture.h"

#include "platform/ui/data_controls.h"

#include <QFrame>
#include <QLabel>

namespace {

using dftest::DataFormTest;

// The demo layout with designed widgets added to a table's container by the
// test before the form binds its components.
class PanelProbe : public TF_demo_dbform {
public:
    using TF_demo_dbform::TF_demo_dbform;
    // Static because the form is built by the registered factory, so a test has no instance to
    // hand a hook to. It must be set before the form is opened, and it stays in force for later
    // forms until it is replaced or cleared.
    static inline std::function<void(Ttable_property_rec*)> design;

    void create_table_container(rv::Dataset* cache, Ttable_property_rec* table) override
    {
        // The base call comes first because the hooks parent their widgets to the table's
        // edit_panel. The hook runs for each table container the form creates, so a design meant
        // for one table has to check table_no itself.
        TF_demo_dbform::create_table_container(cache, table);
        if (design)
            design(table);
    }
};

constexpr const char* probe_class = "PanelProbe";

// Counts labels at any depth below the widget whose whole text is "*". A caption that merely
// contains a star is not counted.
int red_marks(const QWidget* in)
{
    int n = 0;
    for (QLabel* l : in->findChildren<QLabel*>())
        if (l->text() == QLatin1String("*"))
            ++n;
    return n;
}

class Panel : public DataFormTest {
protected:
    void SetUp() override
    {
        DataFormTest::SetUp();
        register_form_class(QString::fromLatin1(probe_class),
                            [](QWidget* o) -> TF_child* { return new PanelProbe(o); });
    }
    void TearDown() override
    {
        // The hook outlives the test because it is static, and one test's lambda refers to a loop
        // variable, so it is dropped before another form can run it.
        PanelProbe::design = nullptr;
        // Runs newest change first, so a column set several times in a loop passes back through
        // its intermediate values and ends on the one it had before the test. It has to come
        // before the base TearDown, as it still writes through dm.
        for (const auto& [sql, value] : undo)
            dm->morvi_sys.execute(sql, testsupport::params({{QStringLiteral("v"), value}}));
        unregister_form_class(QString::fromLatin1(probe_class));
        DataFormTest::TearDown();
    }
    // Opens the program with PanelProbe as its form class and checks that it was created without
    // showing a message. These checks don't stop the test, so callers must assert on the result
    // before using it. The caller deletes the form, and loops clear rec.calls so that one pass's
    // messages don't fail the next.
    TF_dbchild* open_probe(const QString& program_no)
    {
        TF_dbchild* f = open_form(program(program_no, QString::fromLatin1(probe_class)), QString::fromLatin1(probe_class));
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_TRUE(f->created);
            EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
        }
        return f;
    }
    // Metadata changes are undone at the end: the demo databases are shared
    // by the tests of one process.
    void set_column(const QString& table, const QString& where, const QString& column, const QVariant& value)
    {
        // Table, column and condition are spliced in as text, so they must be literals of the
        // test; only the value is bound as a parameter. The condition must pick a single row,
        // because one old value is read and later written back to every row it matches.
        const QString read = QStringLiteral("SELECT %1 FROM %2 WHERE SYS_ID=5 AND %3").arg(column, table, where);
        const QString write = QStringLiteral("UPDATE %1 SET %2=:v WHERE SYS_ID=5 AND %3").arg(table, column, where);
        // The old value is read here, before the update below overwrites it.
        undo.prepend({write, dm->morvi_sys.scalar(read)});
        dm->morvi_sys.execute(write, testsupport::params({{QStringLiteral("v"), value}}));
    }
    // Replaces the whole DATA text of the table's row. Options that must survive, such as a master
    // link, have to be repeated in the new text.
    void table_data(const QString& program_no, const QString& table_no, const QString& data)
    {
        set_column(QStringLiteral("P_TABLE_PERPTY"),
                   QStringLiteral("PROGRAM_NO=%1 AND TABLE_NO='%2'").arg(program_no, table_no), QStringLiteral("DATA"),
                   data);
    }
    void field_set(const QString& program_no, const QString& table_no, const QString& field_no, const QString& column,
                   const QVariant& value)
    {
        set_column(QStringLiteral("P_FIELD_PERPTY"),
                   QStringLiteral("PROGRAM_NO=%1 AND TABLE_NO='%2' AND FIELD_NO='%3'").arg(program_no, table_no, field_no),
                   column, value);
    }
    // Pairs of update statement and former value, newest at the front; TearDown replays them in
    // list order.
    QList<QPair<QString, QVariant>> undo;
};

// A label placed on the panel by the hook makes it a designed one. The form then adds its own
// controls only when create_ctrl is y, in either case of the letter; an empty text, N or an
// unrelated option leaves the panel as designed.
TEST_F(Panel, DesignedPanelKeepsItsControlsUnlessCreateCtrlIsY)
{
    struct Case {
        const char* data;
        bool created;
    };
    for (const Case& c : {Case{"", false}, Case{"create_ctrl=N", false}, Case{"property_ctrl=Y", false},
                          Case{"create_ctrl=y", true}}) {
        SCOPED_TRACE(c.data);
        table_data(QStringLiteral("102"), QStringLiteral("01"), QString::fromLatin1(c.data));
        // The metadata row has just changed for this pass, so the caches are filled again before
        // the form is opened from them.
        fill_caches();
        PanelProbe::design = [](Ttable_property_rec* t) {
            auto* designed = new QLabel(QStringLiteral("设计的面板"), t->edit_panel);
            designed->setObjectName(QStringLiteral("lb_design"));
        };
        TF_dbchild* f = open_probe(QStringLiteral("102"));
        ASSERT_NE(f, nullptr);
        QWidget* panel = f->table_props->at(0)->edit_panel;
        EXPECT_NE(panel->findChild<QLabel*>(QStringLiteral("lb_design")), nullptr);
        // dedt_ITEM_NO is not part of the design, so finding it shows that the form created
        // controls of its own. The designed label has to be there in both outcomes.
        EXPECT_EQ(panel->findChild<QWidget*>(QStringLiteral("dedt_ITEM_NO")) != nullptr, c.created);
        // Required and labelled ITEM_NO and ITEM_NM: marks only with created controls.
        EXPECT_EQ(red_marks(panel), c.created ? 2 : 0);
        delete f;
        rec.calls.clear();
    }
}

// IS_FORCE_UPDATE decides whether the metadata touches a designed control at all. With N the
// control stays as designed, whatever VISIBLE says. With Y, VISIBLE=N hides control and label
// without binding them, and VISIBLE=Y binds, places and shows them, even when the design had
// hidden them.
TEST_F(Panel, DesignedControlIsReboundOnlyWhenForcedAndHiddenOnlyThen)
{
    struct Case {
        const char* force;
        const char* visible;
        bool rebound;
        bool shown;
        bool hiddenByDesign = false; // the designed control and label hidden there
    };
    // The master link is repeated because the whole text is replaced. create_ctrl=Y makes the form
    // build controls on a panel that already holds designed ones.
    table_data(QStringLiteral("201"), QStringLiteral("02"), QStringLiteral("mastersource=dsr_M,masterfields=DOC_NO,create_ctrl=Y"));
    for (const Case& c : {Case{"N", "N", false, true}, Case{"N", "Y", false, true}, Case{"Y", "N", false, false},
                          Case{"Y", "Y", true, true}, Case{"Y", "Y", true, true, true}}) {
        SCOPED_TRACE(std::string("force ") + c.force + " visible " + c.visible
                     + (c.hiddenByDesign ? " hidden by design" : ""));
        field_set(QStringLiteral("201"), QStringLiteral("02"), QStringLiteral("QTY"), QStringLiteral("IS_FORCE_UPDATE"),
                  QString::fromLatin1(c.force));
        field_set(QStringLiteral("201"), QStringLiteral("02"), QStringLiteral("QTY"), QStringLiteral("VISIBLE"),
                  QString::fromLatin1(c.visible));
        fill_caches();
        PanelProbe::design = [hide = c.hiddenByDesign](Ttable_property_rec* t) {
            // Program 201 has a master table too, and its container also reaches this hook.
            if (t->table_no != QLatin1String("02"))
                return;
            auto* edit = new rv::DataLineEdit(t->edit_panel);
            // The prefix plus the field number is the name the form looks for, which is how it
            // finds this edit instead of adding another.
            edit->setObjectName(QStringLiteral("dedt_QTY"));
            // A position the metadata does not produce. Finding it unchanged later shows that the
            // form left the control alone.
            edit->setGeometry(7, 7, 70, 21);
            auto* label = new QLabel(QStringLiteral("设计标签"), t->edit_panel);
            label->setObjectName(QStringLiteral("lb_QTY"));
            if (hide) {
                edit->hide();
                label->hide();
            }
        };
        TF_dbchild* f = open_probe(QStringLiteral("201"));
        ASSERT_NE(f, nullptr);
        Ttable_property_rec* detail = f->get_table_property(QStringLiteral("02"));
        const auto qty = detail->edit_panel->findChildren<rv::DataLineEdit*>(QStringLiteral("dedt_QTY"));
        ASSERT_EQ(qty.size(), 1); // never a second control beside the designed one
        auto* label = detail->edit_panel->findChild<QLabel*>(QStringLiteral("lb_QTY"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(qty[0]->dataSource() == detail->data_source, c.rebound);
        // isHidden() reports the widget's own hidden state. isVisible() would also depend on
        // whether the parents are on screen.
        EXPECT_EQ(!qty[0]->isHidden(), c.shown);
        EXPECT_EQ(!label->isHidden(), c.shown);
        TField_property_rec* r = f->get_field_property(QStringLiteral("02"), QStringLiteral("QTY"));
        ASSERT_NE(r, nullptr);
        // The field record points to the designed edit only when it was bound; a control left
        // alone or merely hidden is not recorded there.
        EXPECT_EQ(r->ctrl == qty[0], c.rebound);
        if (c.rebound) {
            // Placed from the metadata, captioned and bound to the current line.
            EXPECT_NE(qty[0]->geometry(), QRect(7, 7, 70, 21));
            EXPECT_EQ(label->text(), QStringLiteral("数量"));
            EXPECT_FALSE(qty[0]->text().trimmed().isEmpty());
        } else {
            EXPECT_EQ(qty[0]->geometry(), QRect(7, 7, 70, 21));
            EXPECT_EQ(label->text(), QStringLiteral("设计标签"));
        }
        delete f;
        rec.calls.clear();
    }
}

TEST_F(Panel, CaptionsBreakAtHash13AndUnlabelledRequiredFieldsGetNoMark)
{
    // The #13 in the stored caption has to come out as a line break. The second change switches
    // off the label of a required field, so the mark can be checked without a caption.
    field_set(QStringLiteral("102"), QStringLiteral("01"), QStringLiteral("UNIT"), QStringLiteral("FIELD_NM"),
              QStringLiteral("计量#13单位"));
    field_set(QStringLiteral("102"), QStringLiteral("01"), QStringLiteral("ITEM_NM"), QStringLiteral("SHOW_LABEL"),
              QStringLiteral("N"));
    TF_dbchild* f = open_form(program(QStringLiteral("102")));
    ASSERT_NE(f, nullptr);
    auto* unit = f->findChild<QLabel*>(QStringLiteral("lb_UNIT"));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->text(), QStringLiteral("计量\n单位"));
    // One and a half line heights separates one line from two: at a font height of 16 the limit is
    // 24, between 16 and 32.
    EXPECT_GT(unit->height(), unit->fontMetrics().height() * 3 / 2); // two lines tall
    QWidget* ctrl = f->findChild<QWidget*>(QStringLiteral("dedt_UNIT"));
    // QRect::right() is the last pixel inside the rectangle, so the first 1 steps past it and 6 is
    // the gap. A label at x 10 with width 40 has right() 49, and its control starts at 56.
    EXPECT_EQ(unit->geometry().right() + 1 + 6, ctrl->x());
    EXPECT_EQ(unit->y(), ctrl->y());
    // ITEM_NM is required but has no label: only ITEM_NO is marked.
    EXPECT_EQ(f->findChild<QLabel*>(QStringLiteral("lb_ITEM_NM")), nullptr);
    EXPECT_EQ(red_marks(f), 1);
    QWidget* item_no = f->findChild<QWidget*>(QStringLiteral("dedt_ITEM_NO"));
    for (QLabel* l : f->findChildren<QLabel*>())
        if (l->text() == QLatin1String("*")) {
            EXPECT_EQ(l->y(), item_no->y());
            // Same arithmetic with a gap of one pixel: a mark ending at pixel 98 stands before a
            // control at 100.
            EXPECT_EQ(l->geometry().right() + 1 + 1, item_no->x());
        }
}

// With pnl_visible=N the panel is always hidden and the grid takes the focus. The parent goes with
// it only if it is of the panel's class and has no other child; otherwise it stays.
TEST_F(Panel, PanelHiddenBesideTheGridHidesASameClassParentHoldingOnlyIt)
{
    enum Parent { SameClassAlone, SameClassShared, OtherClassAlone };
    struct Case {
        Parent parent;
        bool parent_hidden;
    };
    table_data(QStringLiteral("102"), QStringLiteral("01"), QStringLiteral("pnl_visible=N"));
    for (const Case& c : {Case{SameClassAlone, true}, Case{SameClassShared, false}, Case{OtherClassAlone, false}}) {
        SCOPED_TRACE(int(c.parent));
        fill_caches();
        // The capture refers to this pass's case, so the form has to be opened before the pass
        // ends.
        PanelProbe::design = [&c](Ttable_property_rec* t) {
            QWidget* right = t->edit_panel->parentWidget(); // a QFrame holding only the panel
            // A second child of the parent: hiding the parent would hide this sibling as well.
            if (c.parent == SameClassShared)
                (new QFrame(right))->setObjectName(QStringLiteral("pnl_other"));
            if (c.parent == OtherClassAlone) {
                // A plain QWidget is put between frame and panel. It holds only the panel but
                // differs in class, and it is the parent checked below.
                auto* plain = new QWidget(right);
                t->edit_panel->setParent(plain);
            }
        };
        TF_dbchild* f = open_probe(QStringLiteral("102"));
        ASSERT_NE(f, nullptr);
        QWidget* panel = f->table_props->at(0)->edit_panel;
        EXPECT_TRUE(panel->isHidden());
        EXPECT_TRUE(f->grid_focused);
        EXPECT_EQ(panel->parentWidget()->isHidden(), c.parent_hidden);
        delete f;
        rec.calls.clear();
    }
}

TEST_F(Panel, StoredPanelWidthZeroKeepsTheWidthAndNarrowPanelsGetFifty)
{
    struct Case {
        int stored; // -1: no stored width
        int width;
    };
    // The metadata gives 102's panel its width first.
    set_column(QStringLiteral("P_TABLE_PERPTY"), QStringLiteral("PROGRAM_NO=102 AND TABLE_NO='01'"),
               QStringLiteral("PNL_WIDTH"), 560);
    set_column(QStringLiteral("P_TABLE_PERPTY"), QStringLiteral("PROGRAM_NO=102 AND TABLE_NO='01'"),
               QStringLiteral("PNL_HEIGHT"), 300);
    // No stored width and a stored 0 both leave the 560 from the metadata. Other stored widths
    // replace it but are raised to at least 50: 30 becomes 50, while 50 and 51 stay.
    for (const Case& c : {Case{-1, 560}, Case{0, 560}, Case{700, 700}, Case{30, 50}, Case{50, 50}, Case{51, 51}}) {
        SCOPED_TRACE(c.stored);
        // Clears anything stored earlier, so that the -1 case really runs without a width.
        panel_width_ini->eraseSection(QStringLiteral("F_102"));
        if (c.stored >= 0)
            panel_width_ini->writeInteger(QStringLiteral("F_102"), QStringLiteral("pnl_M01"), c.stored);
        TF_dbchild* f = open_form(program(QStringLiteral("102")));
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->table_props->at(0)->edit_panel->width(), c.width);
        delete f;
    }
}

TEST_F(Panel, CheckBoxValuesComeFromExactlyTwoOptionLines)
{
    struct Case {
        const char* data;
        const char* on;
        const char* off;
    };
    // The entries before the closing "=" are the option lines. "1;0;=" has two, giving 1 for
    // checked and 0 for unchecked; none, one or three fall back to Y and N.
    for (const Case& c : {Case{"1;0;=", "1", "0"}, Case{"", "Y", "N"}, Case{"T;F;X;=", "Y", "N"},
                          Case{"1;=", "Y", "N"}}) {
        SCOPED_TRACE(c.data);
        field_set(QStringLiteral("102"), QStringLiteral("01"), QStringLiteral("IS_ACTIVE"), QStringLiteral("DATA"),
                  QString::fromLatin1(c.data));
        fill_caches();
        TF_dbchild* f = open_form(program(QStringLiteral("102")));
        ASSERT_NE(f, nullptr);
        auto* check = f->findChild<rv::DataCheckBox*>(QStringLiteral("dck_IS_ACTIVE"));
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->checkedValue(), QString::fromLatin1(c.on));
        EXPECT_EQ(check->uncheckedValue(), QString::fromLatin1(c.off));
        EXPECT_EQ(check->text(), QStringLiteral("有效"));
        delete f;
    }
}

} // namespace
