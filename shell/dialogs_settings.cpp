/*
 * Builds a settings dialog with three tabs: option check boxes, a grid for renaming fields, and
 * the message history. The check boxes are refreshed at each show, while the grid and the history
 * are filled when their tab is entered. Field rows travel from a query through a provider into a
 * client dataset, and grid edits stay in that dataset until OK applies them to the database. OK
 * saves what belongs to the tab on view and then closes the dialog.
 */
#include "shell/dialogs.h"

#include "shell/child.h"
#include "shell/session_lists.h"
#include "shell/toolbar_data_form.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/query_params.h"

#include "platform/data/clientdataset.h"
#include "platform/data/column_text.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/messages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

// open_fields() parses this same text to get its parameters and assigns them by name. It also
// picks the provider flags by these column names, so a renamed column or parameter must be changed
// there too.
const QString TF_sys_set::fields_sql = QStringLiteral(
    "SELECT SYS_ID, PROGRAM_NO, TABLE_NO ,field_no,field_nm,FIELD_NM_NEW,Enabled FROM P_FIELD_PERPTY\r\n"
    "WHERE sys_id= :sys_id\r\n"
    "  AND program_no=:program_no\r\n"
    "  AND table_no=:table_no\r\n"
    "ORDER BY col_order");

namespace {

// The order must match grid_columns and the header labels, because fill_grid() uses the same index
// for the cell and for the field name. col_count has to stay last, as it gives the number of
// columns.
enum { col_field_no, col_field_nm, col_field_nm_new, col_enabled, col_count };
const char* const grid_columns[col_count] = {"FIELD_NO", "FIELD_NM", "FIELD_NM_NEW", "ENABLED"};

using rv::error_text;

} // namespace

TF_sys_set::TF_sys_set(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("F_sys_set"));
    setWindowTitle(QStringLiteral("系统参数设置"));
    resize(514, 389);

    ppg_cleint = new QTabWidget(this);
    ppg_cleint->setObjectName(QStringLiteral("ppg_cleint"));

    page_basic = new QWidget(ppg_cleint);
    auto* group1 = new QGroupBox(page_basic);
    ck_column_default_pos = new QCheckBox(QStringLiteral("使用系统默认栏位"), group1);
    ck_grid_cross_color = new QCheckBox(QStringLiteral("数据栏显示交替色"), group1);
    auto* g1 = new QVBoxLayout(group1);
    g1->addWidget(ck_column_default_pos);
    g1->addWidget(ck_grid_cross_color);
    auto* group2 = new QGroupBox(page_basic);
    ck_price_error = new QCheckBox(QStringLiteral("显示单价错误"), group2);
    ck_show_over = new QCheckBox(QStringLiteral("显示已结案记录"), group2);
    ck_hint_one = new QCheckBox(QStringLiteral("提示记录小于多行时，不显示确认框"), group2);
    auto* g2 = new QVBoxLayout(group2);
    g2->addWidget(ck_price_error);
    g2->addWidget(ck_show_over);
    g2->addWidget(ck_hint_one);
    auto* pb = new QVBoxLayout(page_basic);
    pb->addWidget(group1);
    pb->addWidget(group2);
    pb->addStretch(1);
    ppg_cleint->addTab(page_basic, QStringLiteral("基本设置"));

    page_fields = new QWidget(ppg_cleint);
    grid_fields = new QTableWidget(0, col_count, page_fields);
    grid_fields->setObjectName(QStringLiteral("grid_fields"));
    grid_fields->setHorizontalHeaderLabels({QStringLiteral("字段编号"), QStringLiteral("字段名称"),
                                            QStringLiteral("重新名命"), QStringLiteral("是否可用")});
    grid_fields->setColumnHidden(col_enabled, true);
    grid_fields->verticalHeader()->hide();
    auto* pf = new QVBoxLayout(page_fields);
    pf->addWidget(grid_fields);
    ppg_cleint->addTab(page_fields, QStringLiteral("字段设置"));
    connect(grid_fields, &QTableWidget::cellChanged, this, &TF_sys_set::grid_edited);

    page_msg = new QWidget(ppg_cleint);
    mem_msg = new QPlainTextEdit(page_msg);
    mem_msg->setObjectName(QStringLiteral("mem_msg"));
    mem_msg->setReadOnly(true);
    mem_msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* pm = new QVBoxLayout(page_msg);
    pm->addWidget(mem_msg);
    ppg_cleint->addTab(page_msg, QStringLiteral("系统消息"));

    btn_ok = new QPushButton(QStringLiteral("确定"), this);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    btn_close = new QPushButton(QStringLiteral("取消"), this);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    connect(btn_ok, &QPushButton::clicked, this, &TF_sys_set::ok_clicked);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* l = new QVBoxLayout(this);
    l->addWidget(ppg_cleint, 1);
    auto* b = new QHBoxLayout;
    b->addStretch(1);
    b->addWidget(btn_ok);
    b->addWidget(btn_close);
    l->addLayout(b);

    // Each link holds a plain pointer to the one before it: the client dataset to the provider,
    // the provider to the query. The dialog owns all three, so they must live as long as it does.
    dbs_m = std::make_unique<rv::SqlQuery>();
    prd_m = std::make_unique<rv::Provider>();
    dbc_m = std::make_unique<rv::ClientDataset>();
    if (Dm_Data)
        dbs_m->setConnection(&Dm_Data->morvi_sys);
    dbs_m->setSql(fields_sql);
    prd_m->setDataset(dbs_m.get());
    // Updates find their row by the fields flagged InKey in open_fields(), so a change made
    // elsewhere to another column does not block the save.
    prd_m->setUpdateMode(rv::UpdateMode::WhereKeyOnly);
    prd_m->onGetTableName = [](rv::Provider&) { return QStringLiteral("P_FIELD_PERPTY"); };
    dbc_m->setProvider(prd_m.get());

    // Connected once the datasets exist, because page_changed() uses them when the field tab is
    // entered.
    connect(ppg_cleint, &QTabWidget::currentChanged, this, &TF_sys_set::page_changed);
}

TF_sys_set::~TF_sys_set()
{
    // Closed here while the provider and the query behind it are still alive; the members are
    // destroyed after this body.
    dbc_m->close();
}

void TF_sys_set::showEvent(QShowEvent* event)
{
    // Reading the values at each show discards ticks left over from a dialog that was cancelled.
    load_settings();
    ppg_cleint->setCurrentWidget(page_basic);
    QDialog::showEvent(event);
}

void TF_sys_set::load_settings()
{
    ck_grid_cross_color->setChecked(cfg_grid_cross_color);
    ck_column_default_pos->setChecked(cfg_column_default_pos);
    ck_hint_one->setChecked(cfg_hint_one);
    // This option lives among the system parameters as text, not in a cfg_ variable like the three
    // above.
    ck_show_over->setChecked(rv::yes_no(sys_param_value(QStringLiteral("@is_over"))));
}

void TF_sys_set::page_changed(int index)
{
    QWidget* page = ppg_cleint->widget(index);
    if (page == page_fields) {
        TF_child* form = active_child_form;
        Tdata_form_ops* data_form = data_form_of(form);
        if (data_form && cur_is_admin && form->program) {
            open_fields(form->program->program_no, data_form->current_table_no());
        } else {
            // Only an administrator renames the fields of the data form on view.
            open_fields(QVariant(), QVariant());
            // Switching the tab runs this slot again with the message page, and that second run
            // fills in the history text.
            ppg_cleint->setCurrentWidget(page_msg);
        }
    } else if (page == page_msg) {
        mem_msg->setPlainText(status_history.join(QLatin1Char('\n')));
    }
}

// Reloads the field rows of one table of one program. Null arguments select nothing, since in SQL
// a comparison with NULL is never true, and so the grid empties. An error is reported and
// fill_grid() still runs, so the grid follows the state the dataset ended in.
void TF_sys_set::open_fields(const QVariant& program_no, const QVariant& table_no)
{
    try {
        dbc_m->close();
        dbc_m->setCommandText(QString());
        dbc_m->params() = rv::parseSqlParams(fields_sql);
        dbc_m->params().setValue(QStringLiteral("sys_id"), cur_sys_id);
        dbc_m->params().setValue(QStringLiteral("program_no"), program_no);
        dbc_m->params().setValue(QStringLiteral("table_no"), table_no);
        dbc_m->open();
        // The four key columns locate the row in an update and the other three may be written.
        // Names are compared in upper case because the SELECT mixes cases, as in "field_no" and
        // "Enabled".
        for (rv::Field* f : dbc_m->fields()) {
            const QString n = f->fieldName().toUpper();
            rv::ProviderFlags flags;
            if (n == QLatin1String("SYS_ID") || n == QLatin1String("PROGRAM_NO")
                || n == QLatin1String("TABLE_NO") || n == QLatin1String("FIELD_NO"))
                flags = rv::ProviderFlags(rv::ProviderFlag::InKey) | rv::ProviderFlag::InWhere;
            else if (n == QLatin1String("FIELD_NM") || n == QLatin1String("ENABLED")
                     || n == QLatin1String("FIELD_NM_NEW"))
                flags = rv::ProviderFlag::InUpdate;
            f->setProviderFlags(flags);
        }
    } catch (const std::exception& e) {
        rv::msg::error(error_text(e));
    }
    fill_grid();
}

void TF_sys_set::fill_grid()
{
    // setItem() emits cellChanged, and without this flag grid_edited() would post every loaded
    // name back as an edit.
    m_filling = true;
    grid_fields->setRowCount(0);
    if (dbc_m->active()) {
        grid_fields->setRowCount(dbc_m->recordCount());
        int row = 0;
        for (dbc_m->first(); !dbc_m->eof(); dbc_m->next(), ++row) {
            for (int c = 0; c < col_count; ++c) {
                // A field that is absent from the dataset gives an empty cell rather than an
                // error.
                const rv::Field* f = dbc_m->findField(QString::fromLatin1(grid_columns[c]));
                auto* item = new QTableWidgetItem(f ? f->asString() : QString());
                // The new name is the one column the user may change.
                if (c != col_field_nm_new)
                    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                grid_fields->setItem(row, c, item);
            }
        }
        dbc_m->first();
    }
    m_filling = false;
}

void TF_sys_set::grid_edited(int row, int column)
{
    if (m_filling || column != col_field_nm_new || !dbc_m->active())
        return;
    try {
        // Record numbers start at 1, so grid row 0 is record 1. This holds as long as the grid
        // keeps the dataset's order; sorting the grid alone would send edits to the wrong record.
        dbc_m->setRecNo(row + 1);
        dbc_m->edit();
        dbc_m->fieldByName(QStringLiteral("FIELD_NM_NEW"))->setAsString(grid_fields->item(row, column)->text());
        dbc_m->post();
    } catch (const std::exception& e) {
        rv::msg::error(error_text(e));
    }
}

void TF_sys_set::ok_clicked()
{
    QWidget* page = ppg_cleint->currentWidget();
    // The message page has nothing to save and closes without a question. Answering no on another
    // page leaves the dialog open.
    if (page != page_msg && !rv::msg::confirm(QStringLiteral("是否要保存设置?")))
        return;
    if (page == page_basic) {
        // The variables are set before the file is written, so the choice takes effect in this
        // session even without sys_ini.
        cfg_grid_cross_color = ck_grid_cross_color->isChecked();
        cfg_column_default_pos = ck_column_default_pos->isChecked();
        cfg_hint_one = ck_hint_one->isChecked();
        if (sys_ini) {
            sys_ini->writeBool(QStringLiteral("SYS"), QStringLiteral("grid_cross_color"), cfg_grid_cross_color);
            sys_ini->writeBool(QStringLiteral("SYS"), QStringLiteral("column_default_pos"), cfg_column_default_pos);
            sys_ini->writeBool(QStringLiteral("SYS"), QStringLiteral("hint_one"), cfg_hint_one);
        }
        // Stored as "Y" or "N", the text that load_settings() turns back into a tick through
        // yes_no().
        set_global_param(QStringLiteral("@is_over"),
                         ck_show_over->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"), true);
    } else if (page == page_fields && dbc_m->active()) {
        try {
            // A record still being edited is posted first, so that its change is part of the count
            // and of the update.
            if (dbc_m->state() == rv::DatasetState::Edit || dbc_m->state() == rv::DatasetState::Insert)
                dbc_m->post();
            if (dbc_m->changeCount() > 0)
                dbc_m->applyUpdates();
        } catch (const std::exception& e) {
            rv::msg::error(error_text(e));
        }
    }
    accept();
}
