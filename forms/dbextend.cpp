/*
 * Shows rows, lets the user tick some and runs the program's extensions, script procedures or SQL
 * statements, on them. The query tab fills the master dataset's parameters, data_query opens the
 * tables, and btn_execClick leads to execute_extend: init extensions once, row extensions per
 * ticked row, free extensions once. That is one transaction, or many small ones when errors are
 * skipped. cur_table, cur_row_no and result_writes carry a run's state. The derived forms copy the
 * opener's rows, show a page per table, step through the pages or add an import; TF_dbextend_prc
 * only runs one procedure and closes.
 */
#include "forms/dbextend.h"

#include "forms/float_place.h"
#include "forms/import.h"
#include "forms/params.h"

#include "dataform/extend_run.h"

#include "shell/dataset_helpers.h"
#include "shell/main_window.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"
#include "core/query_params.h"
#include "core/sys_data.h"

#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/grid/grid_control.h"
#include "platform/grid/grid_view.h"
#include "platform/grid/tree_list.h"
#include "platform/sys/error.h"
#include "platform/sys/long_step.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "platform/ui/wait_cursor.h"
#include "platform/sys/text_codec.h"

#include "script/dm_wrappers.h"
#include "script/engine.h"
#include "script/model.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QShowEvent>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>

const char* const dbextend_form_classes[6] = {"TF_dbextend",       "TF_dbextend_prc",  "TF_dbextend_copy",
                                              "TF_dbextend_multi", "TF_dbextend_next", "TF_dbextend_import"};

namespace {

// A copied grid column takes over how its source shows and edits the
// values: a tick box stays a tick box, a coded list shows its texts.
void take_column_settings(rv::GridColumn* to, const rv::GridColumn* from)
{
    // Width, visibility and band are not taken over here, because tree and grid set them through
    // different calls; build_data_form does that for each kind.
    to->inChooser = from->inChooser;
    to->editable = from->editable;
    to->focusable = from->focusable;
    to->filterable = from->filterable;
    to->contentStyle = from->contentStyle;
    to->headerAlignment = from->headerAlignment;
    to->tag = from->tag;
    to->editor = from->editor;
    to->items = from->items;
    to->codedItems = from->codedItems;
    to->dropDownAtOnce = from->dropDownAtOnce;
    to->checkedValue = from->checkedValue;
    to->uncheckedValue = from->uncheckedValue;
    to->allowGrayed = from->allowGrayed;
    to->buttonCaption = from->buttonCaption;
    to->decimals = from->decimals;
    to->displayFormat = from->displayFormat;
    to->summary = from->summary;
}

// A page's table opened again with the query's parameters, which the
// master dataset holds.
void reopen_with_query_params(Ttable_property_rec* t, rv::ClientDataset* master)
{
    t->dataset->close();
    if (t->sql_dataset)
        t->sql_dataset->close();
    // The master is known by its object name. Its own list already holds the values, so copying it
    // onto itself is left out.
    if (t->dataset->objectName().toLower() != QLatin1String("dbc_m"))
        params_copy(master->params(), t->dataset->params());
    t->dataset->open();
}

using shell_data::filter_literal;
using shell_data::text_of;

// Trimmed and in lower case, so "exec_type= INIT" compares equal to "init". No data and no such
// key both end as a text that names no phase.
QString exec_type_of(const Textend_rec* ext)
{
    return ext->data.isEmpty() ? QString()
                               : list_value(ext->data, QStringLiteral("exec_type")).trimmed().toLower();
}

bool is_phase(const Textend_rec* ext, const QString& phase)
{
    return exec_type_of(ext) == phase;
}

// Extension "00" belongs to the query tab and is not run on rows. What is left counts as row work
// unless it names the init or free phase, so a missing or unknown exec_type means once per ticked
// row.
bool is_row_ext(const Textend_rec* ext)
{
    const QString t = exec_type_of(ext);
    return ext->extend_no != QLatin1String("00") && t != QLatin1String("init") && t != QLatin1String("free");
}

// The text of a data key, and whether the list names it at all.
bool data_key(const QStringList& data, const QString& name, QString& value)
{
    for (const QString& line : data) {
        // The first line with the name decides. A line without an equals sign is a key with an
        // empty text: "update" alone is found with the value "", and only a name that is absent
        // gives false.
        const qsizetype eq = line.indexOf(u'=');
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed();
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
            return true;
        }
    }
    return false;
}

// One transaction of its own (a phase run or a row while errors are
// skipped): committed when the body went through, else rolled back and the
// error raised again.
template <class Body>
void in_own_transaction(Body body)
{
    TTransactionDesc desc;
    // The message is shown here and Abort is raised after it, so the callers stop without a second
    // box.
    if (!Dm_Data->start_trans(desc)) {
        rv::msg::plain(trans_busy_text());
        throw rv::Abort();
    }
    try {
        body();
        // The commit is inside the try, so a commit that fails is rolled back like a failing body.
        Dm_Data->commit_trans(desc);
    } catch (...) {
        try {
            Dm_Data->rollback_trans(desc);
        } catch (...) {
            // The run's own error is the one to report.
        }
        throw;
    }
}

// The declared parameters of the procedure take the list's texts by
// position; a null one whose declaration has a default text takes that.
void copy_into_procedure(rvs::Tfun_rec* entry, const rv::db::Params& list)
{
    // The match is by position, so the list must stand in the order of the declaration; declared
    // parameters past the end of the list are not touched. An empty text is treated like null:
    // with the default text "A" the parameter takes "A", without a default it is marked null.
    int i = 0;
    for (rvs::Tvar_rec* v = entry->object->params; v && i < list.count(); v = v->next, ++i) {
        const rv::db::Param& p = list[i];
        const QString text = p.isNull() ? QString() : p.asString();
        if (!text.isEmpty())
            rvs::value_set_text(v, text);
        else if (!v->default_text.isEmpty())
            rvs::value_set_text(v, v->default_text);
        else
            v->is_null = 1;
    }
}

// On the way back the match is by name, and a parameter the list does not know is passed over.
// This is how run_rows_prc can find the value of @return_data in the list after a run.
void copy_from_procedure(rvs::Tfun_rec* entry, rv::db::Params& list)
{
    for (rvs::Tvar_rec* v = entry->object->params; v; v = v->next)
        if (rv::db::Param* p = list.find(v->name))
            p->setValue(rvs::value_get_text(v));
}

// Gives the current row's key values for messages, such as "A01,3". Key names the dataset lacks
// are left out, and a table without keys gives an empty text.
QString row_keys(Ttable_property_rec* table)
{
    rv::ClientDataset* ds = table ? table->dataset : nullptr;
    if (!ds || !table->key_fields)
        return QString();
    QStringList values;
    for (const QString& name : *table->key_fields)
        if (rv::Field* f = ds->findField(name.trimmed()))
            values << f->asString().trimmed();
    return values.join(u',');
}

// What the engine says of a row the row procedure refused, for a message
// that names the procedure once and the row by its key: its lines without
// the procedure's name they repeat, and without the procedure's text.
QString row_failure_lines(const Textend_rec* ext, const QString& text)
{
    const QString name = ext->prc_nm.trimmed();
    QStringList lines;
    // With the procedure name p_x, the lines "p_x p_x no stock", "no stock" and "代码: ..." come out
    // as the single line "no stock": names in front are stripped, repeats are dropped and
    // everything from the code line on is cut off.
    for (QString line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.startsWith(QStringLiteral("代码:")))
            break;
        // The test for an empty name is needed: each line starts with an empty text, so the loop
        // would never end.
        while (!name.isEmpty() && line.startsWith(name, Qt::CaseInsensitive))
            line = line.mid(name.size()).trimmed();
        if (!line.isEmpty() && !lines.contains(line))
            lines << line;
    }
    return lines.join(u'\n');
}

} // namespace

// ---------------------------------------------------------------------------
// TF_dbextend

TF_dbextend::TF_dbextend(QWidget* owner) : TF_dbchild(owner)
{
    setWindowTitle(QStringLiteral("F_dbextend"));
    // The flag makes it a window of its own although it has an owner. Where the form sits in a
    // page instead, isWindow() is false, and centring it and saving its place are left out.
    setWindowFlags(Qt::Window);
    pg_main = new QTabWidget(this);
    pg_main->setObjectName(QStringLiteral("pg_main"));
    pg_main->setDocumentMode(true);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    pg_main->addTab(TabSheet1, QStringLiteral("查询"));
    pg_main->addTab(TabSheet2, QStringLiteral("浏览"));
    pg_main->addTab(TabSheet3, QStringLiteral("信息"));
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->addWidget(pg_main);

    pnl_m = new QWidget(TabSheet2);
    pnl_m->setObjectName(QStringLiteral("pnl_m"));
    Panel1 = new QFrame(TabSheet2);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    lb_record = new QLabel(QStringLiteral("记录数量:"), Panel1);
    lb_record->setObjectName(QStringLiteral("lb_record"));
    lb_record_num = new QLabel(Panel1);
    lb_record_num->setObjectName(QStringLiteral("lb_record_num"));
    lb_record_num->setStyleSheet(QStringLiteral("color: red; font-family: Arial;"));
    lb_record_num->setMinimumWidth(80);
    ck_ignore_error = new QCheckBox(QStringLiteral("跳过错误"), Panel1);
    ck_ignore_error->setObjectName(QStringLiteral("ck_ignore_error"));
    pb_process = new QProgressBar(Panel1);
    pb_process->setObjectName(QStringLiteral("pb_process"));
    pb_process->setVisible(false);
    btn_exec = new QPushButton(QStringLiteral("执行"), Panel1);
    btn_exec->setObjectName(QStringLiteral("btn_exec"));
    auto* bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(6, 4, 6, 4);
    bottom->addWidget(lb_record);
    bottom->addWidget(lb_record_num);
    bottom->addWidget(ck_ignore_error);
    bottom->addWidget(pb_process, 1);
    bottom->addStretch();
    bottom->addWidget(btn_exec);
    auto* browse = new QVBoxLayout(TabSheet2);
    browse->setContentsMargins(0, 0, 0, 0);
    browse->addWidget(pnl_m, 1);
    browse->addWidget(Panel1);

    mm_rmk = new QPlainTextEdit(TabSheet3);
    mm_rmk->setObjectName(QStringLiteral("mm_rmk"));
    mm_rmk->setReadOnly(true);
    auto* info = new QVBoxLayout(TabSheet3);
    info->setContentsMargins(0, 0, 0, 0);
    info->addWidget(mm_rmk);

    connect(btn_exec, &QPushButton::clicked, this, [this] { btn_execClick(); });
    // A new page is a new start: the run may go again.
    connect(pg_main, &QTabWidget::currentChanged, this, [this] {
        // This takes back the switching off that execute_extend does when the user declines to go
        // on. With a read-only database the button stays off.
        if (created && !db_read_only)
            btn_exec->setEnabled(true);
    });
}

TF_dbextend::~TF_dbextend() = default;

void TF_dbextend::create_for_program(QWidget* owner, Tprogram_rec* program_rec)
{
    // An owner that is not a TF_dbchild leaves owner_form null, so each use of it has to be tested
    // first.
    owner_form = qobject_cast<TF_dbchild*>(owner);
    TF_dbchild::create_for_program(owner, program_rec);
}

void TF_dbextend::load_extend()
{
    if (!program || !Dm_Data || !extend_list)
        return;
    rv::ClientDataset& cache = Dm_Data->part<TDm_sys_data>().dbc_program_extend;
    if (!cache.active())
        return;
    // Every extension of the program runs here: the form itself is the
    // right to run them.
    const QString filter = QStringLiteral(" sys_id=") + filter_literal(cur_sys_id) + QStringLiteral(" and program_no=")
        + filter_literal(program->program_no);
    shell_data::with_filter(cache, filter, [&] {
        for (cache.first(); !cache.eof(); cache.next()) {
            Textend_rec* ext = get_extend(rv::column_text(cache, QStringLiteral("extend_no")));
            if (!ext)
                break;
            ext->extend_nm = text_of(cache, QStringLiteral("extend_nm"));
            // Run by "执行", never from the main window's extension buttons.
            ext->may_run = false;
            ext->limit_Trans = false;
            ext->interactive = true;
            ext->prc_nm = text_of(cache, QStringLiteral("prc_nm"));
            ext->show_form = true;
            ext->extend_type = rv::column_text(cache, QStringLiteral("extend_type"));
            // The text is a comma list of key=value pairs, such as exec_type=init,table_no=01.
            // exec_type_of and passes decide from these keys when an extension runs.
            const QString data = text_of(cache, QStringLiteral("data"));
            if (!data.trimmed().isEmpty())
                str_split(data, ext->data, QLatin1Char(','), true, QLatin1Char('='));
        }
    });
}

// The base form's variables win. recno and recid both give cur_row_no, which counts the ticked
// rows of the walk and not the places in the dataset: with rows 2 and 5 ticked, row 5 gives 2.
void TF_dbextend::get_var_value(const QString& name, bool& found, QString& value)
{
    TF_dbchild::get_var_value(name, found, value);
    if (found)
        return;
    const QString base = param_name_parse(name, false).base_name.toLower();
    if (base == QLatin1String("recno") || base == QLatin1String("recid")) {
        found = true;
        value = QString::number(cur_row_no);
    }
}

void TF_dbextend::get_param_default(const QString& name, bool& found, QString& value)
{
    TF_dbchild::get_param_default(name, found, value);
    if (found || !param_list)
        return;
    // The values given on the query tab to kind-4 parameters reach every
    // other extension's parameters.
    const Tparam_structure s = param_name_parse(name, true);
    // A parameter matches by its base name, by base name plus suffix or by the full name as asked
    // for. The loop does not stop at a match, so with several the last one in the list counts.
    for (const auto& p : *param_list) {
        if (p->extend_no != QLatin1String("00") || p->param_type != 4)
            continue;
        const QString& no = p->param_no;
        if (no.compare(s.base_name, Qt::CaseInsensitive) == 0
            || (!s.suffix.isEmpty() && no.compare(s.base_name + s.suffix, Qt::CaseInsensitive) == 0)
            || no.compare(name, Qt::CaseInsensitive) == 0) {
            found = true;
            value = p->value;
        }
    }
}

void TF_dbextend::set_grid_data_options(Ttable_property_rec* table)
{
    TF_dbchild::set_grid_data_options(table);
    // Tree lists keep what the base form gave them; the settings below are those of a grid view.
    if (!table || !table->grid || qobject_cast<rv::TreeList*>(table->grid))
        return;
    if (rv::GridView* view = grid_view(table->grid)) {
        view->setMultiSelect(true);
        view->setNewItemRowVisible(false);
        if (rv::GridNavigator* nav = view->navigator())
            for (rv::NavButton b : {rv::NavButton::Delete, rv::NavButton::Edit, rv::NavButton::Post}) {
                nav->setButtonVisible(b, true);
                nav->setButtonEnabled(b, true);
            }
    }
}

void TF_dbextend::show_record_count(rv::Dataset* dataset)
{
    // The status line is the active page's: it follows this grid too.
    if (active_child_form == this)
        TF_dbchild::show_record_count(dataset);
    if (!lb_record_num)
        return;
    if (dataset && dataset->active()) {
        // A row being added counts among the rows, as the status line has it.
        const int count = dataset->recordCount() + (dataset->state() == rv::DatasetState::Insert ? 1 : 0);
        lb_record_num->setText(QString::number(dataset->recNo()) + u'/' + QString::number(count));
    } else {
        lb_record_num->clear();
    }
}

bool TF_dbextend::record_cancel()
{
    // The ticks say which rows 执行 works on; they are no edit to take back.
    struct Tkept {
        rv::ClientDataset* ds;
        std::vector<std::pair<rv::Bookmark, QVariant>> rows;
    };
    // The ticks are stored under bookmarks and not row numbers, since taking back added or deleted
    // rows can shift the numbers.
    std::vector<Tkept> kept;
    if (table_props)
        for (const auto& t : *table_props) {
            rv::ClientDataset* ds = t->dataset;
            const rv::Field* sel = ds && ds->active() ? ds->findField(QStringLiteral("sel")) : nullptr;
            if (!sel)
                continue;
            Tkept k{ds, {}};
            // There is no row count here: the loop ends at the first number that has no valid
            // bookmark.
            for (int r = 1;; ++r) {
                const rv::Bookmark b = ds->bookmarkAt(r);
                if (!b.isValid())
                    break;
                k.rows.emplace_back(b, ds->valueAt(r, sel->index()));
            }
            kept.push_back(std::move(k));
        }
    if (!TF_dbchild::record_cancel())
        return false;
    for (const Tkept& k : kept) {
        rv::ClientDataset* ds = k.ds;
        rv::Field* sel = ds->active() ? ds->findField(QStringLiteral("sel")) : nullptr;
        // A dataset that is closed now, has lost its sel column or is still being edited is passed
        // over, because the ticks can only be written from the browse state.
        if (!sel || ds->state() != rv::DatasetState::Browse)
            continue;
        const rv::Bookmark here = ds->isEmpty() ? rv::Bookmark() : ds->bookmark();
        // Both flags are changed only for the writes below. They are put back after the catch, so
        // a failing write cannot leave the dataset writable.
        const bool was_read_only = ds->readOnly();
        const bool was_internal = internal_edit;
        internal_edit = true;
        try {
            ds->setReadOnly(false);
            for (const auto& [b, value] : k.rows) {
                if (!ds->bookmarkValid(b))
                    continue;
                const int r = ds->recNoOf(b);
                // Rows whose tick did not change are not written, which keeps needless edits out
                // of the dataset.
                if (r <= 0 || ds->valueAt(r, sel->index()) == value)
                    continue;
                ds->gotoBookmark(b);
                ds->edit();
                sel->setValue(value);
                ds->post();
            }
            if (here.isValid() && ds->bookmarkValid(here))
                ds->gotoBookmark(here);
        } catch (const std::exception&) {
            // A tick that could not be put back is not reported. The cancel itself has gone
            // through by then, so the method still returns true.
            if (ds->state() != rv::DatasetState::Browse)
                ds->cancel();
        }
        ds->setReadOnly(was_read_only);
        internal_edit = was_internal;
    }
    return true;
}

// Table 01 is tied to the components the form already has instead of getting new ones. Other table
// numbers are left alone here; TF_dbextend_multi creates a set for each of them.
void TF_dbextend::bind_table_components(Ttable_property_rec* table)
{
    if (!table || table->table_no != QLatin1String("01"))
        return;
    table->dataset = dbc_m;
    table->sql_dataset = dbs_m;
    table->data_source = dsr_M;
    dbc_m->setTag(1);
}

void TF_dbextend::create_table_container(rv::Dataset* cache, Ttable_property_rec* table)
{
    TF_dbchild::create_table_container(cache, table);
    if (table && table->table_no == QLatin1String("01"))
        table->grid_host = pnl_m;
}

// Has to run again after each opening, because the remembered fields belong to the open dataset;
// for a closed one they become null. Without a sel column the grid gets no mark field.
void TF_dbextend::bind_sel_fields(Ttable_property_rec* table)
{
    if (!table)
        return;
    rv::ClientDataset* ds = table->dataset;
    const bool open = ds && ds->active();
    table->sel_field = open && ds->findField(QStringLiteral("sel")) ? get_field_property(table->table_no,
                                                                                        QStringLiteral("SEL"))
                                                                   : nullptr;
    if (rv::GridView* view = grid_view(table->grid))
        view->markField = table->sel_field ? table->sel_field->field_no : QString();
    table->return_data_field = open ? ds->findField(QStringLiteral("return_data")) : nullptr;
    table->flag_field = open ? ds->findField(QStringLiteral("flag")) : nullptr;
}

// Looks at the current row. Without a sel column each row counts as ticked, so an extension then
// runs on the whole dataset.
bool TF_dbextend::row_ticked(Ttable_property_rec* table)
{
    rv::Field* sel = table && table->dataset ? table->dataset->findField(QStringLiteral("sel")) : nullptr;
    // "y" ticks as well as "Y": a copied or hand-typed tick counts.
    return !sel || rv::yes_no(sel->asString(), Qt::CaseInsensitive);
}

// Follows the rule of row_ticked, so RowWalk can use the number as the progress bar's maximum.
// Rows are read by number instead of by moving through the dataset, so the user's row stays
// current.
int TF_dbextend::ticked_count()
{
    rv::ClientDataset* ds = cur_table ? cur_table->dataset : nullptr;
    if (!ds || !ds->active())
        return 0;
    rv::Field* sel = ds->findField(QStringLiteral("sel"));
    if (!sel)
        return ds->recordCount();
    int n = 0;
    for (int r = 1; r <= ds->recordCount(); ++r)
        if (rv::yes_no(ds->displayTextAt(r, *sel), Qt::CaseInsensitive))
            ++n;
    return n;
}

// Program "P10" and "_left" give "P10_left", so each program remembers a place of its own.
QString TF_dbextend::place_key(const char* what) const
{
    return (program ? program->program_no : QString()) + QLatin1String(what);
}

void TF_dbextend::apply_place()
{
    // The size kept with the table is set first and the remembered place after it, so the user's
    // own placing has the last word. One missing measure leaves the size as it is.
    if (cur_table && cur_table->pnl_width > 0 && cur_table->pnl_height > 0)
        resize(cur_table->pnl_width, cur_table->pnl_height);
    // Until the user has placed it, the window stands over the middle of the
    // main window once it is shown at its size.
    centre_when_shown = !float_set_ini || !float_set_ini->valueExists(QStringLiteral("SYS"), place_key("_left"));
    restore_float_place(this, place_key(""));
}

void TF_dbextend::showEvent(QShowEvent* event)
{
    TF_dbchild::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and must not move a window the user has placed.
    if (!centre_when_shown || event->spontaneous() || !isWindow())
        return;
    centre_when_shown = false;
    // A form opened as a page of the main window is laid out by its page.
    QWidget* main = F_main ? static_cast<QWidget*>(F_main) : (owner_form ? owner_form->window() : nullptr);
    // Half the frame is taken off the main window's centre: a centre at 800,500 and a frame of 600
    // by 400 put the top left corner at 500,300.
    if (main && main != this && main->isVisible())
        move(main->frameGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}

void TF_dbextend::FormCreate()
{
    force_close = true;
    TF_dbchild::FormCreate();
    if (!created)
        return;
    try {
        set_edit_state(this, es_modify);
        // The rows must be writable even if the user edits nothing else, since ticks and returned
        // results are written into them.
        if (table_props)
            for (const auto& t : *table_props) {
                if (t->dataset)
                    t->dataset->setReadOnly(false);
                set_grid_edit_mode(t.get());
                bind_sel_fields(t.get());
            }
        query_on_ok = true;
        // A procedure of its own phase would commit apart from the rows;
        // skipping errors is offered only when there is none.
        bool phase_prc = false;
        if (extend_list)
            for (const auto& e : *extend_list)
                if (e->extend_type.trimmed().toLower() == QLatin1String("prc") && !e->prc_nm.trimmed().isEmpty()
                    && (is_phase(e.get(), QStringLiteral("init")) || is_phase(e.get(), QStringLiteral("free"))))
                    phase_prc = true;
        ck_ignore_error->setEnabled(!phase_prc);
        can_insert = can_edit = true;
        can_delete = can_check = can_uncheck = can_query = false;
        btn_exec->setEnabled(!db_read_only);
        apply_place();
        // Stands last because it may already load the rows through data_query, which sets the
        // button and switches pages; the fields and rights above must be ready by then.
        setup_query_tab();
    } catch (...) {
        // A failure while building is held in this flag instead of being thrown on. The handlers
        // that test created then do nothing.
        created = false;
    }
}

void TF_dbextend::setup_query_tab()
{
    // Without extension "00" there is nothing to ask, so the rows are loaded at once and the
    // browse tab comes to the front.
    Textend_rec* e00 = find_extend(QStringLiteral("00"));
    if (!e00) {
        open_all_tables();
        pg_main->setCurrentWidget(TabSheet2);
        data_query();
        return;
    }
    if (!cur_table || !cur_table->dataset)
        return;
    rv::db::Params& ps = cur_table->dataset->params();
    // The values come from several sources in a fixed order: system values, the form's own,
    // defaults, the remembered ones and last the opener's current row. Moving a step can change
    // which source wins for a name they share.
    params_clear(ps, false);
    params_fill_sys(ps);
    fill_params(ps);
    fill_query_defaults(ps);
    restore_param_values(QStringLiteral("00"));
    if (owner_form && owner_form->dbc_m && owner_form->dbc_m->active())
        params_from_fields(ps, owner_form->dbc_m->fields(), false);
    // The dialog works on the dataset's own parameter list, so what the user enters is already
    // where data_query reads it and nothing has to be carried over.
    query_dialog = new TF_params(nullptr, QStringLiteral("00"), &ps, this);
    query_dialog->setObjectName(QStringLiteral("query_dialog"));
    query_dialog->dock_into(TabSheet1);
    if (e00->show_form) {
        pg_main->setCurrentWidget(TabSheet1);
    } else {
        data_query();
        pg_main->setCurrentWidget(TabSheet2);
    }
}

// Closes the current table, completes its parameters and opens the tables again. The result says
// whether the current table is open afterwards.
bool TF_dbextend::data_query()
{
    if (!cur_table || !cur_table->dataset)
        return false;
    rv::ClientDataset* ds = cur_table->dataset;
    status_history.clear();
    ds->close();
    rv::WaitCursor busy;
    // The extension "00" values not shown take their defaults; the shown
    // ones keep what the dialog set.
    rv::db::Params& ps = ds->params();
    // There are three cases. A parameter without a record in extension "00" takes a system value
    // or a form variable, and keeps its value if neither is known. A shown one is left alone. A
    // hidden one with a default takes its record's value, or the default when that is empty.
    for (rv::db::Param& p : ps) {
        const Tparam_structure s = param_name_parse(p.name, true);
        // The name is tried as written first and then as base name plus suffix, since the query
        // may write it with additions the record does not have.
        Tparam_rec* rec = find_param(p.name, QStringLiteral("00"));
        if (!rec)
            rec = find_param(s.base_name + s.suffix, QStringLiteral("00"));
        if (!rec) {
            bool found = is_sys_param(s.base_name);
            QString value = found ? sys_param_value(s.base_name) : QString();
            if (!found)
                get_var_value(p.name, found, value);
            if (found)
                param_set_text_or_clear(p, value);
            continue;
        }
        if (rec->can_show)
            continue;
        if (!rec->default_value.trimmed().isEmpty()) {
            bool found = false;
            const QString def = rec->default_value.trimmed();
            const QString value = rec->value.isEmpty() ? param_default_text(*this, rec->default_type, def, found)
                                                       : rec->value;
            param_set_text_or_clear(p, value);
        }
    }
    // With a query dialog the opener's row was already applied once in setup_query_tab. Applying
    // it again would overwrite what the user has typed since.
    if (owner_form && owner_form->dbc_m && owner_form->dbc_m->active() && !query_dialog)
        params_from_fields(ps, owner_form->dbc_m->fields(), false);
    // Stored before the tables are opened, so the entries are remembered even when the query
    // fails.
    if (find_extend(QStringLiteral("00")))
        save_param_values(QStringLiteral("00"));
    // The query's own error box comes from the reopening.
    open_all_tables();
    // The opening shows its own errors and returns nothing, so success is read from the state of
    // the dataset.
    const bool ok = ds->active();
    bind_sel_fields(cur_table);
    if (ok) {
        pg_main->setCurrentWidget(TabSheet2);
        show_record_count(ds);
    }
    btn_exec->setEnabled(!db_read_only);
    return ok;
}

void TF_dbextend::btn_execClick()
{
    if (!rv::msg::confirm(QStringLiteral("你确定要执行该动作?")))
        return;
    status_history.clear();
    Ttable_property_rec* t = cur_table;
    rv::ClientDataset* ds = t ? t->dataset : nullptr;
    // When the table's data says update=Y, the user's edits go to the database first, in a
    // transaction of their own, so the extensions find them there. They stay stored even if the
    // run itself is rolled back later.
    if (t && ds && rv::yes_no(t->data_value(QStringLiteral("update")), Qt::CaseInsensitive)) {
        if (ds->editing())
            ds->post();
        TTransactionDesc desc;
        if (!Dm_Data->start_trans(desc)) {
            rv::msg::plain(trans_busy_text());
            return;
        }
        try {
            ds->applyUpdates();
            Dm_Data->commit_trans(desc);
            // The change log is merged only after the commit. Until then the edits still count as
            // pending and can be sent again after an error.
            ds->mergeChangeLog();
        } catch (const std::exception& e) {
            try {
                Dm_Data->rollback_trans(desc);
            } catch (...) {
            }
            rv::msg::error(QStringLiteral("system error:\r") + rv::error_text(e));
            return;
        }
    }
    // An empty name sets no filter, so the extensions of all steps run.
    execute_extend(QString(), QString(), true);
}

// An empty name lets each extension through. Otherwise one without data passes if it is row work,
// and one with data must hold the key with exactly this text: the value "02" lets table_no=02
// pass, but not table_no=2.
bool TF_dbextend::passes(Textend_rec* ext, const QString& name, const QString& value) const
{
    if (name.isEmpty())
        return true;
    if (ext->data.isEmpty())
        return is_row_ext(ext);
    QString v;
    return data_key(ext->data, name, v) && v == value;
}

// Runs the three phases and returns false when nothing ran or an error ended the run.
// TF_dbextend_next relies on that result to stay on its page. name and value pick the extensions
// as described at passes; ask adds the closing question.
bool TF_dbextend::execute_extend(const QString& name, const QString& value, bool ask)
{
    rv::ClientDataset* ds = cur_table ? cur_table->dataset : nullptr;
    if (!ds || !ds->active())
        return false;
    if (db_read_only) {
        rv::msg::error(QStringLiteral("当前数据库为只读模块,不进行相关操作!"));
        return false;
    }
    // An edit still open is finished first, so that a tick just set counts and the walk does not
    // start from a row in edit.
    if (ds->editing())
        ds->post();
    // Read once for the whole run. The window stays alive meanwhile, and a box changed halfway
    // must not mix the two ways of handling transactions.
    const bool skip = ck_ignore_error->isChecked();
    result_writes.clear();
    TTransactionDesc desc;
    // With errors skipped no outer transaction is opened, since each phase run and each row gets
    // its own through in_own_transaction.
    if (!skip && !Dm_Data->start_trans(desc)) {
        rv::msg::plain(trans_busy_text());
        return false;
    }
    try {
        rv::WaitCursor busy;
        // The run may take long: the window goes on meanwhile and Esc stops
        // it, the rows' work undone as after an error.
        rv::LongStep step(program ? program->program_nm : windowTitle());
        run_phase(QStringLiteral("init"), name, value, skip);
        run_row_phase(name, value, skip);
        run_phase(QStringLiteral("free"), name, value, skip);
        // Called before the commit, so Esc can no longer end a run whose work is complete.
        step.refuse_stop();
        if (!skip)
            Dm_Data->commit_trans(desc);
    } catch (const rv::Abort&) {
        // A run of its own that could not start (its message is shown).
        if (!skip) {
            try {
                Dm_Data->rollback_trans(desc);
            } catch (...) {
            }
            put_back_results();
        }
        return false;
    } catch (const std::exception& e) {
        // With errors skipped there is nothing to roll back here: rows that went through are
        // committed already, and their results stay in the grid.
        if (!skip) {
            try {
                Dm_Data->rollback_trans(desc);
            } catch (...) {
            }
            put_back_results();
        }
        rv::msg::error(rv::error_text(e));
        return false;
    }
    result_writes.clear();
    // Saying no switches the button off, which guards against running the same rows twice.
    // Changing the page or querying again switches it back on.
    if (ask && !rv::msg::confirm(QStringLiteral("处理完成,是否继续？")))
        btn_exec->setEnabled(false);
    return true;
}

void TF_dbextend::run_phase_ext(Textend_rec* ext)
{
    const QString kind = ext->extend_type.trimmed().toLower();
    auto* owner_ds = owner_form && owner_form->dbc_m && owner_form->dbc_m->active() ? owner_form->dbc_m : nullptr;
    if (kind == QLatin1String("prc")) {
        rvs::Tfun_rec* entry = prepare_prc(ext->extend_nm, ext->prc_nm.trimmed());
        if (!entry || !entry->object)
            return;
        // The list belongs to the data module and is used by each procedure run, so leftovers of
        // an earlier one are cleared before it is filled.
        rv::db::Params& list = Dm_Data->prc.params();
        params_clear(list, true);
        params_fill_sys(list);
        fill_params(list);
        fill_extend_params(*this, list, ext->extend_no);
        if (owner_ds)
            params_from_fields(list, owner_ds->fields(), false);
        rvs::fun_reset(entry->object.get(), nullptr, nullptr);
        copy_into_procedure(entry, list);
        rvs::fun_run(entry);
        copy_from_procedure(entry, list);
    } else if (kind == QLatin1String("sql")) {
        // This form's master row, then the opener's master row.
        QList<rv::Field*> fields;
        if (owner_ds)
            fields << owner_ds->fields();
        if (dbc_m && dbc_m->active() && !dbc_m->isEmpty())
            fields << dbc_m->fields();
        run_extend_sql(*this, ext, fields);
    }
}

void TF_dbextend::run_phase(const QString& phase, const QString& name, const QString& value, bool skip)
{
    if (!extend_list)
        return;
    for (const auto& rec : *extend_list) {
        Textend_rec* ext = rec.get();
        // A phase extension without a procedure or statement is passed over in silence, whereas
        // run_row_phase reports one.
        if (ext->prc_nm.trimmed().isEmpty() || !is_phase(ext, phase) || !passes(ext, name, value))
            continue;
        try {
            if (skip)
                in_own_transaction([&] { run_phase_ext(ext); });
            else
                run_phase_ext(ext);
        } catch (const rv::Abort&) {
            // Abort is passed on unchanged, so execute_extend ends the run without a message.
            // Other errors are raised again with the text meant for the user.
            throw;
        } catch (const std::exception& e) {
            throw rv::Error(rv::error_text(e));
        }
    }
}

void TF_dbextend::run_row_phase(const QString& name, const QString& value, bool skip)
{
    if (!extend_list)
        return;
    for (const auto& rec : *extend_list) {
        Textend_rec* ext = rec.get();
        if (!is_row_ext(ext) || !passes(ext, name, value))
            continue;
        if (ext->prc_nm.trimmed().isEmpty()) {
            rv::msg::error(QStringLiteral("没有可执行的内容!"));
            return;
        }
        // The log starts afresh with this heading for each extension. note_row pads the row number
        // to the same ten characters, so its lines stand under the two columns.
        mm_rmk->setPlainText(QStringLiteral("行号        信息\n----------  --------------"));
        const QString kind = ext->extend_type.trimmed().toLower();
        if (kind == QLatin1String("prc"))
            run_rows_prc(ext, skip);
        else if (kind == QLatin1String("sql"))
            run_rows_sql(ext, skip);
    }
}

void TF_dbextend::put_back_results()
{
    // The rows must not show results of work that was undone.
    rv::ClientDataset* ds = cur_table ? cur_table->dataset : nullptr;
    rv::Field* result = ds ? ds->findField(QStringLiteral("return_data")) : nullptr;
    if (!result || result_writes.empty())
        return;
    const rv::Bookmark mark = ds->bookmark();
    ds->disableControls();
    // Goes backwards because several extensions can write to one row. If a result went from a to b
    // to c, the list holds a and then b; undoing b first and a last ends with the a from before
    // the run.
    for (auto it = result_writes.rbegin(); it != result_writes.rend(); ++it) {
        if (!ds->bookmarkValid(it->first))
            continue;
        ds->gotoBookmark(it->first);
        ds->edit();
        result->setValue(it->second);
        ds->post();
    }
    if (mark.isValid() && ds->bookmarkValid(mark))
        ds->gotoBookmark(mark);
    ds->enableControls();
    result_writes.clear();
}

// simplified() turns line breaks into blanks, so each noted row takes exactly one line of the log.
void TF_dbextend::note_row(Ttable_property_rec* table, int row_no, const QString& text)
{
    mm_rmk->appendPlainText(QString::number(row_no).leftJustified(10) + QStringLiteral("  ") + row_keys(table)
                            + QStringLiteral(": ") + text.simplified());
}

namespace {

// The walk over the ticked rows: the grid does not follow, the scroll
// handlers (detail refresh, status texts) are off, and the row and the
// progress bar come back however the walk ends.
class RowWalk {
public:
    // The bookmark and both handlers are remembered before anything is changed, because the
    // destructor puts back exactly these. Each walk counts its rows from 1 again.
    RowWalk(TF_dbextend& form, rv::ClientDataset* ds) : m_form(form), m_ds(ds)
    {
        m_mark = ds->bookmark();
        m_before = ds->beforeScroll;
        m_after = ds->afterScroll;
        ds->beforeScroll = nullptr;
        ds->afterScroll = nullptr;
        ds->disableControls();
        form.cur_row_no = 1;
        form.pb_process->setValue(0);
        // The maximum is at least 1, since a QProgressBar whose range is 0 to 0 shows a busy
        // animation instead of progress.
        form.pb_process->setMaximum(std::max(1, form.ticked_count()));
        form.pb_process->setVisible(true);
    }
    // The user's row is found again while the handlers are still off, so the way back does not
    // refresh details or texts. The catch is needed because an exception leaving a destructor
    // would end the program.
    ~RowWalk()
    {
        m_form.pb_process->setVisible(false);
        try {
            if (m_mark.isValid() && m_ds->bookmarkValid(m_mark))
                m_ds->gotoBookmark(m_mark);
        } catch (...) {
        }
        m_ds->beforeScroll = m_before;
        m_ds->afterScroll = m_after;
        m_ds->enableControls();
    }
    RowWalk(const RowWalk&) = delete;
    RowWalk& operator=(const RowWalk&) = delete;

private:
    TF_dbextend& m_form;
    rv::ClientDataset* m_ds;
    rv::Bookmark m_mark;
    rv::Dataset::Event m_before, m_after;
};

} // namespace

void TF_dbextend::run_rows_prc(Textend_rec* ext, bool skip)
{
    Ttable_property_rec* t = cur_table;
    rv::ClientDataset* ds = t ? t->dataset : nullptr;
    if (!ds)
        return;
    // Stands before the procedure is prepared, so the early return below also restores the row and
    // hides the progress bar.
    RowWalk walk(*this, ds);
    rvs::Tfun_rec* entry = prepare_prc(ext->extend_nm, ext->prc_nm.trimmed());
    if (!entry || !entry->object)
        return;
    rv::db::Params& list = Dm_Data->prc.params();
    rv::Field* result = ds->findField(QStringLiteral("return_data"));
    // Results are written back only if the rows have a return_data column and the procedure has a
    // parameter of that name.
    const bool has_result = result && list.find(QStringLiteral("@return_data"));
    const QList<rv::Field*> fields = ds->fields();
    for (ds->first(); !ds->eof(); ds->next()) {
        if (!row_ticked(t))
            continue;
        auto run_row = [&] {
            // The list is filled from the start for each row, so no value of the row before is
            // carried into this one. The row's own fields come last, after system values, form
            // values and the extension's parameters.
            params_clear(list, false);
            params_fill_sys(list);
            fill_params(list);
            fill_extend_params(*this, list, ext->extend_no);
            params_from_fields(list, fields, false);
            // The prepared procedure is used for all the rows, so its state from the last run is
            // reset before the new values go in.
            rvs::fun_reset(entry->object.get(), nullptr, nullptr);
            copy_into_procedure(entry, list);
            rvs::fun_run(entry);
            copy_from_procedure(entry, list);
        };
        try {
            if (skip)
                in_own_transaction(run_row);
            else
                run_row();
            if (has_result) {
                const rv::db::Param* p = list.find(QStringLiteral("@return_data"));
                // The old value is kept before it is overwritten, for put_back_results. With
                // errors skipped the row's work is committed by now and there will be nothing to
                // put back.
                if (!skip)
                    result_writes.emplace_back(ds->bookmark(), result->value());
                ds->edit();
                result->setAsString(p && !p->isNull() ? p->asString() : QString());
                ds->post();
            }
        } catch (const rv::Abort&) {
            throw;
        } catch (const std::exception& e) {
            const QString lines = row_failure_lines(ext, rv::error_text(e));
            const QString text = ext->prc_nm.trimmed() + QStringLiteral(" 记录 ") + row_keys(t) + QStringLiteral(":\n") + lines;
            // Without skipping, the first failing row ends the run and execute_extend undoes the
            // rows before it. With skipping, the row is noted and shown, and the walk goes on.
            if (!skip)
                throw rv::Error(text);
            note_row(t, cur_row_no, lines);
            rv::msg::error(text);
        }
        // Counts ticked rows only, failed ones included, so the number matches the progress bar
        // and the log.
        ++cur_row_no;
        pb_process->setValue(pb_process->value() + 1);
    }
}

void TF_dbextend::run_rows_sql(Textend_rec* ext, bool skip)
{
    Ttable_property_rec* t = cur_table;
    rv::ClientDataset* ds = t ? t->dataset : nullptr;
    if (!ds)
        return;
    // Lives until the method returns or throws, so the grid and the handlers come back after a
    // failing statement too.
    RowWalk walk(*this, ds);
    const QList<rv::Field*> fields = ds->fields();
    for (ds->first(); !ds->eof(); ds->next()) {
        if (!row_ticked(t))
            continue;
        try {
            if (skip)
                in_own_transaction([&] { run_extend_sql(*this, ext, fields); });
            else
                run_extend_sql(*this, ext, fields);
        } catch (const rv::Abort&) {
            throw;
        } catch (const std::exception& e) {
            // A statement stops the walk at its first failing row; with
            // errors skipped the rows done stay done and the rest are listed.
            const QString text = rv::error_text(e);
            if (skip) {
                note_row(t, cur_row_no, text);
                // The numbering goes on from the failed row: if the third of five ticked rows
                // fails, the fourth and fifth are listed as not executed. A local counter is used,
                // so cur_row_no still names the row that failed.
                int n = cur_row_no;
                for (ds->next(); !ds->eof(); ds->next())
                    if (row_ticked(t))
                        note_row(t, ++n, QStringLiteral("未执行"));
            }
            // Raised in both modes, so the free phase is not reached after a failed statement.
            throw rv::Error(text);
        }
        ++cur_row_no;
        pb_process->setValue(pb_process->value() + 1);
    }
}

void TF_dbextend::FormCloseQuery()
{
    set_edit_state(this, es_browse);
}

// The place is saved only once FormClose has agreed, and only for a form that is a window of its
// own. False tells closeEvent to keep the form open.
bool TF_dbextend::FormClose_extend()
{
    if (!FormClose())
        return false;
    if (isWindow())
        save_float_place(this, place_key(""));
    if (owner_form)
        owner_form->activate_form();
    return true;
}

void TF_dbextend::closeEvent(QCloseEvent* event)
{
    // The edit state goes back to browse before FormClose is asked, so the form does not enter
    // closing while still marked as modifying.
    FormCloseQuery();
    if (FormClose_extend())
        event->accept();
    else
        event->ignore();
}

// ---------------------------------------------------------------------------
// TF_dbextend_prc

TF_dbextend_prc::TF_dbextend_prc(QWidget* owner) : TF_dbchild(owner)
{
    setWindowTitle(QStringLiteral("F_dbextend_prc"));
}

// Handed out by reference, so a caller can put another function in its place. The static is one
// for the whole class, and a replacement therefore applies to each such form opened later.
std::function<bool(TF_dbchild&, Textend_rec*)>& TF_dbextend_prc::prc_runner()
{
    static std::function<bool(TF_dbchild&, Textend_rec*)> runner = [](TF_dbchild& form, Textend_rec* ext) {
        return form.exec_extend_prc(ext);
    };
    return runner;
}

void TF_dbextend_prc::showEvent(QShowEvent* event)
{
    TF_dbchild::showEvent(event);
    if (!event->spontaneous())
        FormShow_prc();
}

// The form is no window to work in: it hides, runs extension "00", keeps the outcome in succeeded
// and closes itself. Where creation failed, only the closing is left.
void TF_dbextend_prc::FormShow_prc()
{
    if (created) {
        hide();
        Textend_rec* ext = find_extend(QStringLiteral("00"));
        bool ok = false;
        {
            rv::WaitCursor busy;
            try {
                // A missing extension "00" or an emptied runner counts as failure and shows no
                // message.
                ok = ext && prc_runner() && prc_runner()(*this, ext);
            } catch (const std::exception& e) {
                rv::msg::error(rv::error_text(e));
                ok = false;
            }
        }
        succeeded = ok;
        if (ok)
            rv::msg::info(QStringLiteral("处理完成!"));
    }
    force_close = true;
    // The call comes from within the show event, so the close is queued and takes place once that
    // event has been dealt with.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// TF_dbextend_copy

TF_dbextend_copy::TF_dbextend_copy(QWidget* owner) : TF_dbextend(owner)
{
    setWindowTitle(QStringLiteral("F_dbextend_copy"));
    // The rows live only here: no provider behind them.
    prd_M->setDataset(nullptr);
    dbc_m->setProvider(nullptr);
}

void TF_dbextend_copy::create_for_program(QWidget* owner, Tprogram_rec* program_rec)
{
    // Taken before the base builds the form, since build_data_form copies its grid and fields from
    // this table. If the opener later changes its current table, the copy keeps to this one.
    if (auto* form = qobject_cast<TF_dbchild*>(owner))
        source_table = form->cur_table;
    TF_dbextend::create_for_program(owner, program_rec);
}

void TF_dbextend_copy::load_params()
{
    TF_dbextend::load_params();
    if (!param_list)
        return;
    // With no provider behind it, the dataset has no query to take parameters from. Those of
    // extension "00" are added as text inputs, and names already there are not doubled.
    rv::db::Params& ps = dbc_m->params();
    for (const auto& p : *param_list)
        if (p->extend_no == QLatin1String("00") && !ps.find(p->param_no))
            ps.add(p->param_no, rv::FieldType::String, rv::db::ParamDirection::Input);
}

// Builds table 01 after the opener's current table: same keys, same columns and same field
// definitions, but filled later by data_query. Without a source table or an opener the form stays
// without a grid.
void TF_dbextend_copy::build_data_form()
{
    rv::ClientDataset* source = source_table ? source_table->dataset : nullptr;
    if (!source_table || !owner_form)
        return;
    Ttable_property_rec* t = get_table_property(QStringLiteral("01"));
    if (!t)
        t = add_table_property(QStringLiteral("01"));
    t->table_desc = source_table->table_desc;
    t->table_name.clear();
    if (source_table->key_fields)
        t->key_fields = std::make_unique<QStringList>(*source_table->key_fields);
    set_cur_table(t);
    if (auto* tree = qobject_cast<rv::TreeList*>(source_table->grid)) {
        auto* copy = new rv::TreeList(pnl_m);
        copy->setObjectName(QStringLiteral("Dgrid_01"));
        copy->setDataSource(dsr_M);
        copy->treeView()->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (rv::GridColumn* c : tree->columns()) {
            rv::GridColumn* n = copy->addColumn(c->fieldName, c->caption);
            take_column_settings(n, c);
            n->width = c->width;
            n->visible = c->visible;
            copy->columnChanged(n);
        }
        t->grid = copy;
    } else if (rv::GridView* view = grid_view(source_table->grid)) {
        auto* control = new rv::GridControl(pnl_m);
        control->setObjectName(QStringLiteral("Dgrid_01"));
        const bool banded = view->kind() == rv::ViewKind::Banded;
        rv::GridView* copy = control->addLevel(banded ? rv::ViewKind::Banded : rv::ViewKind::Table,
                                               banded ? QStringLiteral("Dgrid_01DBBandedTableView1")
                                                      : QStringLiteral("Dgrid_01DBTableView1"));
        copy->setDataSource(dsr_M);
        copy->beginUpdate();
        // The bands are created first and in the same order, so that a column's band can be found
        // by its index in the source. A column without a band, or with one that is not found, is
        // added with none.
        std::vector<rv::GridBand*> bands;
        if (banded)
            for (int i = 0; i < view->bandCount(); ++i)
                bands.push_back(copy->addBand(view->band(i)->caption));
        for (rv::GridColumn* c : view->orderedColumns()) {
            rv::GridBand* band = nullptr;
            if (banded && c->band) {
                const int bi = view->bandIndex(c->band);
                band = bi >= 0 && bi < int(bands.size()) ? bands[bi] : nullptr;
            }
            rv::GridColumn* n = copy->addColumn(c->fieldName, c->caption, band);
            take_column_settings(n, c);
            copy->setColumnWidth(n, view->columnWidth(c));
            copy->setColumnVisible(n, c->visible);
        }
        copy->endUpdate();
        auto* lay = pnl_m->layout() ? pnl_m->layout() : new QVBoxLayout(pnl_m);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(control);
        t->grid = control;
    }
    // The grid branch has already given pnl_m a layout, so this serves the tree. A second layout
    // on one widget would be refused by Qt.
    if (t->grid && !pnl_m->layout()) {
        auto* lay = new QVBoxLayout(pnl_m);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(t->grid);
    }
    t->can_group = true;
    set_grid_view_options(t->grid, t, 1, 0);
    // The field definitions are replaced while the dataset is closed. They follow the source one
    // by one, so data_query can copy the values by field name.
    dbc_m->close();
    dbc_m->clearFieldDefs();
    if (source)
        for (const rv::FieldDef& d : source->fieldDefs())
            dbc_m->addFieldDef(d.name, d.type, d.size, false, d.scale);
    dbc_m->createDataSet();
    // Comes after createDataSet, because the display settings go onto field objects that exist
    // only then.
    if (source)
        take_field_display(source);
    t->dataset = dbc_m;
    t->data_source = dsr_M;
    t->grid_host = pnl_m;
    can_edit = true;
}

void TF_dbextend_copy::take_field_display(rv::ClientDataset* source)
{
    // The copied rows read as they read in the opener's grid: names with
    // the codes of list fields, the opener's formats, and a star for what
    // the user may not see there.
    const QPointer<TF_dbchild> opener(owner_form);
    // The number is copied and the opener held in a QPointer, since the text handler set below can
    // still be called after the opener has been destroyed.
    const QString source_no = source_table->table_no;
    for (rv::Field* f : dbc_m->fields()) {
        const rv::Field* from = source->findField(f->fieldName());
        if (!from)
            continue;
        f->setDisplayLabel(from->displayLabel());
        f->setDisplayFormat(from->displayFormat());
        f->setEditMask(from->editMask());
        f->setVisible(from->visible());
        f->onSetText = from->onSetText;
        const TField_property_rec* rec = opener ? opener->get_field_property(source_no, f->fieldName()) : nullptr;
        if (rec && rec->can_show && rec->items_coded && !rec->is_size_text) {
            // The opener's list text looks the field up by the table of its
            // own dataset; the copy's rows are of the opener's table.
            f->onGetText = [opener, source_no](rv::Field& field, QString& text, bool) {
                if (opener)
                    opener->coded_item_text(source_no, field, text);
                else
                    text = field.isNull() ? QString() : field.asString();
            };
        } else {
            f->onGetText = from->onGetText;
        }
    }
}

// Nothing is queried here: the rows are copied again from the opener's ticked ones, which also
// drops edits made in the copy. Without a source it returns true and changes nothing.
bool TF_dbextend_copy::data_query()
{
    rv::ClientDataset* source = source_table ? source_table->dataset : nullptr;
    if (!source || !cur_table)
        return true;
    if (!dbc_m->active())
        dbc_m->createDataSet();
    dbc_m->disableControls();
    try {
        // The old rows are deleted one at a time, so the dataset stays open and its fields keep
        // their display settings.
        while (!dbc_m->isEmpty()) {
            dbc_m->first();
            dbc_m->deleteRecord();
        }
        rv::Field* sel = source->findField(QStringLiteral("sel"));
        const rv::Bookmark mark = source->bookmark();
        source->disableControls();
        try {
            for (source->first(); !source->eof(); source->next()) {
                // A source without a sel column gives all its rows. Otherwise "y" and "Y" both
                // count, as in row_ticked.
                if (sel && !rv::yes_no(sel->asString(), Qt::CaseInsensitive))
                    continue;
                dbc_m->append();
                for (rv::Field* f : source->fields()) {
                    if (is_system_column(f->fieldName()))
                        continue;
                    if (rv::Field* to = dbc_m->findField(f->fieldName()))
                        to->setValue(f->value());
                }
                dbc_m->post();
            }
        } catch (...) {
            if (mark.isValid() && source->bookmarkValid(mark))
                source->gotoBookmark(mark);
            // The opener's grid is released here before the error goes on, because the outer
            // handler takes care of dbc_m only.
            source->enableControls();
            throw;
        }
        if (mark.isValid() && source->bookmarkValid(mark))
            source->gotoBookmark(mark);
        source->enableControls();
        // After the merge the copied rows count as the starting state and not as insertions
        // waiting to be applied.
        dbc_m->mergeChangeLog();
        dbc_m->first();
    } catch (const std::exception& e) {
        dbc_m->enableControls();
        rv::msg::error(rv::error_text(e));
        return false;
    }
    dbc_m->enableControls();
    pg_main->setCurrentWidget(TabSheet2);
    bind_sel_fields(cur_table);
    show_record_count(dbc_m);
    return true;
}

// ---------------------------------------------------------------------------
// TF_dbextend_multi

TF_dbextend_multi::TF_dbextend_multi(QWidget* owner) : TF_dbextend(owner)
{
    setWindowTitle(QStringLiteral("F_dbextend_multi"));
    pnl_check = new QWidget(TabSheet1);
    pnl_check->setObjectName(QStringLiteral("pnl_check"));
    pnl_check->setFixedHeight(26);
    auto* query = new QVBoxLayout(TabSheet1);
    query->setContentsMargins(0, 0, 0, 0);
    query->addStretch();
    query->addWidget(pnl_check);
    pgctrl_M = new QTabWidget(TabSheet2);
    pgctrl_M->setObjectName(QStringLiteral("pgctrl_M"));
    pgctrl_M->setTabPosition(QTabWidget::East);
    // The single table's panel gives way to the pages, which take its place above the bar with the
    // run button.
    pnl_m->setVisible(false);
    if (auto* browse = qobject_cast<QVBoxLayout*>(TabSheet2->layout()))
        browse->insertWidget(0, pgctrl_M, 1);
    connect(pgctrl_M, &QTabWidget::currentChanged, this, [this] {
        // Pages are also added while the form is being built, and each may change the current one;
        // until created is set there is no table to switch to.
        if (created)
            pgctrl_MChange();
    });
}

// Finds the page by the object name create_table_container gives it, "tab_02" for table 02. Null
// means the table has no page yet.
QWidget* TF_dbextend_multi::table_page(const QString& table_no) const
{
    return pgctrl_M->findChild<QWidget*>(QStringLiteral("tab_") + table_no);
}

void TF_dbextend_multi::bind_table_components(Ttable_property_rec* table)
{
    TF_dbextend::bind_table_components(table);
    // The numbers are compared as text, which works because they have two digits: "02" comes
    // before "10", while "2" would come after it.
    if (!table || table->table_no < QLatin1String("02"))
        return;
    const QString no = table->table_no;
    // The chain is query, provider, client dataset, data source. Each part has the form as its
    // parent, so Qt deletes them with it.
    auto* dbs = new rv::SqlQuery(Dm_Data ? &Dm_Data->morvi_erp : nullptr, this);
    dbs->setObjectName(QStringLiteral("dbs_") + no);
    auto* prd = new rv::Provider(this);
    prd->setObjectName(QStringLiteral("prd_") + no);
    prd->setDataset(dbs);
    prd->setProperty("tag", no.toInt());
    prd->onGetTableName = [this](rv::Provider& p) { return prd_oGetTableName(p); };
    prd->onUpdateError = [this](rv::Provider& p, rv::UpdateKind k, const QString& m) { prd_UpdateError(p, k, m); };
    auto* dbc = new rv::ClientDataset(this);
    dbc->setObjectName(QStringLiteral("dbc_") + no);
    dbc->setProvider(prd);
    dbc->setTag(no.toInt());
    dbc->afterScroll = [this](rv::Dataset& d) { dbcAfterScroll(d); };
    auto* dsr = new rv::DataSource(this);
    dsr->setObjectName(QStringLiteral("dsr_") + no);
    dsr->setDataset(dbc);
    table->dataset = dbc;
    table->sql_dataset = dbs;
    table->data_source = dsr;
    table->grid = nullptr;
}

void TF_dbextend_multi::create_table_container(rv::Dataset* cache, Ttable_property_rec* table)
{
    // This skips the version of TF_dbextend on purpose: that one would put table 01 into pnl_m,
    // which is hidden here.
    TF_dbchild::create_table_container(cache, table);
    if (!table)
        return;
    QWidget* page = table_page(table->table_no);
    if (!page) {
        page = new QWidget;
        page->setObjectName(QStringLiteral("tab_") + table->table_no);
        pgctrl_M->addTab(page, table->table_desc);
    }
    // The tool tip is more than a hint: pgctrl_MChange reads the table number from it to find the
    // table of a page.
    page->setToolTip(table->table_no);
    table->grid_host = page;
}

void TF_dbextend_multi::create_table_checks()
{
    if (!table_props)
        return;
    int left = 10;
    const int w_letter = QFontMetrics(font()).horizontalAdvance(u'W');
    for (size_t i = 0; i < table_props->size(); ++i) {
        Ttable_property_rec* t = (*table_props)[i].get();
        auto* box = new QCheckBox(t->table_desc, pnl_check);
        box->setObjectName(QStringLiteral("ck_") + t->table_no);
        // The width follows the length in GB18030, where a common Chinese character takes two
        // bytes: a caption of four gets eight letter widths, enough for text and box.
        const int width = int(rv::gb18030_length(t->table_desc)) * w_letter;
        box->setGeometry(left, (pnl_check->height() - box->sizeHint().height()) / 2, width,
                         box->sizeHint().height());
        // The tag is the index in table_props, and CheckBox1Click uses it as a page index. Pages
        // and tables must therefore stay in the same order.
        box->setProperty("tag", int(i));
        box->setChecked(false);
        box->show();
        connect(box, &QCheckBox::clicked, this, [this, box] { CheckBox1Click(box); });
        table_checks.push_back(box);
        // setChecked does not fire clicked, so the handler is called by hand. As the box starts
        // unticked, this hides its page.
        CheckBox1Click(box);
        left += width + 10;
    }
}

void TF_dbextend_multi::CheckBox1Click(QCheckBox* box)
{
    const int index = box->property("tag").toInt();
    if (index >= 0 && index < pgctrl_M->count())
        pgctrl_M->setTabVisible(index, box->isChecked());
    pgctrl_MChange();
}

void TF_dbextend_multi::pgctrl_MChange()
{
    const int index = pgctrl_M->currentIndex();
    // When no box is ticked, a hidden page can still be the current one; the current table is then
    // left as it was.
    if (index < 0 || !pgctrl_M->isTabVisible(index))
        return;
    Ttable_property_rec* t = get_table_property(pgctrl_M->widget(index)->toolTip());
    if (!t)
        return;
    // A run works on cur_table, so the page in front decides which rows the extensions get.
    set_cur_table(t);
    if (t->dataset)
        t->dataset->setReadOnly(false);
    if (table_props)
        for (const auto& each : *table_props)
            bind_sel_fields(each.get());
    // The count under the pages is the shown page's.
    show_record_count(t->dataset);
    if (!db_read_only)
        btn_exec->setEnabled(true);
}

void TF_dbextend_multi::open_all_tables()
{
    if (!table_props)
        return;
    for (size_t i = 0; i < table_props->size(); ++i) {
        Ttable_property_rec* t = (*table_props)[i].get();
        // Only tables with a ticked box are opened, as page i belongs to table i. The others keep
        // what they hold.
        if (!t->dataset || int(i) >= pgctrl_M->count() || !pgctrl_M->isTabVisible(int(i)))
            continue;
        try {
            reopen_with_query_params(t, dbc_m);
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
            // The first failure ends the loop, so one error box appears at most and the tables
            // after it are not opened.
            break;
        }
    }
}

void TF_dbextend_multi::showEvent(QShowEvent* event)
{
    TF_dbextend::showEvent(event);
    // The window can be shown more than once, but the check boxes must be created only the first
    // time.
    if (created && !shown_once && !event->spontaneous()) {
        shown_once = true;
        FormShow_multi();
    }
}

void TF_dbextend_multi::FormShow_multi()
{
    // The boxes stay under the query dialog docked after them.
    if (auto* query = qobject_cast<QBoxLayout*>(TabSheet1->layout())) {
        query->removeWidget(pnl_check);
        query->addWidget(pnl_check);
    }
    create_table_checks();
    pgctrl_MChange();
    if (program)
        program->is_multi = true;
}

// ---------------------------------------------------------------------------
// TF_dbextend_next

TF_dbextend_next::TF_dbextend_next(QWidget* owner) : TF_dbextend_multi(owner)
{
    setWindowTitle(QStringLiteral("F_dbextend_next"));
    pnl_check->setVisible(false);
}

// A new query starts again at the first step. The page is chosen before the base runs, because the
// base works on the current table.
bool TF_dbextend_next::data_query()
{
    if (pgctrl_M->count() > 0) {
        pgctrl_M->setCurrentIndex(0);
        // Called by hand, since setCurrentIndex fires no signal when the first page is already in
        // front.
        pgctrl_MChange();
    }
    return TF_dbextend::data_query();
}

// Opens only the page in front. btn_execClick opens each later page on reaching it, so that page
// is read after the steps before it have been committed.
void TF_dbextend_next::open_all_tables()
{
    if (!table_props)
        return;
    const int i = pgctrl_M->currentIndex();
    if (i < 0 || i >= int(table_props->size()))
        return;
    Ttable_property_rec* t = (*table_props)[size_t(i)].get();
    if (!t->dataset)
        return;
    try {
        reopen_with_query_params(t, dbc_m);
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
}

void TF_dbextend_next::btn_execClick()
{
    const int i = pgctrl_M->currentIndex();
    if (i < 0)
        return;
    // The page index becomes a two-digit table number, 0 giving "01" and 1 giving "02". Only
    // extensions whose table_no has this value, or row extensions without data, run in this step.
    const QString nn = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    // Only the last page ends with the question whether to go on; the steps before it lead
    // straight to the next page.
    if (i + 1 >= pgctrl_M->count()) {
        execute_extend(QStringLiteral("table_no"), nn, true);
        return;
    }
    // A failed step stays on its page, to be put right and run again.
    if (!execute_extend(QStringLiteral("table_no"), nn, false))
        return;
    btn_exec->setEnabled(true);
    pgctrl_M->setCurrentIndex(i + 1);
    pgctrl_MChange();
    // The new page is loaded with the parameters of the query tab, and its fields are bound
    // afterwards because the binding needs an open dataset.
    open_all_tables();
    bind_sel_fields(cur_table);
}

// ---------------------------------------------------------------------------
// TF_dbextend_import

TF_dbextend_import::TF_dbextend_import(QWidget* owner) : TF_dbextend(owner)
{
    setWindowTitle(QStringLiteral("F_dbextend_import"));
    // F2 is the form's before it is the focused control's: in the grid,
    // which edits in place, it would only open the cell's editor.
    auto* f2 = new QShortcut(QKeySequence(Qt::Key_F2), this);
    f2->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f2, &QShortcut::activated, this, [this] {
        // The shortcut has used up the real key press, so one is made anew. This way F2 takes the
        // same path through child_key_hook as the other keys.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        child_key_hook(&key);
    });
}

// Shared by all forms of the class and replaceable like prc_runner. If it is emptied, F2 opens no
// dialog.
std::function<void(TF_import&)>& TF_dbextend_import::import_exec()
{
    static std::function<void(TF_import&)> run = [](TF_import& dialog) { dialog.exec(); };
    return run;
}

void TF_dbextend_import::child_key_hook(QKeyEvent* key)
{
    if (key->key() != Qt::Key_F2) {
        TF_dbextend::child_key_hook(key);
        return;
    }
    // Accepted before the page is checked, so F2 goes no further on the other tabs either, though
    // nothing is imported there.
    key->accept();
    if (pg_main->currentWidget() != TabSheet2)
        return;
    TF_import dialog(this, this);
    can_insert = true;
    // Saving as it goes is fixed for this form: the box is ticked and cannot be changed by the
    // user.
    dialog.ck_auto_save->setChecked(true);
    dialog.ck_auto_save->setEnabled(false);
    if (import_exec())
        import_exec()(dialog);
}

void TF_dbextend_import::keyPressEvent(QKeyEvent* event)
{
    // Only the form's own hook: the data form's keys do not apply here.
    event->ignore();
    // Qt hands key events over already accepted. Since it was set to ignored above, the test below
    // can tell whether the hook took the key; if not, it goes to TF_child, past the handlers of
    // TF_dbchild.
    child_key_hook(event);
    if (!event->isAccepted())
        TF_child::keyPressEvent(event);
}

void TF_dbextend_import::closeEvent(QCloseEvent* event)
{
    set_edit_state(this, es_browse);
    TF_dbextend::closeEvent(event);
}

#include "moc_dbextend.cpp"
