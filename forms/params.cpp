/*
 * Lets the user set a form's query parameters and conditions, then rebuilds and reopens the form's
 * tables from them. The parameters live in the form's param_list: fill_grid shows them,
 * take_grid_values reads the cells back on OK, and run_query turns them into where texts with
 * bound values. Table "01" is the master and "02" the detail, and the results go into their
 * property records. Texts and values are checked before those conditions change, and Tquery_before
 * puts the earlier state back when a select cannot be built or opened. Outside query mode only the
 * parameter page shows, and OK just fills the caller's Params.
 */
#include "forms/params.h"

#include "forms/dbextend.h"
#include "forms/input_barcode.h"
#include "forms/multi_select.h"
#include "forms/param_sql.h"
#include "forms/report_forms.h"
#include "forms/typing_table.h"

#include "dataform/dbchild.h"
#include "dataform/extend_run.h"
#include "dataform/query_dialog.h"

#include "shell/dataset_helpers.h"
#include "shell/select_dialog.h"
#include "shell/session_lists.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_fields.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"
#include "core/query_params.h"

#include "platform/db/connection.h"
#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "platform/ui/wait_cursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

using shell_data::text_of;

namespace {

// Returned by reference so that the constructor and destructor can assign to it. The QPointer
// turns null by itself when the dialog is destroyed, so current() cannot hand out a deleted one.
QPointer<TF_params>& current_dialog()
{
    static QPointer<TF_params> dialog;
    return dialog;
}

// Shown in the value cell in place of a value list. A parameter is treated as a list only when its
// value equals this text and its items are not empty, so typing a plain value over the marker
// returns it to single-value handling even though the items are still there.
const QString multi_marker = QStringLiteral("[多值]");

// The value cell's editor opens at the first click and would take the
// double-click for itself: the dialog watches its editors so a double-click
// there opens the value list or the lookup as it does on the name.
class Tquery_value_delegate : public QStyledItemDelegate {
public:
    // The watcher is not owned here; the delegate's own parent is passed separately and deletes
    // it.
    Tquery_value_delegate(QObject* watcher, QObject* parent) : QStyledItemDelegate(parent), m_watcher(watcher) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (editor) {
            // The watcher receives only the editor widget, not the model index, so the row travels
            // as a property. eventFilter also uses the presence of this property to tell value
            // editors from the other widgets it watches.
            editor->setProperty("rv_query_row", index.row());
            editor->installEventFilter(m_watcher);
        }
        return editor;
    }

private:
    QObject* m_watcher;
};

// A cell that never got an item reads as empty text, so callers need no null check and cannot tell
// the two cases apart.
QString cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// A missing item is created on first use and belongs to the grid from then on. A new item is
// editable by default, which is why fill_grid takes that flag away from the columns the user may
// not type in.
void set_cell(QTableWidget* grid, int row, int column, const QString& text)
{
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    item->setText(text);
}

// True for one-character values with code 0, 255 or 0xFFFF, which stand for a bound left open.
// Such a value is shown as an empty cell, gives no condition and is not measured for length. An
// ordinary single character such as "7" (code 55) is a real value.
bool is_open_bound(const QString& v)
{
    return v.size() == 1 && (v[0].unicode() == 0 || v[0].unicode() == 255 || v[0].unicode() == 0xFFFF);
}


// The column of a field record for conditions: its own qualified name, else
// the table's name and the field.
QString column_of(const TField_property_rec* f, const Ttable_property_rec* t)
{
    // With table_name "a.b" the result is "a.b" as it stands. With an empty table_name, field_no
    // "qty" and a table called "orders" it is "orders.qty"; with table_name "x" it is "x.qty".
    if (f->table_name.contains(QLatin1Char('.')))
        return f->table_name;
    const QString table = f->table_name.isEmpty() ? (t ? t->table_name : QString()) : f->table_name;
    return table + u'.' + f->field_no;
}

// The declared length of the text column a parameter's field stands for; 0
// when it is no text column.
int column_length(TF_dbchild* form, const Tparam_rec* p)
{
    // 0 also covers a parameter with no field and a table without a dataset. check_value_lengths
    // reads 0 as "no limit from the column". An empty table_no means the master, "01", here as in
    // the rest of the code.
    if (p->field_no.isEmpty())
        return 0;
    Ttable_property_rec* t = form->get_table_property(p->table_no.isEmpty() ? QStringLiteral("01") : p->table_no);
    return t && t->dataset ? text_field_length(t->dataset->findField(p->field_no)) : 0;
}

// The order matters. The operator box starts at index 2, "=", and quick_param_condition accepts
// just the first eight entries, because "asc" and "desc" are sort directions and not comparisons.
// A new comparison has to go before "asc", with that count raised.
const QStringList& operators()
{
    static const QStringList ops = {QStringLiteral("like"), QStringLiteral("in"), QStringLiteral("="),
                                    QStringLiteral(">="),   QStringLiteral(">"),  QStringLiteral("<="),
                                    QStringLiteral("<"),    QStringLiteral("<>"), QStringLiteral("asc"),
                                    QStringLiteral("desc")};
    return ops;
}

// Replaces the whole-word parameter marker ":name" (case ignored) in a text.
QString replace_marker(const QString& text, const QString& name, const QString& by)
{
    // The name is escaped so that its characters are taken literally, and the word boundary keeps
    // longer names intact: replacing "id" in "a=:id and b=:id2" changes the first marker and
    // leaves ":id2" alone.
    const QRegularExpression re(QStringLiteral(":") + QRegularExpression::escape(name) + QStringLiteral("\\b"),
                                QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(re, by);
    return out;
}

// Swaps the query's own binds in a table's bound_params and leaves those of other origin in place.
// Since the earlier ones are removed first, it can be called again with a sink that has grown
// meanwhile, as run_query does for the detail, without leaving duplicates.
void keep_binds(Ttable_property_rec* table, const std::vector<std::pair<QString, QVariant>>& binds)
{
    if (!table)
        return;
    auto& b = table->bound_params;
    // Made just to ask whether a name carries the query's prefix; no value is added to it.
    const Tbind_sink probe(TF_dbchild::query_param_prefix());
    b.erase(std::remove_if(b.begin(), b.end(), [&](const auto& p) { return probe.owns(p.first); }), b.end());
    b.insert(b.end(), binds.begin(), binds.end());
}

// What a query changes on its form, taken before the change: a query that
// does not open puts it back and opens the tables as they were, so the user
// keeps the rows he had (and the row he was on) instead of an empty page.
class Tquery_before {
public:
    // Has to be built before the first condition is changed, because it copies the state it finds.
    // Null tables are skipped, so a form without a detail can pass its null pointer.
    Tquery_before(TF_dbchild* form, std::initializer_list<Ttable_property_rec*> tables) : m_form(form)
    {
        for (Ttable_property_rec* t : tables)
            if (t)
                m_tables.push_back({t, t->params_where, t->params_order, t->query_where_m, t->cur_order,
                                    t->query_where_s, t->stat_key, t->sql_dataset ? t->sql_dataset->sql() : QString(),
                                    t->bound_params});
        m_stat_prefix = form->stat_prefix;
        // -1 is also the packet size an empty record box sets in run_query.
        m_packet = form->dbc_m ? form->dbc_m->packetRecords() : -1;
        Ttable_property_rec* master = form->get_table_property(QStringLiteral("01"));
        // The current row is remembered by its key values, not by position, since a reopened
        // dataset may return its rows in another order or number. A closed or empty master leaves
        // the list empty, and put_back then does not look for a row.
        if (master && master->dataset && master->dataset->active() && !master->dataset->isEmpty()
            && master->key_fields) {
            m_key_names = master->key_fields->join(u';');
            for (const QString& k : *master->key_fields)
                if (rv::Field* f = master->dataset->findField(k))
                    m_key_values << f->value();
        }
    }

    // Works from the inside out: the records' texts and binds first, then the select texts, then
    // the packet size, and only then the opening, so that the tables open with everything they had
    // before the query.
    void put_back()
    {
        for (const Table& b : m_tables) {
            Ttable_property_rec* t = b.table;
            t->params_where = b.params_where;
            t->params_order = b.params_order;
            t->query_where_m = b.query_where_m;
            t->cur_order = b.cur_order;
            t->query_where_s = b.query_where_s;
            t->stat_key = b.stat_key;
            t->bound_params = b.bound_params;
        }
        m_form->stat_prefix = m_stat_prefix;
        // A failure while the old selects are prepared again is shown to the user but does not
        // leave the function: the tables are still opened and the record count refreshed below.
        try {
            // Only a dataset whose select text really changed is closed and prepared again. A
            // query refused before the detail was touched thus leaves the detail's select alone.
            for (const Table& b : m_tables)
                if (b.table->sql_dataset && b.table->sql_dataset->sql() != b.sql) {
                    if (b.table->dataset)
                        b.table->dataset->close();
                    m_form->prepare_table_dataset(b.table, b.sql);
                }
            if (m_form->dbc_m)
                m_form->dbc_m->setPacketRecords(m_packet);
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
        }
        m_form->open_all_tables();
        Ttable_property_rec* master = m_form->get_table_property(QStringLiteral("01"));
        if (master && master->dataset && master->dataset->active() && !m_key_values.isEmpty()) {
            try {
                // One key field is looked up with its plain value, several with a list in the
                // order of the joined names: for "order_no;line_no" the list holds the order
                // number first and the line number second.
                master->dataset->locate(m_key_names,
                                        m_key_values.size() == 1 ? m_key_values.first() : QVariant(m_key_values));
            } catch (const std::exception&) {
                // Gone meanwhile: the first row stays current.
            }
        }
        m_form->show_record_count(m_form->current_dataset());
    }

private:
    // Copies of what put_back writes back. The record pointer belongs to the form, so the form
    // must outlive this object. The sql is the text the dataset really had, which is not rebuilt
    // from the other fields.
    struct Table {
        Ttable_property_rec* table;
        QString params_where, params_order, query_where_m, cur_order, query_where_s, stat_key, sql;
        std::vector<std::pair<QString, QVariant>> bound_params;
    };
    TF_dbchild* m_form;
    std::vector<Table> m_tables;
    QString m_stat_prefix;
    int m_packet = -1;
    QString m_key_names;
    QVariantList m_key_values;
};

} // namespace

// ---------------------------------------------------------------------------

bool quick_param_condition(TF_dbchild* form, Tparam_rec* rec, Tbind_sink& sink, QString& out, QString& error)
{
    // The result has three outcomes: true with a text in out is a condition, true with an empty
    // out means the parameter adds nothing, and false comes with a message in error. Values go to
    // the sink and out holds just their markers. After false the sink may already hold part of a
    // list, so the caller has to drop the whole sink.
    out.clear();
    error.clear();
    if (!form || !rec || rec->extend_no != QLatin1String("00"))
        return true;
    const QString table_no = rec->table_no.isEmpty() ? QStringLiteral("01") : rec->table_no;
    Ttable_property_rec* table = form->get_table_property(table_no);
    TField_property_rec* field = rec->field_no.isEmpty() ? nullptr : form->get_field_property(table_no, rec->field_no);
    if (!table || !field)
        return true;
    const QString C = column_of(field, table);
    const bool numeric = rv::yes_no(field->is_numeric, Qt::CaseInsensitive);
    auto number_error = [&] {
        error = QStringLiteral("【") + rec->param_nm + QStringLiteral("】\r\n") + lang_msg(QStringLiteral("field_nofloat"));
    };
    // A parameter the dialog no longer shows (a quick parameter taken off)
    // keeps its last value list, which the user can neither see nor empty.
    if (!rec->can_show)
        return true;
    // Tested before param_type, so a value list works for other types than the quick parameter as
    // well. Items "A" and "B" on column t.c give "t.c in (m1,m2)", with m1 and m2 the markers the
    // sink returned. On a numeric column one item that is no plain number refuses the whole list.
    if (!rec->items.isEmpty() && rec->value == multi_marker) {
        QStringList markers;
        for (const QString& v : rec->items) {
            if (numeric && !is_plain_number(v)) {
                number_error();
                return false;
            }
            markers << sink.add(v.trimmed());
        }
        out = C + QStringLiteral(" in (") + markers.join(u',') + u')';
        return true;
    }
    // From here on only the user's quick parameters (type 5) give a condition. Values of other
    // types reach the query through the caller's Params instead, and an empty value or open bound
    // means no restriction.
    if (rec->param_type != 5 || !rec->can_show || rec->value.isEmpty() || is_open_bound(rec->value))
        return true;
    // A blank operator counts as "=", and case is levelled so that "LIKE" and "like" take the same
    // branch.
    const QString op = rec->opr.trimmed().isEmpty() ? QStringLiteral("=") : rec->opr.trimmed().toLower();
    // The operator is written into the SQL text itself and cannot be bound like a value, so
    // nothing outside the fixed list of comparisons may pass.
    if (!operators().mid(0, 8).contains(op)) {
        error = unsafe_condition_text();
        return false;
    }
    const QString value = rec->value;
    // The value is split at each comma: "1,2,3" becomes three bound values. A text that itself
    // contains a comma therefore cannot be one element here; the value list above can hold such a
    // text.
    if (op == QLatin1String("in")) {
        QStringList markers;
        for (const QString& v : value.split(QLatin1Char(','))) {
            if (numeric && !is_plain_number(v)) {
                number_error();
                return false;
            }
            markers << sink.add(v.trimmed());
        }
        // On a text column null is compared as empty text, so an empty piece, as in "a,,b", also
        // finds rows whose column is null. A numeric column stays bare, since empty text is no
        // number.
        out = (numeric ? C : QStringLiteral("coalesce(") + C + QStringLiteral(",'')")) + QStringLiteral(" in (")
            + markers.join(u',') + u')';
        return true;
    }
    if (op == QLatin1String("like")) {
        // Without a percent sign the text is searched anywhere: "abc" becomes "%abc%". A value
        // with its own sign is left as typed, so "abc%" finds only what begins with abc.
        const QString pattern = value.contains(QLatin1Char('%')) ? value : u'%' + value + u'%';
        // Numbers are compared as text here, so "12" finds 112 and 125 too. That is also why this
        // branch does not ask for a plain number.
        out = (numeric ? QStringLiteral("cast(") + C + QStringLiteral(" as varchar(40))")
                       : QStringLiteral("coalesce(") + C + QStringLiteral(",'')"))
            + QStringLiteral(" like ") + sink.add(pattern);
        return true;
    }
    // A number column is compared without coalesce, so rows where it is null do not match,
    // whatever the operator.
    if (numeric) {
        if (!is_plain_number(value)) {
            number_error();
            return false;
        }
        out = C + u' ' + op + u' ' + sink.add(value.trimmed());
        return true;
    }
    // Null text counts as empty. This shows most with "<>": a row whose column is null is found by
    // "<> A", while a bare comparison with null would leave it out.
    out = QStringLiteral("coalesce(") + C + QStringLiteral(",'') ") + op + u' ' + sink.add(value);
    return true;
}

// ---------------------------------------------------------------------------

TF_params* TF_params::current()
{
    return current_dialog().data();
}

TF_params::TF_params(QWidget* owner, const QString& extend_no_, rv::db::Params* params_, TF_dbchild* form_)
    : QDialog(owner), form(form_), params(params_), extend_no(extend_no_)
{
    // The newest dialog becomes the current one. The destructor clears the pointer only if it
    // still names itself, so an older dialog that goes later does not erase a newer one.
    current_dialog() = this;
    setObjectName(QStringLiteral("F_params"));
    setWindowTitle(QStringLiteral("查询参数设置"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    build_ui();
    // Read after build_ui, since the lines below put the master's kept choices into widgets that
    // must exist by then. t1 stays null without a form or without a master table, and the later
    // code tests for that.
    t1 = form ? form->get_table_property(QStringLiteral("01")) : nullptr;
    if (form && params && t1) {
        ck_show_now->setChecked(t1->show_today);
        ck_show_user->setChecked(t1->show_mine);
        if (t1->check_status_index >= 0)
            cmb_check_status->setCurrentIndex(t1->check_status_index);
    }
    pnl_query->setVisible(query_mode());
    if (!query_mode()) {
        cmb_group->setVisible(false);
        Label1->setVisible(false);
        ck_show_detail_all->setVisible(false);
    }
    fill_grid();
    columns_changed = false;
    Label1->setVisible(false);
    cmb_group->setVisible(false);
    // Each line of sums reads "key=caption": "01=By month" shows "By month" and keeps "01" as its
    // data. A line without "=" serves as both. The entry for no statistics is added first, because
    // run_query takes index 0 as no choice.
    if (query_mode() && form && form->program && form->program->sums && !form->program->sums->isEmpty()) {
        Label1->setVisible(true);
        cmb_group->setVisible(true);
        cmb_group->addItem(QStringLiteral("无"), QStringLiteral("00"));
        for (int i = 0; i < form->program->sums->size(); ++i) {
            const QString line = form->program->sums->at(i);
            const qsizetype eq = line.indexOf(u'=');
            cmb_group->addItem(eq < 0 ? line : line.mid(eq + 1), eq < 0 ? line : line.left(eq));
        }
        // A kept key that is no longer among the entries falls back to index 0, no statistics.
        const int at = t1 ? cmb_group->findData(t1->stat_key) : -1;
        cmb_group->setCurrentIndex(at < 0 ? 0 : at);
    }
}

TF_params::~TF_params()
{
    if (current_dialog() == this)
        current_dialog() = nullptr;
    // Clears check_list on the form's collections, so that none of them keeps a pointer from a
    // dialog that is going away.
    if (form)
        for (Tfgroup_property_rec* c : form->field_collections())
            c->check_list = nullptr;
}

// Builds the widgets of both modes; the constructor and FormShow hide afterwards what the mode
// does not use. Signals of boxes that are filled here are connected after the filling, so that the
// first entries do not set off their handlers.
void TF_params::build_ui()
{
    auto* root = new QVBoxLayout(this);
    pgctrl_client = new QTabWidget(this);
    pgctrl_client->setObjectName(QStringLiteral("pgctrl_client"));
    root->addWidget(pgctrl_client, 1);

    // page "快速查询"
    tbs_query = new QWidget;
    tbs_query->setObjectName(QStringLiteral("tbs_query"));
    auto* ql = new QVBoxLayout(tbs_query);
    // Column 1 is hidden and carries param_no. It ties a row to its parameter, since rows and the
    // entries of param_list do not share an index. Column 3 holds the value and column 4 the note
    // beside it.
    Sgrid_query = new Ttyping_table(0, 5, tbs_query);
    Sgrid_query->setObjectName(QStringLiteral("Sgrid_query"));
    Sgrid_query->setHorizontalHeaderLabels({QStringLiteral("#"), QString(), QStringLiteral("参数"),
                                            QStringLiteral("值"), QStringLiteral("说明")});
    Sgrid_query->verticalHeader()->setVisible(false);
    Sgrid_query->verticalHeader()->setDefaultSectionSize(21);
    Sgrid_query->setColumnWidth(0, 36);
    Sgrid_query->setColumnWidth(1, 0);
    Sgrid_query->setColumnHidden(1, true);
    Sgrid_query->setColumnWidth(2, 130);
    Sgrid_query->setColumnWidth(3, 160);
    Sgrid_query->horizontalHeader()->setStretchLastSection(true);
    Sgrid_query->setEditTriggers(QAbstractItemView::AllEditTriggers);
    // A view does not take ownership of its delegate, so the grid is given as parent to delete it.
    Sgrid_query->setItemDelegate(new Tquery_value_delegate(this, Sgrid_query));
    // The signal brings no modifier keys, so Ctrl is read from the keyboard state at that moment.
    // The row is enough, as a double-click on any column means the row's parameter.
    connect(Sgrid_query, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        Sgrid_queryDblClick(row, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    ql->addWidget(Sgrid_query);
    pnl_values = new QWidget(tbs_query);
    pnl_values->setObjectName(QStringLiteral("pnl_values"));
    auto* vl = new QVBoxLayout(pnl_values);
    mem_values = new QPlainTextEdit(pnl_values);
    mem_values->setObjectName(QStringLiteral("mem_values"));
    btn_save_values = new QPushButton(QStringLiteral("确定"), pnl_values);
    btn_save_values->setObjectName(QStringLiteral("btn_save_values"));
    connect(btn_save_values, &QPushButton::clicked, this, [this] { btn_save_valuesClick(); });
    vl->addWidget(mem_values);
    vl->addWidget(btn_save_values);
    pnl_values->setVisible(false);
    ql->addWidget(pnl_values);
    pgctrl_client->addTab(tbs_query, QStringLiteral("快速查询"));

    // page "自定查询"
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto* cl = new QVBoxLayout(TabSheet1);
    auto* top = new QHBoxLayout;
    cmb_table = new QComboBox(TabSheet1);
    cmb_table->setObjectName(QStringLiteral("cmb_table"));
    cmb_table->addItems({QStringLiteral("主"), QStringLiteral("从")});
    cmb_field_M = new QComboBox(TabSheet1);
    cmb_field_M->setObjectName(QStringLiteral("cmb_field_M"));
    cmb_field_s = new QComboBox(TabSheet1);
    cmb_field_s->setObjectName(QStringLiteral("cmb_field_s"));
    cmb_field_s->setVisible(false);
    cmb_opr_M = new QComboBox(TabSheet1);
    cmb_opr_M->setObjectName(QStringLiteral("cmb_opr_M"));
    cmb_opr_M->addItems(operators());
    cmb_opr_M->setCurrentIndex(2);
    edt_value_M = new QLineEdit(TabSheet1);
    edt_value_M->setObjectName(QStringLiteral("edt_value_M"));
    cmb_relation = new QComboBox(TabSheet1);
    cmb_relation->setObjectName(QStringLiteral("cmb_relation"));
    cmb_relation->addItems({QStringLiteral("并且"), QStringLiteral("或者")});
    // The casts give the list one element type, without which the loop does not compile. The value
    // edit alone gets the stretch and takes the spare width.
    for (QWidget* w : {static_cast<QWidget*>(cmb_table), static_cast<QWidget*>(cmb_field_M),
                       static_cast<QWidget*>(cmb_field_s), static_cast<QWidget*>(cmb_opr_M),
                       static_cast<QWidget*>(edt_value_M), static_cast<QWidget*>(cmb_relation)})
        top->addWidget(w, w == edt_value_M ? 1 : 0);
    cl->addLayout(top);
    mm_where_M = new QPlainTextEdit(TabSheet1);
    mm_where_M->setObjectName(QStringLiteral("mm_where_M"));
    mm_where_s = new QPlainTextEdit(TabSheet1);
    mm_where_s->setObjectName(QStringLiteral("mm_where_s"));
    mm_where_s->setVisible(false);
    cl->addWidget(mm_where_M, 2);
    cl->addWidget(mm_where_s, 2);
    auto* ordrow = new QHBoxLayout;
    ordrow->addWidget(new QLabel(QStringLiteral("排序方式"), TabSheet1));
    cmd_ord = new QComboBox(TabSheet1);
    cmd_ord->setObjectName(QStringLiteral("cmd_ord"));
    cmd_ord->setMinimumWidth(120);
    // The name of a new order is typed here; only "保存" adds it to the list.
    cmd_ord->setEditable(true);
    cmd_ord->setInsertPolicy(QComboBox::NoInsert);
    ck_is_def = new QCheckBox(QStringLiteral("默认排序"), TabSheet1);
    ck_is_def->setObjectName(QStringLiteral("ck_is_def"));
    ck_show_self = new QCheckBox(QStringLiteral("只显示自己"), TabSheet1);
    ck_show_self->setObjectName(QStringLiteral("ck_show_self"));
    ordrow->addWidget(cmd_ord);
    ordrow->addWidget(ck_is_def);
    ordrow->addWidget(ck_show_self);
    ordrow->addStretch(1);
    cl->addLayout(ordrow);
    mm_order = new QPlainTextEdit(TabSheet1);
    mm_order->setObjectName(QStringLiteral("mm_order"));
    mm_order->setMaximumHeight(60);
    cl->addWidget(mm_order);
    pgctrl_client->addTab(TabSheet1, QStringLiteral("自定查询"));

    P_param = new QMenu(this);
    P_param->setObjectName(QStringLiteral("P_param"));
    connect(P_param->addAction(QStringLiteral("设置为快速查询")), &QAction::triggered, this, [this] { P_add_paramClick(); });
    connect(P_param->addAction(QStringLiteral("取消为快速查询")), &QAction::triggered, this, [this] { P_del_paramClick(); });
    for (QComboBox* c : {cmb_field_M, cmb_field_s}) {
        c->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(c, &QWidget::customContextMenuRequested, this,
                [this, c](const QPoint& at) { P_param->popup(c->mapToGlobal(at)); });
    }
    p_order = new QMenu(this);
    p_order->setObjectName(QStringLiteral("p_order"));
    connect(p_order->addAction(QStringLiteral("获取")), &QAction::triggered, this, [this] { p_get_orderClick(); });
    connect(p_order->addAction(QStringLiteral("保存")), &QAction::triggered, this, [this] { p_save_orderClick(); });
    cmd_ord->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cmd_ord, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { p_order->popup(cmd_ord->mapToGlobal(at)); });
    // A right click on the typed name opens the same menu, not the edit box's.
    cmd_ord->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cmd_ord->lineEdit(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { p_order->popup(cmd_ord->lineEdit()->mapToGlobal(at)); });
    p_sql = new QMenu(this);
    p_sql->setObjectName(QStringLiteral("p_sql"));
    connect(p_sql->addAction(QStringLiteral("获取")), &QAction::triggered, this, [this] { p_get_sqlClick(); });
    connect(p_sql->addAction(QStringLiteral("新增")), &QAction::triggered, this, [this] { p_save_sqlClick(); });
    connect(p_sql->addAction(QStringLiteral("修改")), &QAction::triggered, this, [this] { p_edit_sqlClick(); });
    for (QPlainTextEdit* m : {mm_where_M, mm_where_s}) {
        m->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m, &QWidget::customContextMenuRequested, this,
                [this, m](const QPoint& at) { p_sql->popup(m->mapToGlobal(at)); });
    }

    // page "自定义列"
    tbs_fgroup = new QWidget;
    tbs_fgroup->setObjectName(QStringLiteral("tbs_fgroup"));
    auto* fl = new QVBoxLayout(tbs_fgroup);
    pgctrl_fgroup = new QTabWidget(tbs_fgroup);
    pgctrl_fgroup->setObjectName(QStringLiteral("pgctrl_fgroup"));
    pgctrl_fgroup->setTabPosition(QTabWidget::East);
    fl->addWidget(pgctrl_fgroup);
    pgctrl_client->addTab(tbs_fgroup, QStringLiteral("自定义列"));

    // bottom panel
    auto* pnl_bottom = new QWidget(this);
    pnl_bottom->setObjectName(QStringLiteral("pnl_bottom"));
    auto* bl = new QHBoxLayout(pnl_bottom);
    pnl_query = new QWidget(pnl_bottom);
    pnl_query->setObjectName(QStringLiteral("pnl_query"));
    auto* grid = new QGridLayout(pnl_query);
    grid->setContentsMargins(0, 0, 0, 0);
    pnl_check = new QWidget(pnl_query);
    pnl_check->setObjectName(QStringLiteral("pnl_check"));
    auto* cl2 = new QHBoxLayout(pnl_check);
    cl2->setContentsMargins(0, 0, 0, 0);
    ck_default = new QCheckBox(pnl_check);
    ck_default->setObjectName(QStringLiteral("ck_default"));
    cmb_check = new QComboBox(pnl_check);
    cmb_check->setObjectName(QStringLiteral("cmb_check"));
    connect(cmb_check, qOverload<int>(&QComboBox::activated), this, [this](int i) { cmb_checkSelect(i); });
    cmb_check_status = new QComboBox(pnl_check);
    cmb_check_status->setObjectName(QStringLiteral("cmb_check_status"));
    // The order is tied to the codes table in run_query: index 0 to "N", 1 to "Y", 2 to "D" and 3
    // to an empty code. Index 3 is the starting choice, which the constructor replaces when the
    // master has a kept one.
    cmb_check_status->addItems({QStringLiteral("未审"), QStringLiteral("已审"), QStringLiteral("作废"),
                                QStringLiteral("全部")});
    cmb_check_status->setCurrentIndex(3);
    cl2->addWidget(ck_default);
    cl2->addWidget(cmb_check);
    cl2->addWidget(cmb_check_status);
    grid->addWidget(pnl_check, 0, 0, 1, 2);
    lb_set = new QLabel(QStringLiteral("设置"), pnl_query);
    lb_set->setObjectName(QStringLiteral("lb_set"));
    lb_set->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    lb_set->setCursor(Qt::PointingHandCursor);
    lb_set->setVisible(false);
    // A label has no click signal, so eventFilter catches the mouse release. The memo below is
    // watched for F1, which opens the scan entry.
    lb_set->installEventFilter(this);
    mem_values->installEventFilter(this);
    grid->addWidget(lb_set, 0, 2);
    edt_record = new QLineEdit(pnl_query);
    edt_record->setObjectName(QStringLiteral("edt_record"));
    // Digits or nothing can be typed. Nothing is a valid entry and is read as -1, no packet limit.
    edt_record->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edt_record));
    edt_record->setVisible(false);
    grid->addWidget(edt_record, 0, 3);
    ck_barcode = new QCheckBox(QStringLiteral("条码"), pnl_query);
    ck_barcode->setObjectName(QStringLiteral("ck_barcode"));
    ck_barcode->setVisible(false);
    ck_cust_query = new QCheckBox(QStringLiteral("关联自定查询"), pnl_query);
    ck_cust_query->setObjectName(QStringLiteral("ck_cust_query"));
    ck_check_now = new QCheckBox(QStringLiteral("只显示当天审核记录"), pnl_query);
    ck_check_now->setObjectName(QStringLiteral("ck_check_now"));
    ck_check_now->setEnabled(false);
    ck_check_user = new QCheckBox(QStringLiteral("只显示自己审核记录"), pnl_query);
    ck_check_user->setObjectName(QStringLiteral("ck_check_user"));
    ck_check_user->setEnabled(false);
    grid->addWidget(ck_cust_query, 1, 0);
    grid->addWidget(ck_check_now, 1, 1);
    grid->addWidget(ck_check_user, 1, 2);
    bl->addWidget(pnl_query, 1);
    auto* side = new QGridLayout;
    ck_show_now = new QCheckBox(QStringLiteral("只显示当天新增记录"), pnl_bottom);
    ck_show_now->setObjectName(QStringLiteral("ck_show_now"));
    ck_show_user = new QCheckBox(QStringLiteral("只显示自己新增记录"), pnl_bottom);
    ck_show_user->setObjectName(QStringLiteral("ck_show_user"));
    Label1 = new QLabel(QStringLiteral("汇总方式"), pnl_bottom);
    Label1->setObjectName(QStringLiteral("Label1"));
    cmb_group = new QComboBox(pnl_bottom);
    cmb_group->setObjectName(QStringLiteral("cmb_group"));
    ck_show_detail_all = new QCheckBox(QStringLiteral("从表显示全部记录"), pnl_bottom);
    ck_show_detail_all->setObjectName(QStringLiteral("ck_show_detail_all"));
    side->addWidget(ck_show_now, 0, 0);
    side->addWidget(ck_show_user, 1, 0);
    side->addWidget(Label1, 0, 1);
    side->addWidget(cmb_group, 0, 2);
    side->addWidget(ck_show_detail_all, 1, 1, 1, 2);
    bl->addLayout(side);
    auto* buttons = new QVBoxLayout;
    bt_OK = new QPushButton(QStringLiteral("确定"), pnl_bottom);
    bt_OK->setObjectName(QStringLiteral("bt_OK"));
    bt_close = new QPushButton(QStringLiteral("关闭"), pnl_bottom);
    bt_close->setObjectName(QStringLiteral("bt_close"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in an edit would
    // press one. keyPressEvent follows the same rule by swallowing the key.
    bt_OK->setAutoDefault(false);
    bt_close->setAutoDefault(false);
    buttons->addWidget(bt_OK);
    buttons->addWidget(bt_close);
    bl->addLayout(buttons);
    root->addWidget(pnl_bottom);
    connect(bt_OK, &QPushButton::clicked, this, [this] { bt_OKClick(); });
    connect(bt_close, &QPushButton::clicked, this, [this] { bt_closeClick(); });
    // currentIndexChanged also fires when code sets the index, while activated, used for the other
    // boxes here, fires only on the user's choice. A handler tied to activated has to be called by
    // hand after setCurrentIndex, as fill_check_panel does.
    connect(cmb_table, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { cmb_tableChange(); });
    connect(cmb_opr_M, qOverload<int>(&QComboBox::activated), this, [this] { cmb_opr_MSelect(); });
    connect(edt_value_M, &QLineEdit::returnPressed, this, [this] { edt_value_MKeyPress(); });
    connect(cmd_ord, qOverload<int>(&QComboBox::activated), this, [this] { cmd_ordSelect(); });
    for (QPlainTextEdit* m : {mm_where_M, mm_where_s})
        connect(m, &QPlainTextEdit::textChanged, this, [this] {
            // Editing a condition ticks the box that makes it count. Until shown_once is set, the
            // memos are being filled by FormShow and not by the user, so the tick is left as it
            // was.
            if (shown_once)
                ck_cust_query->setChecked(true);
        });
    resize(720, 520);
}

bool TF_params::eventFilter(QObject* watched, QEvent* event)
{
    // The enabled test matters because FormShow disables the label for programs with is_multi, and
    // the click must then do nothing.
    if (watched == lb_set && event->type() == QEvent::MouseButtonRelease && lb_set->isEnabled()) {
        lb_setClick();
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick && watched->property("rv_query_row").isValid()) {
        auto* editor = qobject_cast<QWidget*>(watched);
        // The parent check confirms that the widget is an editor lying in the value grid before
        // its row number is used.
        if (editor && editor->parentWidget() == Sgrid_query->viewport()) {
            const int row = watched->property("rv_query_row").toInt();
            const bool ctrl = static_cast<QMouseEvent*>(event)->modifiers() & Qt::ControlModifier;
            // What was typed stays the cell's; the lookup's choice then
            // replaces it and no editor writes its older text back.
            QAbstractItemDelegate* delegate = Sgrid_query->itemDelegate();
            emit delegate->commitData(editor);
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
            Sgrid_queryDblClick(row, ctrl);
            return true;
        }
    }
    // Enter in a value's editor moves on to the next parameter's value, as
    // Enter on the grid does: the editor hands its text over first (the
    // delegate queues that), then the next row's editor opens. Left where
    // it was, the next value typed would replace this one.
    if (event->type() == QEvent::KeyPress && watched->property("rv_query_row").isValid()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* editor = qobject_cast<QWidget*>(watched);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && editor
            && editor->parentWidget() == Sgrid_query->viewport()) {
            const int row = watched->property("rv_query_row").toInt();
            // Only the move is queued; the key event itself goes on to the base class below, so
            // the editor still gets it. The last row has no next one, and the current cell stays
            // where it is.
            QMetaObject::invokeMethod(
                this,
                [this, row] {
                    if (row + 1 < Sgrid_query->rowCount())
                        Sgrid_query->setCurrentCell(row + 1, 3);
                },
                Qt::QueuedConnection);
        }
    }
    // F1 is swallowed only when open_scan_query made use of it; otherwise it continues as an
    // ordinary key.
    if (watched == mem_values && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 && open_scan_query())
        return true;
    return QDialog::eventFilter(watched, event);
}

// --- the grid ------------------------------------------------------------------------

void TF_params::fill_grid()
{
    Sgrid_query->setRowCount(0);
    if (!form || !form->param_list)
        return;
    int row = 0;
    for (const auto& p : *form->param_list) {
        // Skipped parameters take no row, and the counter moves on only for shown ones. Row 2 may
        // thus belong to the fifth entry of param_list, which is why later code finds rows with
        // grid_row_of and not by position.
        if (p->extend_no != extend_no || !p->can_show)
            continue;
        Sgrid_query->insertRow(row);
        QString number = QString::number(row + 1);
        if (p->param_type == 0 || p->param_type == 4)
            number += u'*';
        set_cell(Sgrid_query, row, 0, number);
        set_cell(Sgrid_query, row, 1, p->param_no);
        // A quick parameter shows its operator after the name: name "Qty" with ">=" reads "Qty>=".
        // Two quick parameters on one field can so be told apart.
        set_cell(Sgrid_query, row, 2, p->param_nm + (p->param_type == 5 ? p->opr : QString()));
        // An open bound is hidden from the user as an empty cell. take_grid_values puts the bound
        // text back for range parameters when the cell is still empty.
        set_cell(Sgrid_query, row, 3, is_open_bound(p->value) ? QString() : p->value);
        // A note kept from before wins over the double-click hint, which needs a blank note and a
        // select definition. The definition is looked for by sel_no first and then by the
        // parameter's base name, the same order the double-click uses. Type 3 shows its own hint
        // in any case.
        QString hint = p->value_text;
        if (p->param_type == 3)
            hint = QStringLiteral("<可模糊查询>");
        else if (hint.trimmed().isEmpty()) {
            const QString table_name = t1 ? t1->table_name : QString();
            Tselect_rec* def = nullptr;
            if (!p->sel_no.isEmpty())
                def = form->find_select(p->sel_no, table_name);
            if (!def)
                def = form->find_select(param_name_parse(p->param_no, true).base_name, table_name);
            if (def)
                hint = QStringLiteral("<双击显示选择框>");
        }
        set_cell(Sgrid_query, row, 4, hint);
        // After this only column 3 can be edited, so the delegate's editors open for values alone.
        for (int c : {0, 1, 2, 4})
            if (QTableWidgetItem* item = Sgrid_query->item(row, c))
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        ++row;
    }
}

int TF_params::grid_row_of(const QString& name) const
{
    // The exact name first: a quick parameter's number ends in the
    // operator's position, which reads like a range suffix.
    const Tparam_structure s = param_name_parse(name, true);
    // Each key is tried over all rows before the next one, so an exact name in a late row wins
    // over a base name in an early one. The result is -1 when no row fits, and callers have to
    // test for it.
    for (const QString& key : {name, s.base_name, s.base_name + s.suffix})
        for (int r = 0; r < Sgrid_query->rowCount(); ++r)
            if (cell(Sgrid_query, r, 1).compare(key, Qt::CaseInsensitive) == 0)
                return r;
    return -1;
}

void TF_params::take_grid_values()
{
    if (!form || !form->param_list)
        return;
    for (const auto& p : *form->param_list) {
        if (p->extend_no != extend_no || !p->can_show)
            continue;
        // Parameters without a row keep the value they had. The others are overwritten, so this
        // has to run before the length check and run_query, which read p->value and not the cells.
        const int r = grid_row_of(p->param_no);
        if (r < 0)
            continue;
        const Tparam_structure s = param_name_parse(p->param_no, true);
        QString value = cell(Sgrid_query, r, 3);
        p->value_text = cell(Sgrid_query, r, 4);
        // An empty cell becomes a value that restricts nothing, where the type has one: the low
        // bound for a range's suffix "1", the high bound for "2", and "%" for type 3. Other types
        // stay empty.
        if (value.isEmpty()) {
            if (p->param_type == 2 && s.suffix == QLatin1String("1"))
                value = range_low_text();
            else if (p->param_type == 2 && s.suffix == QLatin1String("2"))
                value = range_high_text();
            else if (p->param_type == 3)
                value = QStringLiteral("%");
        }
        p->value = value;
    }
}

bool TF_params::check_value_lengths()
{
    if (!form || !form->param_list)
        return true;
    for (const auto& p : *form->param_list) {
        // Only parameters the user can see and correct in the grid are measured. take_grid_values
        // must have run before, because the stored values are checked.
        if (p->extend_no != extend_no || !p->can_show || grid_row_of(p->param_no) < 0)
            continue;
        // A value list and the user's quick parameters are compared with
        // the column; any other value goes to a parameter of its own size.
        const int column = column_length(form, p.get());
        QStringList values;
        int limit = 0;
        if (!p->items.isEmpty() && p->value == multi_marker) {
            values = p->items;
            limit = column;
        } else if (p->param_type == 5) {
            values = p->opr.trimmed().compare(QLatin1String("in"), Qt::CaseInsensitive) == 0
                ? p->value.split(QLatin1Char(','))
                : QStringList{p->value};
            limit = column;
        } else {
            values = QStringList{p->value};
            // A size declared on the parameter itself goes before the column's length. When
            // neither is known the limit is 0 and the parameter is passed over.
            limit = p->param_size > 0 ? p->param_size : column;
        }
        if (limit <= 0)
            continue;
        // Each element is measured alone: with a limit of 10, an "in" value whose pieces are 3 and
        // 11 long is refused for the second piece. The first value that is too long is reported
        // and ends the check.
        for (const QString& v : values)
            if (!is_open_bound(v) && text_length(p->param_type == 5 ? v.trimmed() : v) > limit) {
                rv::msg::error(too_long_text(p->param_nm, limit));
                return false;
            }
    }
    return true;
}

void TF_params::fill_caller_params()
{
    if (!params || !form)
        return;
    for (rv::db::Param& p : *params) {
        const Tparam_structure s = param_name_parse(p.name, true);
        // The caller's name can differ from the dialog's by prefix or suffix, so the lookup goes
        // from the base name to the full spelling and then to the name as given. Params with no
        // shown parameter or no row keep their values.
        Tparam_rec* rec = form->find_param(s.base_name, extend_no);
        if (!rec)
            rec = form->find_param(s.prefix + s.base_name + s.suffix, extend_no);
        if (!rec)
            rec = form->find_param(p.name, extend_no);
        if (!rec || !rec->can_show)
            continue;
        const int r = grid_row_of(p.name);
        if (r < 0)
            continue;
        const QString value = cell(Sgrid_query, r, 3);
        // The list marker is a display text and no value, so it must not reach the query. A list
        // then counts like an empty cell here, while its items work through quick_param_condition.
        if (!value.isEmpty() && value != multi_marker) {
            param_set_text(p, value);
            // The size only grows, never shrinks, so a text longer than the declared size has
            // room.
            if (p.size < value.size())
                p.size = int(value.size());
        } else if (rec->param_type == 2 && s.suffix == QLatin1String("1")) {
            param_set_text(p, range_low_text());
        } else if (rec->param_type == 2 && s.suffix == QLatin1String("2")) {
            param_set_text(p, range_high_text());
        } else if (rec->param_type == 3) {
            param_set_text(p, QStringLiteral("%"));
        } else {
            // A parameter that is to be null still needs a type to be bound, so an unknown one
            // becomes a string before it is cleared.
            if (p.type == rv::FieldType::Unknown)
                p.type = rv::FieldType::String;
            p.clear();
        }
    }
    // The flow numbers of the multi-level select texts, when they use them.
    rv::db::Param* check_id = params->find(QStringLiteral("check_id"));
    rv::db::Param* prio_id = params->find(QStringLiteral("prio_check_id"));
    if (check_id || prio_id) {
        Tcheck_property_rec* flow = form->cur_check;
        // The warning does not stop anything. The numbers that are missing are then set to empty
        // text and the query goes on.
        if (!flow || (prio_id && !flow->prior_check))
            rv::msg::warning(QStringLiteral("未指定活动审核流程"));
        if (check_id)
            param_set_text(*check_id, flow ? flow->check_id : QString());
        if (prio_id)
            param_set_text(*prio_id, flow && flow->prior_check ? flow->prior_check->check_id : QString());
    }
}

void TF_params::Sgrid_queryDblClick(int row, bool ctrl)
{
    // Nothing happens while the value list panel is open, so the list being edited cannot change
    // its parameter halfway.
    if (!form || pnl_values->isVisibleTo(this) || row < 0)
        return;
    const QString name = cell(Sgrid_query, row, 1);
    const Tparam_structure s = param_name_parse(name, true);
    Tparam_rec* p = form->find_param(name, extend_no);
    if (!p)
        p = form->find_param(s.base_name, extend_no);
    if (!p)
        return;
    if (p->extend_no == QLatin1String("00") && !p->field_no.isEmpty() && p->param_type != 0 && ctrl) {
        if (values_param != p)
            mem_values->clear();
        if (values_param == p || mem_values->toPlainText().isEmpty())
            mem_values->setPlainText(p->items.join(u'\n'));
        // Tells btn_save_valuesClick and open_scan_query whose list the memo holds. At this point
        // the memo shows the parameter's stored items, one per line.
        values_param = p;
        pnl_values->setVisible(true);
        Sgrid_query->setCurrentCell(row, 3);
        return;
    }
    const QString table_name = t1 ? t1->table_name : QString();
    Tselect_rec* def = p->sel_no.isEmpty() ? nullptr : form->find_select(p->sel_no, table_name);
    if (!def)
        def = form->find_select(s.base_name, table_name);
    if (!def)
        return;
    // These two kinds need no dataset. The definition's sel_text carries the cell's text into the
    // dialog and the choice back out, and the cell changes only when the dialog is accepted.
    if (def->sel_kind == 1 || def->sel_kind == 2) {
        // The calendar opens on the cell's day, the text editor with its text.
        def->sel_text = cell(Sgrid_query, row, 3);
        TF_select dialog(this, QString(), def, nullptr);
        if (dialog.exec() == 1)
            set_cell(Sgrid_query, row, 3, def->sel_text);
        return;
    }
    if (def->sel_kind != 0 && def->sel_kind != 5)
        return; // no dialog of its own
    if (def->is_script || !Dm_Data)
        return;
    // This dataset is shared through Dm_Data, so it is closed before its command changes and again
    // on both ways out, success and error.
    rv::ClientDataset& ds = Dm_Data->dbs;
    try {
        ds.close();
        // The texts are replaced in a copy, and the definition keeps its placeholders for the next
        // parameter. For param_no "cust", "no=:CUR__FIELD" becomes "no=:cust", a name the loop
        // below finds again in the grid.
        QString sql = def->sel_sql;
        sql.replace(QLatin1String("%s"), p->param_no, Qt::CaseInsensitive);
        sql.replace(QLatin1String(":CUR__FIELD"), u':' + p->param_no, Qt::CaseInsensitive);
        ds.setCommandText(sql);
        // The parameter list comes from the command text, so the text has to be set first. System
        // values are filled in before the loop, which then overrides by name: the program number,
        // else the grid's cell, else the caller's Params.
        ds.fetchParams();
        params_fill_sys(ds.params());
        for (rv::db::Param& q : ds.params()) {
            if (q.name.compare(QLatin1String("program_no"), Qt::CaseInsensitive) == 0 && form->program) {
                q.setValue(form->program->program_no);
                continue;
            }
            const int r = grid_row_of(q.name);
            if (r >= 0) {
                const QString v = cell(Sgrid_query, r, 3).trimmed();
                // A blank cell gives null and not empty text.
                if (v.isEmpty())
                    q.clear();
                else
                    param_set_text(q, v);
            } else if (params) {
                if (const rv::db::Param* same = params->find(q.name))
                    q.setValue(same->value);
            }
        }
        ds.open();
        // Several values joined: those in the cell are shown chosen, and
        // the dialog hands the joined choice back in the same text.
        if (def->sel_kind == 5)
            def->sel_text = cell(Sgrid_query, row, 3);
        TF_select dialog(this, cell(Sgrid_query, row, 3), def, &ds);
        if (dialog.exec() == 1) {
            if (def->sel_kind == 5) {
                set_cell(Sgrid_query, row, 3, def->sel_text);
            } else {
                // The field that supplies the value is searched from the most to the least
                // specific name: base name, full param_no, sel_no, and finally the first column of
                // the select.
                rv::Field* f = ds.findField(s.base_name);
                if (!f)
                    f = ds.findField(p->param_no);
                if (!f && !p->sel_no.isEmpty())
                    f = ds.findField(p->sel_no);
                if (!f && ds.fieldCount() > 0)
                    f = ds.field(0);
                if (f) {
                    set_cell(Sgrid_query, row, 3, f->asString().trimmed());
                    p->value = f->asString().trimmed();
                    // The column right after the chosen field is taken as its description: with
                    // the value in field 0, the text of field 1 goes into the note cell. When it
                    // is blank or there is no further column, the old note stays.
                    const int next = f->index() + 1;
                    if (next < ds.fieldCount() && !ds.field(next)->asString().trimmed().isEmpty())
                        set_cell(Sgrid_query, row, 4, ds.field(next)->asString().trimmed());
                }
            }
        }
        ds.close();
    } catch (const std::exception& e) {
        ds.close();
        rv::msg::error(rv::error_text(e));
    }
}

void TF_params::btn_save_valuesClick()
{
    if (!values_param)
        return;
    QStringList lines;
    // Blank lines are dropped and the rest trimmed, so "A", an empty line and " B " are stored as
    // "A" and "B".
    for (const QString& l : mem_values->toPlainText().trimmed().split(u'\n'))
        if (!l.trimmed().isEmpty())
            lines << l.trimmed();
    values_param->items = lines;
    const int r = grid_row_of(values_param->param_no);
    // The cell shows the marker for a filled list. For an emptied list it is cleared, and the
    // parameter no longer restricts the query.
    if (r >= 0)
        set_cell(Sgrid_query, r, 3, lines.isEmpty() ? QString() : multi_marker);
    pnl_values->setVisible(false);
}

bool TF_params::open_scan_query()
{
    // False tells eventFilter that the key was not used. From the opening of the scan dialog on
    // the result is true, even when it is cancelled.
    if (!form || !values_param || !pnl_values->isVisibleTo(this) || form->query_rule.bar_no.isEmpty())
        return false;
    QStringList lines;
    for (const QString& l : mem_values->toPlainText().split(u'\n'))
        if (!l.trimmed().isEmpty())
            lines << l;
    // The scan dialog works on a copy of the lines; the memo takes them over only when it is
    // accepted, and the parameter itself only with the panel's own button.
    TF_input_query scan(form, values_param->param_no, &lines);
    if (scan.exec() == QDialog::Accepted)
        mem_values->setPlainText(lines.join(u'\n'));
    return true;
}

void TF_params::lb_setClick()
{
    if (!form || !lb_set->isVisibleTo(this) || !lb_set->isEnabled())
        return;
    TSession_lists* lists = session_lists();
    // The program's own definition goes first, and "01" serves as the common one when there is
    // none. FormShow decides by the same two lookups whether the label is shown at all.
    const QString no = form->program ? form->program->msel_no : QStringLiteral("01");
    Tmulti_select_rec* def = lists ? lists->find_multi_select(no) : nullptr;
    if (!def && lists)
        def = lists->find_multi_select(QStringLiteral("01"));
    if (!def) {
        rv::msg::info(lang_msg(QStringLiteral("noset_msel")));
        return;
    }
    TF_multi_select dialog(form, def);
    if (dialog.exec() == 1) {
        // Kept in the dialog until OK, when run_query adds the condition to the master or the
        // detail. Cancelling leaves an earlier choice in force.
        msel_condition = dialog.condition;
        msel_binds = dialog.condition_binds;
        msel_key = def->key_field_no.trimmed();
    }
}

// --- showing ---------------------------------------------------------------------------

void TF_params::showEvent(QShowEvent* event)
{
    // The set-up runs at the first showing only. A docked dialog that is hidden and shown again so
    // keeps what the user entered.
    if (!shown_once)
        FormShow();
    QDialog::showEvent(event);
}

void TF_params::FormShow()
{
    if (sys_ini) {
        // The present size is the default, so a missing setting changes nothing.
        const int size = sys_ini->readInteger(QStringLiteral("SYS"), QStringLiteral("font_size"), font().pointSize());
        if (size > 0 && size != font().pointSize()) {
            QFont f = font();
            f.setPointSize(size);
            setFont(f);
        }
    }
    pgctrl_client->setCurrentIndex(0);
    if (!query_mode()) {
        setWindowTitle(QStringLiteral("参数设置"));
        pgctrl_client->setTabText(0, QStringLiteral("参数设置"));
        pgctrl_client->setTabVisible(pgctrl_client->indexOf(TabSheet1), false);
        pgctrl_client->setTabVisible(pgctrl_client->indexOf(tbs_fgroup), false);
        for (QWidget* w : {static_cast<QWidget*>(ck_show_now), static_cast<QWidget*>(ck_show_user),
                           static_cast<QWidget*>(cmb_check), static_cast<QWidget*>(cmb_check_status),
                           static_cast<QWidget*>(cmb_relation), static_cast<QWidget*>(ck_barcode),
                           static_cast<QWidget*>(lb_set), static_cast<QWidget*>(Label1),
                           static_cast<QWidget*>(cmb_group), static_cast<QWidget*>(edt_record)})
            w->setVisible(false);
    } else {
        // A multi-value selection does not carry over from an earlier query, unlike the memo texts
        // below, which come back from the master's record.
        msel_condition.clear();
        msel_binds.clear();
        build_custom_query();
        if (t1) {
            mm_where_M->setPlainText(t1->query_where_m);
            mm_where_s->setPlainText(t1->query_where_s);
            mm_order->setPlainText(t1->cur_order);
        }
        fill_check_panel();
        if (t1) {
            ck_cust_query->setChecked(t1->use_cust_query);
            ck_show_detail_all->setChecked(t1->detail_show_all);
        }
        if (form && form->program && form->program->is_multi) {
            pgctrl_client->setTabVisible(pgctrl_client->indexOf(TabSheet1), false);
            lb_set->setEnabled(false);
        }
        // "设置" is offered when the program has a multi-select definition.
        TSession_lists* lists = session_lists();
        const QString no = form && form->program ? form->program->msel_no : QStringLiteral("01");
        lb_set->setVisible(lists && (lists->find_multi_select(no) || lists->find_multi_select(QStringLiteral("01"))));
        build_fgroup_pages();
        pnl_values->setVisible(false);
    }
    if (form && form->dbc_m)
        edt_record->setText(form->dbc_m->packetRecords() < 0 ? QString()
                                                             : QString::number(form->dbc_m->packetRecords()));
    // Set last, after the memos have been filled, because their change handlers tick the custom
    // query box once this is true.
    shown_once = true;
}

void TF_params::fill_check_panel()
{
    cmb_check->clear();
    check_items.clear();
    if (!form) {
        pnl_check->setVisible(false);
        return;
    }
    int current = -1;
    for (Tcheck_property_rec* c : form->check_flows()) {
        // Only flows on the master table are offered, and of those only the ones where the user
        // has at least one of the rights tested below.
        if (c->table_no != QLatin1String("01"))
            continue;
        if (!(c->can_check || c->can_uncheck || c->can_showuncheck || c->can_checkuncheck || c->can_cross_check))
            continue;
        if (t1 && t1->cur_check == c)
            current = int(check_items.size());
        // check_items runs parallel to the box: entry i of one is the flow of entry i of the
        // other. Add to both or to neither.
        check_items << c;
        cmb_check->addItem(c->check_nm, c->check_id);
    }
    pnl_check->setVisible(!check_items.isEmpty());
    if (check_items.isEmpty())
        return;
    cmb_check->setCurrentIndex(current < 0 ? 0 : current);
    // Called by hand, since setting the index in code does not emit the signal this handler is
    // tied to. It also records last_check_index, without which run_query would refuse the flow.
    cmb_checkSelect(cmb_check->currentIndex());
}

void TF_params::cmb_checkSelect(int index)
{
    if (index < 0 || index >= check_items.size())
        return;
    Tcheck_property_rec* flow = check_items[index];
    // The two boxes depend on the flow: without a user field or a date field there is no column to
    // compare with, and the box stays disabled. run_query tests the enabled state together with
    // the tick.
    if (flow != last_check) {
        ck_check_user->setEnabled(!flow->check_user_field.isEmpty());
        ck_check_now->setEnabled(!flow->check_date_field.isEmpty());
        ck_check_user->setChecked(false);
        ck_check_now->setChecked(false);
    }
    last_check = flow;
    // run_query compares this with the box's index and refuses a flow that was never selected
    // through here.
    last_check_index = index;
    if (t1) {
        ck_check_now->setChecked(t1->check_today);
        ck_check_user->setChecked(t1->check_mine);
    }
}

// --- OK and close ----------------------------------------------------------------------

void TF_params::bt_OKClick()
{
    status_history.clear();
    // Comes first in both modes, because everything after it reads the parameters' stored values
    // and not the grid.
    take_grid_values();
    if (!query_mode()) {
        fill_caller_params();
        finish(1);
        return;
    }
    // With changed columns OK does not run a query. Whether the user saves them or declines, the
    // dialog finishes with -1, as if it had been closed.
    if (columns_changed) {
        if (rv::msg::confirm(QStringLiteral("是否保存自定义列?")) && save_custom_columns()) {
            // The columns come with the form's next build: closed, the page
            // is let go rather than kept hidden, so that opening the program
            // again builds it anew, as the box tells the user.
            if (form)
                form->force_close = true;
            rv::msg::info(QStringLiteral("保存成功!,关闭当前窗体重新进入生效!"));
        }
        finish(-1);
        return;
    }
    // When a check or the query fails the dialog stays open with all entries, so the user can
    // correct them and press OK again.
    if (check_value_lengths() && run_query())
        finish(1);
}

bool TF_params::run_query()
{
    if (!form || !t1)
        return false;
    // The page lets go of its rows to read them anew: a server that went away
    // or keeps still while the dialog was up is found first, within the
    // bound, and the page stays as it was.
    rv::db::next_server_command();
    if (reattach_session(true) == Treattach::failed) {
        rv::msg::error(session_gone_text());
        return false;
    }
    // A report's extensions prepare what its query reads, again for every
    // new query with the values just given.
    if (qobject_cast<TF_report*>(form)) {
        // Runs before any condition of the form is changed, so an extension that fails leaves the
        // page's query as it was.
        try {
            run_init_extends(*form);
            run_free_extends(*form);
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
            return false;
        }
    }
    Ttable_property_rec* t2 = form->get_table_property(QStringLiteral("02"));
    // 1. the dialog's choices
    t1->show_today = ck_show_now->isChecked();
    // These choices are kept in the master's record, from which the constructor and FormShow fill
    // the next dialog. Tquery_before does not cover them, so they remain even when the query is
    // refused.
    t1->show_mine = ck_show_user->isChecked();
    t1->use_cust_query = ck_cust_query->isChecked();
    t1->detail_show_all = ck_show_detail_all->isChecked();
    t1->check_status_index = cmb_check_status->currentIndex();
    t1->check_today = ck_check_now->isChecked();
    t1->check_mine = ck_check_user->isChecked();
    // 2. the chosen flow
    const int index = cmb_check->currentIndex();
    if (pnl_check->isVisibleTo(this) && index >= 0 && index < check_items.size()) {
        Tcheck_property_rec* flow = check_items[index];
        form->set_cur_check(flow);
        // The form's current flow is read back and not assumed: the query goes on only if the flow
        // really took effect, belongs to the master table and is the one last selected in the box.
        Tcheck_property_rec* now = form->cur_check;
        if (!now || now->table != t1 || now->check_id != flow->check_id || index != last_check_index) {
            rv::msg::error(QStringLiteral("审核设置失败!"));
            return false;
        }
        // Remembered per user and program: for program "P01" the entry "P01_def_chk" in the user's
        // section gets the flow's number.
        if (ck_default->isChecked() && user_ini && form->program)
            user_ini->writeString(cur_user_no, form->program->program_no + QStringLiteral("_def_chk"), flow->check_id);
    }
    // The custom texts pass the guard and the grammar before anything changes.
    const QString M = ck_cust_query->isChecked() ? mm_where_M->toPlainText().trimmed() : QString();
    const QString S = ck_cust_query->isChecked() ? mm_where_s->toPlainText().trimmed() : QString();
    const QString order_text = mm_order->toPlainText().trimmed();
    // All three memos are examined, even with the custom query box unticked, because their texts
    // are stored in the master's record below in either case and the order is applied regardless
    // of the box.
    if (!sql_is_safe((mm_where_s->toPlainText() + u' ' + mm_where_M->toPlainText() + u' ' + order_text).toUpper()))
        return false;
    // One sink serves the whole query. The detail's condition can end up inside the master's
    // select, so both must draw their markers from the same series.
    Tbind_sink sink(TF_dbchild::query_param_prefix());
    QString m_sql, s_sql, order_sql;
    // The where and order texts of the tables take only what these calls return, not the memos'
    // raw text. The order is checked against the master's columns, as it sorts the master's rows.
    if (!safe_condition(M, master_columns, sink, m_sql) || !safe_condition(S, detail_columns, sink, s_sql)
        || !safe_order(order_text, master_columns, order_sql)) {
        rv::msg::error(unsafe_condition_text());
        return false;
    }
    // 7 (checked first). quick parameters
    std::vector<std::pair<Ttable_property_rec*, QString>> quick;
    // Collected now and added later in step 7: one bad value must refuse the query while the form
    // is still unchanged. An empty condition means the parameter restricts nothing.
    if (form->param_list)
        for (const auto& p : *form->param_list) {
            if (p->extend_no != QLatin1String("00"))
                continue;
            QString cond, error;
            if (!quick_param_condition(form, p.get(), sink, cond, error)) {
                rv::msg::error(error);
                return false;
            }
            if (!cond.isEmpty())
                quick.emplace_back(form->get_table_property(p->table_no.isEmpty() ? QStringLiteral("01") : p->table_no),
                                   cond);
        }
    // Stands after the last check that can refuse and before the first change to the tables, so
    // that it copies the state the user still sees.
    Tquery_before before(form, {t1, t2});
    // The database names what it refuses by the reserved parameter names;
    // the user reads the captions he typed.
    auto refused = [&](const QString& text) {
        before.put_back();
        rv::msg::error(sink.user_text(text));
        return false;
    };
    // 3. packet size
    if (form->dbc_m)
        form->dbc_m->setPacketRecords(edt_record->text().trimmed().isEmpty() ? -1 : edt_record->text().toInt());
    // 4.
    t1->params_where.clear();
    // Kept because a detail that was filtered has to be rebuilt even when the new query has no
    // detail filter; otherwise it would go on showing the old selection.
    const QString w2_old = t2 ? t2->params_where : QString();
    if (t2)
        t2->params_where.clear();
    // Blank parts are skipped and " and " is put only between two parts, so callers can add
    // conditions in any number without testing for the first.
    auto append = [](QString& where, const QString& part) {
        if (part.trimmed().isEmpty())
            return;
        if (!where.trimmed().isEmpty())
            where += QStringLiteral(" and ");
        where += part;
    };
    // 5. audit status
    if (pnl_check->isVisibleTo(this) && form->cur_check) {
        // Indexed like the entries of cmb_check_status, so both lists have to change together. An
        // index out of range falls back to the empty code, the same as the last entry.
        static const char* const codes[] = {"N", "Y", "D", ""};
        const int si = cmb_check_status->currentIndex();
        const QString status = si >= 0 && si < 4 ? QString::fromLatin1(codes[si]) : QString();
        t1->params_where = get_check_filter(form, t1, form->cur_check, status,
                                            ck_check_now->isChecked() && ck_check_now->isEnabled(),
                                            ck_check_user->isChecked() && ck_check_user->isEnabled(), sink);
    }
    // 6. new today / mine
    QString created;
    if (ck_show_now->isChecked())
        created = QStringLiteral(" cast(") + t1->table_name + QStringLiteral(".CREATE_DATE as date)=")
            + sink.add(session_clock.date().toString(QStringLiteral("yyyy-MM-dd")));
    if (ck_show_user->isChecked())
        append(created, t1->table_name + QStringLiteral(".CREATOR=") + sink.add(cur_user_nm));
    append(t1->params_where, created);
    // 7.
    for (const auto& [table, cond] : quick)
        if (table)
            append(table->params_where, cond);
    // multi-value selection: on the master, or through the detail's exists
    // when the key is a detail column (items of an order's lines)
    if (!msel_condition.isEmpty()) {
        // The selection dialog numbered its markers for itself. Each is replaced by a marker of
        // this query's sink, which takes over the value.
        QString cond = msel_condition;
        for (const auto& [name, value] : msel_binds)
            cond = replace_marker(cond, name, sink.add(value));
        // The table's name is put directly in front of the condition, which therefore has to begin
        // with the column. If neither dataset has the key field, the condition goes to the master
        // unqualified.
        const bool on_master = t1->dataset && t1->dataset->findField(msel_key);
        if (on_master || !t2 || !t2->dataset || !t2->dataset->findField(msel_key))
            append(t1->params_where, on_master ? t1->table_name + u'.' + cond : cond);
        else
            append(t2->params_where, t2->table_name + u'.' + cond);
    }
    // 8. custom conditions and the detail filter
    if (!m_sql.isEmpty())
        append(t1->params_where, u'(' + m_sql + u')');
    if (t2 && (!s_sql.isEmpty() || !t2->params_where.isEmpty())) {
        rv::ClientDataset* ds2 = t2->dataset;
        // Pairs the link fields by position; a missing index field takes the master's name. Master
        // "order_no;ver" with index "order_no", for tables m and d, gives "m.order_no=d.order_no"
        // and "m.ver=d.ver".
        const QStringList master = ds2 ? ds2->masterFields().split(u';', Qt::SkipEmptyParts) : QStringList();
        const QStringList index = ds2 ? ds2->indexFieldNames().split(u';', Qt::SkipEmptyParts) : QStringList();
        QStringList join;
        for (int i = 0; i < master.size(); ++i)
            join << t1->table_name + u'.' + master[i].trimmed() + u'=' + t2->table_name + u'.'
                    + (index.size() > i ? index[i].trimmed() : master[i].trimmed());
        append(t2->params_where, s_sql);
        // The values are handed over before the select is built, so the record already holds what
        // the markers in its text refer to.
        keep_binds(t2, sink.binds());
        QString D = form->build_table_sql(t2, false, false);
        // The detail's own link to the master row is the master's column
        // here, not a parameter of the master's select.
        for (const QString& m : master)
            D = replace_marker(D, m.trimmed(), t1->table_name + u'.' + m.trimmed());
        // A filter on the detail also limits the master: only rows with at least one matching line
        // remain. The detail's whole select is nested under its table name, so that the join texts
        // can refer to it.
        append(t1->params_where, QStringLiteral(" exists(select 1 from (") + D + QStringLiteral(") ") + t2->table_name
                                     + QStringLiteral(" where ") + join.join(QStringLiteral(" and ")) + u')');
    }
    // The master gets the detail's values too, since the detail's select may sit inside its own.
    // The detail is given the complete set again after that.
    keep_binds(t1, sink.binds());
    if (t2)
        keep_binds(t2, sink.binds());
    // 10. the memo texts
    t1->query_where_m = mm_where_M->toPlainText();
    t1->cur_order = mm_order->toPlainText();
    t1->query_where_s = mm_where_s->toPlainText();
    // 11. the order
    t1->params_order = order_sql;
    try {
        // 9. the detail
        if (t2 && !t2->is_script && (!w2_old.isEmpty() || !t2->params_where.isEmpty())) {
            // The filter has already done its part in the master's exists condition. With the box
            // ticked it is dropped for the detail itself: a search for item X finds the orders
            // containing X and then shows all their lines, not just those with X.
            if (ck_show_detail_all->isChecked())
                t2->params_where.clear();
            // Closed first, as its select text is about to be replaced.
            if (t2->dataset)
                t2->dataset->close();
            // With its own order: the lines keep the order they were given
            // (a row move's), now and at every later 刷新.
            form->prepare_table_dataset(t2, form->build_table_sql(t2, true, true));
            form->open_table(t2);
        }
        // 12. the master's select text and the statistics key
        if (form->dbc_m)
            form->dbc_m->close();
        if (t1->sql_dataset)
            t1->sql_dataset->close();
        // Index 0 is the entry for no statistics, and a hidden box counts as no choice.
        const QString sum_no = cmb_group->isVisibleTo(this) && cmb_group->currentIndex() > 0
            ? cmb_group->currentData().toString()
            : QString();
        if (sum_no.isEmpty()) {
            // Key and prefix are cleared together, so that an earlier statistics choice does not
            // reach a plain query.
            t1->stat_key.clear();
            form->stat_prefix.clear();
            if (!t1->is_script)
                form->prepare_table_dataset(t1, form->build_table_sql(t1, true, true));
        } else {
            form->prepare_table_dataset(t1, form->build_table_sql(t1, true, false));
            t1->stat_key = sum_no;
            // The prepared select becomes a named expression: program "P01" gives " with temp_P01
            // as (select ...)". The text is read back from the dataset, so the table has to be
            // prepared before this line.
            form->stat_prefix = QStringLiteral(" with temp_") + (form->program ? form->program->program_no : QString())
                + QStringLiteral(" as (") + (t1->sql_dataset ? t1->sql_dataset->sql() : QString()) + u')';
        }
    } catch (const std::exception& e) {
        // The message goes through the sink, which puts the captions the user knows in place of
        // the reserved parameter names, after the old tables have been opened again.
        return refused(rv::error_text(e));
    }
    // 13.
    if (form->has_multilevel && form->dbc_m)
        form->dbc_m->fetchParams();
    // Runs after the new select texts and the parameter fetch, so the grid's values overwrite
    // whatever those steps leave in the caller's Params.
    fill_caller_params();
    // An extension form queries on OK as its own query does.
    if (auto* extension_form = qobject_cast<TF_dbextend*>(form); extension_form && extension_form->query_on_ok)
        return extension_form->data_query();
    // 14.
    rv::WaitCursor busy;
    QString error;
    // The database may refuse the select only here. The dialog then stays open over the rows the
    // user had before.
    if (!form->apply_query_params(&error))
        return refused(error);
    return true;
}

void TF_params::bt_closeClick()
{
    finish(-1);
}

void TF_params::finish(int code)
{
    // The code is kept apart because done() is given just 1 or 0, and -1 would be lost. A docked
    // dialog is part of a page, so it records the code and stays visible.
    result_code = code;
    if (docked)
        return;
    done(code == 1 ? 1 : 0);
}

int TF_params::run()
{
    exec();
    // Returns the recorded code and not the result of exec(), so the caller can still see the -1
    // of a closed dialog.
    return result_code;
}

void TF_params::dock_into(QWidget* page)
{
    // Set before anything else, so that finish() no longer closes the dialog once it is part of a
    // page.
    docked = true;
    setWindowFlags(Qt::Widget);
    // Changing the parent hides a widget, so show() at the end is needed. It also leads to
    // showEvent, which does the set-up if the dialog was not shown before.
    setParent(page);
    if (!page->layout())
        new QVBoxLayout(page);
    page->layout()->addWidget(this);
    pgctrl_client->setTabPosition(QTabWidget::East);
    show();
}

void TF_params::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Goes through the close button's path and not the base class, whose Escape would hide a
        // docked page too.
        bt_closeClick();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Sgrid_query->hasFocus()) {
        const int r = Sgrid_query->currentRow();
        // Enter on the grid opens the next row's value. On the last row the key is swallowed
        // without a move.
        if (r + 1 < Sgrid_query->rowCount())
            Sgrid_query->setCurrentCell(r + 1, 3);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return; // Enter belongs to the edits, never to a default button
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------------------

void install_query_dialog()
{
    // Registers how the dialog is run, so that callers can open it without knowing this class. The
    // dialog lives for one call and works directly on the caller's Params, which must stay valid
    // until run() returns.
    set_query_dialog_runner([](TF_dbchild& form, const QString& extend_no, rv::db::Params* params) {
        TF_params dialog(&form, extend_no, params, &form);
        return dialog.run();
    });
}

#include "moc_params.cpp"
