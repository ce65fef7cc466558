/*
 * Adapts the common data form TF_dbchild into a report form, a form without editing rights, a
 * query window that stays on top, and a check dialog. Each does so by overriding steps of the base
 * form; where rights are changed, the base step runs first and its flags are then overwritten, so
 * that order matters. The query window and the check dialog also take parameters from the current
 * row of another form's dataset. The check dialog waits in an event loop of its own: its buttons
 * leave their answer in modal_result and close the window, and closeEvent ends the wait once the
 * close is accepted.
 */
#include "forms/report_forms.h"

#include "forms/float_place.h"

#include "dataform/extend_run.h"

#include "shell/dataset_helpers.h"

#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"
#include "core/query_params.h"
#include "core/sys_data.h"

#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "platform/ui/data_controls.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

// The header declares the array with the same size, so adding a name means changing both places.
// TF_check has no entry: its constructor needs a check record and a program besides the owner.
const char* const report_form_classes[3] = {"TF_report", "TF_print", "TF_query"};

namespace {

using shell_data::filter_literal;
using shell_data::text_of;

} // namespace

// --- TF_report -------------------------------------------------------------------

TF_report::TF_report(QWidget* owner) : TF_dbchild(owner)
{
    setWindowTitle(QStringLiteral("f_report"));
}

void TF_report::bind_table_components(Ttable_property_rec* table)
{
    if (!table)
        return;
    // Whatever table comes in gets the form's one set of components, so two tables bound here
    // would share a single dataset.
    table->dataset = dbc_m;
    table->sql_dataset = dbs_m;
    table->data_source = dsr_M;
    table->grid_host = this;
    dbc_m->setTag(1);
}

void TF_report::load_extend()
{
    if (program && Dm_Data && extend_list) {
        rv::ClientDataset& cache = Dm_Data->part<TDm_sys_data>().dbc_program_extend;
        if (cache.active()) {
            // Every extension of the program, runnable by the user or not:
            // the "init" ones run whatever the user's rights.
            const QString filter = QStringLiteral(" sys_id=") + filter_literal(cur_sys_id) +
                                   QStringLiteral(" and program_no=") + filter_literal(program->program_no);
            shell_data::with_filter(cache, filter, [&] {
                for (cache.first(); !cache.eof(); cache.next()) {
                    Textend_rec* ext = get_extend(rv::column_text(cache, QStringLiteral("extend_no")));
                    // A missing record ends the whole loop, not just this row, so the extensions
                    // after it are not read from the cache either.
                    if (!ext)
                        break;
                    ext->extend_nm = text_of(cache, QStringLiteral("extend_nm"));
                    ext->prc_nm = text_of(cache, QStringLiteral("prc_nm"));
                    ext->extend_type = rv::column_text(cache, QStringLiteral("extend_type"));
                    str_split(text_of(cache, QStringLiteral("data")), ext->data, QLatin1Char(','), true,
                              QLatin1Char('='));
                    // These four flags are set again on every load, so a record that existed
                    // before loses its old values. Nothing in this loop grants a right.
                    ext->may_run = false;
                    ext->limit_Trans = false;
                    ext->interactive = true;
                    ext->show_form = false;
                }
            });
        }
    }
    // Called outside the condition, so the base loading also happens without a program or with the
    // cache closed. When the cache was read, the records already carry their names and data by
    // now.
    TF_dbchild::load_extend();
}

void TF_report::init_form()
{
    run_init_extends(*this);
    TF_dbchild::init_form();
}

void TF_report::FormCreate()
{
    // Must come first: the rights set below are meant to replace what the base class has set up.
    TF_dbchild::FormCreate();
    // Insert and edit only where the user holds them; never delete or check.
    can_insert = program && program->user_insert;
    can_edit = program && program->user_edit;
    can_delete = can_check = can_uncheck = false;
    if (program) {
        // The program record is changed along with the form's own flags, so code that reads the
        // rights from either place gets the same answer.
        program->user_delete = false;
        program->user_check = program->user_uncheck = false;
    }
    // The state itself stays as it was; the buttons are refreshed because the rights behind them
    // have just changed.
    refresh_buttons(button_state);
}

void TF_report::get_param_default(const QString& name, bool& found, QString& value)
{
    // The base class has the first say. The parameter list is searched only when it found nothing.
    TF_dbchild::get_param_default(name, found, value);
    if (found || !param_list)
        return;
    // Splits a range parameter into its base name and its end. With base "day" and suffix "1" or
    // "2", one listed parameter "day" answers for both ends of the range.
    const Tparam_structure s = param_name_parse(name, true);
    for (const auto& p : *param_list) {
        // Only parameters listed under extension "00" supply defaults here. The first match in
        // list order wins.
        if (p->extend_no != QLatin1String("00"))
            continue;
        const QString no = p->param_no;
        if (no.compare(s.base_name, Qt::CaseInsensitive) == 0 || no.compare(name, Qt::CaseInsensitive) == 0) {
            found = true;
            // A value in the list goes before the open bounds. If "day" is listed with an empty
            // value, the name with suffix "1" gets range_low_text(), the one with "2" gets
            // range_high_text(), and a name without suffix gets an empty text. In all these cases
            // the name counts as found.
            if (!p->value.isEmpty())
                value = p->value;
            else if (s.suffix == QLatin1String("1"))
                value = range_low_text();
            else if (s.suffix == QLatin1String("2"))
                value = range_high_text();
            else
                value.clear();
            return;
        }
        // Reached only when base and suffix joined differ from the name as passed, since an equal
        // spelling has matched above. The value is taken as it is, so an empty one stays empty and
        // no open bound is put in.
        if (!s.suffix.isEmpty() && no.compare(s.base_name + s.suffix, Qt::CaseInsensitive) == 0) {
            found = true;
            value = p->value;
            return;
        }
    }
}

// --- TF_print --------------------------------------------------------------------

TF_print::TF_print(QWidget* owner) : TF_dbchild(owner)
{
    setWindowTitle(QStringLiteral("F_print"));
}

void TF_print::load_user_purview()
{
    // The base class loads the rights first; clearing them before this call would let it set them
    // again.
    TF_dbchild::load_user_purview();
    can_insert = can_edit = can_delete = false;
    // The program record carries the form's rights to every table it makes
    // current.
    if (program)
        program->user_insert = program->user_edit = program->user_delete = false;
}

// --- TF_query --------------------------------------------------------------------

TF_query::TF_query(QWidget* owner) : TF_dbchild(owner)
{
    setWindowTitle(QStringLiteral("F_query"));
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
}

void TF_query::create_table_container(rv::Dataset* /*cache*/, Ttable_property_rec* table)
{
    // Tables other than "01" get no grid host here, and bind_table_components leaves them without
    // datasets too.
    if (table && table->table_no == QLatin1String("01"))
        table->grid_host = this;
}

void TF_query::bind_table_components(Ttable_property_rec* table)
{
    if (!table || table->table_no != QLatin1String("01"))
        return;
    table->dataset = dbc_m;
    table->sql_dataset = dbs_m;
    table->data_source = dsr_M;
    dbc_m->setTag(1);
}

bool TF_query::data_query()
{
    try {
        rv::db::Params& list = dbc_m->params();
        // The parameters are built up in a fixed sequence: emptied, then system values, then those
        // of extension "00", then the restored ones, and last the opening form's row. The tables
        // are opened only after all of them.
        params_clear(list, false);
        params_fill_sys(list);
        fill_extend_params(*this, list, QStringLiteral("00"));
        restore_param_values(QStringLiteral("00"));
        // A parent that is no TF_dbchild, or one whose dataset is closed, is passed over, and the
        // query runs with the values gathered so far.
        if (auto* owner = qobject_cast<TF_dbchild*>(parentWidget()); owner && owner->dbc_m && owner->dbc_m->active())
            params_from_fields(list, owner->dbc_m->fields(), false);
        open_all_tables();
    } catch (const std::exception& e) {
        // Any failure, from filling the parameters to opening the tables, ends here with a message
        // and false, and the record count is not refreshed.
        rv::msg::error(rv::error_text(e));
        return false;
    }
    show_record_count(dbc_m);
    return true;
}

QString TF_query::place_key(const char* what) const
{
    return (program ? program->program_no : QString()) + QLatin1String(what);
}

void TF_query::showEvent(QShowEvent* event)
{
    TF_dbchild::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored. Skipping it keeps the user's size and position from being reset.
    if (created && !event->spontaneous())
        FormShow_query();
}

void TF_query::FormShow_query()
{
    set_edit_state(this, es_modify);
    can_insert = can_delete = can_edit = can_check = can_uncheck = can_query = false;
    // The designed size is used only when both sides are positive; otherwise the window keeps the
    // size it has.
    if (Ttable_property_rec* t = get_table_property(QStringLiteral("01")); t && t->pnl_width > 0 && t->pnl_height > 0)
        resize(t->pnl_width, t->pnl_height);
    // Comes after the resize, so that what was remembered for this program has the last word over
    // the design.
    restore_float_place(this, place_key(""));
}

void TF_query::FormCloseQuery()
{
    set_edit_state(this, es_browse);
}

bool TF_query::FormClose_query()
{
    // A refused close returns before the place is saved, so only a window that really closes
    // writes it.
    if (!FormClose())
        return false;
    save_float_place(this, place_key(""));
    return true;
}

void TF_query::closeEvent(QCloseEvent* event)
{
    // The form goes back to browse state before FormClose is asked whether the window may close.
    FormCloseQuery();
    if (FormClose_query())
        event->accept();
    else
        event->ignore();
}

// --- TF_check --------------------------------------------------------------------

TF_check::TF_check(TF_dbchild* owner, Tcheck_property_rec* check, Tprogram_rec* program_rec)
    : TF_dbchild(owner), check_rec(check), check_table(check ? check->table : nullptr)
{
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("审核"));
    pctrl_main = new QTabWidget(this);
    pctrl_main->setObjectName(QStringLiteral("pctrl_main"));
    pctrl_main->setTabPosition(QTabWidget::East);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    pctrl_main->addTab(TabSheet1, QStringLiteral("明细"));
    pctrl_main->addTab(TabSheet2, QStringLiteral("备注"));
    // The memo page stays hidden until FormShow_check finds a memo field to show on it.
    pctrl_main->setTabVisible(1, false);
    pctrl_main->setCurrentIndex(0);
    // The panel gets no layout; FormShow_check sizes and centres it by hand.
    pnl_M = new QFrame(TabSheet1);
    pnl_M->setObjectName(QStringLiteral("pnl_M"));
    dbedt_memo = new rv::DataMemo(TabSheet2);
    dbedt_memo->setObjectName(QStringLiteral("dbedt_memo"));
    auto* memo_lay = new QVBoxLayout(TabSheet2);
    memo_lay->setContentsMargins(0, 0, 0, 0);
    memo_lay->addWidget(dbedt_memo);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    bt_OK = new QPushButton(QStringLiteral("确定"), Panel1);
    bt_OK->setObjectName(QStringLiteral("bt_OK"));
    btn_cancel = new QPushButton(QStringLiteral("取消"), Panel1);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->addStretch();
    buttons->addWidget(bt_OK);
    buttons->addWidget(btn_cancel);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->addWidget(pctrl_main, 1);
    all->addWidget(Panel1);
    connect(bt_OK, &QPushButton::clicked, this, [this] { bt_OKClick(); });
    connect(btn_cancel, &QPushButton::clicked, this, [this] { btn_cancelClick(); });

    // Has to follow the creation of the widgets, because bind_table_components passes pnl_M on to
    // the table. Virtual calls made from here already reach the overrides of TF_check, as its
    // constructor body is running.
    if (program_rec)
        create_for_program(owner, program_rec);
    // create_for_program gives the form the program's caption.
    setWindowTitle(QStringLiteral("审核"));
}

void TF_check::bind_table_components(Ttable_property_rec* table)
{
    if (!table)
        return;
    table->dataset = dbc_m;
    table->sql_dataset = dbs_m;
    table->data_source = dsr_M;
    table->edit_panel = pnl_M;
    dbc_m->setTag(1);
}

void TF_check::open_table(Ttable_property_rec* table)
{
    if (!table || table->is_script || !table->dataset)
        return;
    rv::ClientDataset* ds = table->dataset;
    // Closed first so that the open below fetches again with the new parameters, even when the
    // table was open before.
    ds->close();
    params_clear(ds->params(), false);
    params_fill_sys(ds->params());
    fill_params(ds->params());
    rv::ClientDataset* audited = check_table ? check_table->dataset : nullptr;
    // The row under audit is added last and selects the record to show. Without an open audited
    // table only the system and form parameters apply.
    if (audited && audited->active())
        params_from_fields(ds->params(), audited->fields(), false);
    ds->open();
    table->data_size = ds->dataSize();
}

int TF_check::exec()
{
    // Reset for each run, so that closing by the title bar gives 0 even if an earlier run ended
    // with OK.
    modal_result = 0;
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    // The pointer refers to a local variable. It lets closeEvent end the wait, and is cleared
    // below before the loop goes out of scope.
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
    return modal_result;
}

void TF_check::showEvent(QShowEvent* event)
{
    // Without a program no data form was built, so the base form's show handling is bypassed and
    // only the plain widget's runs.
    if (program)
        TF_dbchild::showEvent(event);
    else
        QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow_check();
}

void TF_check::FormShow_check()
{
    if (program) {
        set_edit_state(this, es_modify);
        if (cur_table && cur_table->pnl_width > 0 && cur_table->pnl_height > 0)
            pnl_M->resize(cur_table->pnl_width, cur_table->pnl_height);
        // Centres the panel in the page: a page 600 wide and a panel 400 wide give a left edge of
        // 100.
        pnl_M->move((TabSheet1->width() - pnl_M->width()) / 2, (TabSheet1->height() - pnl_M->height()) / 2);
        return;
    }
    if (check_rec && check_rec->memo_field && check_table && check_table->data_source) {
        // The memo is bound to the owner form's data source, so the text belongs to the audited
        // record itself and not to a dataset of this dialog.
        dbedt_memo->setDataBinding(check_table->data_source, check_rec->memo_field->fieldName());
        // The memo page is shown and made current before the other one is hidden, so a visible
        // page is current throughout.
        pctrl_main->setTabVisible(1, true);
        pctrl_main->setCurrentIndex(1);
        pctrl_main->setTabVisible(0, false);
    }
}

void TF_check::bt_OKClick()
{
    if (program && cur_table && cur_table->dataset) {
        // The edits are stored before the dialog ends; a failed store keeps
        // it open with the edits.
        rv::ClientDataset* ds = cur_table->dataset;
        try {
            // An open edit is posted first, because only posted changes are counted and applied
            // below.
            if (ds->editing())
                ds->post();
            if (ds->changeCount() > 0) {
                ds->applyUpdates();
                ds->mergeChangeLog();
            }
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
            return;
        }
        set_edit_state(this, es_browse);
    }
    modal_result = 1;
    close();
}

void TF_check::btn_cancelClick()
{
    if (program && cur_table && cur_table->dataset) {
        rv::ClientDataset* ds = cur_table->dataset;
        // Two levels are undone: the edit still open in the current record, then the changes
        // already posted but not yet stored.
        if (ds->editing())
            ds->cancel();
        if (ds->active())
            ds->cancelUpdates();
        set_edit_state(this, es_browse);
    }
    modal_result = 2;
    close();
}

void TF_check::closeEvent(QCloseEvent* event)
{
    if (program && !FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // The pointer is null when the dialog was shown without exec, and then there is no wait to
    // end.
    if (m_loop)
        m_loop->quit();
}

#include "moc_report_forms.cpp"
