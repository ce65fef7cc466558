#pragma once
// TF_update: an administrator puts installation files into p_sys_update,
// from which the updater writes them at the next start. Files picked on the
// left are arranged under five target folders ("data", "report", "ini",
// "map", "root") and uploaded; every upload replaces the stored row of that
// name and gets a new version. The second page lists and deletes what is
// stored for the current system.

#include "shell/child.h"

#include <QString>
#include <QStringList>

class QFileSystemModel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// The stored name of a file node: its file name preceded by each ancestor's
// text and "\" from the nearest up ("root" adds nothing).
QString update_relative_name(const QTreeWidgetItem* node);

// Why a stored name cannot be uploaded (empty: it can): what the updater
// would refuse to write (absolute, ":" or "..", no file at its end), over
// 255 characters, or unusable as a key of the version file.
bool update_name_valid(const QString& install_dir, const QString& name);

// Replaces the stored row of one file in one transaction on morvi_sys: a
// failed insert keeps the old row. Raises on a database error.
void store_update_file(int sys_id, const QString& name, const QByteArray& data);

class TF_update : public TF_child {
    Q_OBJECT
public:
    explicit TF_update(QWidget* owner = nullptr);

    QTreeView* ShellTreeView1 = nullptr;
    QFileSystemModel* shell_model = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QTableWidget* cxGrid1 = nullptr;
    QPushButton* btn_update = nullptr;
    QPushButton* btn_delete = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    // Adds the picked item (a file, or every file below a folder) to the
    // target tree; the path picked is given by tests.
    void ShellTreeView1DblClick();
    void add_picked(const QString& path);
    void btn_updateClick();
    void btn_deleteClick();
    void PageControl1Change();
    void N1Click() {}
    void N2Click() {}
    void N4Click();

    // The five folder nodes.
    QTreeWidgetItem* folder_node(const QString& text) const;
    static bool is_folder_node(const QTreeWidgetItem* node);

private:
    void refresh_rights();
};

inline constexpr const char* update_form_class = "TF_update";
