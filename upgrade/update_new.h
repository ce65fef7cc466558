#pragma once
// The upgrade dialog: brings the installation's files and database scripts
// up to the versions the update server offers (general or custom upgrade),
// keeps backup points of the files it replaces and restores them. New file
// contents go into P_SYS_UPDATE only; the updater writes them at the next
// start. Scripts run at once on the business database; a new metadata
// cache file is loaded at once and copied into the system tables.
//
// The transfer, the script runner and the system sync are in
// update_transfer.cpp.

#include "upgrade/update_client.h"

#include "core/dm_data.h"
#include "platform/data/clientdataset.h"
#include "platform/data/dataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QButtonGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace rv {
class GridView;
namespace db {
class Connection;
}
} // namespace rv

namespace rvs {
class TSynEdit;
class TSynSQLSyn;
} // namespace rvs

class TF_update_new : public QDialog {
    Q_OBJECT
public:
    enum Mode { mode_none = -1, mode_general = 0, mode_custom = 1, mode_restore = 2 };

    explicit TF_update_new(QWidget* parent = nullptr);
    ~TF_update_new() override;

    // --- controls ----------------------------------------------------------
    QWidget* pnl_bottom = nullptr;
    QButtonGroup* grp_update = nullptr;
    QRadioButton* rb_mode[3] = {};
    QLabel* lb_msg = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btn_update = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* ts_list = nullptr;
    QWidget* ts_bak = nullptr;
    QWidget* ts_msg = nullptr;
    rv::GridView* cxGrid1 = nullptr; // update view
    rv::GridView* cxGrid2 = nullptr; // backup points
    rvs::TSynEdit* mem_msg = nullptr;
    rvs::TSynSQLSyn* SynSQLSyn1 = nullptr;
    QMenu* pm_list = nullptr;
    QAction* p_limited = nullptr;
    QAction* p_allow = nullptr;
    QAction* p_save = nullptr;
    QAction* p_reset = nullptr;
    QMenu* p_data_edit = nullptr;
    QAction* P_append = nullptr;
    QAction* p_edit = nullptr;
    QAction* p_delete = nullptr;
    QAction* p_save2 = nullptr;
    QAction* p_cancel2 = nullptr;

    Tupdate_client cnt_socket;

    // --- data --------------------------------------------------------------
    rv::SqlQuery dbs_update;   // P_SYS_UPDATE of the system and the shared files
    rv::Provider prd_update;
    rv::ClientDataset dbc_update;
    rv::ClientDataset dbc_view; // the update view (in memory)
    rv::DataSource dsr_view;
    rv::SqlQuery dbs_bak;       // backup points
    rv::Provider prd_bak;
    rv::ClientDataset dbc_bak;
    rv::DataSource dsr_bak;

    // --- state -------------------------------------------------------------
    int update_mode = mode_none;
    QStringList update_list;  // pending: name=version[/size]
    QStringList update_files; // update candidates (saved by a backup)
    QList<int> updated_list;  // positions in update_list handled by the run
    qint64 total_size = 0;
    qint64 done_size = 0;
    int file_count = 0;
    int list_count = 0;
    int max_retry = 9;

    // --- handlers ----------------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormClose();
    void grp_updateClick(int item);
    void btn_updateClick();
    void PageControl1Change();
    // False when leaving the current page is refused.
    bool PageControl1Changing(int to_index);
    void p_limitedClick();
    void p_allowClick();
    void p_saveClick();
    void p_resetClick();
    void P_appendClick();
    void p_editClick();
    void p_deleteClick();
    void p_save2Click();
    void p_cancel2Click();
    void p_data_editPopup();

    // --- steps -------------------------------------------------------------
    void set_mode(int mode);
    void load_update_list();
    void drop_current_files();
    // From scratch, or a refresh after a run.
    void build_view(bool from_scratch);
    void update_run();
    void backup_run();
    // The code sent to the server in the current mode.
    QString update_code() const;
    void open_update_rows();
    void open_backup_points();
    bool backup_points_changed() const;

    // --- transfer (update_transfer.cpp) -----------------------------------
    void download_files();
    void run_sql_scripts();
    bool exec_script(const QString& script, rv::db::Connection* connection, rvs::TSynEdit* log);
    void sync_sys_info();
    void upsert_sys_table(const QString& table, const QString& key_condition, rv::ClientDataset& cache);
    // The whole file from the server, with the retries, handed to `take`
    // chunk by chunk in order; a failure of `take` ends the fetch.
    void fetch_file(const QString& file_name, const std::function<void(const QByteArray&)>& take);
    // The same gathered in memory (the scripts run from it).
    QByteArray fetch_file(const QString& file_name);
    // Writes the file's content (from the server, or its backup when
    // restoring) and versions into its P_SYS_UPDATE row in one transaction.
    void store_file(const QString& name, const QString& version);
    // Opens the server connection when it is closed ("更新服务器连接失败:").
    void connect_server();
    // A server call, made once more on a new connection when the old one
    // turns out to be lost.
    void server_call(const std::function<void()>& call);
    // Raises "升级失败:\r\n" + name for a name that is absolute, names a
    // drive or climbs out with "..".
    static void check_file_name(const QString& file_name);
    static bool safe_file_name(const QString& file_name);
    void log_line(const QString& text);
    void show_msg(const QString& text);
    // The view row of the file (case ignored) has LIMIT_UPDATE "Y".
    bool view_limited(const QString& file_name);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void build_controls();
    void set_update_flags();
    // Sets LIMIT_UPDATE of every row of the view to flag.
    void set_limit_all(const QString& flag);
    // Whether the stored row of a script already records this version (of
    // the mode's own column): another client ran it meanwhile.
    bool script_ran_already(const QString& name, int version);
    // False, with the warning, while the backup points hold unsaved changes.
    bool may_close();
    bool m_shown = false;
    bool m_closed = false;
    bool m_running = false; // a run or a backup is under way
    bool m_page_guard = false;
    int m_page = 0;
};

// An entry of the server's update list is name=value.
namespace update_entry {
QString name_of(const QString& entry);
// Empty when the entry has no '='.
QString value_of(const QString& entry);
} // namespace update_entry

// Registers the dialog with the main window's menu entry "升级".
void install_upgrade();
