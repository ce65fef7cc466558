// Personnel and the shift calendar on copies of the demo installation's
// databases: the blacklist on insert and on edit, the day fields' display
// and entry, the calendar's cell styles and drawing, the month query, and
// the batch dialog over a range that starts in the month before.

#include "dataform/record_fixture.h"
#include "dataform/toolbar_host.h"

#include "forms/install.h"
#include "forms/month_class_card.h"
#include "forms/month_class_card_edit.h"
#include "forms/person_forms.h"

#include "shell/child.h"

#include "core/config.h"
#include "core/globals.h"

#include "platform/grid/grid_control.h"
#include "platform/grid/grid_model.h"
#include "platform/ui/data_controls.h"
#include "platform/sys/text_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// The calendar form with the audit status the flows will give: rows whose
// person is in `audited` read "Y".
class TF_month_class_card_audit : public TF_month_class_card {
public:
    using TF_month_class_card::TF_month_class_card;
    // Shared by all instances of the class, so a list set by one test would still be there in the
    // next. SetUp empties it for that reason.
    static inline QStringList audited;
    // Stands in for the audit flow by judging the current row of dbc_m. The answer therefore
    // changes as code walks the dataset, which is how the batch dialog can be shown a single
    // audited row among three.
    void current_check_status(bool& has_status, QString& status) override
    {
        has_status = true;
        rv::Field* f = dbc_m->findField(QStringLiteral("per_no"));
        // A missing field reads as "N", not audited. The trim lets a key padded with spaces still
        // match its entry in the list.
        status = f && audited.contains(f->asString().trimmed()) ? QStringLiteral("Y") : QStringLiteral("N");
    }
};

constexpr const char* month = "2030-12"; // 1 December 2030 is a Sunday; November has 30 days

// Fixture for the personnel, calendar, batch dialog and shift form tests. It adds a month of known
// rows, opens the calendar on that month and puts forms into edit, so each test starts from shift
// A and kind A on every day.
class MonthClassCard : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        install_forms();
        // Forms are opened by class name, so the derived calendar has to be registered under a
        // name of its own before calendar_form can ask for it.
        register_form_class(QStringLiteral("TF_month_class_card_audit"),
                            [](QWidget* owner) -> TF_child* { return new TF_month_class_card_audit(owner); });
        TF_month_class_card_audit::audited.clear();
    }
    // Undoes SetUp in reverse: the extra class goes first, then the installed forms, then the base
    // fixture's state.
    void TearDown() override
    {
        unregister_form_class(QStringLiteral("TF_month_class_card_audit"));
        uninstall_forms();
        RecordTest::TearDown();
    }

    // Three people in the test month, every day shift A of kind A.
    void add_month_rows()
    {
        // Both strings are built with a leading comma on each piece, because they are appended
        // after PER_NO and YYYYMM and after their two values.
        QString cols, vals;
        for (int d = 1; d <= 31; ++d) {
            // Pads the day to two digits, so day 3 gives "03" and the columns DAY03 and KIND03.
            // The single arg below replaces both places where %1 stands.
            const QString dd = QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0'));
            cols += QStringLiteral(", DAY%1, KIND%1").arg(dd);
            vals += QStringLiteral(", 'A', 'A'");
        }
        // One arg call with four strings fills all the places in a single pass. For T1 the
        // statement starts its values with 'T1', '2030-12', 'A', 'A' and goes on to day 31.
        for (const char* per : {"T1", "T2", "T3"})
            erp_exec(QStringLiteral("insert into C_MONTH_CLASS_CARD (PER_NO, YYYYMM%1) values ('%2', '%3'%4)")
                         .arg(cols, QString::fromLatin1(per), QString::fromLatin1(month), vals));
    }

    // T and cls must name the same class: the name decides which form is created, T is the type it
    // is handed back as. The result is nullptr when the form did not open, so callers check it
    // first.
    template <class T = TF_month_class_card>
    T* calendar_form(const char* cls = "TF_month_class_card")
    {
        auto* f = open_form<T>(program(QStringLiteral("705"), S(cls)), S(cls));
        if (!f)
            return nullptr;
        f->resize(1200, 600);
        // The month goes into the parameter before data_query runs, since the query is what reads
        // it. Set afterwards, it would leave the rows of the opening read in the form.
        if (Tparam_rec* p = f->find_param(QStringLiteral("yyyymm"), QStringLiteral("00")))
            p->value = QString::fromLatin1(month);
        f->data_query();
        return f;
    }

    // The form in edit as the toolbar's edit button puts it.
    static void start_edit(TF_dbchild* f)
    {
        // The form's state is set before record_edit, the same order as elsewhere in these tests.
        // A failing ASSERT here leaves this helper but not the test that called it.
        set_edit_state(f, es_modify);
        ASSERT_TRUE(f->record_edit());
    }

    // Gives null a text of its own, so that a comparison can tell null from a blank value, which
    // trims to "". A field that does not exist also reads "<null>", so a misspelt name looks like
    // a null.
    static QString value(rv::Dataset* ds, const QString& field)
    {
        rv::Field* f = ds->findField(field);
        return !f || f->isNull() ? QStringLiteral("<null>") : f->asString().trimmed();
    }
};

// --- blacklist ------------------------------------------------------------------------

TEST_F(MonthClassCard, BlacklistRefusesANewPersonButNotAnEdit)
{
    struct Case {
        const char* what;
        bool insert;
        const char* idcard;
        bool saved;
    };
    // The first and the last case use the same number, so the difference in outcome comes from
    // inserting against editing. The case without a number shows that an empty value is not looked
    // up as a match.
    const Case cases[] = {
        {"new, blacklisted", true, "110101198505051111", false},
        {"new, clean", true, "110101199909099999", true},
        {"new, no number", true, "", true},
        {"edit to a blacklisted number", false, "110101198505051111", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* f = open_form<TF_person>(program(QStringLiteral("703"), S("TF_person")), S("TF_person"));
        ASSERT_NE(f, nullptr);
        f->set_cur_table(f->get_table_property(QStringLiteral("01")));
        // Every pass takes a new number, giving X1, X2 and X3 to the inserted people, so no case
        // collides with a key saved by an earlier one.
        const QString per = QStringLiteral("X%1").arg(++n);
        if (c.insert) {
            set_edit_state(f, es_insert);
            ASSERT_TRUE(f->record_insert());
            f->dbc_m->findField(QStringLiteral("PER_NO"))->setAsString(per);
            f->dbc_m->findField(QStringLiteral("PER_NM"))->setAsString(S("测试"));
        } else {
            ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("PER_NO"), QStringLiteral("P002")));
            set_edit_state(f, es_modify);
            ASSERT_TRUE(f->record_edit());
            f->dbc_m->edit();
        }
        // An empty number is stored as null through clear(), not as an empty string.
        if (*c.idcard)
            f->dbc_m->findField(QStringLiteral("IDCARD_NO"))->setAsString(QString::fromLatin1(c.idcard));
        else
            f->dbc_m->findField(QStringLiteral("IDCARD_NO"))->clear();
        // Emptied right before the save, so that the messages checked below are those of the save
        // and not of opening or editing the form.
        rec.calls.clear();
        EXPECT_EQ(f->record_save(true), c.saved) << rec.texts().join(u'|').toStdString();
        const QString key = c.insert ? per : QStringLiteral("P002");
        // coalesce turns a null number into '', which lets the case without a number be compared
        // with its empty idcard like the others.
        const QString stored = dm->morvi_erp
                                   .scalar(QStringLiteral("select coalesce(IDCARD_NO, '') from C_PERSON where PER_NO='")
                                           + key + u'\'')
                                   .toString();
        if (c.saved) {
            EXPECT_EQ(stored.trimmed(), QString::fromLatin1(c.idcard));
            EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
        } else {
            // Must be an ASSERT: last() on an empty list is not allowed, so the test has to stop
            // here when no message came.
            ASSERT_FALSE(rec.calls.isEmpty());
            EXPECT_EQ(rec.calls.last().text, S("该员工的身份证已存在于黑名单之中!"));
            // A refusal writes nothing to the table and leaves the form inserting, so what the
            // user typed is still there to correct.
            EXPECT_EQ(erp_count(QStringLiteral("select count(*) from C_PERSON where PER_NO='") + per + u'\''), 0);
            EXPECT_EQ(f->edit_state, es_insert);
        }
        delete f;
    }

    // After a refusal the user corrects the number and saves, or cancels.
    for (const bool correct : {true, false}) {
        SCOPED_TRACE(correct ? "corrected" : "cancelled");
        auto* f = open_form<TF_person>(program(QStringLiteral("703"), S("TF_person")), S("TF_person"));
        ASSERT_NE(f, nullptr);
        f->set_cur_table(f->get_table_property(QStringLiteral("01")));
        // Counted before the insert, so that the cancelled pass can show that the pending row is
        // gone again.
        const int rows = f->dbc_m->recordCount();
        set_edit_state(f, es_insert);
        ASSERT_TRUE(f->record_insert());
        f->dbc_m->findField(QStringLiteral("PER_NO"))->setAsString(QStringLiteral("Y1"));
        f->dbc_m->findField(QStringLiteral("IDCARD_NO"))->setAsString(QStringLiteral("110101198505051111"));
        EXPECT_FALSE(f->record_save(true));
        if (correct) {
            // Called before the field is written, so the dataset accepts the new number whatever
            // state the refused save left it in.
            f->dbc_m->edit();
            f->dbc_m->findField(QStringLiteral("IDCARD_NO"))->setAsString(QStringLiteral("110101197707077777"));
            EXPECT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
            EXPECT_EQ(erp_count(QStringLiteral("select count(*) from C_PERSON where PER_NO='Y1'")), 1);
        } else {
            EXPECT_TRUE(f->record_cancel());
            EXPECT_EQ(f->dbc_m->recordCount(), rows);
            EXPECT_FALSE(f->dbc_m->locate(QStringLiteral("PER_NO"), QStringLiteral("Y1")));
        }
        // Both passes insert the key Y1, so the row saved by the corrected pass must go before the
        // next one. After the cancelled pass there is nothing to delete.
        erp_exec(QStringLiteral("delete from C_PERSON where PER_NO='Y1'"));
        delete f;
    }
}

// --- day fields -----------------------------------------------------------------------

TEST_F(MonthClassCard, DayFieldsShowShiftAndKindAndTypingSetsTheShiftOnly)
{
    add_month_rows();
    TF_month_class_card* f = calendar_form();
    ASSERT_NE(f, nullptr);
    rv::ClientDataset* ds = f->dbc_m;
    ASSERT_EQ(ds->recordCount(), 3) << "only the queried month's rows";
    ASSERT_TRUE(ds->locate(QStringLiteral("PER_NO"), QStringLiteral("T1")));
    struct Shown {
        QVariant shift, kind;
        const char* text;
    };
    // The kind is shown only beside a shift: A with C gives "A:C", while C alone gives an empty
    // text. A single blank counts as empty on either side, just as null does.
    const Shown shown[] = {
        {QStringLiteral("A"), QStringLiteral("C"), "A:C"},
        {QStringLiteral("A"), QVariant(), "A"},
        {QStringLiteral("A"), QStringLiteral(" "), "A"},
        {QVariant(), QStringLiteral("C"), ""},
        {QStringLiteral(" "), QStringLiteral("C"), ""},
    };
    start_edit(f);
    ds->edit();
    for (const Shown& c : shown) {
        // setValue stores the raw values and displayText puts the two fields together, so this
        // checks the way out. The loop below uses setText to check the way in.
        ds->findField(QStringLiteral("DAY03"))->setValue(c.shift);
        ds->findField(QStringLiteral("KIND03"))->setValue(c.kind);
        EXPECT_EQ(ds->findField(QStringLiteral("DAY03"))->displayText(), S(c.text)) << c.text;
    }
    struct Typed {
        const char* text;
        const char* shift;
    };
    // Only what stands before the colon is taken: "N:B" and "N:" both store N. With nothing before
    // it, as in ":B" or an empty entry, the shift becomes null.
    const Typed typed[] = {{"N:B", "N"}, {"R", "R"}, {"N:", "N"}, {":B", "<null>"}, {"", "<null>"}};
    for (const Typed& c : typed) {
        // The kind is put back to C before each entry, so a typed "B" that reached the kind field
        // would show up as a change.
        ds->findField(QStringLiteral("KIND03"))->setValue(QStringLiteral("C"));
        ds->findField(QStringLiteral("DAY03"))->setText(S(c.text));
        EXPECT_EQ(value(ds, QStringLiteral("DAY03")), S(c.shift)) << c.text;
        EXPECT_EQ(value(ds, QStringLiteral("KIND03")), S("C")) << c.text;
    }
    // Drops all the trial values on day 3, so the row is back to what add_month_rows stored before
    // the grid is checked.
    ds->cancel();

    // The grid shows the same text.
    rv::GridView* view = TF_dbchild::grid_view(f->get_table_property(QStringLiteral("01"))->grid);
    ASSERT_NE(view, nullptr);
    ds->edit();
    // Only the kind is changed. The shift A of day 10 comes from add_month_rows, which is why the
    // cell is expected to read "A:C".
    ds->findField(QStringLiteral("KIND10"))->setValue(QStringLiteral("C"));
    ds->post();
    // The dataset's record number and the grid's row are separate counts, so the model translates
    // one into the other.
    const int row = view->model()->rowOfRecNo(ds->recNo());
    // Stays -1 when no column shows DAY10, and the ASSERT below then stops the test before the
    // model is asked for that column.
    int col = -1;
    for (int i = 0; i < view->columnCount(); ++i)
        if (view->column(i)->fieldName.compare(QLatin1String("DAY10"), Qt::CaseInsensitive) == 0)
            col = i;
    ASSERT_GE(col, 0);
    EXPECT_EQ(view->model()->displayText(row, col), S("A:C"));
}

TEST_F(MonthClassCard, CellStylesBySundayAndKind)
{
    add_month_rows();
    TF_month_class_card* f = calendar_form();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->yyyymm, QString::fromLatin1(month));
    using St = TF_month_class_card;
    // Handed in as the style the cell already has. Getting it back means that no rule applied and
    // the cell's style was left alone.
    const int keep = 3;
    struct Case {
        const char* field;
        const char* text;
        int style; // a form style, or -1 for "kept"
    };
    // 1 December 2030 is a Sunday, the 2nd a Monday; the month has 31 days.
    const Case cases[] = {
        {"DAY01", "A", St::cxzm_column},    {"DAY01", "A:B", St::cxzm_zm},  {"DAY01", "A:C", St::cxzm_gj},
        {"DAY01", "A:D", St::cxzm_gb},      {"DAY01", "A:A", St::cxzm_column}, {"DAY02", "A:B", St::cxzm},
        {"DAY02", "A:C", St::cxgj},         {"DAY02", "A:D", St::cxgb},     {"DAY02", "A:A", -1},
        {"DAY02", "A", -1},                 {"DAY02", "A:CD", -1},          {"KIND08", "A:C", St::cxzm_gj},
        {"DAY31", "A:C", St::cxgj},         {"DAY32", "A:C", -1},           {"DAY00", "A:C", -1},
        {"PER_NO", "A:C", -1},              {"YYYYMM", "A:C", -1},
    };
    for (const Case& c : cases) {
        // The table holds the form's own style names. card_style turns such a name into the index
        // that day_cell_style returns, so both sides are compared as indexes.
        const int expected = c.style < 0 ? keep : f->card_style(St::Tcard_style(c.style));
        EXPECT_EQ(f->day_cell_style(S(c.field), S(c.text), keep), expected) << c.field << " " << c.text;
    }
    // The month is changed without a query, which shows that the date is worked out from yyyymm.
    // Day 31 gave a style in December and has no date in November.
    f->yyyymm = QStringLiteral("2030-11");
    EXPECT_EQ(f->day_cell_style(QStringLiteral("DAY31"), QStringLiteral("A:C"), keep), keep) << "no 31 November";

    // The styles as the grid paints them: light blue, blue, bold on a
    // Monday; button face on a Sunday.
    f->yyyymm = QString::fromLatin1(month);
    EXPECT_EQ(f->StyleRepository[size_t(f->card_style(St::cxgj))].color, QColor(164, 196, 235));
    rv::GridView* view = TF_dbchild::grid_view(f->get_table_property(QStringLiteral("01"))->grid);
    ASSERT_NE(view, nullptr);
    rv::ClientDataset* ds = f->dbc_m;
    ASSERT_TRUE(ds->locate(QStringLiteral("PER_NO"), QStringLiteral("T1")));
    start_edit(f);
    ds->edit();
    // With shift A on both days the texts become "A:C", so by the table above the Sunday should
    // take cxzm_gj and the Monday cxgj.
    ds->findField(QStringLiteral("KIND01"))->setValue(QStringLiteral("C"));
    ds->findField(QStringLiteral("KIND02"))->setValue(QStringLiteral("C"));
    ds->post();
    const int row = view->model()->rowOfRecNo(ds->recNo());
    // Finds the cell by field name, because the column's position depends on the grid's layout. An
    // invalid index comes back when no column has that field.
    auto cell = [&](const char* field) {
        for (int i = 0; i < view->columnCount(); ++i)
            if (view->column(i)->fieldName.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                return view->model()->index(row, i);
        return QModelIndex();
    };
    const QModelIndex monday = cell("DAY02"), sunday = cell("DAY01");
    ASSERT_TRUE(monday.isValid());
    EXPECT_EQ(monday.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(164, 196, 235));
    EXPECT_EQ(monday.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
    EXPECT_TRUE(monday.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(sunday.data(Qt::BackgroundRole).value<QBrush>().color(),
              f->StyleRepository[size_t(f->card_style(St::cxzm_gj))].color);
    EXPECT_EQ(sunday.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
}

// The program just opened, before any 查询: its rows are the month of the
// parameter's default, and their cells are styled by that month and shown
// in the calendar from the start, as after a query.
TEST_F(MonthClassCard, TheOpeningReadStylesItsRowsByTheDefaultMonth)
{
    add_month_rows();
    // Written before the form opens, since it is the opening read that is tested. T1 then shows
    // "A:D" on Sunday the 1st and "A:C" on Monday the 2nd.
    erp_exec(QStringLiteral("update C_MONTH_CLASS_CARD set KIND02 = 'C', KIND01 = 'D' where PER_NO = 'T1'"));
    // Expecting exactly one changed row proves that the parameter exists. With none changed, the
    // form would open on some other month and the checks below would fail for an unrelated reason.
    ASSERT_EQ(sys_exec(QStringLiteral("update P_PROGRAM_PARAM set DEFAULT_VALUE = '%1' where SYS_ID = 5 and "
                                      "PROGRAM_NO = 705 and PARAM_NO = 'yyyymm'")
                           .arg(QString::fromLatin1(month))),
              1);
    // Opened directly and not through calendar_form, which would set the month and run the query,
    // hiding what the opening itself does.
    auto* f = open_form<TF_month_class_card>(program(QStringLiteral("705"), QStringLiteral("TF_month_class_card")),
                                             QStringLiteral("TF_month_class_card"));
    ASSERT_NE(f, nullptr);
    f->resize(1200, 600);
    f->show();
    ASSERT_EQ(f->dbc_m->recordCount(), 3);
    using St = TF_month_class_card;
    rv::GridView* view = TF_dbchild::grid_view(f->get_table_property(QStringLiteral("01"))->grid);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("PER_NO"), QStringLiteral("T1")));
    const int row = view->model()->rowOfRecNo(f->dbc_m->recNo());
    auto cell = [&](const char* field) {
        for (int i = 0; i < view->columnCount(); ++i)
            if (view->column(i)->fieldName.compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                return view->model()->index(row, i);
        return QModelIndex();
    };
    // Tuesday the 3rd still has kind A and serves as the contrast: its text must not be blue while
    // Monday's is.
    const QModelIndex sunday = cell("DAY01"), monday = cell("DAY02"), tuesday = cell("DAY03");
    ASSERT_TRUE(sunday.isValid() && monday.isValid() && tuesday.isValid());
    EXPECT_EQ(monday.data().toString().toStdString(), "A:C");
    EXPECT_EQ(monday.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
    EXPECT_TRUE(monday.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(monday.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(164, 196, 235));
    EXPECT_EQ(sunday.data(Qt::BackgroundRole).value<QBrush>().color(),
              f->StyleRepository[size_t(f->card_style(St::cxzm_gb))].color);
    EXPECT_NE(tuesday.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
    EXPECT_EQ(f->calendar->monthShown(), 12);
    EXPECT_EQ(f->calendar->yearShown(), 2030);
    f->close();
}

// --- calendar --------------------------------------------------------------------------

namespace {

// Pixels of exactly that colour in a part of the image.
int count_color(const QImage& img, const QRect& part, const QColor& color)
{
    // The comparison is exact, so the blended pixels at the edge of smoothed letters do not count.
    // QRect's bottom and right are the last row and column inside it, hence the <= in both loops.
    int n = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            if (img.pixelColor(x, y) == color)
                ++n;
    return n;
}

} // namespace

// Draws single days into an image and counts pixels by colour and area, so the checks do not
// depend on the exact shape of the letters.
TEST_F(MonthClassCard, CalendarDrawsTheShiftInTheKindsColour)
{
    add_month_rows();
    TF_month_class_card* f = calendar_form();
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->calendar, nullptr);
    EXPECT_EQ(f->calendar->parentWidget(), f->pnl_M);
    EXPECT_EQ(f->calendar->monthShown(), 12);
    EXPECT_EQ(f->calendar->yearShown(), 2030);
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("PER_NO"), QStringLiteral("T2")));
    struct Case {
        const char* kind;
        QColor color;
    };
    // Kind A and no kind are both drawn in black; the other three each have a colour of their own.
    const Case cases[] = {
        {"C", QColor(Qt::blue)}, {"D", QColor(128, 0, 128)}, {"B", QColor(255, 0, 255)}, {"A", QColor(Qt::black)}, {"", QColor(Qt::black)},
    };
    const QDate tuesday(2030, 12, 3);
    const QRect rect(0, 0, 80, 60);
    // The two areas do not overlap: the shift is looked for from x 40 and y 30 on, the day number
    // up to x 29 and y 27. A black day number therefore cannot pass for a black shift.
    const QRect bottom_right(40, 30, 40, 30), top_left(0, 0, 30, 28);
    start_edit(f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        f->dbc_m->edit();
        // The empty case is stored as null, so it tests a day without a kind and not one with an
        // empty text.
        f->dbc_m->findField(QStringLiteral("KIND03"))->setValue(*c.kind ? QVariant(S(c.kind)) : QVariant());
        f->dbc_m->post();
        // A new QImage has undefined contents, so whatever is counted afterwards must have been
        // painted by draw_day, the background included.
        QImage img(rect.size(), QImage::Format_RGB32);
        QPainter p(&img);
        QFont font = p.font();
        // A font size in pixels does not change with the screen's resolution, and 20 is large
        // enough to leave solid pixels of the pure colour.
        font.setPixelSize(20);
        p.setFont(font);
        f->calendar->draw_day(p, rect, tuesday, false);
        p.end();
        EXPECT_GT(count_color(img, bottom_right, c.color), 5) << "the shift A at the bottom right";
        EXPECT_GT(count_color(img, top_left, Qt::black), 5) << "the day number";
    }
    // A Saturday's number is blue; a selected day is filled sky blue; a day
    // of another month stays empty.
    QImage img(rect.size(), QImage::Format_RGB32);
    QPainter p(&img);
    QFont font = p.font();
    font.setPixelSize(20);
    p.setFont(font);
    f->calendar->draw_day(p, rect, QDate(2030, 12, 7), true);
    p.end();
    EXPECT_GT(count_color(img, top_left, Qt::blue), 5);
    // The cell has 80 x 60 = 4800 pixels. More than 1000 in sky blue means a filled background and
    // not just a frame or a few strokes.
    EXPECT_GT(count_color(img, rect, TCalendar_::sky_blue()), 1000);
    QImage other(rect.size(), QImage::Format_RGB32);
    QPainter q(&other);
    f->calendar->draw_day(q, rect, QDate(2030, 11, 30), false);
    q.end();
    // Every pixel has to be white, 4800 of them, so neither a day number nor a shift may be drawn
    // for 30 November while December is shown.
    EXPECT_EQ(count_color(other, rect, Qt::white), rect.width() * rect.height());
}

TEST_F(MonthClassCard, CalendarDoubleClickRunsTheKindsValueHelpOnlyWhileEditing)
{
    // Replaces the value help by a record of its calls, so the double click can be checked without
    // a dialog opening. Each entry joins the field's name and the definition's sel_no, or "-"
    // where no definition was passed.
    struct TF_help : TF_month_class_card {
        using TF_month_class_card::TF_month_class_card;
        QStringList calls;
        bool kind_value_help(rv::Field* field, Tselect_rec* definition) override
        {
            calls << field->fieldName().toUpper() + u'|' + (definition ? definition->sel_no : QStringLiteral("-"));
            return true;
        }
    };
    register_form_class(QStringLiteral("TF_help"), [](QWidget* o) -> TF_child* { return new TF_help(o); });
    add_month_rows();
    auto* f = calendar_form<TF_help>("TF_help");
    ASSERT_NE(f, nullptr);
    // The selected date decides the field: the 9th leads to KIND09.
    f->calendar->setSelectedDate(QDate(2030, 12, 9));
    f->calendar_dbl_click();
    EXPECT_TRUE(f->calls.isEmpty()) << "browsing";
    set_edit_state(f, es_modify);
    ASSERT_TRUE(f->record_edit());
    f->calendar_dbl_click();
    // Exactly one entry is expected, because the double click made while browsing must have added
    // none.
    EXPECT_EQ(f->calls, QStringList{QStringLiteral("KIND09|kqkind_no")});
    unregister_form_class(QStringLiteral("TF_help"));
}

// --- batch dialog -----------------------------------------------------------------------

TEST_F(MonthClassCard, BatchDialogFillsFromTheOwnersRow)
{
    add_month_rows();
    // The dates lie on both sides of the two limits. For a row of December 2030 the dialog should
    // take the holidays from 1 November to 31 December, so the first and the last of these are
    // left out.
    for (const char* d : {"2030-10-31", "2030-11-01", "2030-11-30", "2030-12-31", "2031-01-01"})
        erp_exec(QStringLiteral("insert into C_DATE_HOLIDAY (HOLIDAY_DATE) values ('%1')").arg(QString::fromLatin1(d)));
    TF_month_class_card* f = calendar_form();
    ASSERT_NE(f, nullptr);
    auto* dlg_owned = new TF_month_class_card_edit(f); // the form frees it
    TF_month_class_card_edit& dlg = *dlg_owned;
    // FormShow is called directly, which fills the dialog from the owner's current row without
    // showing it or waiting for a user.
    dlg.FormShow();
    EXPECT_EQ(dlg.owner_form, f);
    EXPECT_EQ(dlg.DateTimePicker1->date(), QDate(2030, 12, 1));
    EXPECT_EQ(dlg.DateTimePicker2->date(), QDate(2030, 12, 28));
    auto items = [](QComboBox* c) {
        QStringList l;
        for (int i = 0; i < c->count(); ++i)
            l << c->itemText(i);
        return l;
    };
    const QStringList shifts{QString(), S("A 白班"), S("N 夜班"), S("R 休息")};
    const QStringList kinds{S("A 正常上班"), S("B 休息日"), S("C 国定假日"), S("D 请假")};
    // The boxes come in pairs: an odd number holds shifts, with an empty item first for clearing a
    // day, and the even number after it holds kinds, which have no empty item.
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(items(dlg.ComboBox[i]), i % 2 ? shifts : kinds) << i;
        EXPECT_EQ(dlg.ComboBox[i]->currentIndex(), -1) << i;
        EXPECT_FALSE(dlg.CheckBox[i]->isChecked()) << i;
    }
    EXPECT_EQ(dlg.holiday_list, (QStringList{S("2030-11-01"), S("2030-11-30"), S("2030-12-31")}));
    dlg.ComboBox[4]->setCurrentIndex(1);
    EXPECT_TRUE(dlg.CheckBox[4]->isChecked()) << "choosing ticks 更新";

    // A row without a month: today in both pickers.
    start_edit(f);
    f->dbc_m->edit();
    // A value that is no month, left unposted in the row. The cancel further down takes it back.
    f->dbc_m->findField(QStringLiteral("YYYYMM"))->setValue(QStringLiteral("xx"));
    auto* dlg2_owned = new TF_month_class_card_edit(f);
    TF_month_class_card_edit& dlg2 = *dlg2_owned;
    dlg2.FormShow();
    EXPECT_EQ(dlg2.DateTimePicker1->date(), QDate::currentDate());
    EXPECT_EQ(dlg2.DateTimePicker2->date(), QDate::currentDate());
    f->dbc_m->cancel();

    // Any other owner: nothing is read and nothing happens.
    QWidget plain;
    // Both objects live on the stack, and plain has to be declared first. The dialog is then
    // destroyed before its parent, which would otherwise try to delete it.
    TF_month_class_card_edit dlg3(&plain);
    EXPECT_EQ(dlg3.owner_form, nullptr);
    dlg3.FormShow();
    rec.calls.clear();
    dlg3.bt_okClick();
    EXPECT_TRUE(rec.calls.isEmpty());
    EXPECT_EQ(dlg3.ComboBox[1]->count(), 0);
}

TEST_F(MonthClassCard, BatchSetsTheRangeFromTheMonthBeforeKeepingAuditedRowsAndPosition)
{
    add_month_rows();
    erp_exec(QStringLiteral("insert into C_DATE_HOLIDAY (HOLIDAY_DATE) values ('2030-11-30')"));
    struct Case {
        const char* what;
        bool sunday_box; // the Sunday shift's box stays ticked
        // The values expected for people who are not audited. Those of an audited person are all
        // "A", whatever stands here.
        const char* expected[5][2]; // days 28, 29, 30, 01, 02: shift, kind
    };
    // 29 Nov 2030 is a Friday, the 30th a Saturday and a holiday, 1 Dec a Sunday.
    const Case cases[] = {
        {"Sunday shift emptied", true, {{"A", "A"}, {"N", "A"}, {"R", "C"}, {"<null>", "B"}, {"N", "A"}}},
        {"Sunday shift box unticked", false, {{"A", "A"}, {"N", "A"}, {"R", "C"}, {"A", "B"}, {"N", "A"}}},
    };
    const char* const days[5] = {"28", "29", "30", "01", "02"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TF_month_class_card_audit::audited = {QStringLiteral("T2")};
        auto* f = calendar_form<TF_month_class_card_audit>("TF_month_class_card_audit");
        ASSERT_NE(f, nullptr);
        rv::ClientDataset* ds = f->dbc_m;
        // Starting on T3 and not on the first row makes a lost position visible, should the batch
        // not return to where it began.
        ASSERT_TRUE(ds->locate(QStringLiteral("PER_NO"), QStringLiteral("T3")));
        const int position = ds->recNo();
        start_edit(f);
        auto* dlg_owned = new TF_month_class_card_edit(f);
        TF_month_class_card_edit& dlg = *dlg_owned;
        dlg.FormShow();
        // The range crosses the end of November, yet both parts go into the same row of 2030-12:
        // the 29th and 30th of November fill DAY29 and DAY30, the 1st and 2nd of December fill
        // DAY01 and DAY02.
        dlg.DateTimePicker1->setDate(QDate(2030, 11, 29));
        dlg.DateTimePicker2->setDate(QDate(2030, 12, 2));
        // Boxes 1 and 2 serve weekdays, 3 and 4 Sundays, 5 and 6 holidays. findText returns -1 for
        // a missing item, which would select nothing and leave that pair without a value.
        dlg.ComboBox[1]->setCurrentIndex(dlg.ComboBox[1]->findText(S("N 夜班")));
        dlg.ComboBox[2]->setCurrentIndex(dlg.ComboBox[2]->findText(S("A 正常上班")));
        dlg.ComboBox[3]->setCurrentIndex(0); // the empty item
        dlg.ComboBox[4]->setCurrentIndex(dlg.ComboBox[4]->findText(S("B 休息日")));
        dlg.ComboBox[5]->setCurrentIndex(dlg.ComboBox[5]->findText(S("R 休息")));
        dlg.ComboBox[6]->setCurrentIndex(dlg.ComboBox[6]->findText(S("C 国定假日")));
        // The empty item is the current one already when the list opens on
        // it; ticking is the user's.
        dlg.CheckBox[3]->setChecked(c.sunday_box);
        rec.calls.clear();
        dlg.bt_okClick();
        EXPECT_EQ(rec.texts(), QStringList{lang_msg(QStringLiteral("opr_succ"))});
        EXPECT_EQ(ds->recNo(), position) << "position kept";
        EXPECT_EQ(value(ds, QStringLiteral("PER_NO")), S("T3"));
        for (const char* per : {"T1", "T2", "T3"}) {
            ASSERT_TRUE(ds->locate(QStringLiteral("PER_NO"), QString::fromLatin1(per)));
            const bool audited = QLatin1String(per) == QLatin1String("T2");
            for (int d = 0; d < 5; ++d) {
                const QString dd = QString::fromLatin1(days[d]);
                EXPECT_EQ(value(ds, QStringLiteral("DAY") + dd), audited ? S("A") : S(c.expected[d][0]))
                    << per << " day " << days[d];
                EXPECT_EQ(value(ds, QStringLiteral("KIND") + dd), audited ? S("A") : S(c.expected[d][1]))
                    << per << " kind " << days[d];
            }
        }
        // Saved as the user saves.
        ASSERT_TRUE(f->record_save(true)) << rec.texts().join(u'|').toStdString();
        // Read from the database to show that the changes were saved and not just held in the
        // form. In SQL a null operand makes the whole concatenation null, so the emptied DAY01 is
        // replaced by '-'.
        EXPECT_EQ(dm->morvi_erp
                      .scalar(QStringLiteral("select DAY29 || '/' || KIND30 || '/' || coalesce(DAY01, '-') from "
                                             "C_MONTH_CLASS_CARD where PER_NO='T1' and YYYYMM='2030-12'"))
                      .toString(),
                  c.sunday_box ? S("N/C/-") : S("N/C/A"));
        EXPECT_EQ(erp_count(QStringLiteral("select count(*) from C_MONTH_CLASS_CARD where PER_NO='T2' and DAY29='A'")),
                  1);
        delete f;
        // Puts the days touched by the range back to A, so that the second case starts from the
        // same rows as the first. Day 28 needs no reset, as the batch leaves it alone.
        erp_exec(QStringLiteral("update C_MONTH_CLASS_CARD set DAY29='A', KIND29='A', DAY30='A', KIND30='A', "
                                "DAY01='A', KIND01='A', DAY02='A', KIND02='A'"));
    }
}

// Pressing OK while the form is browsing: the batch goes through when an enabled edit button can
// put the form into edit, and otherwise changes nothing and tells the user.
TEST_F(MonthClassCard, BatchPutsABrowsingFormIntoEditOrRefuses)
{
    add_month_rows();
    struct Case {
        const char* what;
        bool toolbar;
        bool may_edit;
        bool changed;
    };
    const Case cases[] = {
        {"edit button pressed first", true, true, true},
        {"no edit right", true, false, false},
        {"no main window", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Created anew in each pass and destroyed at its end, after the form has been deleted. In
        // the last case it stays empty, so there is no toolbar button to press.
        std::unique_ptr<testsupport::ToolbarHost> host;
        if (c.toolbar)
            host = std::make_unique<testsupport::ToolbarHost>("bt_edit");
        TF_month_class_card* f = calendar_form();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->edit_state, es_browse);
        if (host) {
            host->button->setEnabled(c.may_edit);
            // Does what start_edit does, but on the button's click. A disabled QToolButton emits
            // no clicked when click() is called, so without the edit right the form stays in
            // browse.
            QObject::connect(host->button, &QToolButton::clicked, f, [f] {
                set_edit_state(f, es_modify);
                f->record_edit();
            });
        }
        auto* dlg_owned = new TF_month_class_card_edit(f);
        TF_month_class_card_edit& dlg = *dlg_owned;
        dlg.FormShow();
        dlg.ComboBox[1]->setCurrentIndex(dlg.ComboBox[1]->findText(S("N 夜班")));
        // A range of one day, Monday the 2nd, so the weekday shift from the first box is the one
        // that applies.
        dlg.DateTimePicker1->setDate(QDate(2030, 12, 2));
        dlg.DateTimePicker2->setDate(QDate(2030, 12, 2));
        rec.calls.clear();
        dlg.bt_okClick();
        ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("PER_NO"), QStringLiteral("T1")));
        EXPECT_EQ(value(f->dbc_m, QStringLiteral("DAY02")), c.changed ? S("N") : S("A"));
        if (c.changed) {
            EXPECT_EQ(f->edit_state, es_modify);
        } else {
            EXPECT_EQ(rec.texts(), QStringList{S("只有在编辑状态下才能修改班次!")});
            EXPECT_EQ(f->edit_state, es_browse);
        }
        set_edit_state(f, es_browse);
        delete f;
    }
}

// The extension "01" of the calendar program opens the dialog by its class.
TEST_F(MonthClassCard, ObjExtensionOpensTheBatchDialog)
{
    // The rights query reads the user and the system as the session has them.
    global_params << QStringLiteral("user_no=admin") << QStringLiteral("sys_id=5");
    add_month_rows();
    TF_month_class_card* f = calendar_form();
    ASSERT_NE(f, nullptr);
    Textend_rec* ext = f->find_extend(QStringLiteral("01"));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->extend_type, S("obj"));
    EXPECT_EQ(ext->extend_nm, S("班次批量修改"));
    QString seen;
    // Queued before run_extend, because the dialog's own event loop is where it fires. It notes
    // what the dialog shows and closes it, so that the call can return.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TF_month_class_card_edit*>(w); d && d->isVisible()) {
                seen = d->windowTitle() + u'|' + d->DateTimePicker1->date().toString(Qt::ISODate);
                d->bt_close->click();
            }
    });
    EXPECT_TRUE(f->run_extend(QStringLiteral("01")));
    EXPECT_EQ(seen, S("班次批量修改|2030-12-01"));

    // A read-only database opens nothing.
    seen.clear();
    // A global flag, set back below before the last check, so that later tests do not run as if
    // the database were read-only.
    db_read_only = true;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TF_month_class_card_edit*>(w); d && d->isVisible()) {
                seen = S("opened");
                d->bt_close->click();
            }
    });
    EXPECT_FALSE(f->run_extend(QStringLiteral("01")));
    // No dialog loop ran this time, so the queued shot may still be waiting. Running it here means
    // it has looked for a dialog before seen is checked, and it does not outlive the variable it
    // captures.
    QCoreApplication::processEvents();
    db_read_only = false;
    EXPECT_TRUE(seen.isEmpty());
}

} // namespace

namespace {

// --- shifts on the designed panel -------------------------------------------------------

TEST_F(MonthClassCard, ShiftFormShowsTheRowOnItsDesignedPanel)
{
    auto* f = open_form<TF_class_card_ext>(program(QStringLiteral("704"), S("TF_class_card_ext")),
                                            S("TF_class_card_ext"));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(rec.texts().isEmpty()) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("CLASSCARD_NO"), QStringLiteral("A")));
    // The data form made no controls of its own beside the designed ones.
    EXPECT_EQ(f->pnl_M->findChildren<rv::DataLineEdit*>().size(), 5 + 18 + 2 + 3);
    EXPECT_EQ(f->pnl_M->findChildren<rv::DataCheckBox*>().size(), 4);
    EXPECT_EQ(f->pnl_M->findChildren<rv::DataComboBox*>().size(), 3);
    auto text = [f](const char* name) {
        auto* e = f->pnl_M->findChild<QLineEdit*>(QString::fromLatin1(name));
        return e ? e->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(text("ed_classcard_no"), S("A"));
    EXPECT_EQ(text("ed_classcard_nm"), S("白班"));
    EXPECT_EQ(text("ed_time1_2"), S("08:00"));
    EXPECT_EQ(text("ed_time2_5"), S("17:00"));
    EXPECT_EQ(text("ed_min_time"), S("07:00"));
    auto* over = f->pnl_M->findChild<rv::DataCheckBox*>(QStringLiteral("chk_has_over_hour"));
    ASSERT_NE(over, nullptr);
    EXPECT_TRUE(over->isChecked());
    EXPECT_FALSE(f->pnl_M->findChild<rv::DataCheckBox*>(QStringLiteral("chk_free_card"))->isChecked());
    EXPECT_EQ(f->pnl_M->findChild<rv::DataComboBox*>(QStringLiteral("cmb_over_type"))->currentText(),
              S("D:抵扣正班;"));
    EXPECT_EQ(f->pnl_M->findChild<rv::DataComboBox*>(QStringLiteral("cmb_one_free_card"))->currentText(), S("0:无"));
    // The panel follows the current row.
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("CLASSCARD_NO"), QStringLiteral("N")));
    // The same control showed 08:00 for shift A. Reading 20:00 now proves that it follows the
    // dataset after locate and was not filled just once.
    EXPECT_EQ(text("ed_time1_2"), S("20:00"));
}

} // namespace
