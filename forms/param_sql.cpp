/*
 * Keeps the users' saved queries of a program: a client dataset holds the rows in memory, edits
 * gather in its change log, and applying them runs in a system transaction. A list is made, then
 * opened for a program, and after that appended to, filtered, applied or deleted from. The dialog
 * shows the list of its owning form in a grid and keeps one bookmark per grid row, so the list's
 * current row follows the grid's. Queries shared by other users can be read, but changing or
 * deleting them is refused. Changes posted in the editing dialog and not written are dropped when
 * it closes.
 */
#include "forms/param_sql.h"

#include "forms/params.h"
#include "forms/sys_transaction.h"
#include "forms/typing_table.h"

#include "shell/dataset_helpers.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers_fields.h"
#include "core/login_checks.h"

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/sys/messages.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>

using shell_data::text_of;

namespace {

// Yields the user's own queries of one program plus those others share. The left join keeps a
// query whose user has no row in P_users; its user_nm is then null.
const QString list_sql = QStringLiteral("SELECT P_user_sql.*,b.user_nm FROM P_user_sql\r\n"
                                        "LEFT JOIN P_users B\r\n"
                                        "ON  P_user_sql.sys_id=b.sys_id\r\n"
                                        "AND P_user_sql.user_no=b.user_no\r\n"
                                        "WHERE P_user_sql.sys_id=:sys_id\r\n"
                                        "  AND (P_user_sql.user_no=:user_no OR COALESCE(p_user_sql.is_share,'')='Y')\r\n"
                                        "  AND P_user_sql.program_no=:program_no\r\n"
                                        "ORDER BY P_user_sql.ord_no");

// The index is the grid's column number. fill() and cell_changed() test for 0, 1, 2 and 3 directly
// and the constructor's headers follow the same order, so a change here has to be made in those
// places too.
const char* const grid_fields[] = {"user_nm", "sql_no", "ord_no", "is_share"};

// Provider flags of the list: the texts, sharing and order are written but
// do not locate the row; the joined name is neither.
void set_list_flags(rv::Dataset& ds)
{
    for (int i = 0; i < ds.fieldCount(); ++i) {
        rv::Field* f = ds.field(i);
        const QString n = f->fieldName().toLower();
        if (n == QLatin1String("user_nm")) {
            f->setProviderFlags(rv::ProviderFlags());
        } else if (n == QLatin1String("sql_m") || n == QLatin1String("sql_d") || n == QLatin1String("sql_o")
                   || n == QLatin1String("is_share") || n == QLatin1String("ord_no")) {
            f->setProviderFlags(rv::ProviderFlag::InUpdate);
        } else {
            // Columns not named above land here, among them sys_id, program_no, user_no and
            // sql_no, and help to locate the row. A column added to the table becomes part of that
            // condition unless it is listed above.
            f->setProviderFlags(rv::ProviderFlags(rv::ProviderFlag::InUpdate) | rv::ProviderFlag::InWhere);
        }
    }
}

bool own_row(const rv::Dataset& ds)
{
    // Judges the record the dataset stands on, so the caller has to position it first.
    return rv::column_text(ds, QStringLiteral("user_no")) == cur_user_no.trimmed();
}

// Whether another of the user's queries (the list unfiltered) has the name.
bool name_taken(rv::ClientDataset& list, const QString& name)
{
    // The scan moves through the list, so the place is remembered. It also lets the current row be
    // skipped, since a query may keep its own name. Names match exactly, including case, and
    // another user's query of the same name does not count.
    const rv::Bookmark here = list.bookmark();
    const bool was = list.filtered();
    list.setFiltered(false);
    bool taken = false;
    for (list.first(); !list.eof() && !taken; list.next())
        taken = !(list.bookmark() == here) && own_row(list) && rv::column_text(list, QStringLiteral("sql_no")) == name;
    // The filter comes back first and the place after it, in the view the caller had.
    list.setFiltered(was);
    if (list.bookmarkValid(here))
        list.gotoBookmark(here);
    return taken;
}

// The name is the query's key: the list cannot keep a blank one, one longer
// than its column or one the user already gave another query (the database
// would refuse the whole list in its own words at "保存"). The refusal's
// text, empty when the name can be kept.
QString name_refusal(rv::ClientDataset& list, const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("【名称】不能为空!");
    // A limit of 0 or less turns the length check off. The name is expected trimmed, otherwise
    // blanks would pass the empty test and count towards the length.
    const int limit = text_field_length(list.findField(QStringLiteral("sql_no")));
    if (limit > 0 && text_length(name) > limit)
        return too_long_text(QStringLiteral("名称"), limit);
    if (name_taken(list, name))
        return QStringLiteral("【名称】") + name + QStringLiteral(" 已存在,不能重复保存!");
    return QString();
}


// The list's grid: Enter moves on to the next cell, as Tab does.
class Tsaved_query_grid : public Ttyping_table {
public:
    using Ttyping_table::Ttyping_table;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // A cell's editor hands its text over after this key (queued):
            // the move waits for it.
            Ttyping_table::keyPressEvent(e);
            // Keeps Enter from travelling on to the dialog, which would treat it as a press of its
            // default button.
            e->accept();
            QMetaObject::invokeMethod(this, [this] { next_cell(); }, Qt::QueuedConnection);
            return;
        }
        Ttyping_table::keyPressEvent(e);
    }

private:
    void next_cell()
    {
        // Column 0 holds the user's name and cannot be edited, so a new row starts at column 1:
        // from row 2, column 3 the move goes to row 3, column 1. In the last cell of the last row
        // it stays put, and without a current cell nothing happens.
        const int r = currentRow();
        const int c = currentColumn();
        if (r < 0)
            return;
        if (c + 1 < columnCount())
            setCurrentCell(r, c + 1);
        else if (r + 1 < rowCount())
            setCurrentCell(r + 1, 1);
    }
};

} // namespace

rv::ClientDataset* make_saved_query_list(QObject* owner, rv::SqlQuery** query, rv::Provider** provider)
{
    // The query, provider and dataset belong to owner, so the caller does not delete them. Without
    // Dm_Data the query is created with no database.
    auto* q = new rv::SqlQuery(Dm_Data ? &Dm_Data->morvi_sys : nullptr, owner);
    q->setObjectName(QStringLiteral("ado_sql"));
    q->setSql(list_sql);
    auto* p = new rv::Provider(owner);
    p->setObjectName(QStringLiteral("prd_sql"));
    p->setDataset(q);
    // The select joins two tables; changes are to go to this one.
    p->onGetTableName = [](rv::Provider&) { return QStringLiteral("p_user_sql"); };
    auto* c = new rv::ClientDataset(owner);
    c->setObjectName(QStringLiteral("dbc_sql"));
    c->setProvider(p);
    c->setFilterOptions(rv::FilterOption::CaseInsensitive);
    // Both out parameters are optional; null means the caller does not need that object.
    if (query)
        *query = q;
    if (provider)
        *provider = p;
    return c;
}

void open_saved_query_list(rv::ClientDataset& list, const QString& program_no)
{
    list.close();
    list.fetchParams();
    list.params().setValue(QStringLiteral("sys_id"), cur_sys_id);
    list.params().setValue(QStringLiteral("user_no"), cur_user_no);
    list.params().setValue(QStringLiteral("program_no"), program_no);
    list.open();
    // The flags are set field by field, so this follows open(), when the fields are there. The
    // list and the provider's query have field objects of their own, and both get the same flags.
    set_list_flags(list);
    if (list.provider() && list.provider()->dataset())
        set_list_flags(*list.provider()->dataset());
}

void append_saved_query(rv::ClientDataset& list, const QString& program_no, const QString& sql_m,
                        const QString& sql_d, const QString& sql_o)
{
    // One above the user's highest number: a deleted query leaves a gap, and
    // the count of rows would name an existing one again.
    int highest = 0;
    const bool was = list.filtered();
    list.setFiltered(false);
    // A name that is not a number counts as 0. With own queries "001", "007" and "report" the
    // highest is 7 and the new name "008"; after "999" comes "1000", as three digits are the
    // minimum width.
    for (list.first(); !list.eof(); list.next())
        if (own_row(list))
            highest = std::max(highest, rv::column_text(list, QStringLiteral("sql_no")).toInt());
    list.setFiltered(was);
    list.append();
    list.fieldByName(QStringLiteral("sys_id"))->setValue(cur_sys_id);
    list.fieldByName(QStringLiteral("program_no"))->setValue(program_no);
    list.fieldByName(QStringLiteral("user_no"))->setValue(cur_user_no);
    list.fieldByName(QStringLiteral("user_nm"))->setValue(cur_user_nm);
    list.fieldByName(QStringLiteral("is_share"))->setValue(QStringLiteral("N"));
    list.fieldByName(QStringLiteral("sql_m"))->setValue(sql_m);
    list.fieldByName(QStringLiteral("sql_d"))->setValue(sql_d);
    list.fieldByName(QStringLiteral("sql_o"))->setValue(sql_o);
    list.fieldByName(QStringLiteral("sql_no"))->setValue(QStringLiteral("%1").arg(highest + 1, 3, 10, QLatin1Char('0')));
    // The row is now in the list alone; apply_saved_queries() writes it to the database.
    list.post();
}

void filter_saved_queries(rv::ClientDataset& list, bool own)
{
    // The user numbers are fixed-length texts: compared trimmed.
    list.setFiltered(false);
    // The text filter is emptied so that the callback alone decides. Filtering is off while the
    // two are exchanged, and stays off when own is false, which brings the shared queries of
    // others back.
    list.setFilter(QString());
    list.onFilterRecord = own ? std::function<bool(rv::Dataset&)>([](rv::Dataset& ds) { return own_row(ds); })
                              : std::function<bool(rv::Dataset&)>();
    if (own)
        list.setFiltered(true);
}

bool apply_saved_queries(rv::ClientDataset& list)
{
    list.checkBrowseMode();
    const bool was = list.filtered();
    // A changed row hidden by the filter would be applied as well, so it has to be checked too.
    // One changed row of another user refuses the whole list. The scan does not return to the row
    // it started from.
    list.setFiltered(false);
    bool foreign = false;
    for (list.first(); !list.eof(); list.next())
        if (list.updateStatus() != rv::UpdateStatus::Unmodified && !own_row(list))
            foreign = true;
    list.setFiltered(was);
    if (foreign) {
        rv::msg::error(QStringLiteral("不能修改其它用户的记录!"));
        return false;
    }
    // The change log is merged after the updates have gone through. If applyUpdates() throws, the
    // merge is skipped and the changes remain pending in the list.
    return in_sys_transaction([&] {
        list.applyUpdates();
        list.mergeChangeLog();
    });
}

bool delete_saved_query(rv::ClientDataset& list)
{
    if (list.recordCount() == 0)
        return false;
    if (!own_row(list)) {
        rv::msg::error(QStringLiteral("不能删除其它用户的记录!"));
        return false;
    }
    list.deleteRecord();
    // applyUpdates() sends the whole change log: edits posted to other rows and not yet saved are
    // written together with the deletion.
    return in_sys_transaction([&] {
        list.applyUpdates();
        list.mergeChangeLog();
    });
}

// ---------------------------------------------------------------------------

TF_param_sql::TF_param_sql(TF_params* owner, bool editing_) : QDialog(owner), editing(editing_), params_form(owner)
{
    setObjectName(QStringLiteral("F_param_sql"));
    setWindowTitle(QStringLiteral("自定查询"));
    resize(393, 334);
    auto* root = new QVBoxLayout(this);
    Dgrid_M = new Tsaved_query_grid(0, 4, this);
    Dgrid_M->setObjectName(QStringLiteral("Dgrid_M"));
    Dgrid_M->setHorizontalHeaderLabels(
        {QStringLiteral("用户名称"), QStringLiteral("名称"), QStringLiteral("显示顺序"), QStringLiteral("共享")});
    Dgrid_M->verticalHeader()->setVisible(false);
    // The two uses of the dialog part here: when editing, single cells are changed and the button
    // writes the list; otherwise a whole row is picked and the button copies its texts into the
    // owner's boxes.
    Dgrid_M->setSelectionBehavior(editing ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    Dgrid_M->setEditTriggers(editing ? QAbstractItemView::AllEditTriggers : QAbstractItemView::NoEditTriggers);
    Dgrid_M->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("p_sql"));
    // The deletion takes the list's current row, which select_row() has set to the grid's current
    // one.
    connect(menu->addAction(QStringLiteral("删除")), &QAction::triggered, this, [this] { P_deleteClick(); });
    connect(Dgrid_M, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(Dgrid_M->viewport()->mapToGlobal(at)); });
    connect(Dgrid_M, &QTableWidget::cellChanged, this, [this](int r, int c) { cell_changed(r, c); });
    connect(Dgrid_M, &QTableWidget::currentCellChanged, this, [this](int r, int, int, int) { select_row(r); });
    root->addWidget(Dgrid_M, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btn_ok = new QPushButton(editing ? QStringLiteral("保存") : QStringLiteral("确定"), this);
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    // Enter belongs to the list's cells: as the dialog's default it would
    // write the list before the cell's editor hands over what was typed.
    btn_ok->setAutoDefault(false);
    connect(btn_ok, &QPushButton::clicked, this, [this] { btn_okClick(); });
    bottom->addWidget(btn_ok);
    root->addLayout(bottom);
    // Last, because it needs the grid. The cell signals are already connected, and the filling
    // flag keeps them from taking the loaded rows for user input.
    fill();
}

TF_param_sql::~TF_param_sql() = default;

void TF_param_sql::fill()
{
    rv::ClientDataset* list = params_form ? params_form->dbc_sql : nullptr;
    // cellChanged also fires for changes made by code. Without the flag each loaded cell would be
    // written back to the list, and the current cell's change would move the list during the loop.
    filling = true;
    Dgrid_M->setRowCount(0);
    marks.clear();
    if (list && list->active()) {
        const rv::Bookmark keep = list->bookmark();
        int row = 0;
        for (list->first(); !list->eof(); list->next(), ++row) {
            Dgrid_M->insertRow(row);
            // Appended in step with the inserted rows, so marks[r] is the bookmark of grid row r;
            // select_row() relies on this.
            marks << list->bookmark();
            for (int c = 0; c < 4; ++c) {
                auto* item = new QTableWidgetItem;
                const QString name = QString::fromLatin1(grid_fields[c]);
                if (c == 3) {
                    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                    item->setCheckState(rv::yes_no(rv::column_text(*list, name)) ? Qt::Checked
                                                                                            : Qt::Unchecked);
                } else {
                    item->setText(rv::column_text(*list, name));
                    // The user's name comes from the joined table and is never editable; the name
                    // and order cells are editable in editing mode.
                    if (c == 0 || !editing)
                        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                }
                if (!editing)
                    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
                Dgrid_M->setItem(row, c, item);
            }
        }
        if (keep.isValid() && list->bookmarkValid(keep))
            list->gotoBookmark(keep);
        // recNo() counts from 1 and grid rows from 0: record 3 is row 2. An empty list gives -1
        // and leaves the grid without a current cell.
        const int current = list->recordCount() > 0 ? list->recNo() - 1 : -1;
        if (current >= 0)
            Dgrid_M->setCurrentCell(current, 1);
    }
    filling = false;
}

void TF_param_sql::select_row(int row)
{
    rv::ClientDataset* list = params_form ? params_form->dbc_sql : nullptr;
    if (filling || !list || row < 0 || row >= marks.size())
        return;
    // An edit still open on the old row is settled before the list moves away. A bookmark no
    // longer valid leaves the list where it is.
    list->checkBrowseMode();
    if (list->bookmarkValid(marks[row]))
        list->gotoBookmark(marks[row]);
}

void TF_param_sql::cell_changed(int row, int column)
{
    rv::ClientDataset* list = params_form ? params_form->dbc_sql : nullptr;
    if (filling || !editing || !list || column == 0)
        return;
    // The changed cell need not be in the list's current row; the ownership test and the edit
    // below act on that row, so it is set first.
    select_row(row);
    if (!own_row(*list)) {
        rv::msg::error(QStringLiteral("不能修改其它用户的记录!"));
        // Reloading from the list puts the old text or tick back into the cell.
        fill();
        return;
    }
    QTableWidgetItem* item = Dgrid_M->item(row, column);
    if (column == 1) {
        if (const QString refusal = name_refusal(*list, item->text().trimmed()); !refusal.isEmpty()) {
            rv::msg::error(refusal);
            // The cell shows the name the list keeps.
            filling = true;
            item->setText(rv::column_text(*list, QStringLiteral("sql_no")));
            filling = false;
            return;
        }
    }
    list->edit();
    // The share box is stored as "Y" or "N", the "Y" being what list_sql looks for. An order that
    // is no number becomes 0. The post changes the list in memory; the database follows with the
    // button or with a deletion.
    const QString name = QString::fromLatin1(grid_fields[column]);
    if (column == 3)
        list->fieldByName(name)->setValue(item->checkState() == Qt::Checked ? QStringLiteral("Y") : QStringLiteral("N"));
    else if (column == 2)
        list->fieldByName(name)->setValue(item->text().trimmed().toInt());
    else
        list->fieldByName(name)->setValue(item->text().trimmed());
    list->post();
}

void TF_param_sql::btn_okClick()
{
    rv::ClientDataset* list = params_form ? params_form->dbc_sql : nullptr;
    if (!list || !list->active() || list->recordCount() == 0)
        return;
    if (editing) {
        if (!own_row(*list)) {
            rv::msg::error(QStringLiteral("不能修改其它用户的记录!"));
            return;
        }
        // The owner's three texts replace those of the current query, so the row selected when the
        // button is pressed decides which query is overwritten. The call below then writes this
        // together with earlier cell edits.
        list->edit();
        list->fieldByName(QStringLiteral("sql_m"))->setValue(params_form->mm_where_M->toPlainText());
        list->fieldByName(QStringLiteral("sql_d"))->setValue(params_form->mm_where_s->toPlainText());
        list->fieldByName(QStringLiteral("sql_o"))->setValue(params_form->mm_order->toPlainText());
        list->post();
        apply_saved_queries(*list);
        fill();
        return;
    }
    // No ownership test here: another user's shared query may be loaded, because the list itself
    // is not changed.
    params_form->mm_where_M->setPlainText(text_of(*list, QStringLiteral("sql_m")));
    params_form->mm_where_s->setPlainText(text_of(*list, QStringLiteral("sql_d")));
    params_form->mm_order->setPlainText(text_of(*list, QStringLiteral("sql_o")));
}

void TF_param_sql::P_deleteClick()
{
    rv::ClientDataset* list = params_form ? params_form->dbc_sql : nullptr;
    if (!list || !list->active())
        return;
    delete_saved_query(*list);
    // Runs after a refusal or failure too, so the grid and its bookmarks match whatever rows the
    // list now has.
    fill();
}

void TF_param_sql::done(int result)
{
    rv::ClientDataset* list = params_form ? params_form->dbc_sql : nullptr;
    if (editing && list && list->active()) {
        // The list belongs to the owning form and outlives the dialog, so unsaved edits would
        // otherwise stay pending there. cancel() ends an edit not yet posted, then cancelUpdates()
        // drops the posted ones; after a successful save the log is already merged and nothing is
        // lost.
        list->cancel();
        list->cancelUpdates();
    }
    QDialog::done(result);
}

#include "moc_param_sql.cpp"
