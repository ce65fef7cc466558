/*
 * Writes one choice of shift and day kind into a span of days on the rows of the owner form's
 * dbc_m dataset. The first show runs FormShow, which takes the date range from the owner's month,
 * loads the two code lists and reads the holidays into holiday_list. bt_okClick brings the owner
 * into an edit state, walks the dataset and calls process_row for each row. That sorts the days
 * into normal days, Sundays and holidays and copies the ticked choices into the row's day and kind
 * fields.
 */
#include "forms/month_class_card_edit.h"

#include "forms/card_common.h"
#include "forms/month_class_card.h"

#include "dataform/dbchild.h"

#include "core/config.h"
#include "core/dates.h"
#include "core/dm_data.h"
#include "core/globals.h"

#include "platform/sys/messages.h"
#include "platform/sys/text_util.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The owner row's month, "" when the owner has none.
QString owner_month(TF_dbchild* form)
{
    // A missing form, a closed dataset and an empty one are treated alike; FormShow falls back on
    // today when the text makes no valid date.
    if (!form || !form->dbc_m || !form->dbc_m->active() || form->dbc_m->isEmpty())
        return {};
    // The text has to read like "2024-03", since FormShow appends "-01", "-28" and "-31" to it
    // directly.
    rv::Field* f = form->dbc_m->findField(QStringLiteral("yyyymm"));
    return f && !f->isNull() ? f->asString().trimmed() : QString();
}

// "number name" items of a two-column query, through the data module's dbs.
QStringList code_items(const QString& sql)
{
    QStringList items;
    if (!Dm_Data)
        return items;
    // This dataset is shared through the data module. It is closed before the new command text is
    // set and again after the loop, so that FormShow can run its next query on it straight away.
    rv::ClientDataset& dbs = Dm_Data->dbs;
    dbs.close();
    dbs.setCommandText(sql);
    dbs.open();
    // The blank put between the two trimmed texts is where item_value cuts later: "3" and "Day"
    // become "3 Day". The number itself must therefore hold no blank.
    for (dbs.first(); !dbs.eof(); dbs.next())
        items << dbs.field(0)->asString().trimmed() + u' ' + dbs.field(1)->asString().trimmed();
    dbs.close();
    return items;
}

} // namespace

TF_month_class_card_edit::TF_month_class_card_edit(QWidget* owner) : QDialog(owner)
{
    // The cast gives null for an owner of another type, and FormShow, bt_okClick and process_row
    // return early on that.
    owner_form = dynamic_cast<TF_dbchild*>(owner);
    setObjectName(QString::fromLatin1(month_class_card_edit_class));
    setWindowTitle(S("班次批量修改"));
    auto* grid = new QGridLayout;
    DateTimePicker1 = new QDateEdit(this);
    DateTimePicker2 = new QDateEdit(this);
    for (QDateEdit* d : {DateTimePicker1, DateTimePicker2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    grid->addWidget(new QLabel(S("开始日期"), this), 0, 0);
    grid->addWidget(DateTimePicker1, 0, 1);
    grid->addWidget(new QLabel(S("结束日期"), this), 0, 2);
    grid->addWidget(DateTimePicker2, 0, 3);
    const char* const captions[7] = {"", "平常班次", "平常类型", "周末班次", "周末类型", "国假班次", "国假类型"};
    // Index 0 of both arrays stays unused, so that the index equals the number in the object name.
    for (int i = 1; i <= 6; ++i) {
        ComboBox[i] = new QComboBox(this);
        ComboBox[i]->setObjectName(QStringLiteral("ComboBox") + QString::number(i));
        ComboBox[i]->setMinimumWidth(140);
        CheckBox[i] = new QCheckBox(S("更新"), this);
        CheckBox[i]->setObjectName(QStringLiteral("CheckBox") + QString::number(i));
        // Two combos share a row, three grid columns apart: number 3 lands in row 2, column 0, and
        // number 4 in row 2, column 3.
        const int row = 1 + (i - 1) / 2;
        const int col = ((i - 1) % 2) * 3;
        grid->addWidget(new QLabel(S(captions[i]), this), row, col);
        grid->addWidget(ComboBox[i], row, col + 1);
        grid->addWidget(CheckBox[i], row, col + 2);
        // A choice ticks "更新".
        connect(ComboBox[i], &QComboBox::currentIndexChanged, CheckBox[i], [box = CheckBox[i]](int index) {
            if (index >= 0)
                box->setChecked(true);
        });
    }
    bt_ok = new QPushButton(S("执行"), this);
    bt_ok->setObjectName(QStringLiteral("bt_ok"));
    bt_close = new QPushButton(S("关闭"), this);
    bt_close->setObjectName(QStringLiteral("bt_close"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bt_ok);
    buttons->addWidget(bt_close);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addLayout(buttons);
    connect(bt_ok, &QPushButton::clicked, this, [this] { guarded_call([this] { bt_okClick(); }); });
    connect(bt_close, &QPushButton::clicked, this, &TF_month_class_card_edit::bt_closeClick);
}

void TF_month_class_card_edit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog hidden and shown again gets another show event; the flag keeps that from refilling
    // the controls over the user's choices.
    if (!m_filled) {
        m_filled = true;
        guarded_call([this] { FormShow(); });
    }
}

void TF_month_class_card_edit::closeEvent(QCloseEvent* event)
{
    holiday_list.clear();
    QDialog::closeEvent(event);
}

void TF_month_class_card_edit::FormShow()
{
    if (!owner_form)
        return;
    const QString yyyymm = owner_month(owner_form);
    QDate first = str_to_date(yyyymm + QStringLiteral("-01"), false, sys_format_settings).date();
    // Day 28 exists in each month, so a valid month gives a valid end date, which the user can
    // move.
    QDate last = str_to_date(yyyymm + QStringLiteral("-28"), false, sys_format_settings).date();
    const QDate today = QDate::currentDate();
    DateTimePicker1->setDate(first.isValid() ? first : today);
    DateTimePicker2->setDate(last.isValid() ? last : today);

    const QStringList shifts = code_items(QStringLiteral("select classcard_no,classcard_nm from c_class_card order by classcard_no "));
    const QStringList kinds = code_items(QStringLiteral("select kqkind_no,kqkind_nm from c_kq_kind order by kqkind_no "));
    for (int i = 1; i <= 6; ++i) {
        QComboBox* c = ComboBox[i];
        c->clear();
        // Odd combos list the shifts behind an empty item, whose null value clears the shift. Even
        // combos list the kinds and have no such item.
        if (i % 2 == 1) {
            c->addItem(QString());
            c->addItems(shifts);
        } else {
            c->addItems(kinds);
        }
        // Nothing is chosen until the user chooses.
        c->setCurrentIndex(-1);
        // The tick is removed last: the first item added to an empty combo becomes current, which
        // fires the handler that ticks the box.
        CheckBox[i]->setChecked(false);
    }

    // Holidays from the first day of the month before to "yyyy-mm-31" of the
    // month, compared as texts; both bounds bound, never spliced.
    holiday_list.clear();
    const QDate base = first.isValid() ? first : today;
    const QString low = QDate(base.year(), base.month(), 1).addMonths(-1).toString(QStringLiteral("yyyy-MM-dd"));
    // For 2024-03 the bounds are 2024-02-01 and 2024-03-31. The fixed 31 also suits a shorter
    // month, since "2024-02-29" sorts before "2024-02-31" as text.
    const QString high = (first.isValid() ? yyyymm : base.toString(QStringLiteral("yyyy-MM"))) + QStringLiteral("-31");
    if (Dm_Data) {
        rv::ClientDataset& dbs = Dm_Data->dbs;
        dbs.close();
        dbs.setCommandText(
            QStringLiteral("select holiday_date from c_date_holiday where holiday_date between :low and :high"));
        dbs.params().setValue(QStringLiteral("low"), low);
        dbs.params().setValue(QStringLiteral("high"), high);
        dbs.open();
        for (dbs.first(); !dbs.eof(); dbs.next())
            holiday_list << dbs.field(0)->asString().trimmed();
        dbs.close();
    }
}

QVariant TF_month_class_card_edit::item_value(const QComboBox* combo)
{
    const QString text = combo->currentText();
    // "3 Day" is cut to "3". A combo with nothing selected has an empty text and so ends as null
    // too.
    const int blank = text.indexOf(u' ');
    return blank < 0 ? QVariant() : QVariant(text.left(blank));
}

void TF_month_class_card_edit::bt_okClick()
{
    TF_dbchild* form = owner_form;
    if (!form)
        return;
    // Pressing the card's button need not end in an edit, so the state is tested again below
    // instead of being assumed.
    if (form->edit_state == es_browse)
        if (auto* card = dynamic_cast<TF_month_class_card*>(form))
            card->press_edit_button();
    if (form->edit_state != es_modify && form->edit_state != es_insert) {
        rv::msg::error(S("只有在编辑状态下才能修改班次!"));
        return;
    }
    rv::ClientDataset* ds = form->dbc_m;
    if (!ds || !ds->active())
        return;
    ds->disableControls();
    // Turns the controls on again if process_row throws. On the normal path they are turned on by
    // hand before the message box, and the pointer is cleared so that it does not happen twice.
    struct Enabler {
        rv::Dataset* ds;
        ~Enabler()
        {
            if (ds)
                ds->enableControls();
        }
    } enabler{ds};
    // The walk moves the current row, so the user's place is kept first.
    const rv::Bookmark mark = ds->bookmark();
    for (ds->first(); !ds->eof(); ds->next())
        process_row();
    if (mark.isValid() && ds->bookmarkValid(mark))
        ds->gotoBookmark(mark);
    else
        ds->checkBrowseMode();
    ds->enableControls();
    enabler.ds = nullptr;
    rv::msg::info(lang_msg(QStringLiteral("opr_succ")));
    if (auto* card = dynamic_cast<TF_month_class_card*>(form); card && card->calendar)
        card->calendar->repaint_days();
}

void TF_month_class_card_edit::process_row()
{
    TF_dbchild* form = owner_form;
    rv::ClientDataset* ds = form ? form->dbc_m : nullptr;
    if (!ds)
        return;
    bool has_status = false;
    QString status;
    form->current_check_status(has_status, status);
    if (has_status && status.trimmed() == QLatin1String("Y"))
        return;
    ds->edit();
    const QDate to = DateTimePicker2->date();
    // Both ends are included, and a start after the end makes no pass.
    for (QDate day = DateTimePicker1->date(); day.isValid() && day <= to; day = day.addDays(1)) {
        // The number of the first of two neighbouring combos. The holiday test comes first, so a
        // holiday on a Sunday takes 5 and 6 and not 3 and 4; a Saturday that is no holiday keeps 1
        // and 2.
        int pair = 1;
        if (holiday_list.contains(day.toString(QStringLiteral("yyyy-MM-dd"))))
            pair = 5;
        else if (day.dayOfWeek() == Qt::Sunday)
            pair = 3;
        // The day number picks the fields: the 5th gives day05 and kind05.
        const QString dd = two_digits(day.day());
        const QString names[2] = {QStringLiteral("day") + dd, QStringLiteral("kind") + dd};
        for (int k = 0; k < 2; ++k) {
            QComboBox* combo = ComboBox[pair + k];
            // An unticked box leaves the field's old value in place even when the combo has a
            // choice.
            if (combo->currentIndex() < 0 || !CheckBox[pair + k]->isChecked())
                continue;
            if (rv::Field* f = ds->findField(names[k]))
                f->setValue(item_value(combo));
        }
    }
}

#include "moc_month_class_card_edit.cpp"
