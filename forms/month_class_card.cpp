/*
 * Builds the monthly shift form: a grid whose day columns show shift and kind together, and a
 * calendar that paints the current row's values. The month text yyyymm ties them together:
 * fill_params sets it for the opening read and data_query after each query, and the Sunday styles
 * and the calendar's page are worked out from it. The calendar holds no data; it asks
 * current_day_values for each cell, so table_after_scroll must have it redrawn when the row
 * changes. Queries, saves and cancels set the shared busy flag to hold those redraws back.
 */
#include "forms/month_class_card.h"

#include "forms/month_class_card_edit.h"

#include "shell/records.h"

#include "core/dates.h"
#include "core/globals.h"
#include "core/query_params.h"

#include "platform/data/field.h"
#include "platform/grid/grid_control.h"
#include "platform/grid/grid_model.h"
#include "platform/sys/error.h"
#include "platform/sys/text_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace {

// yyyymm + "-" + day read in the shared date format; invalid when it is none.
QDate month_day(const QString& yyyymm, const QString& day)
{
    // For "2024-09" and "01" the text read is "2024-09-01". An empty or malformed month gives an
    // invalid date, which callers test with isValid().
    return str_to_date(yyyymm + u'-' + day, false, sys_format_settings).date();
}

// The palette is read when the form's styles are built, so a later palette change does not reach
// styles already stored.
QColor button_face()
{
    return QApplication::palette().color(QPalette::Button);
}

} // namespace

// --- TCalendar_ ------------------------------------------------------------------------

TCalendar_::TCalendar_(QWidget* parent) : QCalendarWidget(parent)
{
    setObjectName(QStringLiteral("Calendar1"));
    setFirstDayOfWeek(Qt::Sunday);
    setLocale(QLocale(QLocale::Chinese, QLocale::China));
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // Without the bar the user cannot page to another month; the month shown comes from
    // set_month().
    setNavigationBarVisible(false);
    setGridVisible(true);
    QTextCharFormat weekend;
    weekend.setForeground(Qt::blue);
    setWeekdayTextFormat(Qt::Saturday, weekend);
    setWeekdayTextFormat(Qt::Sunday, weekend);
    // Mouse events of the day cells arrive at the inner table's viewport, not at the calendar
    // widget, so the filter has to sit there for eventFilter() to see a double click.
    if (auto* view = findChild<QTableView*>())
        view->viewport()->installEventFilter(this);
}

void TCalendar_::set_month(QDate day)
{
    // An invalid day leaves the month, range and selection as they were.
    if (!day.isValid())
        return;
    // The last day is found by stepping a month on and a day back: for 2024-02-10 the range is
    // 2024-02-01 to 2024-03-01 less one day, 2024-02-29. The range has to move before the
    // selection, because the calendar limits the selected date to it.
    const QDate first(day.year(), day.month(), 1);
    // Only the shown month's days can be chosen.
    setDateRange(first, first.addMonths(1).addDays(-1));
    setCurrentPage(first.year(), first.month());
    setSelectedDate(day);
    updateCells();
}

// The match is exact and case-sensitive, so "b" or an unknown kind is drawn black. The grid's
// styles use the same blue for "C" and purple for "D", but red for "B".
QColor TCalendar_::kind_color(const QString& kind)
{
    if (kind == QLatin1String("D"))
        return QColor(128, 0, 128); // purple
    if (kind == QLatin1String("C"))
        return Qt::blue;
    if (kind == QLatin1String("B"))
        return QColor(255, 0, 255); // fuchsia
    return Qt::black;
}

QColor TCalendar_::sky_blue()
{
    return QColor(166, 202, 240);
}

void TCalendar_::draw_day(QPainter& painter, const QRect& rect, QDate day, bool selected) const
{
    painter.save();
    painter.fillRect(rect, Qt::white);
    // Days of the months before and after stay empty.
    if (!day.isValid() || day.month() != monthShown() || day.year() != yearShown()) {
        // The early way out needs its own restore() to balance the save() above.
        painter.restore();
        return;
    }
    const QString number = QString::number(day.day());
    const bool weekend = day.dayOfWeek() == Qt::Saturday || day.dayOfWeek() == Qt::Sunday;
    QFont font = painter.font();
    painter.setPen(weekend ? QColor(Qt::blue) : QColor(Qt::black));
    const QRect inner = rect.adjusted(2, 1, -2, -1);
    painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, number);
    if (selected) {
        // This fill covers the number drawn before it, so the number is drawn again two pixels
        // right and down. The pen still has the weekday or weekend colour here; the kind's colour
        // is set only afterwards, for the shift.
        painter.fillRect(rect, sky_blue());
        painter.drawText(inner.translated(2, 2), Qt::AlignLeft | Qt::AlignTop, number);
    }
    QString shift, kind;
    if (day_values)
        day_values(day, shift, kind);
    painter.setPen(kind_color(kind));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(inner, Qt::AlignRight | Qt::AlignBottom, shift);
    painter.restore();
}

// The base class's painting is not called, so everything seen in a cell comes from draw_day().
void TCalendar_::paintCell(QPainter* painter, const QRect& rect, QDate date) const
{
    draw_day(*painter, rect, date, date == selectedDate());
}

bool TCalendar_::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        // The cell under the mouse is selected by the first click already.
        const QDate day = selectedDate();
        // The signal is queued, so the view finishes handling the mouse event before a receiver
        // opens a value help. The day is captured by value and stays the one clicked even if the
        // selection changes meanwhile.
        QMetaObject::invokeMethod(this, [this, day] { emit day_double_clicked(day); }, Qt::QueuedConnection);
    }
    return QCalendarWidget::eventFilter(watched, event);
}

// --- TF_month_class_card -------------------------------------------------------------

TF_month_class_card::TF_month_class_card(QWidget* owner) : TF_one_Cxgrid(owner)
{
    // The seven styles of the form's own repository (the data form's come
    // first). 15451300 is the Windows value of RGB 164, 196, 235.
    style_base = int(StyleRepository.size());
    const QColor light = rv::colorFromWindows(15451300);
    const QColor purple(128, 0, 128);
    // The order must follow enum Tcard_style, since card_style() adds the enum value to
    // style_base. With 10 styles already in the repository, cxzm (1) is found at index 11. The
    // three cxzm_ variants at the end repeat the kind styles on the Sunday background.
    const Tgrid_style own[card_style_count] = {
        {QStringLiteral("cxzm_column"), button_face(), Qt::black, false},
        {QStringLiteral("cxzm"), light, Qt::red, false},
        {QStringLiteral("cxgj"), light, Qt::blue, true},
        {QStringLiteral("cxgb"), light, purple, false},
        {QStringLiteral("cxzm_zm"), button_face(), Qt::red, false},
        {QStringLiteral("cxzm_gj"), button_face(), Qt::blue, true},
        {QStringLiteral("cxzm_gb"), button_face(), purple, false},
    };
    for (const Tgrid_style& s : own) {
        StyleRepository.push_back(s);
        grid_styles.push_back(rv::GridStyle{s.name, s.color, s.text_color, s.bold});
    }
}

void TF_month_class_card::init_form()
{
    TF_one_Cxgrid::init_form();
    calendar = new TCalendar_(pnl_M);
    auto* lay = new QVBoxLayout(pnl_M);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(calendar);
    calendar->day_values = [this](QDate day, QString& shift, QString& kind) { current_day_values(day, shift, kind); };
    connect(calendar, &TCalendar_::day_double_clicked, this, [this] { calendar_dbl_click(); });
    // fill_params() may have set the month while the calendar did not exist yet, when
    // show_query_month() does nothing; it is caught up here.
    if (!yyyymm.isEmpty())
        show_query_month();
    // The cell styles go through the data form's content-style order (row
    // rules, then get_content_style) unless the grid has a handler already.
    Ttable_property_rec* table = get_table_property(QStringLiteral("01"));
    if (rv::GridView* view = table ? grid_view(table->grid) : nullptr)
        if (!view->model()->styleOfCell)
            view->model()->styleOfCell = [this, view, table](int rec_no, rv::GridColumn* column) {
                return row_content_style(view, table, rec_no, column);
            };
    // The hooks are set here, after each query and when the form is shown, so that field objects
    // present at any of these moments get them. Setting them again on the same field changes
    // nothing.
    hook_day_fields();
}

void TF_month_class_card::table_after_scroll(rv::Dataset* dataset)
{
    TF_one_Cxgrid::table_after_scroll(dataset);
    // The calendar draws the current row, so a row change makes its cells out of date. While busy
    // is set the rows may pass by quickly, and data_query() redraws once at its end instead.
    if (!busy && calendar)
        calendar->repaint_days();
}

bool TF_month_class_card::data_query()
{
    bool result = false;
    {
        // The inner block ends the guard before the calendar is brought up to date below.
        Tbusy_guard guard(busy);
        // The month goes to the select as the query dialog would hand it.
        if (rv::db::Param* p = dbc_m->params().find(QStringLiteral("yyyymm"))) {
            const QString month = query_month();
            if (!month.isEmpty()) {
                p->type = rv::FieldType::String;
                p->setValue(month);
            }
        }
        result = TF_one_Cxgrid::data_query();
    }
    hook_day_fields();
    // The month is taken over only after the read, so that weekdays and kinds are judged by the
    // month the rows were asked for. The grid is then repainted because its cell styles depend on
    // yyyymm.
    yyyymm = query_month();
    show_query_month();
    if (Ttable_property_rec* table = get_table_property(QStringLiteral("01")))
        if (rv::GridView* view = grid_view(table->grid))
            view->tableView()->viewport()->update();
    return result;
}

bool TF_month_class_card::record_cancel()
{
    // The return value is worked out before the guard clears busy, so scrolling caused by the base
    // class's cancel does not redraw the calendar. record_save() works the same way.
    Tbusy_guard guard(busy);
    return TF_one_Cxgrid::record_cancel();
}

bool TF_month_class_card::record_save(bool show_messages)
{
    Tbusy_guard guard(busy);
    return TF_one_Cxgrid::record_save(show_messages);
}

void TF_month_class_card::FormShow()
{
    TF_one_Cxgrid::FormShow();
    hook_day_fields();
}

// "DAY07" gives 7; "day" and "day_x" give 0 because the rest is not a number. There is no upper
// limit here; day_cell_style() checks 1 to 31 itself.
int TF_month_class_card::day_of_field(const QString& name)
{
    if (!name.startsWith(QLatin1String("day"), Qt::CaseInsensitive))
        return 0;
    bool ok = false;
    const int n = name.mid(3).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

void TF_month_class_card::hook_day_fields()
{
    if (!dbc_m)
        return;
    for (rv::Field* f : dbc_m->fields())
        if (day_of_field(f->fieldName()) > 0) {
            f->onGetText = &TF_month_class_card::day_get_text;
            f->onSetText = &TF_month_class_card::day_set_text;
        }
}

void TF_month_class_card::day_get_text(rv::Field& field, QString& text, bool /*display*/)
{
    const QString shift = field.isNull() ? QString() : field.asString().trimmed();
    text.clear();
    if (shift.isEmpty())
        return;
    QString kind;
    // The kind field is found by the day field's own digits: "DAY07" looks for "kind07". With
    // shift "A" and kind "B" the cell reads "A:B". A kind without a shift shows nothing, and so
    // gets no kind style in the grid either.
    if (rv::Dataset* ds = field.dataset())
        if (rv::Field* k = ds->findField(QStringLiteral("kind") + field.fieldName().mid(3)))
            kind = k->isNull() ? QString() : k->asString().trimmed();
    text = kind.isEmpty() ? shift : shift + u':' + kind;
}

void TF_month_class_card::day_set_text(rv::Field& field, const QString& text)
{
    const int colon = text.indexOf(u':');
    const QString shift = colon < 0 ? text : text.left(colon);
    // "A:B" stores "A"; an empty text or one starting with ":" makes the field null rather than an
    // empty string.
    if (shift.isEmpty())
        field.clear();
    else
        field.setValue(shift);
}

void TF_month_class_card::current_day_values(QDate day, QString& shift, QString& kind)
{
    // Both results are emptied first, so a closed or empty dataset, or a missing field, leaves the
    // cell without text.
    shift.clear();
    kind.clear();
    if (!dbc_m || !dbc_m->active() || dbc_m->isEmpty() || !day.isValid())
        return;
    const QString dd = two_digits(day.day());
    if (rv::Field* f = dbc_m->findField(QStringLiteral("day") + dd))
        shift = f->isNull() ? QString() : f->asString().trimmed();
    if (rv::Field* f = dbc_m->findField(QStringLiteral("kind") + dd))
        kind = f->isNull() ? QString() : f->asString().trimmed();
}

// The Sunday style is set first and a known kind then replaces it. With yyyymm "2024-09", "DAY01"
// is a Sunday, so "A:C" gives cxzm_gj; the same text in "DAY02" gives cxgj, and "A" alone in
// "DAY01" gives cxzm_column.
int TF_month_class_card::day_cell_style(const QString& field_name, const QString& display_text, int style) const
{
    if (field_name.size() < 2)
        return style;
    const QString dd = field_name.right(2);
    bool ok = false;
    const int n = dd.toInt(&ok);
    // toInt() also accepts a sign, so "+5" would pass as 5; the digit tests keep such names out.
    if (!ok || n < 1 || n > 31 || !dd.at(0).isDigit() || !dd.at(1).isDigit())
        return style;
    const QDate day = month_day(yyyymm, dd);
    // Day 31 of a 30-day month ends here with the style unchanged, as does a month text that is no
    // month.
    if (!day.isValid())
        return style;
    const bool sunday = day.dayOfWeek() == Qt::Sunday;
    if (sunday)
        style = card_style(cxzm_column);
    const int colon = display_text.indexOf(u':');
    if (colon < 0)
        return style;
    // Two characters are taken so that a longer kind such as "BX" is not mistaken for "B".
    const QString kind = display_text.mid(colon + 1, 2);
    if (kind == QLatin1String("B"))
        style = card_style(sunday ? cxzm_zm : cxzm);
    else if (kind == QLatin1String("C"))
        style = card_style(sunday ? cxzm_gj : cxgj);
    else if (kind == QLatin1String("D"))
        style = card_style(sunday ? cxzm_gb : cxgb);
    return style;
}

void TF_month_class_card::get_content_style(QObject* view, int record, QObject* item, int& style)
{
    TF_one_Cxgrid::get_content_style(view, record, item, style);
    auto* column = qobject_cast<rv::GridColumn*>(item);
    if (!column || column->fieldName.isEmpty() || !dbc_m || record <= 0)
        return;
    rv::Field* f = dbc_m->findField(column->fieldName);
    if (!f)
        return;
    // The displayed text is needed, not the stored value: the kind appears only in the
    // "shift:kind" form that day_get_text() builds.
    style = day_cell_style(column->fieldName, dbc_m->displayTextAt(record, *f), style);
}

QString TF_month_class_card::query_month()
{
    const Tparam_rec* p = find_param(QStringLiteral("yyyymm"), QStringLiteral("00"));
    if (!p)
        return {};
    if (!p->value.trimmed().isEmpty())
        return p->value.trimmed();
    const QString def = p->default_value.trimmed();
    if (def.isEmpty())
        return {};
    // A default naming a system parameter is replaced by its current value; any other default is
    // taken literally as the month.
    return is_sys_param(def) ? sys_param_value(def) : def;
}

void TF_month_class_card::fill_params(rv::db::Params& params)
{
    TF_one_Cxgrid::fill_params(params);
    // Until the query dialog sets the parameter, the select takes its default.
    for (rv::db::Param& p : params)
        if (p.name.compare(QLatin1String("yyyymm"), Qt::CaseInsensitive) == 0 && (!p.assigned || p.isNull())) {
            const QString month = query_month();
            if (!month.isEmpty()) {
                p.type = rv::FieldType::String;
                p.setValue(month);
                // The opening read's rows are that month's: until a query
                // keeps another, their Sundays and kinds are told by it and
                // the calendar shows it.
                if (yyyymm.isEmpty()) {
                    // Only an empty month is filled, so a month already kept by data_query() is
                    // not overwritten when parameters are filled again.
                    yyyymm = month;
                    show_query_month();
                }
            }
        }
}

void TF_month_class_card::show_query_month()
{
    if (!calendar)
        return;
    const QDate first = month_day(yyyymm, QStringLiteral("01"));
    if (first.isValid())
        calendar->set_month(first);
    // The cells are redrawn even when yyyymm is no month and the page stays, since the row's
    // values may have changed.
    calendar->repaint_days();
}

void TF_month_class_card::calendar_dbl_click()
{
    // Outside modify and insert a double click does nothing. Otherwise the selected day picks the
    // field: the 7th opens the help for "kind07".
    if ((edit_state != es_modify && edit_state != es_insert) || !calendar || !dbc_m)
        return;
    rv::Field* kind = dbc_m->findField(QStringLiteral("kind") + two_digits(calendar->selectedDate().day()));
    if (!kind)
        return;
    kind_value_help(kind, find_select(QStringLiteral("kqkind_no"), QString()));
}

bool TF_month_class_card::kind_value_help(rv::Field* field, Tselect_rec* definition)
{
    return field_select(nullptr, field, nullptr, nullptr, definition, field->asString());
}

void TF_month_class_card::press_edit_button()
{
    if (edit_state != es_browse)
        return;
    QAbstractButton* edit = toolbar_button(QStringLiteral("bt_edit"));
    // Clicking the button itself runs whatever is connected to it, just as a user's click does; a
    // missing or disabled button is passed over.
    if (edit && edit->isEnabled())
        edit->click();
}

bool TF_month_class_card::run_extend(const QString& extend_no)
{
    // "obj" extensions open their form here, after the base checks (read-only
    // database, right); every other kind runs as the data form runs it.
    Textend_rec* ext = find_extend(extend_no);
    if (!ext || ext->extend_type.trimmed().toLower() != QLatin1String("obj"))
        return TF_one_Cxgrid::run_extend(extend_no);
    // The call names TF_child to skip the data form's own handling in between; a refusal there
    // stops the form from opening.
    if (!TF_child::run_extend(extend_no))
        return false;
    open_program_form(ext);
    return true;
}

bool TF_month_class_card::open_program_form(Textend_rec* extension)
{
    if (extension
        && extension->prc_nm.trimmed().compare(QLatin1String(month_class_card_edit_class), Qt::CaseInsensitive) == 0) {
        // This method can be called without run_extend(), so it checks for a read-only database
        // itself.
        if (db_read_only)
            return false;
        TF_month_class_card_edit dialog(this);
        // exec() returns only when the dialog is closed, so the local object lives long enough.
        // The result is true however the dialog was ended.
        dialog.exec();
        return true;
    }
    return TF_one_Cxgrid::open_program_form(extension);
}

#include "moc_month_class_card.cpp"
