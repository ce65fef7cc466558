/*
 * Adds the special behaviour of two data forms and leaves the rest to their base classes. The
 * person form looks up the ID card numbers of newly inserted rows in a reject table before it
 * hands the save to the base class, and moves to the row it refuses. The shift form builds its
 * edit panel in the constructor with small helpers that bind controls to fields of one data
 * source. Its init_form runs the base version first and then hooks into the opening of the
 * dataset, so that the time fields themselves, rather than the controls, widen or refuse typed
 * text.
 */
#include "forms/person_forms.h"

#include "core/dm_data.h"

#include "platform/data/clientdataset.h"
#include "platform/data/datapacket.h"

#include "platform/sys/messages.h"
#include "platform/ui/data_controls.h"
#include "platform/sys/text_util.h"
#include "platform/value/value.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>

namespace {

} // namespace

// --- TF_person ------------------------------------------------------------------------

TF_person::TF_person(QWidget* owner) : TF_one_Cxgrid(owner)
{
    setWindowTitle(S("人事资料设置作业"));
}

// Looks the number up in R_reject and answers false when there is no data module. dbs belongs to
// Dm_Data, so it is closed before use and again afterwards; the answer is read into found before
// that second close.
bool TF_person::blacklisted(const QString& idcard_no)
{
    if (!Dm_Data)
        return false;
    rv::ClientDataset& dbs = Dm_Data->dbs;
    dbs.close();
    dbs.setCommandText(QStringLiteral("select idcard_no from R_reject where idcard_no= :idcard_no "));
    dbs.params().setValue(QStringLiteral("idcard_no"), idcard_no);
    dbs.open();
    // A row whose number is null or empty is not a hit, so a person without a number is not
    // refused because of a blank entry.
    const bool found = !dbs.isEmpty() && !dbs.field(0)->isNull() && !dbs.field(0)->asString().isEmpty();
    dbs.close();
    return found;
}

// The check runs in state es_insert; other saves go straight to the base class. The first listed
// number ends the save with false before the base method is called, so one refused person holds
// back the whole batch.
bool TF_person::record_save(bool show_messages)
{
    if (edit_state == es_insert) {
        // A row still being edited is posted first, so that its values are among the changes read
        // below.
        if (dbc_m->editing())
            dbc_m->post();
        rv::ClientDataset* current = cur_table && cur_table->dataset ? cur_table->dataset : dbc_m;
        // Every new person of this save, not only the current row: an
        // import or a second new row puts several in before one 保存.
        const rv::DataPacket delta = current->delta();
        // The value stays -1 when the table has no idcard_no field, and the check is then skipped.
        int id_col = -1;
        for (int i = 0; i < int(delta.fields.size()); ++i)
            if (delta.fields[size_t(i)].def.name.compare(QStringLiteral("idcard_no"), Qt::CaseInsensitive) == 0)
                id_col = i;
        if (id_col >= 0) {
            const rv::RowLayout layout = delta.layout();
            for (const rv::DataPacket::Row& r : delta.rows) {
                // The changes can also hold rows with another status, such as edited persons; just
                // new rows are looked up.
                if (r.status != std::uint8_t(rv::UpdateStatus::Inserted) || !r.row)
                    continue;
                const QVariant id = layout.value(r.row.get(), id_col);
                const QString text = id.isNull() ? QString() : id.toString();
                if (!blacklisted(text))
                    continue;
                show_new_row_with(current, text);
                // Without messages (an import saving row by row) the reason
                // goes to the caller, as every refused save gives it.
                const QString refusal = S("该员工的身份证已存在于黑名单之中!");
                if (show_messages)
                    rv::msg::warning(refusal);
                else
                    last_error = refusal;
                return false;
            }
        }
    }
    return TF_one_Cxgrid::record_save(show_messages);
}

// The refused row made current, so that the user sees whom the refusal
// means among the rows he put in.
void TF_person::show_new_row_with(rv::ClientDataset* ds, const QString& idcard_no)
{
    rv::Field* f = ds->findField(QStringLiteral("idcard_no"));
    if (!f)
        return;
    const int at = ds->recNo();
    if (ds->updateStatus() == rv::UpdateStatus::Inserted && !f->isNull() && f->asString() == idcard_no)
        return;
    // Record numbers start at 1. valueAt compares without moving, and the dataset moves on a match
    // because updateStatus speaks of the current row. An older row with the same number does not
    // end the search, and if no new row fits, the starting row is made current again.
    for (int i = 1; i <= ds->recordCount(); ++i) {
        const QVariant v = ds->valueAt(i, f->index());
        if (v.isNull() || v.toString() != idcard_no)
            continue;
        ds->setRecNo(i);
        if (ds->updateStatus() == rv::UpdateStatus::Inserted)
            return;
    }
    ds->setRecNo(at);
}

// --- TF_class_card_ext -----------------------------------------------------------------

namespace {

// fromLatin1 copies the name, so the caller's buffer need not outlive the call; the constructor
// passes names it composes in a loop.
rv::DataLineEdit* edit(QWidget* parent, rv::DataSource* source, const char* field, int width = 60)
{
    auto* e = new rv::DataLineEdit(parent);
    e->setObjectName(QStringLiteral("ed_") + QString::fromLatin1(field));
    e->setDataBinding(source, QString::fromLatin1(field));
    e->setFixedWidth(width);
    return e;
}

rv::DataCheckBox* check(QWidget* parent, rv::DataSource* source, const char* field, const char* caption)
{
    auto* c = new rv::DataCheckBox(S(caption), parent);
    c->setObjectName(QStringLiteral("chk_") + QString::fromLatin1(field));
    c->setDataBinding(source, QString::fromLatin1(field));
    c->setCheckedValue(QStringLiteral("Y"));
    c->setUncheckedValue(QStringLiteral("N"));
    return c;
}

rv::DataComboBox* combo(QWidget* parent, rv::DataSource* source, const char* field, const QStringList& items)
{
    auto* c = new rv::DataComboBox(parent);
    c->setObjectName(QStringLiteral("cmb_") + QString::fromLatin1(field));
    c->setItemsCoded(true);
    c->setItems(items);
    c->setDataBinding(source, QString::fromLatin1(field));
    return c;
}

// A time of day as the clock and the attendance read it: "hh:mm", hours
// 0 to 23. Typed shorter forms are widened ("8", "8:00", "800", "0800" all
// give "08:00"); anything else is refused before it reaches the row, so that
// no shift is stored with a time nobody can clock against.
QString shift_time(const QString& typed)
{
    QString t = typed.trimmed();
    t.replace(QChar(0xFF1A), u':'); // the full-width colon of Chinese input
    if (t.isEmpty())
        return t;
    // Minutes after a colon need two digits: 8:30 passes, 8:5 does not.
    static const QRegularExpression with_colon(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    static const QRegularExpression digits(QStringLiteral("^\\d{1,4}$"));
    // Both stay at -1 when neither pattern fits, so the range test below refuses such text
    // together with values like 24:00 or 8:60.
    int hour = -1, minute = -1;
    if (const QRegularExpressionMatch m = with_colon.match(t); m.hasMatch()) {
        hour = m.captured(1).toInt();
        minute = m.captured(2).toInt();
    } else if (digits.match(t).hasMatch()) {
        // One or two digits are an hour; with three or four the last two are the minutes, so 830
        // gives 8 and 30, and 1745 gives 17 and 45.
        if (t.size() <= 2) {
            hour = t.toInt();
            minute = 0;
        } else {
            hour = t.left(t.size() - 2).toInt();
            minute = t.right(2).toInt();
        }
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        throw rv::DataError(QStringLiteral("“%1”不是有效的时间,请按 时:分 输入(00:00 至 23:59),如 08:00!")
                                .arg(typed.trimmed()));
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

// Accepts time1_1 to time3_6, min_time and max_time as whole names, ignoring case. These must
// agree with the names used in the constructor; a field such as std_hour is not matched and takes
// its text unchanged.
bool is_shift_time_field(const QString& name)
{
    static const QRegularExpression times(QStringLiteral("^(time[123]_[1-6]|min_time|max_time)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return times.match(name).hasMatch();
}

// A label and its control in the next two cells of a row.
void put(QGridLayout* grid, int row, int& col, const char* caption, QWidget* control)
{
    grid->addWidget(new QLabel(S(caption)), row, col++, Qt::AlignRight);
    grid->addWidget(control, row, col++);
}

} // namespace

TF_class_card_ext::TF_class_card_ext(QWidget* owner) : TF_two_ext2(owner)
{
    setWindowTitle(S("班次设置"));
    rv::DataSource* src = dsr_M;
    auto* lay = new QGridLayout(pnl_M);
    lay->setContentsMargins(8, 8, 8, 8);

    auto* top = new QGridLayout;
    int col = 0;
    put(top, 0, col, "编号", edit(pnl_M, src, "classcard_no", 80));
    put(top, 0, col, "名称", edit(pnl_M, src, "classcard_nm", 140));
    col = 0;
    put(top, 1, col, "班段一工时", edit(pnl_M, src, "one_class_hour"));
    put(top, 1, col, "班段二工时", edit(pnl_M, src, "two_class_hour"));
    put(top, 1, col, "班段三工时", edit(pnl_M, src, "three_class_hour"));
    lay->addLayout(top, 0, 0, 1, 3);

    const char* const segments[3] = {"班段一", "班段二", "班段三"};
    const char* const times[6] = {"上班刷卡起始时间", "上班时间", "上班刷卡结束时间",
                                  "下班刷卡起始时间", "下班时间", "下班刷卡结束时间"};
    for (int s = 0; s < 3; ++s) {
        auto* box = new QGroupBox(S(segments[s]), pnl_M);
        box->setObjectName(QStringLiteral("gb_class") + QString::number(s + 1));
        auto* g = new QGridLayout(box);
        for (int i = 0; i < 6; ++i) {
            // The loops count from 0 but the field names from 1: s = 1 and i = 3 give "time2_4",
            // the 下班刷卡起始时间 of 班段二.
            const QByteArray field = QStringLiteral("time%1_%2").arg(s + 1).arg(i + 1).toLatin1();
            g->addWidget(new QLabel(S(times[i]), box), i, 0, Qt::AlignRight);
            g->addWidget(edit(box, src, field.constData()), i, 1);
        }
        lay->addWidget(box, 1, s);
    }

    auto* other = new QGroupBox(S("其它设置"), pnl_M);
    other->setObjectName(QStringLiteral("gb_other"));
    auto* g = new QGridLayout(other);
    col = 0;
    rv::DataLineEdit* min_time = edit(other, src, "min_time");
    rv::DataLineEdit* max_time = edit(other, src, "max_time");
    for (rv::DataLineEdit* e : {min_time, max_time}) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, QColor(255, 255, 225)); // the system's info background
        e->setPalette(p);
    }
    put(g, 0, col, "班次起始时间", min_time);
    put(g, 0, col, "班次结束时间", max_time);
    g->addWidget(check(other, src, "three_class_is_jd", "班段三为晚上加点"), 1, 0, 1, 2);
    g->addWidget(check(other, src, "free_card", "自由刷卡"), 1, 2, 1, 2);
    g->addWidget(check(other, src, "has_over_hour", "超正班为加班"), 2, 0, 1, 2);
    g->addWidget(check(other, src, "over_free_card", "加班自由刷卡"), 2, 2, 1, 2);
    col = 0;
    put(g, 3, col, "午餐浮动(分)", edit(other, src, "float1"));
    put(g, 3, col, "晚餐浮动(分)", edit(other, src, "float2"));
    col = 0;
    put(g, 4, col, "正班工时(时)", edit(other, src, "std_hour"));
    put(g, 4, col, "加班类型", combo(other, src, "over_type", {S("D:抵扣正班;")}));
    const QStringList free_ways = {S("0:无"), S("1:依前上班卡"), S("2:依后上班卡")};
    col = 0;
    put(g, 5, col, "班一免卡方式", combo(other, src, "one_free_card", free_ways));
    put(g, 5, col, "班二免卡方式", combo(other, src, "two_free_card", free_ways));
    lay->addWidget(other, 2, 0, 1, 3);
}

// The base version runs first because dbc_m is needed right after it. An afterOpen handler already
// set is kept and called before the new step, not replaced.
void TF_class_card_ext::init_form()
{
    TF_two_ext2::init_form();
    if (!dbc_m)
        return;
    // Each open makes the fields anew: the times are taken in after every one.
    dbc_m->afterOpen = [before = dbc_m->afterOpen](rv::Dataset& rows) {
        if (before)
            before(rows);
        take_times_as_clock_times(rows);
    };
    // If the dataset is already open, that opening came before the handler was set, so its fields
    // are treated here.
    if (dbc_m->active())
        take_times_as_clock_times(*dbc_m);
}

// Wraps onSetText of the time fields. shift_time runs first and throws on bad text, so neither the
// earlier handler nor the field receives it; typed 800 arrives as 08:00.
void TF_class_card_ext::take_times_as_clock_times(rv::Dataset& rows)
{
    for (rv::Field* f : rows.fields()) {
        if (!is_shift_time_field(f->fieldName()))
            continue;
        f->onSetText = [before = f->onSetText](rv::Field& field, const QString& text) {
            const QString time = shift_time(text);
            // An earlier handler gets the widened text and takes over from there. Without one,
            // empty text clears the field and other text is set directly.
            if (before)
                before(field, time);
            else if (time.isEmpty())
                field.clear();
            else
                field.setAsString(time);
        };
    }
}

#include "moc_person_forms.cpp"
