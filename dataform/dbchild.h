#pragma once
// TF_dbchild: the generic data form. One instance is one open program whose
// tables, fields and edit controls come from the program's metadata. It
// derives from TF_child and is the base of every data window of the layouts,
// which hand it their containers through the virtual operations below
// (create_table_container, bind_table_components).
//
// Its methods live in one file per concern:
//   dbchild.cpp             components, construction, creation, release
//   dbchild_records.cpp     table and field records from the metadata caches
//   dbchild_build.cpp       building the form, its datasets and select texts
//   dbchild_panel.cpp       the edit panel: controls, labels, sizes, states
//   dbchild_grid.cpp        each table's grid, its look, edit mode and events
//   dbchild_columns.cpp     the grid columns from the field records
//   dbchild_layout.cpp      users' grid layouts, bands and the column chooser
//   dbchild_colors.cpp      row and cell colour rules of the grids
//   dbchild_cycle.cpp       rights, current table, status bar, record cycle
//   dbchild_check.cpp       typed validation before a row is saved
//   dbchild_calc.cpp        calculated, related, size and change-order fields
//   dbchild_lookup.cpp      lookups and value help
//   dbchild_numbering.cpp   automatic numbers, bill numbers, line numbers
//   dbchild_bill.cpp        bill-type roles and rights, stored record state
//   dbchild_amounts.cpp     a price form's amounts, tax and currency
//   dbchild_save.cpp        saving a document in one distributed transaction
//   dbchild_audit.cpp       checking, unchecking, voiding and restoring rows
//   dbchild_check_info.cpp  who checked a document, as reports read it
//   dbchild_query.cpp       audit flows, extension "00", field collections
//   dbchild_collect.cpp     user-chosen extra columns and picture size columns
//   dbchild_select.cpp      selected rows, drag and drop, order, tree lists
//   dbchild_stat.cpp        the statistics level of the master grid
//   dbchild_history.cpp     change history and favourites
//   dbchild_extend.cpp      extension operations and the tables' popup menus
//   dbchild_extend_dll.cpp  plug-in library extensions and numbering
//   dbchild_print.cpp       the answers to the report hooks
//   dbchild_report.cpp      the print command: report, data, variables
//   dbchild_barcode.cpp     barcode input: scanning rules, applying a code
//   dbchild_blob.cpp        picture and document fields
//   dbchild_size.cpp        size systems, size columns, sub-table editors
//   dbchild_exchange.cpp    the data exchange file, written and read back
// Operations not built yet are seams that do nothing.

#include "core/dm_report.h"
#include "dataform/barcode.h"
#include "dataform/check_flows.h"
#include "dataform/records.h"

#include "shell/child.h"
#include "shell/toolbar_data_form.h"

#include "platform/data/clientdataset.h"
#include "platform/data/dataset.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/grid/grid_column.h"
#include "platform/grid/grid_view.h"

#include <QColor>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QAction;
class QKeyEvent;
class TF_check_popu;
namespace rv {
class GridView;
class TreeList;
} // namespace rv
struct Tbill_property_rec;
struct Tfgroup_property_rec;
struct Tselect_rec;
struct Tplugin_lines;
struct Texchange_outcome;
struct Tfield_link;
struct Tfgroup_property_rec;

// A grid style of the form's style repository, addressed by position.
struct Tgrid_style {
    QString name;
    QColor color;      // background
    QColor text_color; // invalid: the grid's default
    bool bold = false;
};

// Whether a panel or grid host fills its parent: its property "rv_align" is
// "client" (the layouts set it).
bool client_aligned(const QWidget* w);

class TF_dbchild : public TF_child, public Tdata_form_ops, public Treport_form {
    Q_OBJECT
public:
    explicit TF_dbchild(QWidget* owner = nullptr);
    ~TF_dbchild() override;

    // --- components -----------------------------------------------------------
    rv::SqlQuery* dbs_m = nullptr;
    rv::Provider* prd_M = nullptr;
    rv::ClientDataset* dbc_m = nullptr;
    rv::DataSource* dsr_M = nullptr;
    rv::ClientDataset* dbc_update = nullptr;
    rv::SqlQuery* dbs_rpt = nullptr;
    rv::Provider* prd_rpt = nullptr;
    rv::ClientDataset* dbc_rpt = nullptr;
    QMenu* p_img = nullptr;
    QMenu* p_select = nullptr;
    QAction* N3 = nullptr;
    QAction* p_show_chg = nullptr;
    // stBlueDark ... cxwarn, in this order.
    std::vector<Tgrid_style> StyleRepository;
    static QStringList style_names();
    // The same styles as the grids paint with them.
    rv::StyleRepository grid_styles;

    // --- metadata lists ---------------------------------------------------------
    std::unique_ptr<Ttable_list> table_props;
    std::unique_ptr<Tfield_list> field_props;
    std::unique_ptr<std::vector<std::shared_ptr<void>>> check_props, collect_props, assoc_list, report_list,
        barcode_items, calc_list;

    // --- current things -----------------------------------------------------------
    Ttable_property_rec* cur_table = nullptr;
    Tcheck_property_rec* cur_check = nullptr;
    Tbill_property_rec* cur_bill_type = nullptr;
    Tselect_rec* cur_select = nullptr;
    QPointer<QWidget> float_editor; // cleared when the window goes

    // --- bill field bindings (bound with the bill fields) ---------------------
    TField_property_rec* bill_no_field = nullptr;
    TField_property_rec* rec_id_bill_field = nullptr;
    TField_property_rec* bill_type_field = nullptr;
    TField_property_rec* print_count_field = nullptr;
    TField_property_rec* price_field = nullptr;
    TField_property_rec* tax_field = nullptr;
    TField_property_rec* money_field = nullptr;
    TField_property_rec* qty_field = nullptr;
    TField_property_rec* source_bill_field = nullptr;
    TField_property_rec* purchase_bill_field = nullptr;
    // The document's roles by their parameter or alias name ("price",
    // "pay_qty", "sup_no" for the customer or supplier, "sup_mat_no" for its
    // item ...); a role missing here is unbound.
    std::map<QString, TField_property_rec*> bill_roles;
    TField_property_rec* bill_role(const QString& name) const;
    // The datasets of the last bound row and sum roles (the bill arithmetic's).
    rv::Dataset* bill_row_dataset = nullptr;
    rv::Dataset* bill_sum_dataset = nullptr;

    // --- barcode state: the rule number and its five lists -------------------
    QString bar_no;
    QStringList bar_lists[5];

    // --- string lists -------------------------------------------------------------
    std::unique_ptr<QStringList> inherit_values, saved_values, saved_values2;
    // The plug-in exchange list (created on first use).
    std::shared_ptr<Tplugin_lines> dll_params;
    std::unique_ptr<QStringList> bill_type_list;
    std::unique_ptr<QStringList> work_list;

    // --- flags from the program data -------------------------------------------
    bool tran_size_column = false;
    bool is_chg_form = false;
    bool is_price_form = false;
    bool is_act_form = false;
    QString price_prc;
    bool rpt_nocross = false;
    bool is_color = false;

    // --- state flags ----------------------------------------------------------------
    bool grid_focused = false;
    bool in_cancel = false;
    bool new_row_pinned = true;
    bool autono_warned = false;
    bool internal_edit = false;
    bool image_saved = false;
    bool edit_field_mode = false;
    QDateTime last_stamp_time;
    QString update_table_name;
    QString local_folder;
    bool local_folder_failed = false; // emptying the folder left files behind
    QString copy_text;
    int last_key = 0;
    int work_counter1 = 0, work_counter2 = 0;

    // The rights the form holds beyond TF_child's.
    bool can_check = false, can_uncheck = false, can_cross_edit = false, can_cross_query = false,
         can_import = false;

    // Start-up statements handed to the SQL runner: key, statement.
    QList<QPair<QString, QString>> startup_statements;

    // --- virtual operations overridden from TF_child, in slot order -------------
    void load_user_purview() override;
    void load_check_property() override;
    void add_extend_menu(Textend_rec* extension) override;
    void set_check_button() override;
    void free_form() override;
    void init_form() override;
    void refresh_buttons(int state) override;
    void state_changed(int state) override;
    bool check_control(QWidget* /*control*/) override { return true; }
    void get_var_value(const QString& name, bool& found, QString& value) override;
    void read_program_data() override;
    void create_for_program(QWidget* owner, Tprogram_rec* program) override;
    bool data_print() override;
    bool data_query() override;
    bool run_extend(const QString& extend_no) override;
    // The base's, the audit button, then the price switch.
    void activate_form() override;
    void main_closing() override { free_form(); }
    void get_report_value(const QString& name, bool& found, QString& value) override;

    // --- printing: what the report hooks ask of the form (dbchild_print.cpp) --
    bool check_print_allowed() override;
    bool log_bill_print() override;
    QString get_field_value_at(const QString& table_no, const QString& row, const QString& field) override;
    QString get_field_value_by_key(const QString& table_no, const QString& key_fields, const QString& key_values,
                                   const QString& field) override;

    // --- check information of table "01"'s flows (dbchild_check_info.cpp) -----
    // kind 1 user, 2 date, 3 memo, 4 status of the current document, trimmed;
    // empty without such a flow or value.
    QString get_check_info(int kind, const QString& check_id);
    QString get_check_user(const QString& check_id) override;
    QString get_check_date(const QString& check_id) override;
    QString get_check_memo(const QString& check_id) override;
    // The status with a void document ("D") counted as checked ("Y").
    QString get_check_status(const QString& check_id);
    // The checker's signature into a picture view; cleared while unchecked.
    void show_check_user_logo(const QString& check_id, rv::report::ReportView* view) override;

    // --- printing: report choice, data and variables (dbchild_report.cpp) ------
    // Prints, previews, designs or exports one table: with use_file, the
    // named file of the report folder; else the table's report settings.
    void print_report(Ttable_property_rec* table, const QString& report_name, bool use_file,
                      const QString& file_name);
    void set_report_variables();
    void set_param_variables();
    void set_field_variables();
    void set_rpt_var_variables();
    // The extra report data set "rmd_rpt_rm" over the program data's rpt_rm.
    void create_rpt_rm();
    // Writes the form's data exchange file (dbchild_exchange.cpp).
    virtual bool export_data_file(const QString& file_name);
    // The audit status of the current document: has_status when the current
    // flow has a status field. The audit flows answer it.
    virtual void current_check_status(bool& has_status, QString& status);
    // The keyboard state the print command reads (Shift exports, Ctrl
    // designs); replaceable where no keyboard exists.
    static std::function<Qt::KeyboardModifiers()>& print_key_state();
    rv::SqlQuery* dbs_rpt_rm = nullptr;
    std::unique_ptr<rv::report::ReportDataSet> rmd_rpt_rm;

    // --- virtual operations introduced here, in slot order -----------------------
    virtual void on_calculate_field_change(TField_property_rec* source);
    // The bill's amounts (dbchild_amounts.cpp): the row's price proposed by
    // the price procedure; the master's sums recomputed and checked (raises
    // on a mismatch); every row recomputed.
    virtual void calc_bill_row(rv::Field* field);
    virtual bool check_bill_amount();
    virtual void calc_bill_all();
    // The change handlers of the bill arithmetic, attached to the role fields
    // by the bill fields and the bill type.
    virtual void on_qty_price_change(rv::Field& field);
    virtual void on_money_change(rv::Field& field);
    virtual void on_tax_amount_change(rv::Field& field);
    virtual void on_untaxed_change(rv::Field& field);
    virtual void on_row_rate_change(rv::Field& field);
    virtual void on_bill_factor_change(rv::Field& field);
    virtual void set_cur_select(Tselect_rec* definition);
    virtual bool field_select(QWidget* control, rv::Field* field, Ttable_property_rec* table,
                              TField_property_rec* rec, Tselect_rec* definition, const QString& text);
    virtual void show_select_form(rv::Field* field, Tselect_rec* definition);
    // Opens the field's floating editor (dbchild_size.cpp); always false.
    virtual bool show_float_form(rv::Field* field, Ttable_property_rec* table, bool force);
    virtual void get_ref_value(Ttable_property_rec* table, TField_property_rec* rec, QString& message);
    virtual void load_table_property();
    virtual void get_content_style(QObject* /*view*/, int /*record*/, QObject* /*item*/, int& /*style*/) {}
    virtual void prepare_table_dataset(Ttable_property_rec* table, const QString& sql);
    virtual void create_dataset_fields(rv::Dataset* dataset, bool clear_only);
    virtual void recreate_fields(rv::Dataset* dataset, bool clear_only);
    virtual void recreate_stat_fields(rv::Dataset* dataset, bool clear_only);
    virtual void table_after_scroll(rv::Dataset* dataset);
    // The procedures around a check (dbchild_audit.cpp); false or an
    // exception undoes the check.
    virtual bool run_check_begin(Tcheck_property_rec* flow);
    virtual bool run_check_prc(Tcheck_property_rec* flow);
    virtual bool run_check_end(Tcheck_property_rec* flow);
    virtual void set_edit_panel_ends(Ttable_property_rec* table);
    virtual void set_grid_view_options(QWidget* grid, Ttable_property_rec* table, int flag, int level);
    virtual void set_grid_data_options(Ttable_property_rec* table);
    virtual void fit_edit_panel(Ttable_property_rec* table);
    virtual void set_table_layout(Ttable_property_rec* table);
    virtual void open_table(Ttable_property_rec* table);
    virtual void open_all_tables();
    virtual void show_record_count(rv::Dataset* dataset);
    // The current table's dataset, else the master's: what the status line shows.
    rv::Dataset* current_dataset() const;
    virtual void hook_table_events();
    virtual void on_table_edit(rv::Dataset* /*dataset*/) {}
    virtual void child_key_hook(QKeyEvent* /*key*/) {}
    virtual bool check_fields(rv::Dataset* dataset);
    virtual void bill_type_changed(TField_property_rec* bill_type_field);
    // The field's size_sql run on the current line and master row; the
    // floating editor's F1 hook.
    virtual void get_size_data(rv::Dataset*& dataset, TField_property_rec* field);
    virtual void after_row_move() {}
    // Rows dragged onto the record under (x, y) of the grid `site` take
    // evenly spaced order values below it (dbchild_select.cpp).
    virtual void move_selected_rows(QObject* site, QObject* source, int y, int x);
    virtual void input_barcode(const QString& /*value*/) {}
    virtual void build_data_form();
    virtual void bind_table_components(Ttable_property_rec* /*table*/) {}
    virtual void create_table_container(rv::Dataset* /*cache*/, Ttable_property_rec* /*table*/) {}
    bool record_cancel() override;
    bool record_delete() override;
    bool record_edit() override;
    bool record_insert() override;
    // Checks, unchecks, voids or restores the flow's current row (the
    // current flow when none); interactive: a selection of several rows goes
    // to check_batch and Ctrl asks to void or restore. True when done.
    bool check_record(Tcheck_property_rec* flow, bool interactive, bool voiding) override;
    void data_refresh() override;
    // The tables read again from the database, without the status line; the
    // document on screen and its current line stay current, or the rows of
    // the keys given (an invalid key: the current row's). False when the
    // read was stopped or failed and the page was given back as it was.
    bool read_tables_again(const QVariant& master_key = QVariant(), const QVariant& row_key = QVariant());
    // Every table of the page as it stood before a read, given back whole
    // when the read fails (see give_back_page).
    struct Tkept_page {
        struct Table {
            Ttable_property_rec* table = nullptr;
            std::shared_ptr<rv::Dataset::KeptRows> rows;
            rv::db::Params params;
        };
        std::vector<Table> tables;
        // False when a table on view could not be kept (rows being edited).
        bool whole = true;
    };
    Tkept_page keep_page() const;
    // A read that failed: the page's tables, their current rows and their
    // parameters as kept; where that cannot be, every table emptied and only
    // the reading commands left (page_unread). The text of the failure for
    // the user, which says which of the two it was.
    QString give_back_page(const Tkept_page& kept, const QString& failure);
    // The page's tables were emptied by a read that failed: until a read
    // succeeds, 刷新 and 查询 are the only commands.
    bool page_unread = false;
    // The key values of a table's current row (one value, or a list of
    // them); invalid when the table has no key or no row.
    static QVariant current_key(Ttable_property_rec* table);
    void requery_with(Tass_rec* ass, const QStringList* names, const QStringList& values) override;
    virtual bool before_save() { return true; }
    virtual bool after_save() { return true; }
    bool record_save(bool show_messages) override;
    virtual bool open_program_form(Textend_rec* extension);
    virtual void save_layout() {}
    virtual void export_grid(QWidget* grid);
    // The display text of a field on a row (1-based) of a table; raises
    // "码数转换有误！" when a size text does not convert.
    virtual void get_field_value_at(const QString& table_no, int row, QString& text, const QString& field);
    virtual void get_field_value_by_key(const QString& table_no, const QString& key_fields, QString& text,
                                        const QString& field, const QString& key_values);

    // --- Tdata_form_ops --------------------------------------------------------------
    void set_last_key(int key) override;
    QString current_table_no() const override { return cur_table ? cur_table->table_no : QString(); }
    Ttable_property_rec* get_table_property(const QString& table_no) override;
    Tass_rec* get_ass_rec(const QString& key) override;
    QStringList ass_statements(const Tass_rec* ass) const override;
    rv::db::Params exec_prc_with_fields(const QString& name, rv::Dataset* fields) override;
    std::unique_ptr<rv::Dataset> open_sql_with_fields(const QString& sql, rv::Dataset* fields) override;

    // --- published handlers -------------------------------------------------------------
    void FormCreate() override;
    void FormActivate();
    // The show handler: the base's, then the company values when asked for.
    void FormShow_data();
    QString prd_MGetTableName(rv::Provider& provider);
    QString prd_oGetTableName(rv::Provider& provider);
    void prd_UpdateError(rv::Provider& provider, rv::UpdateKind kind, const QString& message);
    // The failed-row handler and the tables' captions for the apply's messages.
    void hook_provider_messages(rv::Provider* provider);
    void OnGetText_for_list(rv::Field& field, QString& text, bool display);
    // The text of a coded list field of the table: "code:name" for a code
    // of its items, else the value as it is.
    void coded_item_text(const QString& table_no, const rv::Field& field, QString& text);
    void OnGetText_for_hide_zero(rv::Field& field, QString& text, bool display);
    void field_hideText(rv::Field& field, QString& text, bool display);
    void field_Get_dateText(rv::Field& field, QString& text, bool display);
    void field_Set_dateText(rv::Field& field, const QString& text);

    // --- records (dbchild_records.cpp) -------------------------------------------------
    Ttable_property_rec* add_table_property(const QString& table_no);
    TField_property_rec* get_field_property(const QString& table_no, const QString& field_no);
    TField_property_rec* add_field_property(const QString& table_no, const QString& field_no);
    Ttable_property_rec* get_table_property_by_dataset(const rv::Dataset* dataset) const;
    Ttable_property_rec* get_table_property_by_grid(const QWidget* grid) const;
    TField_property_rec* get_field_property_by_field(const rv::Field* field) const;
    rv::ClientDataset& select_field_perty(const QString& table_no);
    void load_field_property(Ttable_property_rec* table, rv::Dataset* cache, QStringList& sort_list);
    void load_field_titles(const QString& table_no);
    void load_fgroup_rights(const QString& table_no);
    // Opens one of the data module's rights queries for this user and program
    // (and table, when one is given).
    void open_rights_query(rv::ClientDataset& ds, const QString* table_no = nullptr);
    QString get_range_sql(const QString& table_no);
    // The program's "@name=..." substitutions on a metadata text.
    QString expand_vars(const QString& text);
    void free_lists();

    // --- build (dbchild_build.cpp) ---------------------------------------------------------
    // The select text of a table; its own conditions' values are bound, in `bound`.
    QString build_table_sql(Ttable_property_rec* table, bool with_param_sql, bool with_order,
                            Tselect_text* bound = nullptr);
    void set_creator_where(Ttable_property_rec* table);
    bool sees_all_records(Ttable_property_rec* table);
    void set_display_formats(Ttable_property_rec* table, rv::SqlQuery* dataset);
    void bind_field_property(Ttable_property_rec* table, rv::ClientDataset* dataset);
    void set_master_detail(rv::ClientDataset* dataset, Ttable_property_rec* table);
    void apply_form_params();
    void save_param_values(const QString& extend_no);
    void restore_param_values(const QString& extend_no);
    // Reopens the tables with the query parameters and conditions now set.
    // False when a table does not open: its text goes to *error when given
    // (nothing is shown: the caller tells it), else to an error box.
    bool apply_query_params(QString* error = nullptr);
    // What a failure of open_all_tables is made of: shown, or kept in
    // open_error while open_quietly is set.
    void open_failed(const std::exception& e);
    bool open_quietly = false;
    QString open_error;
    // The last reading of the tables was stopped by the user.
    bool read_stopped = false;
    // Field provider flags and required flag as the data model gives them.
    void apply_provider_flags(TField_property_rec* rec, rv::Field* field);

    // --- edit panel (dbchild_panel.cpp) --------------------------------------------------
    void create_field_ctrls(Ttable_property_rec* table);
    QWidget* create_field_ctrl(QWidget* container, TField_property_rec* rec, rv::DataSource* source);
    // While a panel that had no controls is filled: the names of the widgets
    // put on it so far, case aside. A name not among them is on no widget of
    // the panel, and the panel is not walked to look for it.
    class Tpanel_names* filling_names = nullptr;
    QWidget* find_panel_ctrl(QWidget* container, const QString& name) const;
    void attach_ctrl_events(QWidget* container);
    void set_required_labels(Ttable_property_rec* table, QWidget* container);
    void apply_panel_layout(Ttable_property_rec* table);
    void save_left_panel_width(QWidget* panel);
    void set_field_enabled(TField_property_rec* rec, int mode);
    // Whether a table's selection mark is ticked in place (a click on its
    // box, Space) while the grid edits, in a form whose work is ticking
    // rows; elsewhere only a click in browse toggles it.
    virtual bool sel_edits_in_place() const { return false; }
    // The record's flag set, its control and its grid column following.
    void set_field_and_column_enabled(TField_property_rec* rec, bool on);
    void apply_field_states(Ttable_property_rec* table, rv::Dataset* dataset, bool editing);
    // After a new record of the current table is saved or cancelled: its
    // fields that may not be modified closed.
    void close_fixed_fields();
    // Published edit-panel handlers (value help and validation come with
    // their own Parts).
    void pnl_parentEnter();

    // --- grids (dbchild_grid.cpp) ------------------------------------------------------
    QWidget* create_table_grid(Ttable_property_rec* table);
    void set_tree_edit_mode(rv::TreeList* tree);
    void set_column_editable(rv::GridColumn* column, bool on);
    void set_column_visible(TField_property_rec* field, bool visible);
    // The view of a grid's first level (or the given one), or nullptr.
    static rv::GridView* grid_view(QWidget* grid, int level = 0);
    // Drops a selection of several rows; the focused row stays selected.
    static void clear_multi_selection(QWidget* grid);
    void Dgrid_MDBBandedMouseDown(rv::GridView* view, const QPoint& pos);
    void Dgrid_MDBTableView1CellClick(rv::GridView* view, int row, rv::GridColumn* column,
                                      Qt::KeyboardModifiers modifiers, bool* handled);
    void Dgrid_MDBTableView1FocusedItemChanged(rv::GridView* view, rv::GridColumn* previous,
                                               rv::GridColumn* current);
    void Dgrid_MMouseUp(rv::TreeList* tree, const QPoint& pos, Qt::MouseButton button,
                        Qt::KeyboardModifiers modifiers);
    void cxDBTreeList1FocusedColumnChanged(rv::TreeList* tree, rv::GridColumn* previous, rv::GridColumn* current);
    void Dgrid_MEnter();
    // Grid state kept by the form.
    rv::GridColumn* focused_column = nullptr;
    QString clicked_text;
    QPoint mouse_pos;
    rv::GridHit last_hit;
    rv::GridBand* band_under_mouse = nullptr;
    TField_property_rec* field_under_mouse = nullptr;

    // --- grid columns (dbchild_columns.cpp) ---------------------------------------------
    void build_table_columns(rv::GridView* view, const QStringList& field_order, Ttable_property_rec* table);
    void build_banded_columns(rv::GridView* view, const QStringList& field_order, Ttable_property_rec* table);
    void build_tree_columns(rv::TreeList* tree, const QStringList& field_order, Ttable_property_rec* table);
    rv::GridColumn* add_table_column(TField_property_rec* field, rv::GridView* view);
    rv::GridColumn* add_banded_column(TField_property_rec* field, rv::GridView* view, rv::GridBand*& band,
                                      QString& band_caption);
    void fit_grid_width(QWidget* grid);
    // Cross columns (data option rep_col = "Y"): with a field order, the
    // field records' captions and shown flags of a view still to be built;
    // without one, the columns of a designed banded view.
    void apply_cross_columns(rv::GridView* view, Ttable_property_rec* table, const QStringList* field_order = nullptr);
    // Editor, caption, width, editable state and summary of one column.
    void setup_column(rv::GridColumn* column, TField_property_rec* field, const QString& caption, bool table_view);

    // --- grid layouts, band menu, column chooser (dbchild_layout.cpp) --------------------
    // The layout files' section: the form's name, "_" and the level above 0.
    QString layout_section(int level = 0) const;
    void load_grid_view_settings(QWidget* grid);
    void load_column_order(QWidget* grid);
    void load_band_order(QWidget* grid);
    void load_column_widths(QWidget* grid, int level);
    // All of the above for a table's freshly built grid, then its band menu.
    void load_grid_layout(Ttable_property_rec* table);
    void save_grid_view_settings(QWidget* grid);
    void save_column_order(Ttable_property_rec* table);
    void save_band_order(Ttable_property_rec* table);
    void save_grid_layouts() override;
    void build_band_menu(Ttable_property_rec* table, bool rebuild);
    // The column chooser filled for a band of a view (made on first use).
    TF_check_popu* fill_column_popup(rv::GridView* view, rv::GridBand* band);
    void Dgrid_MDBTableView1ColumnSizeChanged(rv::GridView* view, rv::GridColumn* column);
    void Dgrid_MDBBandedTableView1BandSizeChanged(rv::GridView* view, rv::GridBand* band);
    void cxDBTreeList1ColumnSizeChanged(rv::TreeList* tree, rv::GridColumn* column);
    void Dgrid_MBandPosChanged(rv::GridView* view, rv::GridBand* band);
    void Dgrid_MContextPopup(rv::GridView* view, const QPoint& pos, bool* handled);
    void p_bandClick(QAction* item);
    void p_fixedClick();
    void p_columnsClick(TF_check_popu* popup);
    // The selection popup's "p_fixed" item for the band under the mouse.
    void update_fixed_item();
    TF_check_popu* column_popup = nullptr;
    rv::GridView* popup_view = nullptr;
    rv::GridBand* popup_band = nullptr;

    // --- colour rules (dbchild_colors.cpp) ---------------------------------------------
    void set_row_colors();
    // The background a cell gets from the rules, or an invalid colour. A
    // view that shows another dataset than the table's (the summary level)
    // names it: its rows are read by the rules' field names. stored reads
    // the record's stored values, not the pending edit (the row is not the
    // one being inserted).
    QColor rule_color(Ttable_property_rec* table, int rec_no, rv::GridColumn* column, rv::Dataset* shown = nullptr,
                      bool stored = false);
    // Content style of designed grids: the last equal row rule, then the hook.
    int row_content_style(QObject* view, Ttable_property_rec* table, int rec_no, rv::GridColumn* column);
    // The table a view or tree with this tag paints.
    Ttable_property_rec* table_of_tag(int tag);

    // --- rights and current table (dbchild_cycle.cpp) -----------------------------------
    void set_cur_table(Ttable_property_rec* table);
    void show_audit_status(rv::Dataset* dataset);
    void set_float_editor(QWidget* editor) { float_editor = editor; }

    // --- sizes and floating editors (dbchild_size.cpp) ----------------------------------
    // The form-level size system, from the query parameters series_no and size_type.
    QString size_series, size_type;
    // The captions of the size columns in that system, by field number (upper
    // case): the size's text, or "N" when the size is not in the series.
    QMap<QString, QString> size_captions;
    void set_size_type(const QString& value);
    void set_size_series(const QString& value);
    // Captions and visibility of the columns standing for one size (option "size").
    void refresh_size_columns();
    // A size code as the text of a size system; prefix + code when the code
    // has no text there.
    QString convert_size_text(const QString& series, const QString& type, const QString& prefix,
                              const QString& value) const;
    void size_display_text(rv::Field& field, QString& text);
    void OnGetText_for_tran_size(rv::Field& field, QString& text, bool display);
    // The floating editor's view of the owner's size roles.
    TField_property_rec* series_field() const { return bill_role(QStringLiteral("series_type")); }
    TField_property_rec* size_type_field() const { return bill_role(QStringLiteral("size_type")); }
    TField_property_rec* size_field() const { return bill_role(QStringLiteral("size_field")); }

    // --- record cycle (dbchild_cycle.cpp) ------------------------------------------------
    void set_grid_edit_mode(Ttable_property_rec* table);
    bool delete_selected_rows();
    bool is_own_record(Ttable_property_rec* table);
    void set_new_row_defaults(const QString& table_no, rv::Dataset* dataset);
    void remember_row_values(rv::Dataset* dataset, bool clear);
    void default_value_of(const QString& text, bool& found, QString& value);
    void stamp_insert(rv::Dataset* dataset);
    void stamp_edit(rv::Dataset* dataset);
    void dbc_afterinsert(rv::Dataset& dataset);
    void dbc_mAfterEdit(rv::Dataset& dataset);
    void dbcAfterScroll(rv::Dataset& dataset);
    void dbc_mBeforeScroll(rv::Dataset& dataset);
    void dbc_mBeforeApplyUpdates(rv::ClientDataset& dataset);
    // Check state of the current record of a table: 0 not checked, 1 checked
    // at a level that still allows edits, 2 and above checked. The audit
    // flows fill it in; until then every record reads as not checked.
    virtual int record_check_state(Ttable_property_rec* table);
    // The form's share of the child-key message; true when the key was used.
    bool child_key_message(QKeyEvent* key);
    // The table of a dataset by its name (dbc_m "01", dbc_d "02", dbc_s "03",
    // else its last two characters).
    static QString table_no_of_dataset(const rv::Dataset* dataset);

    // --- validation and parameter mapping (dbchild_check.cpp) ---------------------------
    bool field_check_value(const QString& table_no, rv::Field* field, QString& message);
    void get_sys_or_param_value(const QString& name, bool& found, QString& value);
    bool map_query_params(rv::db::Params& params, rv::Dataset* source, const QStringList* results,
                          const QString& mapping);
    bool map_param_records(const QString& extend_no, rv::Dataset* source, const QString& mapping);
    void install_creator_guard();

    // --- numbering (dbchild_numbering.cpp) ----------------------------------------------
    void load_unique_defs();
    QString get_unique_no(TField_property_rec* rec, rv::Field* field);
    void apply_unique_numbers(const QString& when);
    void remember_last_rec_id(const QString& table_no, rv::Dataset* dataset);
    void maint_bill_seq(bool deleting);
    // Inside a delete's save: the numbers of the gap-free bills it deletes
    // become the released numbers to write with it (and only with it).
    void release_deleted_numbers();
    // The next line number of a table's rec_id field (n + 1, formatted);
    // when that no longer fits the field, the lowest number free, and empty
    // when none is.
    QString next_rec_id(TField_property_rec* rec, rv::Dataset* dataset);
    // Whether each rec_id field of a table has a number left for a new row;
    // says so when one has none.
    bool rec_ids_left(Ttable_property_rec* table, rv::Dataset* dataset);

    // --- saving (dbchild_save.cpp) -------------------------------------------------------
    // A value the save wrote into a dataset row, put back when it fails.
    struct Tsave_write {
        rv::ClientDataset* dataset;
        rv::Bookmark row;
        QString field;
        QVariant before;
        // The row had no pending change before the save wrote into it: it
        // is put back by dropping its change, so nothing stays pending.
        bool revert = false;
    };
    // The form's datasets that are no other table's master keep their
    // controls untold while a save runs; the controls are told once when it
    // is released (at the latest when it goes), the saved row made current
    // again before its own controls show it.
    class Tsave_quiet {
    public:
        Tsave_quiet(TF_dbchild& form, std::function<void()> keep_saved_row);
        ~Tsave_quiet();
        Tsave_quiet(const Tsave_quiet&) = delete;
        Tsave_quiet& operator=(const Tsave_quiet&) = delete;
        void release() noexcept;

    private:
        std::vector<rv::ClientDataset*> m_sets;
        rv::ClientDataset* m_saved = nullptr;
        std::function<void()> m_keep_saved_row;
    };
    // The numbers due at save of the current table (and of a new master
    // saved from a detail page, with the detail rows linked to it).
    void draw_save_numbers(std::vector<Tsave_write>& written);
    // Values a form of its own draws at save (codes, change numbers): run
    // inside the save's transaction after the numbers above, before any row
    // is applied. Each value goes in through save_write, so that a failed
    // save puts back what the row held and a retry draws anew. An error
    // stops the save with its own text.
    virtual void draw_form_values(std::vector<Tsave_write>& /*written*/) {}
    void save_write(std::vector<Tsave_write>& written, rv::ClientDataset* dataset, rv::Field* field,
                    const QVariant& value);
    void put_back(std::vector<Tsave_write>& written);
    // The sums a save writes into the header before it starts, remembered
    // so that a failed save puts them back.
    void remember_sum_writes(std::vector<Tsave_write>& written,
                             const std::vector<std::pair<QString, QVariant>>& before, rv::Bookmark row,
                             bool was_unmodified);
    // record_save's work; may raise (record_save keeps a silent save from it).
    bool save_document(bool show_messages);
    // A save refused: the text in a box, or kept for the caller of a silent
    // save. Always false.
    bool refuse_save(const QString& text, bool show_messages);
    // What is typed into an open editor of any of the form's grids or
    // controls, written into its row before a command checks or writes the
    // rows; raises rv::Abort when a field refused it (the user was told).
    void take_open_editors();
    // The refusal of a key the database already holds, in the form's words
    // (empty for any other failure).
    QString taken_key_text(const QString& engine_text);
    // A save whose commit was cut off by the loss of the server's
    // connection: the business database's transaction, and whether every
    // database had prepared its part by then. The next save of the same
    // edits learns how it ended before it writes anything again; a cancel
    // forgets it.
    struct Tsave_in_doubt {
        qint64 transaction = 0;
        bool prepared = false;
        // The keys the save wrote (numbers drawn at the save among them),
        // which the rows no longer hold once the save gave them back: the
        // document and row found again when the stored one is read.
        QVariant master_key;
        QVariant row_key;
        // The document's rows as the save wrote them (sent) and as the page
        // kept them once the save was refused (left): what the user changes
        // afterwards is told from them, and goes over the stored document
        // when the save turns out stored.
        struct Trow {
            rv::Bookmark row;
            QVariant key;
            QVariantList sent, left;
        };
        struct Ttable {
            Ttable_property_rec* table = nullptr;
            // The master row the rows were shown for.
            rv::Bookmark parent;
            std::vector<Trow> rows;
        };
        std::vector<Ttable> tables;
    };
    std::optional<Tsave_in_doubt> save_in_doubt;
    // How the save in doubt ended, once the databases are attached again:
    // 1 committed, 0 not, 2 its parts still in limbo, -1 not known yet.
    int save_in_doubt_outcome();
    // The rows of the save in doubt, as written (sent) or as left on the
    // page after the refusal.
    void note_in_doubt_rows(bool sent);
    // The save in doubt was stored: what the user changed on the page after
    // its refusal is laid over the stored document, read again, and saved
    // as a change of it; what cannot be laid over it is named to the user.
    // Nothing when nothing was changed (the caller reads the page again).
    std::optional<bool> save_edits_after_doubt(const Tsave_in_doubt& in_doubt, bool show_messages);

    void run_save_warnings();
    void check_master_state(QString& message);
    void refresh_saved_record(Ttable_property_rec* table);

    // --- bill fields and record state (dbchild_bill.cpp) ----------------------------------
    // 0 no key condition, 100 unchanged, 110 changed by another user, 222 checked.
    int get_record_state(Ttable_property_rec* table, rv::Dataset* dataset, int kind);
    void set_bill_fields();
    void check_bill_fields();
    void on_bill_type_field_change(rv::Field& field);
    bool bill_type_right(int kind, const QString& bill_type);

    // --- bill amounts and prices (dbchild_amounts.cpp) ------------------------------------
    // The role texts the price procedure is asked with.
    struct Tprice_query {
        QString bill_type, bill_no, rec_id, src_type, src_no, src_id, obj_no, obj_mat_no, opr_no, part_no, mat_no,
            date, qty, dw, cur_no, cur_rate, tax_type, tax_rate, tax_base;
    };
    // Runs the price procedure: the proposed price at the bill's price
    // digits, the process and material prices ("0" when empty). False after
    // the error box, the outputs untouched. The procedure's message goes to
    // last_error and the status bar.
    bool get_price_ext(const QString& prc_name, const Tprice_query& query, QString& mat_price, QString& opr_price,
                       QString& price);
    // The payment-condition dates of prc_get_pay_con_date; nothing without a
    // condition number or reference date.
    void get_pay_con_date(const QString& obj_no, const QString& con_type, const QString& con_no,
                          const QString& acr_date, QString& pre_rec_date, QString& pre_cash_date,
                          QString& reb_rec_date, QString& reb_cash_date, QString& rebate);
    // Prices are proposed only while this is on (set at each activation).
    bool price_switch = false;

    // --- lookups and value help (dbchild_lookup.cpp) ---------------------------------
    bool open_field_select(QWidget* control, const QString& field_name, const QString& text,
                           TField_property_rec* rec, Ttable_property_rec* table, bool float_flag);
    void focus_field_changed(QWidget* control);
    // Where the focus went, for every layout: the values typed into a
    // grid's row looked up when the grid is left, and the user told when he
    // enters the panel of a table other than the one whose row he edits.
    void focus_moved(QWidget* old, QWidget* now);
    // The table whose grid (in_grid) or edit panel holds the widget.
    Ttable_property_rec* table_of_widget(const QWidget* w, bool& in_grid) const;
    bool button_field_float(rv::Field* field);
    void copy_fields_by_alias(rv::Dataset* result, rv::Dataset* target, Tfield_link* link,
                              Ttable_property_rec* table);
    void params_from_aliases(rv::db::Params& params);
    static TField_property_rec* get_field_property_by_alias(TF_dbchild* form, const QString& table_no,
                                                            const QString& alias);
    QString control_field_name(QObject* control) const;
    QString control_edit_value(QObject* control) const;
    QString control_text(QObject* control) const;
    bool is_last_edit_field(const QString& field_name) const;
    // The keyboard input method cannot be switched portably: both do nothing.
    void ime_remember(const QString& /*field_name*/) {}
    void ime_restore(const QString& /*field_name*/) {}
    // Published handlers of the edit controls and grids.
    void dbedit_ondbclick(QWidget* control);
    void dbgrid_ButtonClick(rv::GridColumn* column, const QString& editor_text);
    void oncomboboxenter(QWidget* control);
    void oncomboboxexit(QWidget* control);
    void dbedit_onexit(QWidget* control);
    // Value help on a designed or made edit control: double-click and leave.
    void hook_value_help(QWidget* control);
    // After the build: value help on the controls and grid buttons, related
    // and calculated fields, size and change-order fields.
    void install_value_help();
    // The grid's focused column changed (grid_focus: the grid has the focus).
    void grid_column_changed(rv::GridColumn* previous, rv::GridColumn* current);
    // A value the user entered into a field that carries a query lookup is
    // looked up before the row can be stored: when the field is left (a
    // grid's column, a panel's box), else at the save. One entry per field
    // and row; a row's bookmark is invalid while the row is being inserted.
    struct Tpending_lookup {
        QPointer<rv::Dataset> dataset;
        rv::Bookmark row;
        QString field;
        bool refused = false; // looked up strictly and not found: the row may not be stored
        bool written = false; // put there by the program (a scan, an import, a script): looked up without a dialog
        // The row's fields written after the code, in the order of their
        // last write: the look-up lands before them, so they keep what was
        // given.
        QStringList given;
    };
    std::vector<Tpending_lookup> pending_lookups;
    Tselect_rec* field_lookup(TField_property_rec* rec, Ttable_property_rec* table);
    bool must_exist(const TField_property_rec* rec) const;
    void note_typed_value(rv::Field& field);
    // A code written into a field whose codes must exist by anything other
    // than its lookup waits for the lookup like a typed one.
    void note_written_value(rv::Field& field);
    void note_value(rv::Field& field, bool written);
    // A value written into a row whose code still waits for its look-up.
    void note_given_value(rv::Field& field);
    bool replaying_given = false;
    // Set while a lookup runs without the user: it opens no dialog and shows
    // no box; what it refuses is added here instead.
    QString* quiet_lookup = nullptr;
    bool looking_up_all = false; // the save looks up every value waiting
    bool lookup_settled = false; // the last query lookup took a row
    // While the save looks up the codes of many lines without the user: the
    // answers of the lookups run so far, by their text and parameters, so
    // that a code on a thousand lines is asked once.
    QHash<QString, rv::DataPacket>* lookup_answers = nullptr;
    std::unique_ptr<rv::ClientDataset> lookup_answer;
    bool said_quietly(const QString& text);
    // The line a message names: its number (序号) when the table numbers its
    // lines, else its place.
    QString line_name(Ttable_property_rec* table, rv::Dataset* dataset, int recno);
    void pending_lookup_posted(rv::Dataset& dataset);
    void pending_lookup_cancelled(rv::Dataset& dataset);
    void pending_edit_cancelled(rv::Dataset& dataset);
    Tpending_lookup* pending_lookup_of(rv::Field* field, bool refused_too = false);
    void forget_pending_lookup(rv::Field* field);
    bool run_pending_lookup(rv::Field* field, QWidget* control, bool enter = false);
    void look_up_left_control(QWidget* control);
    // Every value still waiting for its lookup is looked up; false, with
    // the message, when a row holds a value its lookup refused.
    bool run_pending_lookups(QString& message, bool quiet = false);
    // The codes written into the dataset's current row without their lookup
    // are looked up now, without the user; false, with why, when one names
    // no row of its lookup (a scan or an import refuses that row alone).
    bool look_up_written_codes(rv::Dataset& dataset, QString& message);
    // The current row, being filled when what filled it was refused, goes:
    // whole when it was never stored (a lookup may have posted it), else
    // back to what it held.
    void drop_row_begun(rv::Dataset& dataset);
    void look_up_rows_left(rv::Dataset* only);
    void look_up_rows_left_later(rv::Dataset& dataset);
    // The values waiting in the current row of the dataset (of every
    // dataset with none) looked up where the row is.
    void look_up_current_rows(rv::Dataset* only);
    bool visiting_rows = false;
    void focus_save_button();
    QPointer<QObject> cur_control;       // the data-bound control or column that last got the focus
    bool focus_changing = false;         // no re-entry of focus_field_changed
    int focus_run = 0;                   // counts runs, so a nested run is seen
    bool last_field_flag = false;        // the grid's focused column is the table's last editable one
    rv::Field* select_field = nullptr;   // the field whose lookup runs
    bool lookup_pending = false;         // a price form's bill field is being looked up
    TField_property_rec* price_cust_field = nullptr;
    TField_property_rec* price_item_field = nullptr;

    // --- calculated and related fields (dbchild_calc.cpp) ---------------------------
    void ralate_field_change(rv::Field& field);
    void on_field_change(rv::Field& field);
    // Makes on_field_change the field's change handler, unless it has one:
    // rules of a form then hear of changes no calculated field depends on.
    void watch_field_change(TField_property_rec* rec);
    void watch_field_changes(const QString& table_no, std::initializer_list<const char*> field_nos);
    void bind_calc_field(TField_property_rec* rec);
    void calc_field_run(TField_property_rec* source, TField_property_rec* calc);
    void calc_run_sql(const QString& text, TField_property_rec* calc, rv::Field* sender);
    void calc_run_prc(const QString& name, TField_property_rec* calc, rv::Field* sender);
    bool mark_field_busy(rv::Field* field, bool on);
    void bind_size_fields();
    void create_size_fields(rv::ClientDataset* dataset, const QString& table_no);
    void dbc_mCalcFields(rv::Dataset& dataset);
    void free_size_fields();
    void bind_chg_opr_fields();
    void on_chg_opr_field_change(rv::Field& field);
    void apply_chg_opr(rv::Field* field);
    struct Tcalc_rec {
        QString field_no;
        QString dataset_name;
        TField_property_rec* rec = nullptr;
    };
    std::vector<Tcalc_rec> size_fields;
    QList<QPair<QString, rv::Field*>> busy_fields;
    int calc_depth = 0;       // nesting of field-change chains
    bool calc_stopped = false; // a chain went too deep; unwinding

    // Depth-first: the first (last) enabled leaf control with a tab stop.
    // find_first_focus_ctrl raises "pointer_null" for no container.
    static QWidget* find_first_focus_ctrl(QWidget* container);
    static QWidget* find_last_focus_ctrl(QWidget* container);

    // --- audit flows, query parameters, custom queries (dbchild_query.cpp) -------
    // The flows in load order (check_props holds them).
    std::vector<Tcheck_property_rec*> check_flows() const;
    Tcheck_property_rec* get_check_property(const QString& table_no, const QString& check_id) const;
    Tcheck_property_rec* add_check_property(const QString& table_no, const QString& check_id);
    void free_check_properties();
    // The four select texts of table "01"; empty on success, else the message.
    QString check_build_multilevel_sql();
    void set_cur_check(Tcheck_property_rec* flow);
    // Points the master's check controls and columns at the current flow.
    virtual void bind_check_columns();

    // --- the audit action (dbchild_audit.cpp) ------------------------------------------
    // Binds every flow to its table's four check fields, controls and columns.
    void set_check_captions();
    // A menu item named with a two-character prefix and a check_id makes
    // that flow of the current table current.
    void check_menu_click(QObject* sender);
    // Which fields of the current table stay editable on a checked record.
    void set_edit_when_checked(Tcheck_property_rec* flow);
    bool edit_when_checked_on = false;
    // The action over every selected row of the flow's grid, each row in a
    // transaction of its own.
    void check_batch(Tcheck_property_rec* flow);
    // Writes or deletes a multi-level flow's CMSCK row by the flow's status.
    void write_check_record(Tcheck_property_rec* flow);
    // 0 not checked; 1 checked at a flow the walk reached after passing the
    // current one unchecked; 2 checked at the current flow or above it.
    int is_record_checked(Ttable_property_rec* table, bool skip_current);
    // The state a change of the table's current row meets, as the document
    // holds it: a line belongs to its header, so a checked header closes its
    // lines; and the flows other programs keep on the same tables count as
    // well, so no layout of a document changes what another one checked.
    // None (nullptr) asks for the document as a whole. 0, 1 or 2 as
    // record_check_state.
    int document_check_state(Ttable_property_rec* table);
    // 2 when the stored header of the document whose lines the table holds
    // is checked (or void), else 0: for lines whatever the page holds of
    // their header. Errors go to the caller.
    int stored_document_state(Ttable_property_rec* table);
    // The documents whose stored header is checked (or void), each as the
    // values of `links` (the header's columns its lines link by, given
    // back) joined by document_key. Errors go to the caller.
    QSet<QString> checked_documents(QStringList& links);
    static QString document_key(const QStringList& values);
    QStringList header_check_columns(Ttable_property_rec* master);
    // 2 when a flow another program keeps on the table's business table
    // holds its current row checked (or void), else 0.
    int others_check_state(Ttable_property_rec* table);
    // Whether a row in that check state may still be modified (0, or a
    // lower level whose flow leaves fields open).
    bool checked_row_editable(Ttable_property_rec* table, int state) const;
    // The refusal of a save that would write a checked document, or empty.
    QString checked_document_refusal();
    // Flows of other programs on tables this form may show, loaded with the
    // form's own flows: by table name, the status column or multi-level id.
    struct Tothers_check {
        QString table_name;
        QString check_field;
        int check_id = 0;
        bool multilevel = false;
    };
    std::vector<Tothers_check> others_checks;
    void load_others_checks();
    // The check dialog shown before a check of a flow with show_form (the
    // form library installs it): false cancels the check.
    static std::function<bool(TF_dbchild*, Tcheck_property_rec*, Tprogram_rec*)>& check_dialog();
    // The operation records of the check procedures, built once per run.
    std::map<QString, std::unique_ptr<Textend_rec>> check_operations;
    bool run_check_edge(Tcheck_property_rec* flow, bool begin);
    QString def_check_id;
    bool has_several_checks = false, has_multilevel = false, has_detail_checks = false;
    QString select_plain, select_multilevel, select_prior_multilevel, select_prior_plain;
    // Extension "00": the query parameters and whether the dialog shows.
    void load_extend_00();
    // The statistics view's prefix (" with temp_<program> as (...)").
    QString stat_prefix;

    // --- statistics view of the master grid (dbchild_stat.cpp) -----------------------
    // Rebuilds (or removes) level 1 of the table's grid from its statistics key.
    void build_stat_view(Ttable_property_rec* table);
    // The summary levels shown summed anew from the rows just read again,
    // each grid keeping the level in front and the summary its row.
    void refresh_stat_views();
    // The per-row text of the cross groups that hold values, written into target.
    static void fill_group_text(rv::Dataset* dataset, rv::GridView* view, rv::Field* target, int group_size,
                                int first_band, int first_column);
    // The data source of the statistics level; it outlives the level's views.
    rv::DataSource* dsr_stat = nullptr;
    // The query conditions' parameter names start with this prefix.
    static QString query_param_prefix();
    // Parameters of extension "00" with a default take its computed value.
    void fill_query_defaults(rv::db::Params& params);

    // --- extension operations (dbchild_extend.cpp, dbchild_extend_dll.cpp) ------
    // The extension started last, and the modal result of the last parameter
    // dialog (1 after OK).
    Textend_rec* cur_extend = nullptr;
    int extend_dialog_result = 0;
    bool exec_extend_prc(Textend_rec* extension);
    bool run_sql_extend(Textend_rec* extension);
    // Before a run: the parameter dialog when the extension shows one (its
    // values kept for the next time), else the question when it asks one.
    // False when the user did not go on.
    bool extend_go_ahead(Textend_rec* extension, rv::db::Params* params);
    // Every parameter a text parameter holding null, sized by its record.
    void init_extend_params(rv::db::Params& params, const QString& extend_no);
    // The plug-in parameters from the extension's parameter records.
    void fill_extend_parameters(rv::db::Params& parameters, const QString& extend_no);
    // The popup menu of a table (extension and assist items; the table
    // record's assist_menu), made on first use; it opens on the table's grid
    // rows once attach_table_popups ran after the build.
    QMenu* table_popup(const QString& table_no);
    void attach_table_popups();
    void load_assist_menus(Ttable_property_rec* table);
    Tass_rec* get_or_add_ass_rec(const QString& key);
    void free_assist_list();
    // Plug-in libraries: the exchange list lives as long as the form.
    bool load_dll(const QString& name, void*& handle);
    QString dll_get_params(void* handle);
    void dll_get_result(void* handle, QString& text);
    bool exec_extend_dll(Textend_rec* extension);
    // The number a plug-in gives for a field (unique_type "dll").
    QString get_dll_unique_no(TField_property_rec* rec, rv::Field* field);

    // --- data exchange file (dbchild_exchange.cpp) --------------------------------------
    // The open exchange file: written by export_data_file, read from
    // read_data_file_header to the end of import_data_file (or close_data_file).
    std::unique_ptr<QFile> data_file;
    // Opens the file and reads its header; on success the file stays open at
    // its table section and header describes it, else error says why.
    bool read_data_file_header(const QString& file_name, QString& header, QString& error);
    // Applies the open file in one transaction (mode 0 adds missing rows, 1
    // updates, 2 both); show also puts the file's rows into the form. False
    // (with the message shown) when anything failed: then nothing is written.
    // outcome, when given, tells how many rows the file held and how many
    // went to the database.
    bool import_data_file(bool show, int mode, Texchange_outcome* outcome = nullptr);
    bool form_is_empty();
    void close_data_file();
    void write_separator();
    void read_separator();

    // --- spreadsheet import -----------------------------------------------------------
    // Shows the import dialog for the form's current table (F2); the form
    // library installs it.
    static std::function<void(TF_dbchild*)>& import_dialog();

    // --- barcode input (dbchild_barcode.cpp) --------------------------------------------
    Tbar_rec scan_rule;  // program data bar_no
    Tbar_rec query_rule; // program data query_bar_no
    // value type + " " + scanned code -> stored value
    QHash<QString, QString> bar_values;
    bool has_barcode_fields = false;
    bool load_barcode_rules();
    void load_barcode_rule(Tbar_rec& rule);
    void add_barcode_item(TField_property_rec* field);
    // Applies one cut code (or a control code) to the form; message stays
    // empty on success.
    virtual void input_barcode(const QString& code, Tbar_rec* rule, QString& message);
    bool process_barcode(const QString& code, Tbar_rec* rule, QString& message);
    bool find_barcode_row(Tbar_rec& rule, Ttable_property_rec* table);
    // F3: the barcode window for the scanning rule, while a row of the
    // rule's table is being added.
    bool open_barcode_window();
    static Tbarcode_window*& barcode_window();

    // --- picture and document fields (dbchild_blob.cpp) ---------------------------------
    TField_property_rec* cur_blob_field = nullptr;
    bool blob_changed = false; // a file was loaded into a field of the row since the save
    // The key text of the picture each field showed last.
    QHash<TField_property_rec*, QString> blob_key_values;
    QPointer<QWidget> img_popup_ctrl; // the picture box the popup p_img opened on
    QPointer<QWidget> img_viewer;
    QObject* blob_filter = nullptr;
    bool blob_menu_attached = false;
    // The file dialog the field handlers ask (caption, save); replaceable.
    static std::function<QString(QWidget*, const QString&, bool)>& blob_file_dialog();
    TField_property_rec* blob_field_of(QWidget* ctrl);
    void blobfield_click(QWidget* ctrl, Qt::KeyboardModifiers modifiers);
    void blobfield_MouseDown(QWidget* ctrl, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                             bool double_click);
    void blobfield_dbclick(QWidget* ctrl);
    void P_downClick();
    void p_output_imgClick();
    void draw_blob_placeholder(QWidget* image, TField_property_rec* rec);
    bool load_blob_file(QWidget* ctrl, const QString& file, TField_property_rec* rec);
    void show_blob(QWidget* ctrl, TField_property_rec* rec, bool after_load);
    void show_blob_viewer(TField_property_rec* rec, rv::DataSource* source);
    QString get_blob_key(TField_property_rec* rec);
    void fill_blob_keys(TField_property_rec* rec, rv::Dataset* store);
    void refresh_vimg_fields(const QString& table_no);
    void clear_image_placeholders();
    void toggle_blob_view(TField_property_rec* rec);
    void attach_blob_handlers(QWidget* ctrl);
    bool blob_event(QObject* watched, QEvent* event);
    // Writes content into the private folder and has the desktop open it.
    void open_blob_content(TField_property_rec* rec, const QByteArray& content, const QString& ext);
    void open_blob_file(const QString& path);

    // --- selected rows, row operations and row moves (dbchild_select.cpp) ----------------
    // One entry per selected row, each the key values in key-field order:
    // filled by a drag start and by collect_selected_keys.
    std::vector<QVariantList> dragged_keys;
    int drop_row = -1; // the view row a drop landed on; -1: take it from the point
    void bind_sel_flag_fields();
    void bind_return_data_field();
    void init_row_moves();
    // The key values of the current table's selected rows into dragged_keys;
    // key_names gets the key fields joined with ";". False after the error box.
    bool collect_selected_keys(QString& key_names);
    // Marks the current table's rows: 0 "Y", 1 "N", 2 inverts.
    void mark_rows(int how);
    // Sets the selection mark of the dataset's current row.
    void set_row_mark(rv::ClientDataset* ds, rv::Field* sel, bool on);
    // The marks of a detail's rows (by their keys) for the master row they
    // were set under: its rows read again for that row get them back.
    struct Tkept_marks {
        QString master;
        QHash<QString, bool> rows;
    };
    std::map<rv::Dataset*, Tkept_marks> kept_marks;
    bool restoring_marks = false;
    void restore_row_marks(rv::Dataset& dataset);
    // The extension's procedure once per selected row of the table ("01"
    // when empty), the row current while it runs. False after an error
    // (shown) or a row not found.
    bool run_extend_per_row(Textend_rec* extension, const QString& table_no);
    // The marked rows' keys into temp_<program>_<table> for the extension's
    // procedures (data option sel_data "Y"). False after the error box.
    bool make_temp_table(Textend_rec* extension);
    void P_selClick();
    void p_clrClick();
    void p_unselClick();
    void P_set_valueClick();
    void P_set_ordClick();
    void p_selectPopup();
    void p_ExpandClick();
    void p_CollapseClick();
    void p_filtered_gridClick();
    void p_filtered_dbClick();
    void Dgrid_MDBTableView1StartDrag(rv::GridView* view);
    bool Dgrid_MDBTableView1DragOver(rv::GridView* view, int row);
    void Dgrid_MDBTableView1DragDrop(rv::GridView* view, int row);
    // The selection popup over a grid of a table that groups (can_group);
    // that table becomes the current one when the form is not editing.
    bool show_select_popup(QWidget* grid, const QPoint& global_pos);
    // The table grid a view belongs to (the view itself, or its grid control).
    QWidget* grid_of_view(rv::GridView* view) const;

    // --- bill-type visibility (dbchild_bill.cpp) -------------------------------------------
    void set_bill_type_filter();

    // --- change history and favourites (dbchild_history.cpp) ----------------------------
    // Shows (on) or removes the "原始" rows of a change form's current table;
    // true when it acted. The rows never become changes to save.
    bool show_change_history(bool on);
    // Removes the "原始" rows the menu item showed, before a record is added
    // or modified: they are no rows of the record. The row the user was on
    // (or the changed row after a "原始" one) stays current.
    void put_away_change_history();
    void p_show_chgClick();
    void p_collectClick();
    void add_collect(Ttable_property_rec* table);

    // --- field collections (dbchild_collect.cpp) -----------------------------------------
    std::vector<std::unique_ptr<Tfgroup_property_rec>> fgroup_list;
    std::vector<Tfgroup_property_rec*> field_collections() const;
    void load_field_collections(rv::ClientDataset& cache, const QString& table_no);
    void add_collection_columns(Ttable_property_rec* table);
    Tfgroup_property_rec* add_field_collection(const QString& collect_no);
    Tfgroup_property_rec* get_field_collection(const QString& collect_no);
    void free_field_collections();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A closed page keeps its form for the next opening: the grids' column
    // order and visibility are written now, not only when the form is freed.
    void closeEvent(QCloseEvent* event) override;
    // Runs a start-up statement through the SQL extension runner, in a
    // transaction of its own and without a success message; a failure is
    // shown by the runner.
    virtual void run_startup_statement(const QString& key, const QString& sql);

private:
    void make_components();
    void prepare_local_folder();
};

// The procedure call of an upper-cased "NAME:ARG1,ARG2," numbering text: the
// name before the first ":" and the arguments from that ":" (at most two).
void split_unique_call(const QString& upper, QString& name, QString& args);

// A whole number written with a number format such as "0000", "#000" or
// "#,##0" (line numbers).
QString format_whole_number(qint64 n, const QString& format);

// A field numbered at save (unique_type and unique_data set, unique_before empty).
bool due_at_save(const TField_property_rec* rec);

// Unit-level lookups of the records (null form or list: none).
Ttable_property_rec* get_table_property(TF_dbchild* form, const QString& table_no);
TField_property_rec* get_field_property(TF_dbchild* form, const QString& table_no, const QString& field_no);

// The data form's start-up statement keys: "sql" or "sql" followed by a whole
// number (sql1, sql12), with a value that is not blank; in data order.
QList<QPair<QString, QString>> startup_statement_keys(const QStringList& program_data);

// The form's local file folder under a base folder: base/<user>/<program>,
// made owner-only. Empty when it cannot be made safely (a link on the way,
// a folder of another owner).
// The select of the rows before their change: the table's select over its
// log table (the table name, as a whole name only, becomes the log's), keyed
// on the previous change number.
QString change_history_sql(const QString& query_sql, const QString& table_name, const QStringList& key_fields);

// One field collection of the program: columns a user may add to a table.
struct Tfgroup_property_rec {
    QString collect_no, collect_nm, table_no, table_name;
    std::unique_ptr<QStringList> fields; // field name = column expression
    QObject* check_list = nullptr;       // the query dialog's list, once built
};

// Whether a file would run as a program when opened (by its suffix, or a
// "#!", ELF or MZ head): such files are not handed to the desktop.
bool blob_is_program(const QString& file_name, const QByteArray& head);
// A plain file name inside the form's folder from a key text and an extension.
QString blob_temp_name(const QString& key, const QString& ext);

QString make_local_folder(const QString& base, const QString& user_no, const QString& program_no,
                          bool* emptying_failed = nullptr);
