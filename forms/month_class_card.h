#pragma once
// The monthly shift calendar: one row per person and month in the grid, the
// day fields DAY01 ... DAY31 (shift) shown with their KIND01 ... KIND31 (day
// kind) as "shift:kind", and in the edit panel's place a month calendar that
// draws the current row's shifts and kinds. Double-clicking a day while
// editing opens the value help of its kind. Extension "obj" with the class
// TF_month_class_card_edit opens the batch dialog (month_class_card_edit.h).

#include "forms/one_forms.h"

#include <QCalendarWidget>

#include <functional>

class TF_month_class_card;

inline constexpr const char* month_class_card_class = "TF_month_class_card";

// The month calendar: seven columns from Sunday, a header row of day names,
// only the shown month's days. Each day cell shows its number at the top
// left (Saturday and Sunday in blue) and the shift at the bottom right in
// the colour of the day kind.
class TCalendar_ : public QCalendarWidget {
    Q_OBJECT
public:
    explicit TCalendar_(QWidget* parent = nullptr);

    // Shift and kind of a day; empty texts when none.
    std::function<void(QDate day, QString& shift, QString& kind)> day_values;

    // Shows the month of the day and selects the day.
    void set_month(QDate day);
    void repaint_days() { updateCells(); }

    // Draws one day cell as the calendar paints it.
    void draw_day(QPainter& painter, const QRect& rect, QDate day, bool selected) const;

    // Font colour of a day kind: "D" purple, "C" blue, "B" fuchsia, else black.
    static QColor kind_color(const QString& kind);
    static QColor sky_blue();

signals:
    void day_double_clicked(QDate day);

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TF_month_class_card : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_month_class_card(QWidget* owner = nullptr);

    TCalendar_* calendar = nullptr;
    // The month of the last query ("yyyy-mm").
    QString yyyymm;
    // Set while a query, a cancel or a save runs: the calendar is not
    // repainted on every scroll then.
    bool busy = false;

    // The grid styles of this form, after the data form's own.
    enum Tcard_style { cxzm_column, cxzm, cxgj, cxgb, cxzm_zm, cxzm_gj, cxzm_gb, card_style_count };
    int card_style(Tcard_style s) const { return style_base + int(s); }

    void init_form() override;
    void table_after_scroll(rv::Dataset* dataset) override;
    bool data_query() override;
    bool record_cancel() override;
    bool record_save(bool show_messages) override;
    void FormShow() override;
    void get_content_style(QObject* view, int record, QObject* item, int& style) override;
    bool run_extend(const QString& extend_no) override;
    bool open_program_form(Textend_rec* extension) override;
    void fill_params(rv::db::Params& params) override;
    // The calendar set to day 1 of yyyymm (when it is a month) and drawn again.
    void show_query_month();

    // The calendar's double click.
    void calendar_dbl_click();
    // The value help of a kind field with the lookup definition "kqkind_no".
    // Until the data form's value help takes the definition itself, it is
    // handed over through set_cur_select.
    virtual bool kind_value_help(rv::Field* field, Tselect_rec* definition);

    // The query parameter yyyymm: the value the query dialog set, else its
    // default (a system value such as "yyyy-mm", or a literal).
    QString query_month();
    // Gives the master dataset's day fields their display and entry handlers.
    void hook_day_fields();
    // Shift and kind of a day of the month in the current row.
    void current_day_values(QDate day, QString& shift, QString& kind);
    // Presses the main window's edit button when the form browses and the
    // button is enabled (the batch dialog's first step).
    void press_edit_button();

    // The day fields' display and entry: "shift:kind" (shift alone without a
    // kind, nothing without a shift); a typed text up to its first ":" becomes
    // the shift, the kind is left as it is.
    static void day_get_text(rv::Field& field, QString& text, bool display);
    static void day_set_text(rv::Field& field, const QString& text);
    // Day number of a field named "day" + a number above 0 (any case), else 0.
    static int day_of_field(const QString& name);
    // The style of a day cell: the date is yyyymm + "-" + the column's last two
    // digits (01 to 31); Sundays get cxzm_column, then the kind after ":" in
    // the cell's text picks the kind style; otherwise style is kept.
    int day_cell_style(const QString& field_name, const QString& display_text, int style) const;

private:
    int style_base = 0;
};

// Runs the action with the form's busy flag set, cleared again afterwards.
struct Tbusy_guard {
    explicit Tbusy_guard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~Tbusy_guard() { m_flag = false; }
    Tbusy_guard(const Tbusy_guard&) = delete;
    Tbusy_guard& operator=(const Tbusy_guard&) = delete;

private:
    bool& m_flag;
};
