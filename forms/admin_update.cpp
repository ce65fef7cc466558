/*
 * Collects files in a tree and stores them as rows of p_sys_update, each under a name derived from
 * its node's place in the tree. A double-click in the picker goes through add_picked, which hangs
 * nodes with full paths under the current node. The upload walks the leaves, turns each into a
 * name with update_relative_name, tests it with update_name_valid and hands the bytes to
 * store_update_file. Switching pages reads the rows of the current system back into the grid, and
 * the delete command takes its keys from that grid. Upload and delete both test cur_is_admin
 * again, whatever state the buttons are in.
 */
#include "forms/admin_update.h"

#include "updater/update_files.h"

#include "core/dm_data.h"
#include "core/globals.h"

#include "platform/db/connection.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/ui/wait_cursor.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// Mark kept under Qt::UserRole on the five target nodes. A node without it reads as 0 there, so a
// picked file is not taken for a folder node even if its text is "data".
constexpr int folder_state = 1;
const char* const folder_names[] = {"data", "report", "ini", "map", "root"};

// Every node of the tree in index order (a node, then its children).
void walk(QTreeWidget* tree, const std::function<void(QTreeWidgetItem*)>& visit)
{
    // A std::function held by name, because the lambda has to call itself. Child counts are read
    // again at each step, so a visitor must not add or remove nodes while the walk runs.
    std::function<void(QTreeWidgetItem*)> down = [&](QTreeWidgetItem* n) {
        visit(n);
        for (int i = 0; i < n->childCount(); ++i)
            down(n->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        down(tree->topLevelItem(i));
}

// Counts folder nodes as well as files: a freshly built form gives 5.
int node_count(QTreeWidget* tree)
{
    int n = 0;
    walk(tree, [&](QTreeWidgetItem*) { ++n; });
    return n;
}

// The text of a node is the one place its path is kept. Editing it therefore changes both the file
// that is read and the name it is stored under. A null parent makes a top-level node.
QTreeWidgetItem* add_node(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text)
{
    auto* n = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    n->setText(0, QDir::toNativeSeparators(text));
    // Items are not editable by default. The five folder nodes are created without this flag, so
    // their names, which become part of the stored names, cannot be retyped.
    n->setFlags(n->flags() | Qt::ItemIsEditable);
    return n;
}

// Every file below a folder, in name order, folders first like the picker.
void add_leaves(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& folder)
{
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::DirsFirst | QDir::Name);
    for (const QFileInfo& e : entries) {
        // A link to a folder is treated as a leaf and not entered, which keeps a link pointing
        // back up the path from making the recursion endless.
        if (e.isDir() && !e.isSymLink()) {
            // An empty folder gets a node of its own, since recursing into it would add nothing.
            // The filter matches the listing above, so a folder holding just hidden files is not
            // taken as empty. The recursive call passes the same parent on, so subfolders leave no
            // level in the tree: sub\a.txt picked into "data" is stored as data\a.txt.
            if (QDir(e.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                add_node(tree, parent, e.filePath());
            else
                add_leaves(tree, parent, e.filePath());
        } else {
            add_node(tree, parent, e.filePath());
        }
    }
}

} // namespace

// Builds the name from the leaf upwards. C:\tmp\a.ini under "ini" gives ini\a.ini, and under
// "root" it gives a.ini. A null node gives an empty name, which update_name_valid refuses.
QString update_relative_name(const QTreeWidgetItem* node)
{
    if (!node)
        return QString();
    // QFileInfo splits at "/", so the native separators in the node's text are turned back first.
    QString name = QFileInfo(QDir::fromNativeSeparators(node->text(0))).fileName();
    for (const QTreeWidgetItem* a = node->parent(); a; a = a->parent()) {
        const QString text = a->text(0);
        if (text == QLatin1String("root"))
            continue;
        // An ancestor adds its whole text. A node hung below another file's node thus gets that
        // file's full path in front of its own name, not just the file name.
        name = text + u'\\' + name;
    }
    return name;
}

// Returns true when the name can be used. The cheap tests come first, so the path is resolved
// against install_dir just for a non-empty name of at most 255 UTF-16 units that can serve as a
// version key.
bool update_name_valid(const QString& install_dir, const QString& name)
{
    if (name.isEmpty() || name.size() > 255 || !rv::updater::storable_version_key(name))
        return false;
    return !rv::updater::resolve_update_path(install_dir, name).refused;
}

// Deleting and then inserting serves new and known names alike, because a delete that matches no
// row is no error. Dm_Data must exist and morvi_sys must be connected. The transaction is opened
// outside the try, so a failure to start it does not lead to a rollback.
void store_update_file(int sys_id, const QString& name, const QByteArray& data)
{
    rv::db::Connection& sys = Dm_Data->morvi_sys;
    sys.startTransaction();
    try {
        rv::db::Params del;
        del.add(QStringLiteral("sys_id")).setValue(sys_id);
        del.add(QStringLiteral("file_name")).setValue(name);
        sys.execute(QStringLiteral("delete from p_sys_update\r\nwhere sys_id= :sys_id \r\n    and file_name= :file_name"),
                    del);
        rv::db::Params ins;
        ins.add(QStringLiteral("sys_id")).setValue(sys_id);
        ins.add(QStringLiteral("file_name")).setValue(name);
        // The whole file content goes in as one value. The insert does not name file_ver.
        ins.add(QStringLiteral("file_data")).setValue(data);
        sys.execute(QStringLiteral("insert into p_sys_update (sys_id, file_name, file_data) values (:sys_id, "
                                   ":file_name, :file_data)"),
                    ins);
        sys.commit();
    } catch (...) {
        // A rollback can fail too, for instance on a lost connection. Its exception is swallowed
        // so that the rethrow below passes on the first error, the one that explains the failure.
        try {
            sys.rollback();
        } catch (...) {
        }
        throw;
    }
}

TF_update::TF_update(QWidget* owner) : TF_child(owner)
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    layout->addLayout(top, 1);

    // The picker lists folders and files; a double-click adds to the tree.
    shell_model = new QFileSystemModel(this);
    // Hidden entries are not in this filter, while add_leaves asks for them: picking a folder can
    // bring in files the picker does not show.
    shell_model->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
    shell_model->setRootPath(QDir::rootPath());
    ShellTreeView1 = new QTreeView(this);
    ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTreeView1->setModel(shell_model);
    // Column 0 is the name; size, type and date are hidden.
    for (int c = 1; c < shell_model->columnCount(); ++c)
        ShellTreeView1->hideColumn(c);
    ShellTreeView1->setHeaderHidden(true);
    // Otherwise the double-click that adds a folder would open or close it as well.
    ShellTreeView1->setExpandsOnDoubleClick(false);
    ShellTreeView1->setCurrentIndex(shell_model->index(QDir::homePath()));
    ShellTreeView1->scrollTo(ShellTreeView1->currentIndex());
    connect(ShellTreeView1, &QTreeView::doubleClicked, this, [this] { ShellTreeView1DblClick(); });
    top->addWidget(ShellTreeView1, 1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("上传明细"));
    PageControl1->addTab(TabSheet2, QStringLiteral("已传明细"));
    top->addWidget(PageControl1, 2);

    TreeView1 = new QTreeWidget(TabSheet1);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    // Leaves are edited with the platform's edit key or by clicking a node that is already
    // selected.
    TreeView1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    for (const char* f : folder_names) {
        auto* n = new QTreeWidgetItem(TreeView1, {QString::fromLatin1(f)});
        n->setData(0, Qt::UserRole, folder_state);
    }
    (new QVBoxLayout(TabSheet1))->addWidget(TreeView1);
    auto* popup = new QMenu(TreeView1);
    connect(popup->addAction(QStringLiteral("全选")), &QAction::triggered, this, &TF_update::N1Click);
    connect(popup->addAction(QStringLiteral("取消")), &QAction::triggered, this, &TF_update::N2Click);
    popup->addSeparator();
    QAction* remove = popup->addAction(QStringLiteral("删除"));
    remove->setObjectName(QStringLiteral("N4"));
    connect(remove, &QAction::triggered, this, &TF_update::N4Click);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the requested position is in viewport coordinates, so it is mapped from
    // the viewport and not from the tree widget itself.
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(TreeView1->viewport()->mapToGlobal(at)); });

    cxGrid1 = new QTableWidget(0, 3, TabSheet2);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    // The column order must match the select in PageControl1Change, and btn_deleteClick takes
    // sys_id from column 0 and file_name from column 1.
    cxGrid1->setHorizontalHeaderLabels({QStringLiteral("sys_id"), QStringLiteral("file_name"), QStringLiteral("file_ver")});
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->horizontalHeader()->setStretchLastSection(true);
    cxGrid1->setColumnWidth(1, 360);
    (new QVBoxLayout(TabSheet2))->addWidget(cxGrid1);

    auto* bottom = new QHBoxLayout;
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    bottom->addWidget(ProgressBar1, 1);
    bottom->addStretch();
    btn_update = new QPushButton(QStringLiteral("上传"), this);
    btn_update->setObjectName(QStringLiteral("btn_update"));
    btn_delete = new QPushButton(QStringLiteral("删除"), this);
    btn_delete->setObjectName(QStringLiteral("btn_delete"));
    bottom->addWidget(btn_update);
    bottom->addWidget(btn_delete);
    layout->addLayout(bottom);
    connect(btn_update, &QPushButton::clicked, this, [this] { btn_updateClick(); });
    connect(btn_delete, &QPushButton::clicked, this, [this] { btn_deleteClick(); });
    // Connected after both pages were added, because adding the first page already emits
    // currentChanged and would start a query while the form is being built.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    refresh_rights();
}

void TF_update::refresh_rights()
{
    // Files reach every installation: only administrators may change them.
    btn_update->setEnabled(cur_is_admin);
    btn_delete->setEnabled(cur_is_admin);
}

// Looks at marked top-level nodes, so a picked file whose text equals a folder name is passed
// over. Returns null when no folder has that text.
QTreeWidgetItem* TF_update::folder_node(const QString& text) const
{
    for (int i = 0; i < TreeView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* n = TreeView1->topLevelItem(i);
        if (is_folder_node(n) && n->text(0) == text)
            return n;
    }
    return nullptr;
}

bool TF_update::is_folder_node(const QTreeWidgetItem* node)
{
    return node && node->data(0, Qt::UserRole).toInt() == folder_state;
}

// The first press of a double-click has already made the item current, so the current index is the
// one clicked.
void TF_update::ShellTreeView1DblClick()
{
    const QModelIndex i = ShellTreeView1->currentIndex();
    if (!i.isValid())
        return;
    add_picked(shell_model->filePath(i));
}

// The target is whichever node is current, a folder node or a file added earlier. Nothing is read
// or checked here; that waits for the upload.
void TF_update::add_picked(const QString& path)
{
    if (path.isEmpty())
        return;
    QTreeWidgetItem* target = TreeView1->currentItem();
    const QFileInfo picked(path);
    // Without a current node the pick becomes one top-level node, and a folder is not taken apart
    // into its files. Having no ancestors, such a file is stored under its bare name, as if it
    // were below "root".
    if (!target) {
        add_node(TreeView1, nullptr, picked.absoluteFilePath());
    } else if (picked.isDir() && !picked.isSymLink()
               && !QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        add_leaves(TreeView1, target, picked.absoluteFilePath());
        target->setExpanded(true);
    } else {
        add_node(TreeView1, target, picked.absoluteFilePath());
        target->setExpanded(true);
    }
}

void TF_update::btn_updateClick()
{
    if (!cur_is_admin)
        return;
    if (rv::msg::box(QStringLiteral("是上传所选记录?"), rv::msg::caption_of(rv::msg::Kind::Information),
                     rv::msg::Kind::Information, rv::msg::Buttons::YesNo)
        != rv::msg::Result::Yes)
        return;
    rv::WaitCursor wait;
    ProgressBar1->setRange(0, node_count(TreeView1));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    // Blanks around the number are dropped, so " 12 " gives 12; text that is no number gives 0.
    const int sys_id = cur_database_no.trimmed().toInt();
    // The nodes first: a message box lets the user edit the tree meanwhile.
    QList<QTreeWidgetItem*> nodes;
    walk(TreeView1, [&](QTreeWidgetItem* n) { nodes << n; });
    try {
        for (QTreeWidgetItem* n : nodes) {
            // Folder nodes, and the nodes that only hold others, are folders.
            if (is_folder_node(n) || n->childCount() > 0)
                continue;
            const QString file = QDir::fromNativeSeparators(n->text(0));
            const QString name = update_relative_name(n);
            QFile f(file);
            // The file is opened last, once it is known to be a regular file with a usable name.
            // An empty folder's node fails the first test. A refused node is reported and skipped,
            // and the loop goes on with the next one.
            if (!QFileInfo(file).isFile() || !update_name_valid(exe_path, name) || !f.open(QIODevice::ReadOnly)) {
                rv::msg::error(QStringLiteral("无效的文件路径:") + n->text(0));
                continue;
            }
            // Each file has its own transaction. If the third of five fails in the database, the
            // first two stay stored, the exception ends the loop and the last two are not tried.
            store_update_file(sys_id, name, f.readAll());
            ProgressBar1->setValue(ProgressBar1->value() + 1);
        }
    } catch (const std::exception& e) {
        ProgressBar1->hide();
        rv::msg::error(rv::error_text(e));
        return;
    }
    ProgressBar1->hide();
}

void TF_update::PageControl1Change()
{
    // Cleared first, so a lost connection or a failed query does not leave old rows on display.
    // This runs on a switch in either direction.
    cxGrid1->setRowCount(0);
    if (!Dm_Data || !Dm_Data->morvi_sys.connected())
        return;
    try {
        rv::db::Statement s(&Dm_Data->morvi_sys);
        s.setSql(QStringLiteral("select sys_id,file_name,file_ver from p_sys_update\r\nwhere sys_id=:sys_id"));
        s.prepare();
        s.params().setValue(QStringLiteral("sys_id"), cur_database_no.trimmed().toInt());
        s.execute();
        while (s.fetch()) {
            const int r = cxGrid1->rowCount();
            cxGrid1->insertRow(r);
            // A null, such as a missing version, becomes an empty text, so each cell has an item
            // and item() in btn_deleteClick does not return null.
            for (int c = 0; c < 3; ++c)
                cxGrid1->setItem(r, c, new QTableWidgetItem(s.isNull(c) ? QString() : s.value(c).toString().trimmed()));
        }
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
}

void TF_update::btn_deleteClick()
{
    if (!cur_is_admin)
        return;
    if (rv::msg::box(QStringLiteral("是否删除所选记录?"), rv::msg::caption_of(rv::msg::Kind::Information),
                     rv::msg::Kind::Information, rv::msg::Buttons::YesNo)
        != rv::msg::Result::Yes)
        return;
    // Row numbers are copied out because removing rows changes the selection the indexes come
    // from.
    QList<int> rows;
    for (const QModelIndex& i : cxGrid1->selectionModel()->selectedRows())
        rows << i.row();
    // Sorted so that the loop can go from the bottom up. With rows 2 and 5 selected, removing 5
    // first leaves 2 where it was; the other way round, 5 would have become 4.
    std::sort(rows.begin(), rows.end());
    ProgressBar1->setRange(0, int(rows.size()));
    ProgressBar1->setValue(0);
    if (rows.size() > 1)
        ProgressBar1->show();
    try {
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
            ProgressBar1->setValue(ProgressBar1->value() + 1);
            rv::db::Params p;
            p.add(QStringLiteral("sys_id")).setValue(cxGrid1->item(*it, 0)->text().toInt());
            p.add(QStringLiteral("file_name")).setValue(cxGrid1->item(*it, 1)->text());
            Dm_Data->morvi_sys.execute(
                QStringLiteral("delete from p_sys_update where sys_id= :sys_id and file_name= :file_name"), p);
            // Reached when the database delete did not throw. After an error the grid still shows
            // the failed row and those not yet tried.
            cxGrid1->removeRow(*it);
        }
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
    }
    ProgressBar1->hide();
}

// Deleting a QTreeWidgetItem takes it out of its tree, so no separate removal is needed. A folder
// node stays even when it has no children.
void TF_update::N4Click()
{
    QTreeWidgetItem* n = TreeView1->currentItem();
    if (!n)
        return;
    if (n->childCount() == 0) {
        if (!is_folder_node(n))
            delete n;
        return;
    }
    // Every leaf below it, from the last to the first; the nodes holding
    // others stay.
    std::function<void(QTreeWidgetItem*)> prune = [&](QTreeWidgetItem* parent) {
        // Counts down because deleting child i shifts the ones after it. A node that held others
        // is judged before its children go, so it stays in this pass even if it ends up empty.
        for (int i = parent->childCount() - 1; i >= 0; --i) {
            QTreeWidgetItem* c = parent->child(i);
            if (c->childCount() > 0)
                prune(c);
            else if (!is_folder_node(c))
                delete c;
        }
    };
    prune(n);
}

#include "moc_admin_update.cpp"
