/*
 * Shows the names of the stored script objects and passes the chosen or newly named one on to the
 * functions in script_object_tools(). Each of those functions may be unset, in which case the
 * matching action does nothing. load_user_purview works out can_edit, which open_selected passes
 * along and new_object_named insists on, so the rights have to be loaded before either is used.
 */
#include "shell/script_list.h"

#include "shell/dataset_helpers.h"
#include "shell/form_registry.h"

#include "core/dm_data.h"
#include "core/globals.h"
#include "core/query_params.h"
#include "core/script_tools.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TF_script_list::TF_script_list(QWidget* owner) : TF_child(owner)
{
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("脚本对象:"), this));
    lst_objects = new QListWidget(this);
    lst_objects->setObjectName(QStringLiteral("lst_objects"));
    column->addWidget(lst_objects, 1);
    auto* row = new QHBoxLayout;
    btn_open = new QPushButton(QStringLiteral("调试"), this);
    btn_new = new QPushButton(QStringLiteral("新建"), this);
    btn_refresh = new QPushButton(QStringLiteral("刷新"), this);
    row->addWidget(btn_open);
    row->addWidget(btn_new);
    row->addWidget(btn_refresh);
    row->addStretch(1);
    column->addLayout(row);
    connect(btn_open, &QPushButton::clicked, this, &TF_script_list::open_selected);
    connect(btn_new, &QPushButton::clicked, this, &TF_script_list::new_object);
    connect(btn_refresh, &QPushButton::clicked, this, &TF_script_list::refresh_list);
    connect(lst_objects, &QListWidget::itemDoubleClicked, this, &TF_script_list::open_selected);
}

void TF_script_list::load_user_purview()
{
    TF_child::load_user_purview();
    // The edit right of this program decides whether objects may be saved.
    bool edit = cur_is_admin;
    // Administrators skip the query. For other users exactly one row must come back, so no row or
    // several rows give no right. The dataset belongs to Dm_Data: it is closed first so that
    // open() runs with the parameters just filled, and closed again after reading.
    if (!cur_is_admin && Dm_Data) {
        rv::ClientDataset& ds = Dm_Data->dbc_user_purview;
        ds.close();
        params_fill_sys(ds.params());
        fill_params(ds.params());
        ds.open();
        edit = ds.recordCount() == 1 && rv::yes_no(rv::column_text(ds, QStringLiteral("can_edit")));
        ds.close();
    }
    // Both rights are needed: even an administrator cannot edit when no program is set or its
    // can_edit is false.
    can_edit = edit && program && program->can_edit;
}

void TF_script_list::init_form() { refresh_list(); }

void TF_script_list::refresh_list()
{
    // The name is copied because clear() deletes the items, the current one included.
    const QString current = lst_objects->currentItem() ? lst_objects->currentItem()->text() : QString();
    lst_objects->clear();
    const ScriptObjectTools& t = script_object_tools();
    if (!t.list_objects)
        return;
    try {
        lst_objects->addItems(t.list_objects());
    } catch (const rv::Error& e) {
        rv::msg::error(e.message());
    }
    // When the old name is gone, or nothing was selected, the first row is taken; on an empty list
    // row 0 selects nothing.
    const auto found = lst_objects->findItems(current, Qt::MatchExactly);
    lst_objects->setCurrentRow(found.isEmpty() ? 0 : lst_objects->row(found.first()));
}

void TF_script_list::open_selected()
{
    const ScriptObjectTools& t = script_object_tools();
    QListWidgetItem* item = lst_objects->currentItem();
    if (!item || !t.open_object)
        return;
    t.open_object(item->text(), can_edit, this);
}

void TF_script_list::new_object()
{
    QString name;
    if (rv::msg::input(QStringLiteral("新建"), QStringLiteral("对象名称:"), name))
        new_object_named(name);
}

void TF_script_list::new_object_named(const QString& name)
{
    const ScriptObjectTools& t = script_object_tools();
    if (!t.new_object)
        return;
    // A new object is refused before it is begun, whereas open_selected still opens an existing
    // one and only hands can_edit on.
    if (!can_edit) {
        rv::msg::error(QStringLiteral("没有修改权限,不能保存!"));
        return;
    }
    t.new_object(name.trimmed(), can_edit, this);
}

void register_script_list_form()
{
    register_form_class(QStringLiteral("TF_script_list"),
                        [](QWidget* owner) -> TF_child* { return new TF_script_list(owner); });
}

#include "moc_script_list.cpp"
