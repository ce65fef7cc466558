// The internal mail of the navigation panel: archives and their store files,
// receiving from the mail database, the preview, attachments and the
// commands of the main window's mail mode.

#include "shell/navigate.h"
#include "shell/navigate_mail.h"

#include "shell/mail_server.h"

#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"

#include "platform/data/column_text.h"
#include "platform/data/field.h"
#include "platform/db/connection.h"
#include "platform/sys/long_step.h"
#include "platform/sys/messages.h"
#include "platform/sys/text_codec.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <optional>
#include <set>

namespace {

const QString personal_archive = QStringLiteral("个人文件夹");
const QString settings_node = QStringLiteral("邮箱设置");
const QString type_names[] = {QStringLiteral("草稿箱"), QStringLiteral("收件箱"), QStringLiteral("发件箱"),
                              QStringLiteral("收藏箱"), QStringLiteral("垃圾箱")};
constexpr int node_image_role = Qt::UserRole + 1;

QString type_of_node(const QString& text)
{
    for (int i = 0; i < 5; ++i)
        if (text == type_names[i])
            return QString::number(i + 1);
    return QString();
}

QString file_in(const QString& dir, const QString& name)
{
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

// An archive folder from user_set: below the program folder, never absolute
// and never climbing out; empty when refused.
QString archive_folder(const QString& doc_dir)
{
    QString d = doc_dir.trimmed();
    d.replace(u'\\', u'/');
    if (d.startsWith(u'/'))
        d.remove(0, 1);
    if (d.isEmpty() || d.startsWith(u'/') || d.contains(u':'))
        return QString();
    for (const QString& part : d.split(u'/'))
        if (part == QStringLiteral(".."))
            return QString();
    if (!d.endsWith(u'/'))
        d += u'/';
    return exe_path + d;
}

QString html_text(const QByteArray& bytes)
{
    return rv::is_valid_utf8(bytes) ? QString::fromUtf8(bytes) : rv::from_gb18030(bytes);
}

bool read_range(QFile& file, qint64 pos, qint64 size, QByteArray& out)
{
    out.clear();
    if (size == 0)
        return true;
    if (pos < 0 || size < 0 || pos > file.size() || size > file.size() - pos || !file.seek(pos))
        return false;
    out = file.read(size);
    return out.size() == size;
}

} // namespace

// ---------------------------------------------------------------------------
// The grid and the preview

Tmail_grid_model::Tmail_grid_model(QObject* parent) : QAbstractTableModel(parent)
{
    connect(&m_source, &rv::DataSource::dataChanged, this, [this] { reset(); });
    // A field of the current mail (its read mark, its type) changes its row in
    // place: the rows keep their places and the grid its current row, unless
    // the change took the mail out of the view.
    connect(&m_source, &rv::DataSource::recordChanged, this, [this] { refresh_rows(); });
    connect(&m_source, &rv::DataSource::stateChanged, this, [this] { refresh_rows(); });
    connect(&m_source, &rv::DataSource::scrolled, this, &Tmail_grid_model::current_moved);
}

void Tmail_grid_model::set_dataset(rv::Dataset* ds)
{
    m_source.setDataset(ds);
    reset();
}

void Tmail_grid_model::reset()
{
    beginResetModel();
    m_rows = rowCount();
    endResetModel();
    emit current_moved();
}

void Tmail_grid_model::refresh_rows()
{
    if (rowCount() != m_rows) {
        reset();
        return;
    }
    if (m_rows > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
    emit current_moved();
}

int Tmail_grid_model::rowCount(const QModelIndex& parent) const
{
    rv::Dataset* ds = m_source.dataset();
    return parent.isValid() || !ds || !ds->active() ? 0 : ds->recordCount();
}

int Tmail_grid_model::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant Tmail_grid_model::value(int row, const char* field) const
{
    rv::Dataset* ds = m_source.dataset();
    rv::Field* f = ds ? ds->findField(QString::fromLatin1(field)) : nullptr;
    if (!f)
        return QVariant();
    for (int i = 0; i < ds->fieldCount(); ++i)
        if (ds->field(i) == f)
            return ds->valueAt(row + 1, i);
    return QVariant();
}

QVariant Tmail_grid_model::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int row = index.row();
    const bool unread = value(row, "read").toString().trimmed() == QStringLiteral("N");
    if (role == Qt::FontRole) {
        QFont f;
        f.setBold(unread);
        return f;
    }
    switch (index.column()) {
    case 0:
        if (role == Qt::DecorationRole && unread)
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        if (role == Qt::ToolTipRole && unread)
            return QStringLiteral("未读");
        break;
    case 1:
        if (role == Qt::DisplayRole)
            return value(row, "send_nm");
        break;
    case 2:
        if (role == Qt::DisplayRole)
            return value(row, "email_title");
        break;
    case 3:
        if (role == Qt::DecorationRole && rv::yes_no(value(row, "has_att").toString()))
            return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
        break;
    case 4:
        if (role == Qt::DisplayRole)
            return value(row, "create_date").toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant Tmail_grid_model::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    static const char* const captions[] = {"", "发件人", "标题", "附件", "日期"};
    return section >= 0 && section < 5 ? QString::fromUtf8(captions[section]) : QString();
}

Tmail_browser::Tmail_browser(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

void Tmail_browser::navigate(const QString& url)
{
    ++navigations;
    current_url = url;
    if (url == email_res_url) {
        QFile f(resource_path(email_dll_path, QStringLiteral("html"), QStringLiteral("email")));
        if (f.open(QIODevice::ReadOnly)) {
            setHtml(html_text(f.readAll()));
            return;
        }
    }
    clear();
}

QVariant Tmail_browser::loadResource(int type, const QUrl& name)
{
    // Only the mail's own pictures: nothing from the network, no other file.
    if (type != QTextDocument::ImageResource)
        return QVariant();
    if (!name.scheme().isEmpty() && name.scheme() != QStringLiteral("res"))
        return QVariant();
    const QString path = name.path(QUrl::FullyDecoded);
    const QString file = path.mid(path.lastIndexOf(u'/') + 1);
    if (file.isEmpty())
        return QVariant();
    QFile f(resource_path(email_dll_path, QStringLiteral("jpg"), file));
    if (!f.open(QIODevice::ReadOnly))
        return QVariant();
    return f.readAll();
}

void TF_navigate::build_mail_pane()
{
    auto* l = new QVBoxLayout(pnl_email);
    l->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Vertical, pnl_email);
    l->addWidget(split);
    Dgrid_M = new QTableView(split);
    Dgrid_M->setObjectName(QStringLiteral("Dgrid_M"));
    grid_model = new Tmail_grid_model(this);
    Dgrid_M->setModel(grid_model);
    Dgrid_M->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Dgrid_M->setSelectionBehavior(QAbstractItemView::SelectRows);
    Dgrid_M->setSelectionMode(QAbstractItemView::SingleSelection);
    Dgrid_M->verticalHeader()->hide();
    Dgrid_M->horizontalHeader()->resizeSection(0, 27);
    Dgrid_M->horizontalHeader()->resizeSection(2, 192);
    Dgrid_M->horizontalHeader()->setStretchLastSection(true);
    Dgrid_M->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup = new QMenu(Dgrid_M);
    for (const QString& caption : {QStringLiteral("回复"), QStringLiteral("回复(全部)"), QStringLiteral("转发")})
        connect(popup->addAction(caption), &QAction::triggered, this, [this] { reply_mail(); });
    connect(Dgrid_M, &QWidget::customContextMenuRequested, this,
            [popup, this](const QPoint& at) { popup->popup(Dgrid_M->viewport()->mapToGlobal(at)); });
    connect(Dgrid_M, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        try {
            grid_cell_click(i.row());
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
        }
    });
    // The grid marks the mail the commands act on (the list's current row), and
    // a row reached with the keys becomes the current mail as a click makes it.
    connect(grid_model, &Tmail_grid_model::current_moved, this, [this] { sync_grid_row(); });
    connect(Dgrid_M->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now, const QModelIndex&) {
                rv::Dataset* list = current_archive ? current_archive->mail_list : nullptr;
                if (m_syncing_grid || !now.isValid() || !list || list->isEmpty() || now.row() == list->recNo() - 1)
                    return;
                try {
                    grid_cell_click(now.row());
                } catch (const std::exception& e) {
                    rv::msg::error(rv::error_text(e));
                }
            });
    connect(Dgrid_M, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        rv::Dataset* list = current_archive ? current_archive->mail_list : nullptr;
        if (list && i.isValid() && grid_model->value(i.row(), "email_type").toString() == QStringLiteral("1"))
            reply_mail();
    });

    auto* preview = new QWidget(split);
    auto* pl = new QVBoxLayout(preview);
    pl->setContentsMargins(0, 0, 0, 0);
    pnl_user = new QWidget(preview);
    auto* form = new QFormLayout(pnl_user);
    form->setContentsMargins(2, 2, 2, 2);
    edt_rec_user = new QLineEdit(pnl_user);
    edt_rec_user->setReadOnly(true);
    edt_to_user = new QLineEdit(pnl_user);
    edt_to_user->setReadOnly(true);
    form->addRow(QStringLiteral("收件人："), edt_rec_user);
    form->addRow(QStringLiteral("抄送人："), edt_to_user);
    pl->addWidget(pnl_user);
    edt_email = new Tmail_browser(preview);
    edt_email->setObjectName(QStringLiteral("edt_email"));
    pl->addWidget(edt_email, 1);
    pnl_att = new QWidget(preview);
    pnl_att->setObjectName(QStringLiteral("pnl_att"));
    pnl_att->setMinimumHeight(24);
    att_menu = new QMenu(pnl_att);
    connect(att_menu->addAction(QStringLiteral("另存为...")), &QAction::triggered, this, [this] { p_save_attClick(); });
    lb_att = new QLabel(pnl_att);
    lb_att->setObjectName(QStringLiteral("lb_att"));
    lb_att->move(4, 4);
    lb_att->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lb_att, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { att_menu->popup(lb_att->mapToGlobal(at)); });
    lb_att->installEventFilter(this);
    pnl_att->hide();
    pl->addWidget(pnl_att);

    tree_email->setColumnCount(1);
    connect(tree_email, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        tree_changing(now, before);
        if (tree_email->hasFocus())
            bring_mail_pane_forward(now);
    });
    connect(tree_email, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* node) { bring_mail_pane_forward(node); });
    time_email.setInterval(60 * 1000);
    connect(&time_email, &QTimer::timeout, this, [this] {
        mail_check_due = true;
        QMetaObject::invokeMethod(this, [this] { mail_idle(); }, Qt::QueuedConnection);
    });
    dbs_users.setObjectName(QStringLiteral("dbs_users"));
}

void TF_navigate::sync_grid_row()
{
    if (!Dgrid_M)
        return;
    rv::Dataset* list = grid_model->dataset();
    const int row = list && list->active() && !list->isEmpty() ? list->recNo() - 1 : -1;
    const QScopedValueRollback guard(m_syncing_grid, true);
    QItemSelectionModel* selection = Dgrid_M->selectionModel();
    if (row < 0 || row >= grid_model->rowCount()) {
        selection->clear();
        return;
    }
    const QModelIndex at = grid_model->index(row, 1);
    selection->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool TF_navigate::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* label = qobject_cast<QLabel*>(watched); label && label->parent() == pnl_att) {
        if (event->type() == QEvent::Enter) {
            QFont f = label->font();
            f.setUnderline(true);
            label->setFont(f);
        } else if (event->type() == QEvent::Leave) {
            QFont f = label->font();
            f.setUnderline(false);
            label->setFont(f);
        } else if (event->type() == QEvent::MouseButtonRelease
                   && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            lb_attClick(label);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Archives

void TF_navigate::make_mail_list(rv::ClientDataset& list)
{
    list.close();
    list.clearFieldDefs();
    list.addFieldDef(QStringLiteral("email_id"), rv::FieldType::Integer);
    list.addFieldDef(QStringLiteral("send_nm"), rv::FieldType::String, 20);
    list.addFieldDef(QStringLiteral("email_title"), rv::FieldType::String, 250);
    list.addFieldDef(QStringLiteral("email_grade"), rv::FieldType::String, 1);
    list.addFieldDef(QStringLiteral("email_type"), rv::FieldType::String, 1);
    list.addFieldDef(QStringLiteral("create_date"), rv::FieldType::DateTime);
    list.addFieldDef(QStringLiteral("has_att"), rv::FieldType::String, 1);
    for (const char* n : {"user_rec_addr", "user_rec_size", "user_to_addr", "user_to_size", "data_addr", "data_size",
                          "att_addr"})
        list.addFieldDef(QString::fromLatin1(n), rv::FieldType::BigInt);
    list.addFieldDef(QStringLiteral("att_num"), rv::FieldType::Integer);
    list.addFieldDef(QStringLiteral("att_size"), rv::FieldType::BigInt);
    list.addFieldDef(QStringLiteral("file_id"), rv::FieldType::Integer);
    list.addFieldDef(QStringLiteral("read"), rv::FieldType::String, 1);
    // Newest first: the list is kept in the order of this key.
    list.addFieldDef(QStringLiteral("date_key"), rv::FieldType::Double);
    list.createDataSet();
    list.setTag(0);
}

Tdoc_rec* TF_navigate::find_archive(const QString& name) const
{
    const QString key = name.toLower();
    for (Tdoc_rec* a : archive_list)
        if (a->name == key)
            return a;
    return nullptr;
}

Tdoc_rec* TF_navigate::add_archive(const QString& name)
{
    if (find_archive(name))
        throw rv::DataError(QStringLiteral("存在重复存档名称:") + name);
    auto* a = new Tdoc_rec;
    a->name = name.toLower();
    archive_list << a;
    return a;
}

bool TF_navigate::open_mail_store(Tdoc_rec* archive)
{
    if (!archive)
        return false;
    if (archive->path.isEmpty()) {
        rv::msg::error(QStringLiteral("请设定邮件文档:") + archive->name + QStringLiteral(" 的路径!"));
        return false;
    }
    if (!QDir().mkpath(archive->path)) {
        rv::msg::error(QStringLiteral("创建文件夹失败:") + archive->path);
        return false;
    }
    for (QFile* f : {&archive->index_file, &archive->data_file, &archive->att_file}) {
        const char* name = f == &archive->index_file ? "emaili" : f == &archive->data_file ? "emaild" : "emaila";
        const QString path = file_in(archive->path, QString::fromLatin1(name));
        f->close();
        f->setFileName(path);
        if (!f->open(QIODevice::ReadWrite)) {
            rv::msg::error(QStringLiteral("创建文件失败:") + path);
            return false;
        }
    }
    return true;
}

bool TF_navigate::open_mail_archives()
{
    try {
        if (!QFileInfo(email_dll_path).isFile() || !QFileInfo(email_ret_dll_path).isFile()) {
            rv::msg::error(QStringLiteral("关键邮件系统文件丢失!"));
            return false;
        }
        store_ready = false;
        mail_unavailable = false;
        try {
            open_mail_database();
        } catch (const rv::db::DbError&) {
            // A server down or a file gone must not stop every login with the
            // engine's text; the mail page says so when it is opened.
            mail_unavailable = true;
            return false;
        }
        Tdoc_rec* personal = add_archive(personal_archive);
        personal->path = email_path;
        if (!personal->path.isEmpty() && !personal->path.endsWith(u'/'))
            personal->path += u'/';
        personal->mail_list = &dbc_email;
        if (!open_mail_store(personal)) {
            add_archive_nodes(personal, true, true);
            return false;
        }
        store_ready = true;
        add_archive_nodes(personal, false, true);
        {
            rv::SqlQuery& q = Dm_Data->dbs_email;
            q.close();
            q.setConnection(&Dm_Data->morvi_email);
            q.setSql(QString::fromLatin1(mail_sql::user_archives));
            q.params().setValue(QStringLiteral("user_no"), cur_user_no);
            q.open();
            for (q.first(); !q.eof(); q.next()) {
                Tdoc_rec* a = add_archive(q.fieldByName(QStringLiteral("doc_nm"))->asString().trimmed());
                a->path = archive_folder(q.fieldByName(QStringLiteral("doc_dir"))->asString());
                if (open_mail_store(a))
                    add_archive_nodes(a, false, false);
            }
            q.close();
        }
        receive_archive = personal;
        select_archive(personal);
        return true;
    } catch (const rv::Abort&) {
        return false;
    } catch (const std::exception& e) {
        if (Dm_Data)
            Dm_Data->dbs_email.close();
        rv::msg::error(rv::error_text(e));
        return false;
    }
}

void TF_navigate::add_archive_nodes(Tdoc_rec* archive, bool without_type_nodes, bool with_settings_node)
{
    const QString caption = archive->mail_list == &dbc_email ? personal_archive : archive->name;
    auto* root = new QTreeWidgetItem(tree_email, {caption.trimmed()});
    root->setData(0, node_image_role, 0);
    root->setData(0, Qt::UserRole, archive->name);
    archive->root_node = root;
    if (!without_type_nodes) {
        for (int i = 0; i < 5; ++i) {
            auto* node = new QTreeWidgetItem(root, {type_names[i]});
            node->setData(0, node_image_role, i + 1);
            if (i == 1)
                archive->type_node = node;
        }
    }
    if (with_settings_node) {
        if (!archive->mail_list) {
            archive->own_list = std::make_unique<rv::ClientDataset>();
            archive->mail_list = archive->own_list.get();
        }
        make_mail_list(*archive->mail_list);
        auto* node = new QTreeWidgetItem(root, {settings_node});
        node->setData(0, node_image_role, 6);
    }
    root->setExpanded(true);
}

void TF_navigate::bring_mail_pane_forward(QTreeWidgetItem* node)
{
    // A folder is chosen to see its mails: the main page's map or the
    // program list's tab must not keep them out of sight.
    if (!node || node->text(0) == settings_node || !tree_email->isVisible())
        return;
    set_mail_pane_visible(true);
    PageControl1->setCurrentWidget(TabSheet1);
}

void TF_navigate::tree_changing(QTreeWidgetItem* now, QTreeWidgetItem* before)
{
    if (m_tree_guard || !now)
        return;
    bool allowed = false;
    Tdoc_rec* archive_to_select = nullptr;
    if (now->data(0, node_image_role).toInt() == 0) {
        archive_to_select = find_archive(now->data(0, Qt::UserRole).toString());
    } else if (now->parent() && now->text(0) != settings_node) {
        allowed = current_archive && current_archive->root_node == now->parent();
    }
    if (!allowed) {
        m_tree_guard = true;
        tree_email->setCurrentItem(before);
        m_tree_guard = false;
        if (archive_to_select)
            select_archive(archive_to_select);
        return;
    }
    select_type_node(now);
}

void TF_navigate::select_archive(Tdoc_rec* archive)
{
    if (!archive)
        return;
    if (archive == current_archive)
        return;
    current_archive = archive;
    try {
        load_mail_index(archive);
    } catch (...) {
        if (archive->type_node) {
            m_tree_guard = true;
            tree_email->setCurrentItem(archive->type_node);
            m_tree_guard = false;
            select_type_node(archive->type_node);
        }
        throw;
    }
    if (archive->type_node) {
        m_tree_guard = true;
        tree_email->setCurrentItem(archive->type_node);
        m_tree_guard = false;
        select_type_node(archive->type_node);
    }
}

void TF_navigate::select_type_node(QTreeWidgetItem* node)
{
    if (!node || node == current_type_node)
        return;
    current_type_node = node;
    const QString type = type_of_node(node->text(0));
    if (type.isEmpty())
        return;
    if (!current_archive || !current_archive->mail_list)
        throw rv::DataError(QStringLiteral("邮件系统类型筛选错误!"));
    rv::ClientDataset& list = *current_archive->mail_list;
    list.setFilter(QStringLiteral("email_type='") + type + u'\'');
    list.setFiltered(true);
    current_archive->type_node = node;
    clear_preview();
}

QString TF_navigate::damaged_text(const QFile& file, qint64 record) const
{
    return QStringLiteral("邮件文件已损坏:") + file.fileName() + QStringLiteral(",记录") + QString::number(record);
}

bool TF_navigate::load_mail_index(Tdoc_rec* archive)
{
    if (!archive || !store_ready)
        return false;
    try {
        if (!archive->mail_list) {
            archive->own_list = std::make_unique<rv::ClientDataset>();
            archive->mail_list = archive->own_list.get();
            make_mail_list(*archive->mail_list);
        }
        rv::ClientDataset& list = *archive->mail_list;
        if (list.tag() == 1) {
            grid_model->set_dataset(&list);
            return true;
        }
        list.setTag(1);
        QFile& f = archive->index_file;
        const QString me = cur_user_no.trimmed().toLower();
        QStringList damaged;
        list.disableControls();
        f.seek(0);
        for (qint64 n = 0; (n + 1) * email_index_size <= f.size(); ++n) {
            const QByteArray bytes = f.read(email_index_size);
            if (bytes.size() != email_index_size)
                throw rv::DataError(damaged_text(f, n));
            Temail_index_rec r;
            if (!decode_index_record(bytes, r)) {
                damaged << QString::number(n);
                continue;
            }
            if (r.email_type == QStringLiteral("6") || r.user_no.trimmed().toLower() != me)
                continue;
            add_list_row(list, r, int(n), QString(QChar::fromLatin1(r.read)));
        }
        if (f.size() % email_index_size != 0)
            damaged << QString::number(f.size() / email_index_size);
        list.first();
        list.enableControls();
        grid_model->set_dataset(&list);
        if (!damaged.isEmpty())
            rv::msg::error(QStringLiteral("邮件文件已损坏:") + f.fileName() + QStringLiteral(",记录")
                           + damaged.join(u','));
        return true;
    } catch (const std::exception& e) {
        if (archive->mail_list && archive->mail_list->controlsDisabled())
            archive->mail_list->enableControls();
        throw rv::DataError(rv::error_text(e));
    }
}

void TF_navigate::add_list_row(rv::ClientDataset& list, const Temail_index_rec& r, int file_id, const QString& read)
{
    list.append();
    auto set = [&list](const char* name, const QVariant& v) { list.fieldByName(QString::fromLatin1(name))->setValue(v); };
    set("email_id", r.email_id);
    set("send_nm", r.send_nm);
    set("email_title", r.email_title);
    set("email_grade", r.email_grade);
    set("email_type", r.email_type);
    set("create_date", r.create_date);
    set("has_att", r.has_att);
    set("user_rec_addr", qint64(r.user_rec_addr));
    set("user_rec_size", qint64(r.user_rec_size));
    set("user_to_addr", qint64(r.user_to_addr));
    set("user_to_size", qint64(r.user_to_size));
    set("data_addr", qint64(r.data_addr));
    set("data_size", qint64(r.data_size));
    set("att_addr", qint64(r.att_addr));
    set("att_num", int(r.att_num));
    set("att_size", qint64(r.att_size));
    set("file_id", file_id);
    set("read", read);
    set("date_key", -to_day_count(r.create_date) - file_id * 1e-9);
    list.post();
    list.setIndexFieldNames(QStringLiteral("date_key"));
}

void TF_navigate::store_mail(const QString& type, Temail_index_rec& rec, const Tserver_mail& mail)
{
    clear_index_record(rec);
    rec.email_id = mail.email_id;
    rec.email_type = type.isEmpty() ? QStringLiteral("1") : type;
    rec.email_grade = mail.email_grade;
    rec.send_nm = mail.user_nm;
    rec.create_date = mail.create_date;
    rec.email_title = mail.email_title;
    rec.has_att = mail.has_att;
    rec.user_no = cur_user_no;
    rec.read = type == QStringLiteral("2") ? 'N' : 'Y';
    Tdoc_rec* a = receive_archive;
    auto append = [](QFile& f, const QByteArray& bytes) {
        if (!f.seek(f.size()) || f.write(bytes) != bytes.size() || !f.flush())
            throw rv::DataError(QStringLiteral("写入邮件文件失败:") + f.fileName());
    };
    if (!mail.attachments.isEmpty()) {
        QList<Tattachment_entry> entries;
        for (const Tserver_attachment& s : mail.attachments) {
            Tattachment_entry e;
            e.name = s.att_nm.trimmed();
            const QString ext = s.data_ext.trimmed();
            if (s.att_type.trimmed() == QStringLiteral("1") && !ext.isEmpty() && !e.name.endsWith(ext))
                e.name += ext;
            e.type = s.att_type.trimmed() == QStringLiteral("1") ? '1' : '2';
            e.data = s.data;
            entries << e;
        }
        const QByteArray block = encode_attachment_block(rec.email_id, entries);
        rec.att_num = quint16(entries.size());
        rec.att_addr = quint32(a->att_file.size());
        append(a->att_file, block);
        rec.att_size = quint32(block.size());
    }
    QStringList to, copy;
    for (const auto& [user_type, user_nm] : mail.recipients)
        (user_type.trimmed() == QStringLiteral("1") ? to : copy) << user_nm.trimmed();
    const QByteArray to_text = rv::to_gb18030(to.join(u';'));
    const QByteArray copy_text = rv::to_gb18030(copy.join(u';'));
    if (!to_text.isEmpty()) {
        rec.user_rec_addr = quint32(a->data_file.size());
        append(a->data_file, to_text);
        rec.user_rec_size = quint32(to_text.size());
    }
    if (!copy_text.isEmpty()) {
        rec.user_to_addr = quint32(a->data_file.size());
        append(a->data_file, copy_text);
        rec.user_to_size = quint32(copy_text.size());
    }
    rec.data_addr = quint32(a->data_file.size());
    append(a->data_file, mail.email_data);
    rec.data_size = quint32(mail.email_data.size());
    // A torn record at the end (a failed write) is overwritten, so that every
    // record keeps its number.
    const qint64 at = a->index_file.size() / email_index_size * email_index_size;
    const QByteArray bytes = encode_index_record(rec);
    if (!a->index_file.seek(at) || a->index_file.write(bytes) != bytes.size() || !a->index_file.flush())
        throw rv::DataError(QStringLiteral("写入邮件文件失败:") + a->index_file.fileName());
    a->index_file.resize(at + email_index_size);
}

void TF_navigate::read_index_record(Temail_index_rec& rec, int n, int id)
{
    clear_index_record(rec);
    if (!current_archive || !current_archive->mail_list)
        return;
    rv::ClientDataset& list = *current_archive->mail_list;
    if (n == 0) {
        if (list.isEmpty())
            return;
        n = list.fieldByName(QStringLiteral("file_id"))->asInteger();
        id = list.fieldByName(QStringLiteral("email_id"))->asInteger();
    }
    if (n < 0)
        return;
    QFile& f = current_archive->index_file;
    const qint64 pos = qint64(n) * email_index_size;
    if (pos + email_index_size > f.size() || !f.seek(pos))
        return;
    const QByteArray bytes = f.read(email_index_size);
    if (bytes.size() != email_index_size)
        return;
    if (!decode_index_record(bytes, rec)) {
        clear_index_record(rec);
        throw rv::DataError(damaged_text(f, n));
    }
    if (id >= 0 && id == rec.email_id)
        f.seek(pos);
    else
        rec.email_id = 0;
}

void TF_navigate::write_index_record(const Temail_index_rec& rec, int n)
{
    QFile& f = current_archive->index_file;
    const QByteArray bytes = encode_index_record(rec);
    if (!f.seek(qint64(n) * email_index_size) || f.write(bytes) != bytes.size() || !f.flush())
        throw rv::DataError(QStringLiteral("写入邮件文件失败:") + f.fileName());
}

void TF_navigate::record_from_row(Tdoc_rec* archive, Temail_index_rec& rec)
{
    rv::ClientDataset& l = *archive->mail_list;
    auto f = [&l](const char* name) { return l.fieldByName(QString::fromLatin1(name)); };
    rec.email_id = f("email_id")->asInteger();
    rec.send_nm = f("send_nm")->asString();
    rec.email_title = f("email_title")->asString();
    rec.email_grade = f("email_grade")->asString();
    rec.email_type = f("email_type")->asString();
    rec.create_date = f("create_date")->asDateTime();
    rec.has_att = f("has_att")->asString();
    rec.user_rec_addr = quint32(f("user_rec_addr")->asLargeInt());
    rec.user_rec_size = quint32(f("user_rec_size")->asLargeInt());
    rec.user_to_addr = quint32(f("user_to_addr")->asLargeInt());
    rec.user_to_size = quint32(f("user_to_size")->asLargeInt());
    rec.data_addr = quint32(f("data_addr")->asLargeInt());
    rec.data_size = quint32(f("data_size")->asLargeInt());
    rec.att_addr = quint32(f("att_addr")->asLargeInt());
    rec.att_num = quint16(f("att_num")->asInteger());
    rec.att_size = quint32(f("att_size")->asLargeInt());
}

// Rewrites one field of the current mail in its index record and its list row.
void TF_navigate::rewrite_current(const std::function<void(Temail_index_rec&)>& change, const char* field,
                                  const QString& value, const QString& not_found)
{
    Temail_index_rec rec;
    read_index_record(rec, 0, 0);
    if (rec.email_id == 0) {
        rv::msg::error(not_found);
        return;
    }
    rv::ClientDataset& list = *current_archive->mail_list;
    const int n = list.fieldByName(QStringLiteral("file_id"))->asInteger();
    change(rec);
    write_index_record(rec, n);
    list.edit();
    list.fieldByName(QString::fromLatin1(field))->setValue(value);
    list.post();
    // A mail moved to another folder leaves this one: the preview must not go
    // on showing it while the list's current row (what the next command acts
    // on) is another mail.
    if (shown_mail.email_id != 0 && rec.email_id == shown_mail.email_id
        && std::strcmp(field, "email_type") == 0)
        clear_preview();
}

void TF_navigate::mark_read()
{
    if (!current_archive || !current_archive->mail_list || current_archive->mail_list->isEmpty())
        return;
    rv::ClientDataset& list = *current_archive->mail_list;
    if (list.fieldByName(QStringLiteral("read"))->asString() != QStringLiteral("N"))
        return;
    rewrite_current([](Temail_index_rec& r) { r.read = 'Y'; }, "read", QStringLiteral("Y"),
                    QStringLiteral("要标识的邮件末找到!"));
}

void TF_navigate::free_archives()
{
    grid_model->set_dataset(nullptr);
    for (Tdoc_rec* a : archive_list) {
        if (a->mail_list && a->mail_list != &dbc_email)
            a->mail_list->close();
        a->index_file.close();
        a->att_file.close();
        a->data_file.close();
        delete a;
    }
    archive_list.clear();
    current_archive = receive_archive = nullptr;
}

// ---------------------------------------------------------------------------
// Receiving

bool TF_navigate::init_mail_page()
{
    if (mail_page_ready)
        return true;
    edt_email->navigate(QStringLiteral("about:blank"));
    mail_page_ready = true;
    if (F_main)
        F_main->sync_clock();
    try {
        dbs_users.close();
    } catch (const std::exception&) {
        return true;
    }
    try {
        if (Dm_Data && Dm_Data->morvi_email.connected()) {
            dbs_users.setConnection(&Dm_Data->morvi_email);
            dbs_users.setSql(QString::fromLatin1(mail_sql::mail_users));
            dbs_users.open();
        }
    } catch (const std::exception&) {
    }
    return true;
}

void TF_navigate::mail_idle()
{
    // Not from inside a long step's repainting: the step may be running a
    // statement in a worker meanwhile. The check stays due until the next.
    if (!mail_check_due || rv::LongStep::running())
        return;
    mail_check_due = false;
    check_new_mail();
}

void TF_navigate::check_new_mail()
{
    // A restart of the server leaves the mail connection dead, and a client
    // left idle runs no command that would attach it again: the check
    // attaches again as a command does (with the session's connections that
    // are gone too) and asks once more.
    if (Dm_Data && Dm_Data->morvi_email.lost())
        reattach_session(false);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (mail_waiting(cur_user_no) && F_main)
                F_main->set_mail_alert(true);
            return;
        } catch (const std::exception&) {
            if (attempt > 0 || reattach_session(true) != Treattach::reattached)
                return;
        }
    }
}

QList<Tserver_mail> TF_navigate::fetch_pending_mail()
{
    rv::db::Connection& db = Dm_Data->morvi_email;
    QList<Tserver_mail> mails;
    rv::SqlQuery m(&db);
    m.setSql(QString::fromLatin1(mail_sql::pending));
    m.params().setValue(QStringLiteral("user_no"), cur_user_no);
    m.open();
    for (m.first(); !m.eof(); m.next()) {
        Tserver_mail mail;
        mail.email_id = m.fieldByName(QStringLiteral("EMAIL_ID"))->asInteger();
        mail.user_nm = m.fieldByName(QStringLiteral("USER_NM"))->asString().trimmed();
        mail.email_title = m.fieldByName(QStringLiteral("EMAIL_TITLE"))->asString();
        mail.email_grade = m.fieldByName(QStringLiteral("EMAIL_GRADE"))->asString().trimmed();
        mail.has_att = m.fieldByName(QStringLiteral("HAS_ATT"))->asString().trimmed();
        mail.create_date = m.fieldByName(QStringLiteral("CREATE_DATE"))->asDateTime();
        mail.email_data = m.fieldByName(QStringLiteral("EMAIL_DATA"))->asBytes();
        mails << mail;
    }
    m.close();
    return mails;
}

void TF_navigate::fetch_mail_details(Tserver_mail& mail)
{
    rv::db::Connection& db = Dm_Data->morvi_email;
    rv::SqlQuery d(&db);
    d.setSql(QString::fromLatin1(mail_sql::attachments));
    d.params().setValue(QStringLiteral("email_id"), mail.email_id);
    d.open();
    for (d.first(); !d.eof(); d.next()) {
        Tserver_attachment a;
        a.att_nm = d.fieldByName(QStringLiteral("ATT_NM"))->asString();
        a.data_ext = d.fieldByName(QStringLiteral("DATA_EXT"))->asString();
        a.att_type = d.fieldByName(QStringLiteral("ATT_TYPE"))->asString();
        a.data = d.fieldByName(QStringLiteral("DATA"))->asBytes();
        mail.attachments << a;
    }
    d.close();
    rv::SqlQuery s(&db);
    s.setSql(QString::fromLatin1(mail_sql::recipients));
    s.params().setValue(QStringLiteral("email_id"), mail.email_id);
    s.open();
    for (s.first(); !s.eof(); s.next())
        mail.recipients << qMakePair(s.fieldByName(QStringLiteral("USER_TYPE"))->asString(),
                                     s.fieldByName(QStringLiteral("USER_NM"))->asString());
    s.close();
}

std::set<qint32> TF_navigate::stored_mail_ids()
{
    std::set<qint32> ids;
    if (!receive_archive)
        return ids;
    QFile& f = receive_archive->index_file;
    const QString me = cur_user_no.trimmed().toLower();
    f.seek(0);
    for (qint64 n = 0; (n + 1) * email_index_size <= f.size(); ++n) {
        Temail_index_rec r;
        if (decode_index_record(f.read(email_index_size), r) && r.user_no.trimmed().toLower() == me)
            ids.insert(r.email_id);
    }
    return ids;
}

bool TF_navigate::receive_mail(const QString& type)
{
    if (!receive_archive || !store_ready || !Dm_Data)
        return false;
    const bool from_server = type == QStringLiteral("2");
    QList<Tserver_mail> mails;
    if (from_server) {
        mails = fetch_pending_mail();
        if (time_email.interval() <= 0)
            time_email.setInterval(60 * 1000);
        time_email.start();
    }
    int stored = 0;
    if (!mails.isEmpty()) {
        const QString read = from_server ? QStringLiteral("N") : QStringLiteral("Y");
        std::set<qint32> have = stored_mail_ids();
        rv::ClientDataset& list = dbc_email;
        list.disableControls();
        // What comes from the server is received in a step the user sees
        // and can stop: a stop ends the run before the next mail and leaves
        // the rest on the server for the next time. One stored but not yet
        // marked received is only marked then.
        std::optional<rv::LongStep> step;
        if (from_server)
            step.emplace(QStringLiteral("正在接收邮件"));
        qint64 row = 0;
        for (Tserver_mail& mail : mails) {
            if (step && !step->progress(row, mails.size()))
                break;
            ++row;
            try {
                if (have.count(mail.email_id) == 0) {
                    fetch_mail_details(mail);
                    const int file_id = int(receive_archive->index_file.size() / email_index_size);
                    Temail_index_rec rec;
                    store_mail(type, rec, mail);
                    have.insert(mail.email_id);
                    if (list.active())
                        add_list_row(list, rec, file_id, read);
                    ++stored;
                }
                if (from_server) {
                    rv::db::Params p;
                    p.add(QStringLiteral("email_id")).setValue(mail.email_id);
                    p.add(QStringLiteral("user_no")).setValue(cur_user_no);
                    if (Dm_Data->morvi_email.execute(QString::fromLatin1(mail_sql::mark_received), p) < 1)
                        throw rv::DataError(QStringLiteral("系统错误:0000"));
                }
            } catch (const rv::Abort&) {
                break;
            } catch (const std::exception& e) {
                rv::msg::error(rv::error_text(e));
            }
        }
        step.reset();
        list.enableControls();
    }
    if (F_main)
        F_main->set_mail_alert(false);
    return stored > 0;
}

// ---------------------------------------------------------------------------
// Preview

void TF_navigate::grid_cell_click(int row)
{
    rv::ClientDataset* list = current_archive ? current_archive->mail_list : nullptr;
    if (list && row >= 0 && row < list->recordCount())
        list->setRecNo(row + 1);
    const int current = list && !list->isEmpty() ? list->fieldByName(QStringLiteral("email_id"))->asInteger() : -1;
    if (current != grid_model->value(row, "email_id").toInt())
        throw rv::DataError(QStringLiteral("系统错误:00001"));
    show_mail();
}

void TF_navigate::show_mail()
{
    rv::ClientDataset* list = current_archive ? current_archive->mail_list : nullptr;
    if (!list || list->isEmpty())
        return;
    const int current = list->fieldByName(QStringLiteral("email_id"))->asInteger();
    if (current >= 0 && current == shown_mail.email_id)
        return;
    clear_attachments();
    clear_attachment_panel();
    clear_index_record(shown_mail);
    record_from_row(current_archive, shown_mail);
    const int file_id = list->fieldByName(QStringLiteral("file_id"))->asInteger();
    bool ready = false;
    try {
        bool file_attachment = false;
        if (shown_mail.att_size != 0) {
            Tattachment_block block;
            if (!read_attachment_block(current_archive->att_file, shown_mail.att_addr, shown_mail.att_size,
                                       shown_mail.email_id, block))
                throw rv::DataError(damaged_text(current_archive->att_file, file_id));
            if (!block.guard_ok) {
                rv::msg::error(QStringLiteral("该邮件附件资料丢失!"));
                edt_email->navigate(QStringLiteral("about:blank"));
                return;
            }
            int n = 0;
            for (const Tattachment_entry& e : block.entries) {
                ++n;
                const QString name = attachment_file_name(e.name);
                const QString key = e.type == '2' ? QStringLiteral("/jpg/") + name
                                                  : QString::number(n) + u'_' + name;
                Temail_att_rec* att = add_attachment(name, key);
                att->data_pos = e.data_pos;
                att->data_size = e.data_size;
                const qsizetype dot = name.lastIndexOf(u'.');
                att->att_ext = dot >= 0 ? name.mid(dot) : QString();
                att->att_type = QString(QChar::fromLatin1(e.type));
                if (e.type == '2') {
                    QByteArray data = e.data;
                    QBuffer buf(&data);
                    buf.open(QIODevice::ReadOnly);
                    resource_update(email_dll_path, QStringLiteral("jpg"), name, QString(), false, &buf);
                } else {
                    add_attachment_label(name, att->att_key);
                    file_attachment = true;
                }
            }
        }
        pnl_att->setVisible(file_attachment);
        QByteArray to, copy, body;
        if (!read_range(current_archive->data_file, shown_mail.user_rec_addr, shown_mail.user_rec_size, to)
            || !read_range(current_archive->data_file, shown_mail.user_to_addr, shown_mail.user_to_size, copy)
            || !read_range(current_archive->data_file, shown_mail.data_addr, shown_mail.data_size, body))
            throw rv::DataError(damaged_text(current_archive->data_file, file_id));
        edt_rec_user->setText(rv::from_gb18030(to));
        edt_to_user->setText(rv::from_gb18030(copy));
        QBuffer buf(&body);
        buf.open(QIODevice::ReadOnly);
        resource_update(email_dll_path, QStringLiteral("html"), QStringLiteral("email"), QString(), false, &buf);
        ready = true;
        mark_read();
    } catch (...) {
        edt_email->navigate(ready ? email_res_url : QStringLiteral("about:blank"));
        throw;
    }
    edt_email->navigate(email_res_url);
}

void TF_navigate::clear_preview()
{
    edt_email->navigate(QStringLiteral("about:blank"));
    edt_rec_user->clear();
    edt_to_user->clear();
    pnl_att->hide();
    shown_mail.email_id = 0;
}

void TF_navigate::clear_attachments()
{
    attachment_list.clear();
}

Temail_att_rec* TF_navigate::find_attachment(const QString& key) const
{
    const QString k = key.toLower();
    for (const auto& a : attachment_list)
        if (a->att_key == k)
            return a.get();
    return nullptr;
}

Temail_att_rec* TF_navigate::add_attachment(const QString& name, const QString& key)
{
    if (Temail_att_rec* a = find_attachment(key))
        return a;
    auto a = std::make_unique<Temail_att_rec>();
    a->att_nm = name;
    a->att_key = key.toLower();
    attachment_list.push_back(std::move(a));
    return attachment_list.back().get();
}

QList<QLabel*> TF_navigate::attachment_labels() const
{
    return pnl_att->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

void TF_navigate::clear_attachment_panel()
{
    for (QLabel* l : attachment_labels())
        if (l != lb_att)
            delete l;
    lb_att->setText(QString());
    lb_att->setProperty("tag", 0);
    lb_att->setProperty("hint", QString());
}

void TF_navigate::add_attachment_label(const QString& name, const QString& hint)
{
    const int width = fontMetrics().horizontalAdvance(u'w') * int(rv::gb18030_length(name));
    QLabel* label = nullptr;
    if (lb_att->text().trimmed().isEmpty()) {
        label = lb_att;
        att_x = lb_att->x();
        att_y = lb_att->y();
    } else {
        label = new QLabel(pnl_att);
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(label, &QWidget::customContextMenuRequested, this,
                [this, label](const QPoint& at) { att_menu->popup(label->mapToGlobal(at)); });
        label->installEventFilter(this);
        label->move(att_x, att_y);
    }
    label->setText(name);
    label->resize(width, label->sizeHint().height());
    label->setProperty("tag", 0);
    label->setProperty("hint", hint.toLower());
    QFont f = font();
    label->setFont(f);
    label->setPalette(pnl_att->palette());
    label->show();
    att_x = label->x() + label->width() + 5;
    if (att_x > pnl_att->width()) {
        att_y += label->height() + 5;
        att_x = lb_att->x();
    }
    if (att_y + label->height() > pnl_att->height())
        pnl_att->setMinimumHeight(pnl_att->height() + label->height());
    pnl_att->show();
}

void TF_navigate::unselect_attachment_labels(QLabel* except)
{
    for (QLabel* l : attachment_labels()) {
        if (l == except)
            continue;
        l->setProperty("tag", 0);
        l->setPalette(pnl_att->palette());
        QFont f = font();
        l->setFont(f);
    }
}

void TF_navigate::lb_attClick(QLabel* label)
{
    label->setProperty("tag", 1);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(pal);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    if (!ctrl_held())
        unselect_attachment_labels(label);
}

void TF_navigate::p_save_attClick()
{
    QList<QLabel*> selected;
    for (QLabel* l : attachment_labels())
        if (l->property("tag").toInt() == 1 && !l->text().isEmpty())
            selected << l;
    if (selected.isEmpty() || !current_archive)
        return;
    const QString chosen = save_file_dialog ? save_file_dialog(selected.last()->text())
                                            : QFileDialog::getSaveFileName(this, QString(), selected.last()->text());
    if (chosen.isEmpty())
        return;
    for (QLabel* l : selected) {
        Temail_att_rec* att = find_attachment(l->property("hint").toString());
        if (!att)
            continue;
        if (!att->att_data) {
            QByteArray data;
            if (!read_range(current_archive->att_file, att->data_pos, att->data_size, data)) {
                rv::msg::error(damaged_text(current_archive->att_file,
                                            current_archive->mail_list->fieldByName(QStringLiteral("file_id"))->asInteger()));
                continue;
            }
            att->att_data = std::make_unique<QByteArray>(data);
        }
        QString target = chosen;
        if (selected.size() > 1) {
            const QString folder = QFileInfo(chosen).absolutePath();
            if (!QDir().mkpath(folder)) {
                if (!rv::msg::confirm(QStringLiteral("创建文件夹失败:") + folder + QStringLiteral(",是否继续?")))
                    return;
                continue;
            }
            target = file_in(folder, attachment_file_name(att->att_nm));
        }
        if (!att->att_ext.isEmpty() && !target.endsWith(att->att_ext))
            target += att->att_ext;
        if (QFileInfo::exists(target)
            && !rv::msg::confirm(QStringLiteral("该文件已存在，是否覆盖:") + target + QStringLiteral("?")))
            continue;
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(*att->att_data) != att->att_data->size() || !out.commit())
            rv::msg::error(QStringLiteral("写入文件失败:") + target);
    }
}

// ---------------------------------------------------------------------------
// Commands of the mail mode

void TF_navigate::new_mail()
{
    if (findChild<QObject*>(QStringLiteral("F_email")))
        rv::msg::warning(QStringLiteral("存在未发邮件,请先处理!"));
}

void TF_navigate::reply_mail()
{
    if (shown_mail.email_id == 0)
        rv::msg::info(QStringLiteral("请选择要回复的邮件!"));
}

void TF_navigate::delete_mail()
{
    Temail_index_rec rec;
    read_index_record(rec, 0, 0);
    if (rec.email_id == 0) {
        rv::msg::error(QStringLiteral("要删除的邮件末找到!"));
        return;
    }
    QString type;
    if (rec.email_type != QStringLiteral("5") && !shift_held()) {
        type = QStringLiteral("5");
    } else if (rv::msg::confirm(QStringLiteral("是否撤底删除该邮件?"))) {
        type = QStringLiteral("6");
    } else {
        return;
    }
    rewrite_current([&type](Temail_index_rec& r) { r.email_type = type; }, "email_type", type,
                    QStringLiteral("要删除的邮件末找到!"));
}

void TF_navigate::collect_mail()
{
    Temail_index_rec rec;
    read_index_record(rec, 0, 0);
    if (rec.email_id == 0) {
        rv::msg::error(QStringLiteral("要收藏的邮件末找到!"));
        return;
    }
    if (rec.email_type == QStringLiteral("4"))
        return;
    rewrite_current([](Temail_index_rec& r) { r.email_type = QStringLiteral("4"); }, "email_type",
                    QStringLiteral("4"), QStringLiteral("要收藏的邮件末找到!"));
}

#include "moc_navigate_mail.cpp"
