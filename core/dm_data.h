#pragma once
// The data module: the one object that owns every database connection of the
// run, the shared scratch datasets and commands through which all subsystems
// run ad-hoc SQL, the fixed rights and audit queries, the session's
// connection id and the transaction across the connected databases.
//
// Facets that live in files of their own (metadata caches, log and print
// commands, report components, rights caches) are TDm_part subclasses reached
// through TDm_Data::part<T>(); see below.

#include "platform/data/clientdataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <type_traits>
#include <utility>
#include <vector>

// start_trans's refusal as the user reads it.
inline QString trans_busy_text()
{
    return QStringLiteral("请等待，系统正在事务处理之中...");
}

class TDm_Data;

// ---------------------------------------------------------------------------
// The connected databases by component name, filled by the login with the
// system, log and HR connections (each only when connected; the list is not
// emptied first). The transactions of the data module cover them, and the
// script engine resolves database qualifiers through them.

struct Ttrans_connection {
    QString name;                              // component name, e.g. "morvi_sys"
    QPointer<rv::db::Connection> connection;   // null once the connection is gone
};
extern QList<Ttrans_connection> trans_connections;

// The connection listed under that name (case ignored); nullptr when none.
rv::db::Connection* trans_connection_find(const QString& name);
// Appends name with connection (nothing for a null connection).
void trans_connection_add(const QString& name, rv::db::Connection* connection);

// ---------------------------------------------------------------------------
// The caller's transaction descriptor.

enum class TTransIsolationLevel { xilREADCOMMITTED, xilREPEATABLEREAD, xilDIRTYREAD, xilCUSTOM };

struct TTransactionDesc {
    quint32 TransactionID = 0;
    quint32 GlobalID = 0;
    TTransIsolationLevel IsolationLevel = TTransIsolationLevel::xilREADCOMMITTED;
};

// ---------------------------------------------------------------------------
// A facet of the data module kept in files of its own. A facet class derives
// from TDm_part and has a constructor taking TDm_Data&, which does what the
// module's creation does for its components (e.g. clearing the parameters of
// its commands). TDm_Data::part<T>() creates it on first use; facets are
// destroyed with the module, in reverse order of creation, before the
// module's own components and before the connections are closed.
//
// Example (in a header of its own):
//   class TDm_log : public TDm_part {
//   public:
//       explicit TDm_log(TDm_Data& dm);
//       rv::SqlQuery cmd_logm, cmd_logd;
//   };
//   ... Dm_Data->part<TDm_log>().cmd_logm ...
class TDm_part {
public:
    TDm_part() = default;
    TDm_part(const TDm_part&) = delete;
    TDm_part& operator=(const TDm_part&) = delete;
    virtual ~TDm_part() = default;
};

class TDm_Data : public QObject {
    Q_OBJECT
public:
    explicit TDm_Data(QObject* parent = nullptr);
    ~TDm_Data() override;

    // --- connections ---------------------------------------------------------
    rv::db::Connection morvi_sys;   // system database: metadata, users, rights, print records
    rv::db::Connection morvi_log;   // log database
    rv::db::Connection morvi_erp;   // business database chosen at login
    rv::db::Connection morvi_hrms;  // HR database (joins the transactions when connected)
    rv::db::Connection morvi_email; // mail database
    // All five, in the order above, each with its component name: what is
    // done to every connection of the session (set up, lost, attached
    // again, limbo, closed) walks this one list.
    struct Tsession_connection {
        rv::db::Connection TDm_Data::*member;
        const char* name;
    };
    static constexpr Tsession_connection session_connections[] = {
        {&TDm_Data::morvi_sys, "morvi_sys"},   {&TDm_Data::morvi_log, "morvi_log"},
        {&TDm_Data::morvi_erp, "morvi_erp"},   {&TDm_Data::morvi_hrms, "morvi_hrms"},
        {&TDm_Data::morvi_email, "morvi_email"}};
    QList<rv::db::Connection*> connections();

    // --- shared scratch datasets and commands (not re-entrant) --------------
    rv::SqlQuery dbs_, dbs1_, dbs2_;          // on morvi_erp
    rv::Provider prd_dbs_, prd_dbs1_, prd_dbs2_;
    rv::ClientDataset dbs, dbs1, dbs2;
    rv::SqlQuery dbs_sys_;                    // on morvi_sys
    rv::Provider prd_sys_;
    rv::ClientDataset dbs_sys;
    rv::SqlQuery cmd;                         // commands on morvi_erp
    rv::SqlQuery cmd_sys, cmd_sys2;           // commands on morvi_sys
    rv::StoredProc prc;                       // morvi_erp; its params() is the shared procedure parameter list
    rv::SqlQuery dbs_des, dbs_print;          // morvi_erp (data form; report query)
    rv::SqlQuery dbs_email;                   // no connection set here (mail code sets one)

    // --- fixed queries (texts exactly as the system has them) ---------------
    // morvi_sys
    rv::SqlQuery ado_user_purview;    rv::Provider prd_user_purview;    rv::ClientDataset dbc_user_purview;
    rv::SqlQuery dbs_extend_purview;  rv::Provider prd_extend_purview;  rv::ClientDataset dbc_extend_purview;
    rv::SqlQuery dbs_check_purview;   rv::Provider prd_check_purview;   rv::ClientDataset dbc_check_purview;
    rv::SqlQuery dbs_fgroup_purview;  rv::Provider prd_fgroup_purview;  rv::ClientDataset dbc_fgroup_purview;
    rv::SqlQuery dbs_rang_purview;    rv::Provider prd_rang_purview;    rv::ClientDataset dbc_rang_purview;
    rv::SqlQuery ado_field_property;  rv::Provider prd_field_property;  rv::ClientDataset dbc_field_property;
    rv::SqlQuery dbs_field_nm;        rv::Provider prd_field_nm;        rv::ClientDataset dbc_field_nm;
    rv::SqlQuery dbs_param_ext;       rv::Provider prd_param_ext;       rv::ClientDataset dbc_param_ext; // ordered by sort_no
    rv::SqlQuery dbs_select_width;    rv::Provider prd_select_width;    rv::ClientDataset dbc_select_width;
    // morvi_erp
    rv::SqlQuery dbs_check;           rv::Provider prd_check;           rv::ClientDataset dbc_check;
    rv::SqlQuery dbs_barcode;         rv::Provider prd_barcode;         rv::ClientDataset dbc_barcode;
    rv::SqlQuery dbs_cmsnx;           rv::Provider prd_cmsnx;           rv::ClientDataset dbc_cmsnx;
    rv::SqlQuery dbs_cmsnu;           // opened by open_cmsnu
    // The providers of the program-extension and program-parameter caches
    // (the caches themselves belong to the metadata facet).
    rv::SqlQuery dbs_program_extend;  rv::Provider prd_program_extend;
    rv::SqlQuery dbs_program_param;   rv::Provider prd_program_param;
    // In-memory barcode uniqueness rows.
    rv::ClientDataset dbc_barcode_unqiue;

    // Filter of the save dialog of the data form's export.
    static QString dlg_save_filter();

    // --- events and routines ------------------------------------------------
    // After-disconnect event of all five connections: when the main window's
    // close request set close_main_on_disconnect, clears it and closes the
    // main window through close_main_window.
    void morvi_erpAfterDisconnect(QObject* sender);
    // Set by the main window's close request just before it disconnects
    // morvi_erp.
    void set_close_main_on_disconnect(bool on) { close_main_on_disconnect = on; }
    bool close_main_on_disconnect_set() const { return close_main_on_disconnect; }
    // Registered by the main window: closes it.
    std::function<void()> close_main_window;

    // Records the business connection's id in session_id and in the user's
    // row of p_users; false (after the error message) when the row was not
    // updated.
    bool set_session_id();
    // Gives the business connection the logged-in user's number in its
    // session context, which the database's triggers read.
    void set_session_user();
    // Registered by the main window: what it keeps of the session's
    // connection (the session id among the global parameters), brought up
    // to date after the connections were attached again.
    std::function<void()> session_restored;

    // One transaction over the connection (morvi_erp when null) and every
    // connected connection of trans_connections. start_trans refuses (false,
    // nothing shown: the caller shows trans_busy_text()) while any of them is
    // in a transaction. commit_trans
    // commits all of them as one distributed transaction: when one cannot
    // commit, none keeps the work (the error is raised, nothing stays open).
    // rollback_trans rolls all of them back; the first error is raised after
    // every connection was handled.
    bool start_trans(TTransactionDesc& desc, rv::db::Connection* connection = nullptr);
    void commit_trans(const TTransactionDesc& desc, rv::db::Connection* connection = nullptr);
    void rollback_trans(const TTransactionDesc& desc, rv::db::Connection* connection = nullptr);

    // Table names of the providers whose SQL alone does not tell.
    QString prd_checkGetTableName(rv::Provider* sender) const;          // "CMSCK" (also prd_field_nm)
    QString prd_barcodeGetTableName(rv::Provider* sender) const;        // "cmsnp"
    QString prd_cmsnxGetTableName(rv::Provider* sender) const;          // "CMSNX"
    QString prd_program_extendGetTableName(rv::Provider* sender) const; // "p_program_extend"
    QString prd_param_extGetTableName(rv::Provider* sender) const;      // "p_program_param_ext"

    // Opens dbs_cmsnu when the business database has a table CMSNU; false
    // only on an error.
    bool open_cmsnu();
    // Reopens dbc_select_width for cur_sys_id.
    void open_select_width();

    // The connections a transaction over `connection` covers, in order: the
    // connection, then the connected ones of trans_connections (each once).
    QList<rv::db::Connection*> trans_members(rv::db::Connection* connection);

    // What the session's record of ended transactions already said: each
    // finding left as it was (the same database is attached more than once
    // in a session), and each temporary folder it could not write to. They
    // go with the session.
    QSet<QString> limbo_left_told;
    QSet<QString> limbo_unwritten_told;

    // --- facets in other files ------------------------------------------------
    template <class T>
    T& part()
    {
        static_assert(std::is_base_of_v<TDm_part, T>, "a facet derives from TDm_part");
        const std::type_index key(typeid(T));
        for (auto& p : m_parts)
            if (p.first == key)
                return static_cast<T&>(*p.second);
        auto made = std::make_unique<T>(*this);
        T& ref = *made;
        m_parts.emplace_back(key, std::move(made));
        return ref;
    }
    template <class T>
    bool has_part() const
    {
        for (auto& p : m_parts)
            if (p.first == std::type_index(typeid(T)))
                return true;
        return false;
    }

private:
    void DataModuleCreate();
    void DataModuleDestroy();
    void setup_scratch(rv::SqlQuery& query, rv::Provider& provider, rv::ClientDataset& client,
                       rv::db::Connection* connection, const char* name);
    void setup_fixed(rv::SqlQuery& query, rv::Provider& provider, rv::ClientDataset* client,
                     rv::db::Connection* connection, const QString& sql, const char* query_name,
                     const char* provider_name, const char* client_name);
    void setup_persistent_fields();

    bool close_main_on_disconnect = false;
    std::vector<std::pair<std::type_index, std::unique_ptr<TDm_part>>> m_parts;
};

// The single instance, created by the start-up before any database work.
extern TDm_Data* Dm_Data;
// Creates Dm_Data (once; later calls return the same instance).
TDm_Data* dm_data_create();
// Destroys Dm_Data (process end).
void dm_data_free();

// The embedded engine's administrator password that the connections carry
// until a connect sets the real one: the sys.ini setting default_dbuser_pwd
// of core/config.h, shared with the updater.
QString dm_default_db_password();

// The fixed texts, exposed so they can be checked against the schema.
namespace dm_sql {
extern const QString user_purview;
extern const QString extend_purview;   // E
extern const QString check_purview;    // C
extern const QString fgroup_purview;   // F
extern const QString rang_purview;
extern const QString field_property;
extern const QString field_nm;
extern const QString param_ext;
extern const QString select_width;
extern const QString check;
extern const QString barcode;
extern const QString cmsnx;
extern const QString cmsnu;
extern const QString program_extend;
extern const QString program_param;
extern const QString session_id_select;
extern const QString session_id_update;
extern const QString cmsnu_exists;
} // namespace dm_sql
