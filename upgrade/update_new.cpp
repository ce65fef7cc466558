/*
 * Runs the upgrade dialog: it finds which files are newer than the stored ones, lets the user
 * exclude some, then upgrades or backs up. Choosing a mode loads entries of the form
 * "name=version/size" into update_list, drop_current_files removes those already stored, and
 * build_view joins the rest with the P_SYS_UPDATE rows into dbc_view, the in-memory table behind
 * the first grid. update_run works through the list and afterwards removes the finished entries,
 * while backup_run copies the rows named in update_files. update_mode steers these steps, and
 * m_running keeps the window open during a run.
 */
#include "upgrade/update_new.h"

#include "script/editor/sql_syn.h"
#include "script/editor/syn_edit.h"
#include "shell/main_window.h"

#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_fields.h"
#include "platform/data/column_text.h"
#include "platform/grid/grid_view.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/ui/wait_cursor.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace update_entry {

// "a.dll=12/3400" gives "a.dll"; an entry without "=" is taken as a name as a whole.
QString name_of(const QString& entry)
{
    const int eq = entry.indexOf(u'=');
    return eq < 0 ? entry : entry.left(eq);
}

// "a.dll=12/3400" gives "12/3400". The first "=" parts name and value, so a later one stays in the
// value; without one the value is empty.
QString value_of(const QString& entry)
{
    const int eq = entry.indexOf(u'=');
    return eq < 0 ? QString() : entry.mid(eq + 1);
}

} // namespace update_entry

namespace {

// The stored files' contents stay in the database: a run writes FILE_DATA of
// the rows it stores, the list only needs to know whether there is one.
const QString update_sql = QStringLiteral(
    "SELECT SYS_ID, FILE_NAME, CAST(NULL AS BLOB SUB_TYPE 0) AS FILE_DATA, FILE_VER, FILE_VER1, FILE_VER2, "
    "LIMIT_UPDATE, OCTET_LENGTH(FILE_DATA) AS DATA_SIZE FROM P_SYS_UPDATE WHERE SYS_ID = :SYS_ID OR SYS_ID=0  "
    "ORDER BY FILE_NAME");
const QString backup_points_sql = QStringLiteral("SELECT * FROM P_SYS_UPBAKM WHERE SYS_ID= :SYS_ID");
// For each file this picks its newest copy at or below the chosen point: with copies 2, 5 and 7
// and point 6 it returns 5. So a file that was not copied at the chosen point itself is still
// restored from an earlier one.
const QString restore_list_sql = QStringLiteral(
    "select file_name,bak_ver from p_sys_upbak a  where left(file_name,3)<>'sql' and sys_id=:sys_id and bak_ver=  "
    "(select max(bak_ver) from p_sys_upbak aa where aa.sys_id=a.sys_id and aa.file_name=a.file_name and "
    "aa.bak_ver<= :bak_ver)");
// Runs before backup_insert_sql, so that a second backup into the same point replaces the file's
// copy instead of adding another.
const QString backup_delete_sql = QStringLiteral(
    "delete from p_sys_upbak where sys_id= :sys_id and  file_name = :file_name and bak_ver= :bak_ver ");
// Copies the row inside the database, so the file's contents do not travel through the program.
const QString backup_insert_sql = QStringLiteral(
    "insert into p_sys_upbak (sys_id,bak_ver,file_name,file_data,file_ver2) select sys_id,:bak_ver,file_name "
    ",file_data,file_ver2 from p_sys_update a  where sys_id= :sys_id and  file_name = :file_name ");

// The style of the rows whose first column holds "Y".
const rv::StyleRepository view_styles = {
    {QStringLiteral("cxnoenable"), QColor(0xFF, 0xFF, 0xE1), QColor(Qt::black), false},
};

using update_entry::name_of;
using update_entry::value_of;

// Linear search that ignores case and returns the first match, or -1. The entry's name is compared
// as it stands, so callers pass a trimmed name. The index holds until the list next changes.
int index_of_name(const QStringList& list, const QString& name)
{
    for (int i = 0; i < list.size(); ++i)
        if (name_of(list.at(i)).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// The version of a pending entry: its value up to "/", 0 when not numeric.
int listed_version(const QString& value)
{
    // "17/20480" gives 17 and "x/5" gives 0. A version of 0 is met by a stored version of 0, so
    // drop_current_files then treats the entry as current.
    bool ok = false;
    const int v = value.section(u'/', 0, 0).trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Files below these three folders belong to system 0, which the queries read along with the
// current system. The prefix includes the backslash, so a file named "initial.dat" does not count
// as shared.
bool shared_file(const QString& name)
{
    const QString n = name.toLower();
    return n.startsWith(QLatin1String("ini\\")) || n.startsWith(QLatin1String("root\\"))
           || n.startsWith(QLatin1String("udf\\"));
}

// Decides how changed rows are written back: with WhereKeyOnly the row is found by SYS_ID and
// FILE_NAME, and the other columns are just set. It works on the fields of an open dataset, so it
// has to run after each opening.
void set_update_flags_of(rv::Dataset& ds)
{
    for (rv::Field* f : ds.fields()) {
        const QString n = f->fieldName().toUpper();
        if (n == QLatin1String("SYS_ID") || n == QLatin1String("FILE_NAME")) {
            f->setProviderFlags(rv::ProviderFlags(rv::ProviderFlag::InUpdate) | rv::ProviderFlag::InWhere
                                | rv::ProviderFlag::InKey);
        } else if (n == QLatin1String("DATA_SIZE")) {
            // DATA_SIZE is computed by the query and has no column in the table, so it must stay
            // out of the written statements.
            f->setProviderFlags(rv::ProviderFlags());
        } else {
            // FILE_DATA is read as an empty expression and written to the column.
            if (n == QLatin1String("FILE_DATA"))
                f->setOrigin(QStringLiteral("FILE_DATA"));
            f->setProviderFlags(rv::ProviderFlags(rv::ProviderFlag::InUpdate));
        }
    }
}

} // namespace

// Wires datasets, providers and sources first, because build_controls hands the sources to the
// grids. The server is not contacted here; that waits for the first showing.
TF_update_new::TF_update_new(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_update_new"));
    setWindowTitle(QStringLiteral("升级"));
    if (Dm_Data) {
        dbs_update.setConnection(&Dm_Data->morvi_sys);
        dbs_bak.setConnection(&Dm_Data->morvi_sys);
    }
    dbs_update.setSql(update_sql);
    prd_update.setDataset(&dbs_update);
    prd_update.setUpdateMode(rv::UpdateMode::WhereKeyOnly);
    prd_update.onGetTableName = [](rv::Provider&) { return QStringLiteral("P_SYS_UPDATE"); };
    dbc_update.setProvider(&prd_update);
    dbc_update.fetchParams();

    dbs_bak.setSql(backup_points_sql);
    prd_bak.setDataset(&dbs_bak);
    prd_bak.setUpdateMode(rv::UpdateMode::WhereKeyOnly);
    prd_bak.onGetTableName = [](rv::Provider&) { return QStringLiteral("P_SYS_UPBAKM"); };
    dbc_bak.setProvider(&prd_bak);
    dbc_bak.fetchParams();
    // open_backup_points closes and reopens this dataset, so the write flags and the length checks
    // are set up again at each opening.
    dbc_bak.afterOpen = [this](rv::Dataset& ds) {
        for (rv::Field* f : ds.fields()) {
            const QString n = f->fieldName().toUpper();
            rv::ProviderFlags flags(rv::ProviderFlag::InUpdate);
            // The system and the point number together identify a backup point, so an update or
            // delete looks for its row by these two.
            if (n == QLatin1String("SYS_ID") || n == QLatin1String("BAK_VER"))
                flags |= rv::ProviderFlags(rv::ProviderFlag::InWhere) | rv::ProviderFlag::InKey;
            f->setProviderFlags(flags);
            // A name or remark longer than its column is refused where it is
            // typed, in the field's words, as the data forms do: the save
            // would fail on it and cancel the new point with it.
            const QString caption = n == QLatin1String("BAK_NM")   ? QStringLiteral("备份名称")
                                    : n == QLatin1String("REMARK") ? QStringLiteral("备注")
                                                                   : QString();
            if (!caption.isEmpty() && text_field_length(f) > 0)
                f->onSetText = [caption](rv::Field& fld, const QString& text) {
                    const int limit = text_field_length(&fld);
                    if (limit > 0 && text_length(text) > limit)
                        throw rv::DataError(too_long_text(caption, limit));
                    fld.setAsString(text);
                };
        }
        (void)this;
    };

    dsr_view.setDataset(&dbc_view);
    dsr_bak.setDataset(&dbc_bak);
    dsr_bak.setAutoEdit(true);
    build_controls();
    FormCreate();
}

TF_update_new::~TF_update_new()
{
    FormClose();
    // The grids and the log editor go before the datasets and sources they
    // show (members die before the widget's children would).
    disconnect(PageControl1, nullptr, this, nullptr);
    // The signal was cut first because a tab widget can emit currentChanged while its pages go,
    // and the handler would then work with a half-destroyed PageControl1.
    delete PageControl1;
    PageControl1 = nullptr;
}

void TF_update_new::build_controls()
{
    PageControl1 = new QTabWidget(this);
    // The pages are created without a parent; addTab gives them to the tab widget, which deletes
    // them with itself.
    ts_list = new QWidget;
    ts_bak = new QWidget;
    ts_msg = new QWidget;
    PageControl1->addTab(ts_list, QStringLiteral("列表"));
    PageControl1->addTab(ts_bak, QStringLiteral("备份"));
    PageControl1->addTab(ts_msg, QStringLiteral("信息"));

    cxGrid1 = new rv::GridView(rv::ViewKind::Table, ts_list);
    cxGrid1->setStyles(&view_styles);
    cxGrid1->setDataSource(&dsr_view);
    cxGrid1->navigator()->setVisible(false);
    cxGrid1->setEditing(true);
    // Adds one column whose editable flag also decides whether it takes the focus. A width of 0
    // leaves the grid's own width in place.
    auto add = [](rv::GridView* g, const char* field, const QString& caption, bool editable, int width = 0) {
        rv::GridColumn* c = g->addColumn(QString::fromLatin1(field), caption);
        c->editable = editable;
        // Tab passes over the shown-only cells: keys typed after it would
        // otherwise land where nothing takes them.
        c->focusable = editable;
        if (width > 0)
            g->setColumnWidth(c, width);
        return c;
    };
    rv::GridColumn* limit = add(cxGrid1, "LIMIT_UPDATE", QStringLiteral("禁止更新"), true);
    limit->editor = rv::EditorKind::Check;
    add(cxGrid1, "SYS_ID", QStringLiteral("系统ID"), false);
    add(cxGrid1, "FILE_NAME", QStringLiteral("文件名称"), false, 260);
    add(cxGrid1, "FILE_VER", QStringLiteral("更新标识"), false);
    add(cxGrid1, "FILE_VER1", QStringLiteral("自定标识"), true);
    add(cxGrid1, "FILE_VER2", QStringLiteral("通用标识"), false);
    add(cxGrid1, "REMARK", QStringLiteral("说明"), false, 120);
    // The result is an index into view_styles: 0 is its one entry, -1 means no special style. The
    // value is read by record number, so painting does not move the current record.
    cxGrid1->model()->styleOfCell = [this](int rec_no, rv::GridColumn*) {
        const rv::Field* f = dbc_view.findField(QStringLiteral("LIMIT_UPDATE"));
        if (!f)
            return -1;
        return rv::yes_no(dbc_view.valueAt(rec_no, f->index()).toString()) ? 0 : -1;
    };
    auto* l1 = new QVBoxLayout(ts_list);
    l1->setContentsMargins(0, 0, 0, 0);
    l1->addWidget(cxGrid1);

    pm_list = new QMenu(this);
    p_limited = pm_list->addAction(QStringLiteral("全部禁止"), this, &TF_update_new::p_limitedClick);
    p_allow = pm_list->addAction(QStringLiteral("全部允许"), this, &TF_update_new::p_allowClick);
    p_save = pm_list->addAction(QStringLiteral("保存设置"), this, &TF_update_new::p_saveClick);
    p_reset = pm_list->addAction(QStringLiteral("重新设置"), this, &TF_update_new::p_resetClick);
    connect(cxGrid1, &rv::GridView::contextPopup, this, [this](const QPoint& pos, bool* handled) {
        *handled = true;
        pm_list->popup(cxGrid1->mapToGlobal(pos));
    });

    cxGrid2 = new rv::GridView(rv::ViewKind::Table, ts_bak);
    cxGrid2->setDataSource(&dsr_bak);
    cxGrid2->setEditing(true);
    add(cxGrid2, "SYS_ID", QStringLiteral("系统ID"), false);
    add(cxGrid2, "BAK_VER", QStringLiteral("备份版次"), false);
    add(cxGrid2, "BAK_NM", QStringLiteral("备份名称"), true, 160);
    add(cxGrid2, "BAK_DATE", QStringLiteral("备份日期"), false, 160);
    add(cxGrid2, "REMARK", QStringLiteral("备注"), true, 220);
    // The navigator's four buttons go through the handlers below (a new point
    // gets its number and date there).
    cxGrid2->navigator()->setVisible(false);
    auto* l2 = new QVBoxLayout(ts_bak);
    l2->setContentsMargins(0, 0, 0, 0);
    l2->addWidget(cxGrid2, 1);
    auto* nav = new QHBoxLayout;
    const std::pair<const char*, void (TF_update_new::*)()> nav_buttons[] = {
        {"+", &TF_update_new::P_appendClick},
        {"-", &TF_update_new::p_deleteClick},
        {"✓", &TF_update_new::p_save2Click},
        {"✗", &TF_update_new::p_cancel2Click},
    };
    for (const auto& [text, handler] : nav_buttons) {
        auto* b = new QPushButton(QString::fromUtf8(text), ts_bak);
        b->setFixedWidth(32);
        // As a navigator's buttons: the open cell keeps the focus, so that
        // "✓" writes what it holds, or leaves it there when it is refused.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, handler);
        nav->addWidget(b);
    }
    nav->addStretch(1);
    l2->addLayout(nav);

    p_data_edit = new QMenu(this);
    P_append = p_data_edit->addAction(QStringLiteral("新增"), this, &TF_update_new::P_appendClick);
    p_edit = p_data_edit->addAction(QStringLiteral("修改"), this, &TF_update_new::p_editClick);
    p_delete = p_data_edit->addAction(QStringLiteral("删除"), this, &TF_update_new::p_deleteClick);
    p_save2 = p_data_edit->addAction(QStringLiteral("保存"), this, &TF_update_new::p_save2Click);
    p_cancel2 = p_data_edit->addAction(QStringLiteral("取消"), this, &TF_update_new::p_cancel2Click);
    // The state of the save and cancel items is worked out just before the menu opens, so nothing
    // else has to keep it up to date.
    connect(p_data_edit, &QMenu::aboutToShow, this, &TF_update_new::p_data_editPopup);
    connect(cxGrid2, &rv::GridView::contextPopup, this, [this](const QPoint& pos, bool* handled) {
        *handled = true;
        p_data_edit->popup(cxGrid2->mapToGlobal(pos));
    });

    SynSQLSyn1 = new rvs::TSynSQLSyn(this);
    mem_msg = new rvs::TSynEdit(ts_msg);
    mem_msg->SetHighlighter(SynSQLSyn1);
    mem_msg->setMarginLineNumbers(0, true);
    mem_msg->setMarginWidth(0, QStringLiteral("00000"));
    auto* l3 = new QVBoxLayout(ts_msg);
    l3->setContentsMargins(0, 0, 0, 0);
    l3->addWidget(mem_msg);

    pnl_bottom = new QWidget(this);
    auto* bottom = new QHBoxLayout(pnl_bottom);
    bottom->addWidget(new QLabel(QStringLiteral("更新方式:"), pnl_bottom));
    auto* box = new QGroupBox(pnl_bottom);
    auto* box_layout = new QHBoxLayout(box);
    grp_update = new QButtonGroup(this);
    const QString captions[3] = {QStringLiteral("通用"), QStringLiteral("定制"), QStringLiteral("还原")};
    // The id given here reaches set_mode as the mode, and set_mode uses the mode as index into
    // rb_mode. The order of the captions must therefore match the values of the mode constants.
    for (int i = 0; i < 3; ++i) {
        rb_mode[i] = new QRadioButton(captions[i], box);
        grp_update->addButton(rb_mode[i], i);
        box_layout->addWidget(rb_mode[i]);
    }
    bottom->addWidget(box);
    lb_msg = new QLabel(QStringLiteral("提示"), pnl_bottom);
    bottom->addWidget(lb_msg, 1);
    ProgressBar1 = new QProgressBar(pnl_bottom);
    ProgressBar1->setVisible(false);
    bottom->addWidget(ProgressBar1, 1);
    btn_update = new QPushButton(QStringLiteral("升级"), pnl_bottom);
    bottom->addWidget(btn_update);
    connect(grp_update, &QButtonGroup::idClicked, this, &TF_update_new::grp_updateClick);
    connect(btn_update, &QPushButton::clicked, this, &TF_update_new::btn_updateClick);
    // The signal arrives after the page has changed, so a refusal has to switch back to m_page,
    // the last accepted page. m_page_guard keeps that switch from being handled as a new change.
    // The connection is made after the tabs were added and btn_update exists, because adding the
    // first tab emits the signal too and PageControl1Change needs the button.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_page_guard)
            return;
        if (!PageControl1Changing(index)) {
            m_page_guard = true;
            PageControl1->setCurrentIndex(m_page);
            m_page_guard = false;
            return;
        }
        m_page = index;
        PageControl1Change();
    });

    auto* l = new QVBoxLayout(this);
    l->addWidget(PageControl1, 1);
    l->addWidget(pnl_bottom);
    resize(820, 520);
}

// ---------------------------------------------------------------------------
// Handlers

void TF_update_new::FormCreate()
{
    update_list.clear();
    update_files.clear();
    updated_list.clear();
    total_size = 0;
    done_size = 0;
    // set_mode returns at once when the mode is unchanged, so starting from mode_none lets the
    // first choice of a mode load its list.
    update_mode = mode_none;
}

void TF_update_new::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window gets a show event each time it is shown again; the flag limits connecting and
    // loading to the first one.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

// Connects to the server and fills the first page. With a connection, set_mode loads the list and
// the view. Without one the mode stays mode_none and update_list stays empty, so the view holds
// the stored rows alone and the bottom panel with the modes and the button is locked.
void TF_update_new::FormShow()
{
    max_retry = 9;
    // The guard stops the page handler while the start page is set, since m_page does not yet hold
    // a valid earlier page to compare with.
    m_page_guard = true;
    PageControl1->setCurrentWidget(ts_list);
    m_page = PageControl1->currentIndex();
    m_page_guard = false;
    cnt_socket.set_settings(update_server_settings());
    bool connected = false;
    try {
        cnt_socket.open();
        connected = true;
    } catch (const std::exception& e) {
        rv::msg::error(QStringLiteral("更新服务器连接失败:\r\n") + rv::error_text(e));
    }
    // setChecked does not emit idClicked, so this just marks the button; the mode itself is set
    // below.
    rb_mode[0]->setChecked(true);
    if (connected) {
        set_mode(mode_general);
    } else {
        // Without the server only the files stored so far are shown.
        try {
            build_view(true);
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
        }
    }
    // Comes last because set_mode enables the panel again at its end, whatever became of the
    // connection.
    pnl_bottom->setEnabled(cnt_socket.connected());
}

void TF_update_new::closeEvent(QCloseEvent* event)
{
    // The window is served while a run transfers; the run ends first.
    if (m_running || !may_close()) {
        event->ignore();
        return;
    }
    // QDialog::closeEvent goes on through reject() to done(), so FormClose can be reached twice;
    // m_closed turns the second call into nothing.
    FormClose();
    QDialog::closeEvent(event);
}

// Escape arrives here without a close event, so the checks of closeEvent are repeated. Returning
// without calling the base leaves the dialog open.
void TF_update_new::done(int result)
{
    if (m_running || !may_close())
        return;
    FormClose();
    QDialog::done(result);
}

bool TF_update_new::may_close()
{
    // A backup point typed but not saved would go with the window: the user
    // saves or cancels it first, as when leaving its page.
    if (!backup_points_changed())
        return true;
    rv::msg::warning(QStringLiteral("请先保存或撤销更改!"));
    return false;
}

void TF_update_new::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    cnt_socket.close();
}

void TF_update_new::grp_updateClick(int item)
{
    set_mode(item);
}

void TF_update_new::btn_updateClick()
{
    if (m_running)
        return;
    // Set for the whole run and put back on every way out, an exception included. Meanwhile a
    // second click returns above, and closeEvent and done refuse to close.
    const QScopedValueRollback<bool> running(m_running, true);
    if (PageControl1->currentWidget() == ts_bak)
        backup_run();
    else
        update_run();
}

void TF_update_new::PageControl1Change()
{
    // One button serves both jobs: its text follows the page, and btn_updateClick looks at the
    // same page to choose between backup and upgrade.
    if (PageControl1->currentWidget() == ts_bak) {
        open_backup_points();
        btn_update->setText(QStringLiteral("备份"));
    } else {
        btn_update->setText(QStringLiteral("升级"));
    }
}

// Decides whether the page may change; false makes the caller switch back. Just leaving the backup
// page is checked, other changes pass at once.
bool TF_update_new::PageControl1Changing(int to_index)
{
    if (PageControl1->widget(m_page) != ts_bak || PageControl1->widget(to_index) == ts_bak)
        return true;
    if (backup_points_changed()) {
        rv::msg::warning(QStringLiteral("请先保存或撤销更改!"));
        return false;
    }
    // In restore mode the list depends on the point picked on this page, so leaving it loads the
    // files of that point and rebuilds the view.
    if (update_mode == mode_restore) {
        load_update_list();
        try {
            build_view(true);
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
        }
    }
    return true;
}

// Sets the flag in the in-memory view alone; the database changes when p_saveClick writes the
// flags back. Controls are disabled so that the grid does not follow the loop row by row, and the
// user's record is selected again afterwards.
void TF_update_new::set_limit_all(const QString& flag)
{
    rv::WaitCursor wait;
    const int rec = dbc_view.recNo();
    dbc_view.disableControls();
    for (dbc_view.first(); !dbc_view.eof(); dbc_view.next()) {
        dbc_view.edit();
        dbc_view.fieldByName(QStringLiteral("LIMIT_UPDATE"))->setValue(flag);
        dbc_view.post();
    }
    if (rec > 0)
        dbc_view.setRecNo(rec);
    dbc_view.enableControls();
}

void TF_update_new::p_limitedClick()
{
    set_limit_all(QStringLiteral("Y"));
}

void TF_update_new::p_allowClick()
{
    set_limit_all(QStringLiteral("N"));
}

// Writes the flag of each view row to P_SYS_UPDATE, adding a row where the file has none yet. The
// rows are saved one by one, so when one fails, those before it remain saved.
void TF_update_new::p_saveClick()
{
    rv::WaitCursor wait;
    try {
        open_update_rows();
        // Posts a row that is still being edited, so that a box ticked just before is saved as
        // well.
        dbc_view.checkBrowseMode();
        const int rec = dbc_view.recNo();
        dbc_view.disableControls();
        for (dbc_view.first(); !dbc_view.eof(); dbc_view.next()) {
            const QString name = dbc_view.fieldByName(QStringLiteral("FILE_NAME"))->asString().trimmed();
            const QVariant flag = dbc_view.fieldByName(QStringLiteral("LIMIT_UPDATE"))->value();
            if (dbc_update.locate(QStringLiteral("FILE_NAME"), name, rv::LocateOption::CaseInsensitive)) {
                dbc_update.edit();
            } else {
                dbc_update.append();
                // The view row's system: 0 for the shared files.
                dbc_update.fieldByName(QStringLiteral("SYS_ID"))->setValue(
                    dbc_view.fieldByName(QStringLiteral("SYS_ID"))->value());
                dbc_update.fieldByName(QStringLiteral("FILE_NAME"))->setValue(name);
                // An added row carries the flag but no contents; with an empty DATA_SIZE
                // build_view goes on showing the file as "新增".
                dbc_update.fieldByName(QStringLiteral("FILE_VER"))->setValue(0);
            }
            dbc_update.fieldByName(QStringLiteral("LIMIT_UPDATE"))->setValue(flag);
            dbc_update.post();
            try {
                // Applying after each row keeps a single change in the log. If it is refused,
                // cancelUpdates withdraws that one, and the error ends the loop.
                dbc_update.applyUpdates();
                dbc_update.mergeChangeLog();
            } catch (...) {
                dbc_update.cancelUpdates();
                throw;
            }
        }
        if (rec > 0)
            dbc_view.setRecNo(rec);
        dbc_view.enableControls();
    } catch (const std::exception& e) {
        // The error may come before or after disableControls, so the count is checked instead of
        // assumed. A count left above zero would keep the grid from updating.
        while (dbc_view.controlsDisabled())
            dbc_view.enableControls();
        rv::msg::error(rv::error_text(e));
    }
}

// Sets the boxes anew in the view without saving. In general mode a row gets its stored flag back,
// or "N" when the file has no stored row; in the other modes each row is set to "Y", so that the
// user then clears the files wanted in this run.
void TF_update_new::p_resetClick()
{
    rv::WaitCursor wait;
    try {
        open_update_rows();
        const int rec = dbc_view.recNo();
        dbc_view.disableControls();
        for (dbc_view.first(); !dbc_view.eof(); dbc_view.next()) {
            QString flag = QStringLiteral("Y");
            if (update_mode == mode_general) {
                const QString name = dbc_view.fieldByName(QStringLiteral("FILE_NAME"))->asString().trimmed();
                flag = QStringLiteral("N");
                if (dbc_update.locate(QStringLiteral("FILE_NAME"), name, rv::LocateOption::CaseInsensitive)
                    && rv::yes_no(dbc_update.fieldByName(QStringLiteral("LIMIT_UPDATE"))->asString()))
                    flag = QStringLiteral("Y");
            }
            dbc_view.edit();
            dbc_view.fieldByName(QStringLiteral("LIMIT_UPDATE"))->setValue(flag);
            dbc_view.post();
        }
        if (rec > 0)
            dbc_view.setRecNo(rec);
        dbc_view.enableControls();
    } catch (const std::exception& e) {
        while (dbc_view.controlsDisabled())
            dbc_view.enableControls();
        rv::msg::error(rv::error_text(e));
    }
}

void TF_update_new::P_appendClick()
{
    try {
        // With unsaved changes this returns without reopening, so points added before are kept and
        // counted in the numbering below.
        open_backup_points();
        // After the highest number, not the count: once a point was deleted
        // the count names one that is still there. A restore also takes the
        // highest numbers as the newest points.
        int highest = 0;
        // With points 1, 2 and 4 the loop ends at 4 and the new point gets 5; without any point it
        // gets 1. The numbers are read by record, so the cursor stays where it is.
        if (const rv::Field* ver = dbc_bak.findField(QStringLiteral("BAK_VER")))
            for (int r = 1; r <= dbc_bak.recordCount(); ++r)
                highest = std::max(highest, dbc_bak.valueAt(r, ver->index()).toInt());
        dbc_bak.append();
        dbc_bak.fieldByName(QStringLiteral("SYS_ID"))->setValue(cur_sys_id.toInt());
        dbc_bak.fieldByName(QStringLiteral("BAK_VER"))->setValue(highest + 1);
        dbc_bak.fieldByName(QStringLiteral("BAK_DATE"))->setValue(QDateTime::currentDateTime());
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
}

void TF_update_new::p_editClick()
{
    if (dbc_bak.active() && !dbc_bak.isEmpty())
        dbc_bak.edit();
}

// Removes the point from the local dataset first: p_save2Click carries the deletion to the
// database, p_cancel2Click brings the point back.
void TF_update_new::p_deleteClick()
{
    if (dbc_bak.active() && !dbc_bak.isEmpty())
        dbc_bak.deleteRecord();
}

void TF_update_new::p_save2Click()
{
    if (!dbc_bak.active())
        return;
    try {
        // Posts the open row before the changes are counted; a row still in editing is not yet
        // part of changeCount.
        dbc_bak.checkBrowseMode();
        if (dbc_bak.changeCount() > 0)
            dbc_bak.applyUpdates();
        // Makes the saved rows the new base, so that backup_points_changed() reports false and the
        // page and the window can be left.
        dbc_bak.mergeChangeLog();
    } catch (const rv::Abort&) {
        // A cell refused what was typed and said why: the point stays as it
        // is, to be put right.
    } catch (const std::exception& e) {
        // When the save fails, the open row is dropped first and then the logged changes, which
        // returns the page to the last saved state.
        if (dbc_bak.state() == rv::DatasetState::Edit || dbc_bak.state() == rv::DatasetState::Insert)
            dbc_bak.cancel();
        dbc_bak.cancelUpdates();
        rv::msg::error(rv::error_text(e));
    }
}

void TF_update_new::p_cancel2Click()
{
    if (!dbc_bak.active())
        return;
    // cancel() drops the row being typed, cancelUpdates() the rows already posted but not saved;
    // both are needed to undo everything since the last save.
    if (dbc_bak.state() == rv::DatasetState::Edit || dbc_bak.state() == rv::DatasetState::Insert)
        dbc_bak.cancel();
    dbc_bak.cancelUpdates();
}

void TF_update_new::p_data_editPopup()
{
    const bool changed = backup_points_changed();
    p_save2->setEnabled(changed);
    p_cancel2->setEnabled(changed);
}

// ---------------------------------------------------------------------------
// Modes, lists and the view

QString TF_update_new::update_code() const
{
    // The code sent along with get_list: the installation's own code in custom mode, "0" in the
    // others.
    return update_mode == mode_custom ? cnt_socket.settings().install_id : QStringLiteral("0");
}

// Opens the stored rows once and then keeps them for all users of dbc_update. To see what the
// database has changed since, the dataset must be closed first, as update_run does.
void TF_update_new::open_update_rows()
{
    if (dbc_update.active())
        return;
    dbc_update.params().setValue(QStringLiteral("SYS_ID"), cur_sys_id.toInt());
    dbc_update.open();
    set_update_flags_of(dbc_update);
}

void TF_update_new::open_backup_points()
{
    // Reopening would throw away unsaved points, so the rows stay as they are until the user saves
    // or cancels.
    if (backup_points_changed())
        return;
    // The point the user picked stays picked: a restore reads it right after
    // this reopening.
    QVariant picked;
    if (dbc_bak.active() && !dbc_bak.isEmpty())
        picked = dbc_bak.fieldByName(QStringLiteral("BAK_VER"))->value();
    dbc_bak.close();
    dbc_bak.params().setValue(QStringLiteral("SYS_ID"), cur_sys_id.toInt());
    try {
        dbc_bak.open();
        // The point is found again by its number, since its position may differ after reopening.
        if (picked.isValid() && !picked.isNull() && !dbc_bak.isEmpty())
            dbc_bak.locate(QStringLiteral("BAK_VER"), picked);
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
}

bool TF_update_new::backup_points_changed() const
{
    if (!dbc_bak.active())
        return false;
    // A row still being typed shows in the state, a posted one in the change count, so both are
    // asked.
    return dbc_bak.state() == rv::DatasetState::Edit || dbc_bak.state() == rv::DatasetState::Insert
           || dbc_bak.changeCount() > 0;
}

// Switches the mode and rebuilds everything that depends on it. update_mode is set before the
// calls below because each of them reads it. The order matters too: the list is loaded, then
// stripped of current files, then joined into the view.
void TF_update_new::set_mode(int mode)
{
    if (mode == update_mode)
        return;
    rv::WaitCursor wait;
    pnl_bottom->setEnabled(false);
    update_mode = mode;
    // Brings the radio buttons in line when the mode was set by code. The range check keeps
    // mode_none and other values away from the array.
    if (mode >= 0 && mode < 3 && !rb_mode[mode]->isChecked())
        rb_mode[mode]->setChecked(true);
    load_update_list();
    try {
        drop_current_files();
        build_view(true);
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
    pnl_bottom->setEnabled(true);
}

// Fills update_list for the current mode, from the server or, for a restore, from the backup
// table. Errors are shown here and not raised, so the caller goes on with whatever the list holds,
// which is nothing when the server could not be asked.
void TF_update_new::load_update_list()
{
    update_list.clear();
    try {
        if (!cnt_socket.connected()) {
            try {
                cnt_socket.open();
            } catch (const std::exception& e) {
                // A restore reads its files from the database, so it goes on without the server;
                // the other modes have no list without it.
                if (update_mode != mode_restore)
                    throw rv::Error(QStringLiteral("更新服务器连接失败:\r\n") + rv::error_text(e));
            }
        }
        if (update_mode == mode_general || update_mode == mode_custom) {
            const QString text = cnt_socket.get_list(update_code(), cur_sys_id);
            // "a.dll=12/3400;b.dll=7/900" becomes two entries. Empty ones, such as a ";" at the
            // end can leave, are removed so that an empty list means that there is nothing to do.
            str_split(text, update_list, u';', true, u'=');
            update_list.removeAll(QString());
        } else if (update_mode == mode_restore) {
            open_backup_points();
            if (!dbc_bak.active() || dbc_bak.isEmpty())
                return;
            const int bak_ver = dbc_bak.fieldByName(QStringLiteral("BAK_VER"))->asInteger();
            rv::db::Statement st(&Dm_Data->morvi_sys);
            st.setSql(restore_list_sql);
            st.params().setValue(QStringLiteral("sys_id"), cur_sys_id.toInt());
            st.params().setValue(QStringLiteral("bak_ver"), bak_ver);
            st.execute();
            // These entries carry the backup number and no size, for example "a.dll=5", so they
            // add nothing to total_size.
            while (st.fetch())
                update_list << st.stringValue(0).trimmed() + u'=' + QString::number(st.int64Value(1));
        }
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
}

// Removes the entries whose version is already stored. With "a.dll=12/3400" in general mode, a
// FILE_VER2 of 12 or more drops the entry and 11 keeps it. Files without a stored row are not
// touched and stay on the list as new ones.
void TF_update_new::drop_current_files()
{
    // A restore brings back older versions on purpose, so comparing versions would remove just the
    // files it is meant to fetch.
    if (update_mode != mode_general && update_mode != mode_custom)
        return;
    rv::db::Statement st(&Dm_Data->morvi_sys);
    st.setSql(QStringLiteral("select file_name,file_ver1,file_ver2,limit_update from p_sys_update where "
                             "sys_id= :sys_id or sys_id=0"));
    st.params().setValue(QStringLiteral("sys_id"), cur_sys_id.toInt());
    st.execute();
    while (st.fetch()) {
        // Looked up anew for each row, because removeAt shifts the indexes of the entries behind
        // it.
        const int i = index_of_name(update_list, st.stringValue(0).trimmed());
        if (i < 0)
            continue;
        const int version = listed_version(value_of(update_list.at(i)));
        bool current = false;
        // Custom versions are counted in FILE_VER1 and general ones in FILE_VER2. The stored
        // exclusion drops a file in general mode; in custom mode it has no say.
        if (update_mode == mode_custom)
            current = st.int64Value(1) >= version;
        else
            current = st.int64Value(2) >= version || rv::yes_no(st.stringValue(3));
        if (current)
            update_list.removeAt(i);
    }
}

// Fills dbc_view from the stored rows and update_list. From scratch it creates the table anew and
// also works out update_files and total_size. Otherwise it refreshes the existing rows after a run
// and leaves the user's boxes and both of those values alone.
void TF_update_new::build_view(bool from_scratch)
{
    if (from_scratch) {
        update_files.clear();
        dbc_view.close();
        dbc_view.clearFieldDefs();
        dbc_view.addFieldDef(QStringLiteral("SYS_ID"), rv::FieldType::Integer, 0, true);
        dbc_view.addFieldDef(QStringLiteral("FILE_NAME"), rv::FieldType::String, 255, true);
        dbc_view.addFieldDef(QStringLiteral("FILE_DATA"), rv::FieldType::Blob);
        dbc_view.addFieldDef(QStringLiteral("FILE_VER"), rv::FieldType::Integer);
        dbc_view.addFieldDef(QStringLiteral("FILE_VER1"), rv::FieldType::Integer);
        dbc_view.addFieldDef(QStringLiteral("FILE_VER2"), rv::FieldType::Integer);
        dbc_view.addFieldDef(QStringLiteral("LIMIT_UPDATE"), rv::FieldType::FixedChar, 1);
        dbc_view.addFieldDef(QStringLiteral("REMARK"), rv::FieldType::String, 100);
        // The view is for display and choice and is not written to the database as a dataset, so a
        // change log would have no use.
        dbc_view.setLogChanges(false);
        dbc_view.createDataSet();
    }
    open_update_rows();
    const QStringList columns = {QStringLiteral("SYS_ID"),    QStringLiteral("FILE_NAME"), QStringLiteral("FILE_VER"),
                                 QStringLiteral("FILE_VER1"), QStringLiteral("FILE_VER2"), QStringLiteral("LIMIT_UPDATE")};
    dbc_view.disableControls();
    const int update_rec = dbc_update.recNo();
    try {
        for (dbc_update.first(); !dbc_update.eof(); dbc_update.next()) {
            const QString name = dbc_update.fieldByName(QStringLiteral("FILE_NAME"))->asString().trimmed();
            bool fresh = true;
            // After a run the rows are matched by name; files that were stored during the run and
            // are not in the view yet are appended.
            if (!from_scratch && dbc_view.locate(QStringLiteral("FILE_NAME"), name, rv::LocateOption::CaseInsensitive)) {
                fresh = false;
                dbc_view.edit();
            } else {
                dbc_view.append();
            }
            for (const QString& c : columns) {
                // The box of an existing row is the user's choice for this run, so the stored
                // value must not replace it.
                if (!fresh && c == QLatin1String("LIMIT_UPDATE"))
                    continue;
                dbc_view.fieldByName(c)->setValue(dbc_update.fieldByName(c)->value());
            }
            if (fresh) {
                // In general mode the box is the stored exclusion, so that the
                // user sees what "保存设置" will write back; in the other modes
                // it only marks what this run leaves out.
                const bool stored_limit =
                    update_mode == mode_general
                    && rv::yes_no(dbc_update.fieldByName(QStringLiteral("LIMIT_UPDATE"))->asString());
                dbc_view.fieldByName(QStringLiteral("LIMIT_UPDATE"))
                    ->setValue(stored_limit ? QStringLiteral("Y") : QStringLiteral("N"));
            }
            // The query returns FILE_DATA as NULL, so the length tells whether contents are
            // stored. The bytes count as well, for a row that was filled in memory and not read
            // again since.
            const bool has_data = dbc_update.fieldByName(QStringLiteral("DATA_SIZE"))->asLargeInt() > 0
                                  || !dbc_update.fieldByName(QStringLiteral("FILE_DATA"))->asBytes().isEmpty();
            if (has_data && index_of_name(update_list, name) >= 0) {
                dbc_view.fieldByName(QStringLiteral("REMARK"))->setValue(QStringLiteral("更新"));
                // Just files with stored contents are noted, because only those have an earlier
                // state that backup_run can copy.
                if (from_scratch && update_mode != mode_restore)
                    update_files << name;
            } else if (!has_data) {
                dbc_view.fieldByName(QStringLiteral("REMARK"))->setValue(QStringLiteral("新增"));
            }
            dbc_view.post();
        }
        if (from_scratch) {
            total_size = 0;
            for (const QString& entry : update_list) {
                const QString value = value_of(entry);
                // "a.dll=12/3400" adds 3400 and an entry without "/" adds nothing. The sum is
                // taken before files with a stored row are passed over, so it covers the whole
                // list.
                if (value.contains(u'/'))
                    total_size += value.section(u'/', 1).trimmed().toLongLong();
                const QString name = name_of(entry).trimmed();
                if (dbc_update.locate(QStringLiteral("FILE_NAME"), name, rv::LocateOption::CaseInsensitive))
                    continue;
                // A listed file without a stored row gets a row of its own here, so that the user
                // can see and exclude it before the run.
                dbc_view.append();
                dbc_view.fieldByName(QStringLiteral("FILE_NAME"))->setValue(name);
                dbc_view.fieldByName(QStringLiteral("SYS_ID"))->setValue(shared_file(name) ? 0 : cur_sys_id.toInt());
                dbc_view.fieldByName(QStringLiteral("LIMIT_UPDATE"))->setValue(QStringLiteral("N"));
                dbc_view.fieldByName(QStringLiteral("REMARK"))->setValue(QStringLiteral("新增"));
                dbc_view.post();
            }
        }
    } catch (...) {
        // Drops a half-filled row and lets the grid update again before the error goes on to the
        // caller, which shows it.
        if (dbc_view.state() != rv::DatasetState::Browse && dbc_view.active())
            dbc_view.cancel();
        dbc_view.enableControls();
        throw;
    }
    if (update_rec > 0)
        dbc_update.setRecNo(update_rec);
    dbc_view.first();
    dbc_view.enableControls();
}

// ---------------------------------------------------------------------------
// Upgrade run and backup

void TF_update_new::update_run()
{
    // Works in three steps: fetch the files, run the scripts, bring the system data into line. An
    // error in one skips the later ones and the success message, but the clean-up after the catch
    // still runs, so that the next attempt starts with the shortened list.
    if (update_list.isEmpty()) {
        rv::msg::info(QStringLiteral("已是最新版次,不需升级!"));
        return;
    }
    if (!rv::msg::confirm(QStringLiteral("即将进行升级操作,是否继续?")))
        return;
    mem_msg->clear();
    file_count = 0;
    done_size = 0;
    list_count = update_list.size();
    updated_list.clear();
    // The bar counts in int, so a larger sum is capped: 3000000000 bytes give a maximum of
    // 2147483647.
    ProgressBar1->setRange(0, int(std::min<qint64>(total_size, INT_MAX)));
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    const bool was_filtered = dbc_view.filtered();
    const int view_rec = dbc_view.recNo();
    // A filter could hide rows, and view_limited would then miss their exclusions; the former
    // setting is put back at the end.
    dbc_view.setFiltered(false);
    dbc_view.disableControls();
    try {
        download_files();
        run_sql_scripts();
        sync_sys_info();
        // The database gave the stored files their install counters.
        dbc_update.close();
        // dbc_update was closed just before, so this call reads the rows again. Passing false
        // keeps the boxes the user has set.
        build_view(false);
        show_msg(QStringLiteral("提示"));
        rv::msg::info(QStringLiteral("更新成功,请重新登陆!"));
    } catch (const std::exception& e) {
        const QString text = rv::error_text(e);
        log_line(text);
        rv::msg::error(text);
    }
    // A repeated run only retries what is left.
    std::sort(updated_list.begin(), updated_list.end(), std::greater<int>());
    // The indexes were sorted from high to low because each removal shifts what follows: with 1
    // and 3 finished, removing 1 first would move entry 3 to index 2.
    for (int i : updated_list)
        if (i >= 0 && i < update_list.size())
            update_list.removeAt(i);
    updated_list.clear();
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(false);
    dbc_view.setFiltered(was_filtered);
    // The refresh may have changed the number of rows, so the old position is used only if it
    // still exists.
    if (view_rec > 0 && view_rec <= dbc_view.recordCount())
        dbc_view.setRecNo(view_rec);
    while (dbc_view.controlsDisabled())
        dbc_view.enableControls();
}

// Copies the stored rows that the pending upgrade would replace into the selected backup point.
// The checks come first: no unsaved points, a point to write to, and not restore mode, for which
// build_view leaves update_files empty.
void TF_update_new::backup_run()
{
    if (backup_points_changed()) {
        rv::msg::warning(QStringLiteral("请先保存或撤销更改!"));
        return;
    }
    if (!dbc_bak.active() || dbc_bak.isEmpty()) {
        rv::msg::info(QStringLiteral("请先建立备份点!"));
        return;
    }
    if (update_mode == mode_restore) {
        rv::msg::info(QStringLiteral("更新方式为还原时，无法做备份操作!"));
        return;
    }
    const QString bak_nm = dbc_bak.fieldByName(QStringLiteral("BAK_NM"))->asString().trimmed();
    const int bak_ver = dbc_bak.fieldByName(QStringLiteral("BAK_VER"))->asInteger();
    if (!rv::msg::confirm(QStringLiteral("是否备份到所选备份版次之中(备份名称/备份版次):(") + bak_nm + u'/'
                          + QString::number(bak_ver) + QStringLiteral(")?")))
        return;
    if (update_files.isEmpty()) {
        rv::msg::info(QStringLiteral("无差异,不需要备份!"));
        return;
    }
    mem_msg->clear();
    show_msg(QStringLiteral("开始备份..."));
    log_line(QStringLiteral("开始备份..."));
    ProgressBar1->setRange(0, int(update_list.size()));
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    int number = 0;
    for (const QString& name : update_files) {
        // Scripts are not backed up; the restore query leaves out names beginning with "sql" as
        // well.
        if (name.toLower().startsWith(QLatin1String("sql\\")))
            continue;
        ++number;
        const QString numbered = QString::number(number) + u'.' + name;
        TTransactionDesc desc;
        bool started = false;
        try {
            // Each file has a transaction of its own, so deleting the old copy and inserting the
            // new one take effect together. When one file fails, its earlier copy stays, the error
            // is logged and the loop goes on with the next file.
            started = Dm_Data->start_trans(desc, &Dm_Data->morvi_sys);
            if (!started) {
                rv::msg::plain(trans_busy_text());
                throw rv::Abort();
            }
            rv::db::Params p;
            p.add(QStringLiteral("sys_id")).setValue(cur_sys_id.toInt());
            p.add(QStringLiteral("file_name")).setValue(name);
            p.add(QStringLiteral("bak_ver")).setValue(bak_ver);
            Dm_Data->morvi_sys.execute(backup_delete_sql, p);
            Dm_Data->morvi_sys.execute(backup_insert_sql, p);
            Dm_Data->commit_trans(desc, &Dm_Data->morvi_sys);
            log_line(numbered + QStringLiteral(" 成功"));
        } catch (const std::exception& e) {
            // Nothing is rolled back if the transaction did not start. An error of the rollback
            // itself is swallowed, so that the user sees the one that caused it.
            if (started) {
                try {
                    Dm_Data->rollback_trans(desc, &Dm_Data->morvi_sys);
                } catch (...) {
                }
            }
            const QString text = rv::error_text(e);
            log_line(numbered + QStringLiteral(" 失败"));
            log_line(text);
            rv::msg::error(QStringLiteral("备份失败:\r\n") + text);
        }
        // The range was taken from update_list while the loop runs over update_files, so the
        // number is held to the maximum.
        ProgressBar1->setValue(std::min(number, ProgressBar1->maximum()));
    }
    ProgressBar1->setVisible(false);
    show_msg(QStringLiteral("备份成功!"));
    rv::msg::info(QStringLiteral("备份成功!"));
}

void TF_update_new::log_line(const QString& text)
{
    QString line = text;
    // Line ends are unified first, then the text starts on a fresh line even when the log's last
    // line was left open, and it ends with a line break of its own.
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString current = mem_msg->text();
    if (!current.isEmpty() && !current.endsWith(u'\n'))
        mem_msg->append(QStringLiteral("\n"));
    mem_msg->append(line + u'\n');
}

void TF_update_new::show_msg(const QString& text)
{
    lb_msg->setText(text);
    // Painted at once, because the loop in backup_run does not return to the event loop between
    // its files.
    lb_msg->repaint();
}

// Tells whether the user has excluded the file, going by the box in the view and not by the stored
// flag, so that unsaved ticks count too. Rows are read by number, which leaves the current record
// alone. A file without a row, or a view that is not open, counts as allowed.
bool TF_update_new::view_limited(const QString& file_name)
{
    if (!dbc_view.active())
        return false;
    const rv::Field* name = dbc_view.findField(QStringLiteral("FILE_NAME"));
    const rv::Field* flag = dbc_view.findField(QStringLiteral("LIMIT_UPDATE"));
    for (int r = 1; r <= dbc_view.recordCount(); ++r)
        if (dbc_view.valueAt(r, name->index()).toString().trimmed().compare(file_name, Qt::CaseInsensitive) == 0)
            return rv::yes_no(dbc_view.valueAt(r, flag->index()).toString());
    return false;
}

void install_upgrade()
{
    // Registers the function that shows the dialog. The dialog lives just for the modal exec(), so
    // each opening starts with a new connection and fresh lists.
    set_upgrade_dialog([](QWidget* owner) {
        TF_update_new dialog(owner);
        dialog.exec();
    });
}

#include "moc_update_new.cpp"
