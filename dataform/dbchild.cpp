// TF_dbchild: components, construction, creation, release.

#include "dataform/dbchild.h"
#include "dataform/extend_run.h"
#include "dataform/float_window.h"

#include "shell/main_window.h"
#include "shell/session_lists.h"

#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"

#include "platform/data/column_text.h"
#include "platform/db/connection.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <QApplication>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QShowEvent>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>

namespace {

// A missing program record reads as false, so callers may pass a null program.
bool data_flag(const Tprogram_rec* program, const char* key)
{
    return program
        && rv::yes_no(list_value(program->data, QString::fromLatin1(key)), Qt::CaseInsensitive);
}

// A folder we may use: a real folder (no link), ours, owner-only.
bool own_folder(const QByteArray& path)
{
    // lstat looks at the entry itself where stat would follow a link, so a symbolic link to a
    // folder fails the S_ISDIR test below.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    // The owner test comes before the chmod, so a folder of another user is refused, not changed.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // The mask 077 picks the group and other bits: mode 0755 leaves 055 and is narrowed to 0700,
    // while 0700 leaves 0 and needs no chmod. A folder that cannot be narrowed is refused.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// Makes the folder (owner-only) or accepts an existing one of ours.
bool make_own_folder(const QString& path)
{
    // mkdir wants the path in the file system's own encoding, and it makes one level only, so the
    // parent has to exist already.
    const QByteArray p = QFile::encodeName(path);
    // EEXIST is no failure yet: something is there, and own_folder decides whether it is a folder
    // of this user. The other errors end here.
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return own_folder(p);
}

// True for a name that can stand as one single step of a path. Separators, "." and ".." would lead
// elsewhere, and a null character would cut the name short in the system calls.
bool safe_name(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

// Collects the "sql", "sql1", "sql12" lines of the program data. Lines without "=", with another
// key or with a blank value are skipped; a key given twice is returned twice.
QList<QPair<QString, QString>> startup_statement_keys(const QStringList& program_data)
{
    // The anchors make the whole key match: "SQL12" is taken, "sql_1" and "mysql1" are not. Being
    // static, the expression is compiled once.
    static const QRegularExpression key_re(QStringLiteral("^sql[0-9]*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    QList<QPair<QString, QString>> out;
    for (const QString& line : program_data) {
        // The first "=" splits the line, since statements hold more of them: "sql1=update t set
        // a=1" gives the key "sql1" and the value "update t set a=1".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The value is kept as written, blanks included; trimming serves just the test for a blank
        // one.
        const QString value = line.mid(eq + 1);
        if (key_re.match(key).hasMatch() && !value.trimmed().isEmpty())
            out.append({key, value});
    }
    return out;
}

// Returns base/user/program with a closing slash, or an empty string as soon as one level is
// refused. Each level goes through make_own_folder, so a link or a folder of another owner
// anywhere from the base down stops it.
QString make_local_folder(const QString& base, const QString& user_no, const QString& program_no,
                          bool* emptying_failed)
{
    // Cleared before the first return, so a refused folder does not leave an old value with the
    // caller.
    if (emptying_failed)
        *emptying_failed = false;
    // The two numbers become path steps, hence the test of both before anything is made on disk.
    if (base.isEmpty() || !safe_name(user_no) || !safe_name(program_no))
        return QString();
    QString path = QDir::cleanPath(base);
    if (!make_own_folder(path))
        return QString();
    // The levels are made from the top down because each mkdir needs its parent: first base/user,
    // then base/user/program.
    for (const QString& part : {user_no, program_no}) {
        path += QLatin1Char('/') + part;
        if (!make_own_folder(path))
            return QString();
    }
    // Files that cannot be removed do not withdraw the folder: the path is still returned, and the
    // flag tells the caller about the leftovers.
    QStringList failed;
    if (!folder_delete(path, false, &failed) && emptying_failed)
        *emptying_failed = true;
    return path + QLatin1Char('/');
}

// ---------------------------------------------------------------------------

QStringList TF_dbchild::style_names()
{
    // The position of a name is its key: make_components pairs this list by index with its colour
    // table, so a name added or moved here needs the same change there.
    return {QStringLiteral("stBlueDark"),   QStringLiteral("stGold"),       QStringLiteral("stBlueLight"),
            QStringLiteral("stBlueBright"), QStringLiteral("stYellowLight"), QStringLiteral("stGreyLight"),
            QStringLiteral("stBlueSky"),    QStringLiteral("cxGreen"),      QStringLiteral("cxnoenable"),
            QStringLiteral("cxerror"),      QStringLiteral("cxwarn")};
}

TF_dbchild::TF_dbchild(QWidget* owner) : TF_child(owner)
{
    setWindowTitle(QStringLiteral("F_dbchild"));
    table_props = std::make_unique<Ttable_list>();
    field_props = std::make_unique<Tfield_list>();
    // The six lists share one element type, which lets one loop make them; free_lists resets the
    // same six.
    for (auto* list : {&check_props, &collect_props, &assoc_list, &report_list, &barcode_items, &calc_list})
        *list = std::make_unique<std::vector<std::shared_ptr<void>>>();
    for (QStringList& l : bar_lists)
        l.clear();
    make_components();
    // With the form as context object, the connection ends when the form is destroyed, although
    // qApp lives on.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { focus_moved(old, now); });
}

// Builds the parts that do not depend on metadata. Rows run from the query through the provider to
// the client dataset, and for the master on to the data source the controls bind to; the report
// chain has the same shape without a data source. The form is the Qt parent of these objects and
// so frees them.
void TF_dbchild::make_components()
{
    // Without the data module the queries are made with no connection, so the form itself can
    // still be constructed.
    rv::db::Connection* erp = Dm_Data ? &Dm_Data->morvi_erp : nullptr;
    dbs_m = new rv::SqlQuery(erp, this);
    dbs_m->setObjectName(QStringLiteral("dbs_m"));
    prd_M = new rv::Provider(this);
    prd_M->setObjectName(QStringLiteral("prd_M"));
    prd_M->setDataset(dbs_m);
    // The provider asks the form for its table name through this hook; the destructor clears it
    // before the form's parts go.
    prd_M->onGetTableName = [this](rv::Provider& p) { return prd_MGetTableName(p); };
    hook_provider_messages(prd_M);
    dbc_m = new rv::ClientDataset(this);
    dbc_m->setObjectName(QStringLiteral("dbc_m"));
    dbc_m->setProvider(prd_M);
    dsr_M = new rv::DataSource(this);
    dsr_M->setObjectName(QStringLiteral("dsr_M"));
    dsr_M->setDataset(dbc_m);
    // This dataset gets no provider here, unlike dbc_m and dbc_rpt.
    dbc_update = new rv::ClientDataset(this);
    dbc_update->setObjectName(QStringLiteral("dbc_update"));
    dbs_rpt = new rv::SqlQuery(erp, this);
    dbs_rpt->setObjectName(QStringLiteral("dbs_rpt"));
    prd_rpt = new rv::Provider(this);
    prd_rpt->setObjectName(QStringLiteral("prd_rpt"));
    prd_rpt->setDataset(dbs_rpt);
    dbc_rpt = new rv::ClientDataset(this);
    dbc_rpt->setObjectName(QStringLiteral("dbc_rpt"));
    dbc_rpt->setProvider(prd_rpt);

    // The picture popup; its handlers come with the image fields.
    p_img = new QMenu(this);
    p_img->setObjectName(QStringLiteral("p_img"));
    QMenu* show_mode = p_img->addMenu(QStringLiteral(" 显示方式"));
    show_mode->addAction(QStringLiteral("自动显示"));
    show_mode->addAction(QStringLiteral("单击显示"));
    p_img->addAction(QStringLiteral("导入图片"));
    p_img->addAction(QStringLiteral("导出图片"))->setObjectName(QStringLiteral("p_output_img"));
    p_img->addAction(QStringLiteral("查看图片"));

    // The grid popup of the selection commands.
    p_select = new QMenu(this);
    p_select->setObjectName(QStringLiteral("p_select"));
    // Makes a menu item with an object name, by which it can be found again whatever its caption
    // says, and returns it so that the caller can connect or hide it.
    auto item = [this](const QString& caption, const char* name) {
        QAction* a = p_select->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    auto separator = [this](const char* name) {
        QAction* a = p_select->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    connect(item(QStringLiteral("全选"), "P_sel"), &QAction::triggered, this, &TF_dbchild::P_selClick);
    connect(item(QStringLiteral("清除"), "p_clr"), &QAction::triggered, this, &TF_dbchild::p_clrClick);
    connect(item(QStringLiteral("反选"), "p_unsel"), &QAction::triggered, this, &TF_dbchild::p_unselClick);
    separator("p_split1");
    connect(item(QStringLiteral("展开"), "p_Expand"), &QAction::triggered, this, &TF_dbchild::p_ExpandClick);
    connect(item(QStringLiteral("收缩"), "p_Collapse"), &QAction::triggered, this, &TF_dbchild::p_CollapseClick);
    separator("N1");
    connect(item(QStringLiteral("赋值"), "P_set_value"), &QAction::triggered, this, &TF_dbchild::P_set_valueClick);
    connect(item(QStringLiteral("排序"), "P_set_ord"), &QAction::triggered, this, &TF_dbchild::P_set_ordClick);
    // Hidden items stay in the menu under their names, so they can be shown later without being
    // rebuilt.
    item(QStringLiteral("收藏"), "p_collect")->setVisible(false);
    separator("N9")->setVisible(false);
    item(QStringLiteral("下载"), "P_down");
    item(QStringLiteral("上传 "), "P_up")->setVisible(false);
    N3 = separator("N3");
    // Starts disabled; FormCreate hides it together with the separator N3 unless the program is a
    // change form.
    p_show_chg = item(QStringLiteral("显示变更"), "p_show_chg");
    p_show_chg->setEnabled(false);
    connect(item(QStringLiteral("固定"), "p_fixed"), &QAction::triggered, this, &TF_dbchild::p_fixedClick);
    separator("N4");
    // Qt calls slots in the order they were connected, so the "p_fixed" item is brought up to date
    // before p_selectPopup runs.
    connect(p_select, &QMenu::aboutToShow, this, &TF_dbchild::update_fixed_item);
    connect(p_select, &QMenu::aboutToShow, this, &TF_dbchild::p_selectPopup);
    QMenu* filter_mode = p_select->addMenu(QStringLiteral("筛选方式"));
    filter_mode->menuAction()->setObjectName(QStringLiteral("p_filter"));
    // An action group is exclusive by default, so ticking one filter mode unticks the other.
    // Neither is ticked here.
    auto* modes = new QActionGroup(filter_mode);
    const struct {
        const char* caption;
        const char* name;
        void (TF_dbchild::*handler)();
    } filter_items[] = {{"高级", "p_filtered_grid", &TF_dbchild::p_filtered_gridClick},
                        {"简单", "p_filtered_db", &TF_dbchild::p_filtered_dbClick}};
    // fromUtf8 is needed for the Chinese captions; the object names are plain ASCII.
    for (const auto& fi : filter_items) {
        QAction* a = filter_mode->addAction(QString::fromUtf8(fi.caption));
        a->setObjectName(QString::fromLatin1(fi.name));
        a->setCheckable(true);
        modes->addAction(a);
        connect(a, &QAction::triggered, this, fi.handler);
    }

    // Windows colour values: red in the low byte, blue in the high byte.
    const QStringList names = style_names();
    // One colour per style name, in the order of style_names(). The first, 12937777, is 0xC56A31:
    // red 0x31, green 0x6A, blue 0xC5, a dark blue.
    const quint32 colors[] = {12937777, 4707838, 16247513, 16749885, 0x00FFFF, 0x808080,
                              15451300, 13158450, 0xE1FFFF, 0x0000FF, 0x008080};
    for (int i = 0; i < names.size(); ++i) {
        // The invalid QColor stands for the grid's default text colour; the styles named below
        // replace it with a fixed one.
        Tgrid_style s{names[i], rv::colorFromWindows(colors[i]), QColor()};
        if (names[i] == QLatin1String("stBlueDark")) {
            s.text_color = Qt::white;
            s.bold = true;
        } else if (names[i] == QLatin1String("stGold") || names[i] == QLatin1String("stBlueBright")
                   || names[i] == QLatin1String("stYellowLight") || names[i] == QLatin1String("cxnoenable")) {
            s.text_color = Qt::black;
        }
        // Both lists are filled in step, so one index means the same style in StyleRepository and
        // in grid_styles.
        StyleRepository.push_back(s);
        grid_styles.push_back(rv::GridStyle{s.name, s.color, s.text_color, s.bold});
    }
}

// Floating editors hold this form's records and hook its fields: they go
// before either is freed (one that borrowed a grid gives it back).
static void delete_float_windows(QObject* form)
{
    // findChildren returns a list of its own, so deleting while looping is sound. Taking direct
    // children only keeps widgets inside a deleted window out of that list.
    for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (dynamic_cast<Tfloat_window*>(w))
            delete w;
}

// Takes the form apart in a fixed order: floating editors, dataset and field handlers, controls,
// record lists, provider hooks. The datasets and providers themselves are children of the form and
// go last, with the QObject base.
TF_dbchild::~TF_dbchild()
{
    delete_float_windows(this);
    // The datasets' handlers call into this form; nothing may reach it once
    // it is being taken apart. The controls go before the data sources
    // they show.
    for (rv::Dataset* ds : findChildren<rv::Dataset*>()) {
        // Closing or freeing a dataset could otherwise fire these handlers into a form whose lists
        // are already gone.
        ds->beforeScroll = ds->afterScroll = ds->afterEdit = ds->afterInsert = ds->beforeClose = nullptr;
        ds->afterOpen = ds->afterPost = ds->beforePost = ds->beforePostChange = ds->afterCancel = nullptr;
        ds->afterTextChange = nullptr;
        // The fields carry handlers of their own that reach into the form's field records, so
        // clearing the dataset's is not enough.
        for (rv::Field* f : ds->fields()) {
            f->onGetText = nullptr;
            f->onSetText = nullptr;
            f->onChange = nullptr;
        }
    }
    // Direct children only: a container deletes the widgets inside it, and a recursive list would
    // then hold pointers to widgets already freed.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete w;
    free_lists();
    for (rv::Provider* p : findChildren<rv::Provider*>()) {
        p->onGetTableName = nullptr;
        p->onUpdateError = nullptr;
        p->onTableCaption = nullptr;
    }
    // The status bar is shared by the pages, so it is cleared only when this form is the active
    // one. show_record_count is virtual, but in a destructor the call reaches this class's
    // version, not a derived one's.
    if (F_main && F_main->sttb_m && active_child_form == this)
        show_record_count(nullptr);
}

// Drops the records and value lists. The caller has removed the controls and field handlers
// before, as those refer to the records freed here.
void TF_dbchild::free_lists()
{
    // Points into table_props, so it is cleared before the records it names are freed.
    cur_table = nullptr;
    free_size_fields();
    busy_fields.clear();
    free_table_properties(table_props);
    free_field_properties(field_props);
    for (auto* list : {&check_props, &collect_props, &assoc_list, &report_list, &barcode_items, &calc_list})
        list->reset();
    inherit_values.reset();
    saved_values.reset();
    saved_values2.reset();
    bill_type_list.reset();
    work_list.reset();
    for (QStringList& l : bar_lists)
        l.clear();
}

void TF_dbchild::create_for_program(QWidget* owner, Tprogram_rec* program_rec)
{
    // The program's own settings are read before the form is built: the
    // same read-only transaction serves them and the opening.
    rv::db::ReadBatch reads;
    TF_child::create_for_program(owner, program_rec);
}

// Takes the flags from the program's "name=value" data. Without a program the flags and statements
// stay as they were; with empty data the flags stay and the statement list becomes empty.
void TF_dbchild::read_program_data()
{
    TF_child::read_program_data();
    if (!program)
        return;
    if (!program->data.isEmpty()) {
        tran_size_column = data_flag(program, "tran_size_column");
        is_chg_form = data_flag(program, "is_chg_form");
        is_price_form = data_flag(program, "is_price_form");
        is_act_form = data_flag(program, "is_act_form");
        // Cleared first, so a procedure name from an earlier reading does not survive data that
        // names none.
        price_prc.clear();
        const QString prc = list_value(program->data, QStringLiteral("price_prc"));
        if (!prc.isEmpty())
            price_prc = prc;
    }
    // Start-up statements take only built-in values and the form's
    // parameters: no master row exists yet.
    startup_statements = startup_statement_keys(program->data);
    // Each statement has its own try block: a failing one is shown to the user and the next still
    // runs.
    for (const auto& [key, sql] : startup_statements) {
        try {
            run_startup_statement(key, sql);
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
        }
    }
}

// Creates the form through the base, then adds what needs the finished tables and grids. The
// inherited created flag tells the outcome: showEvent and free_form read it later.
void TF_dbchild::FormCreate()
{
    float_editor = nullptr;
    grid_focused = false;
    internal_edit = false;
    image_saved = false;
    rpt_nocross = data_flag(program, "rpt_nocross");
    // Opening reads the definitions, rights and every table in many short
    // reads: one read-only transaction per connection serves them all.
    rv::db::ReadBatch reads;
    // The base class does the creation proper. When it leaves created false there are no tables to
    // hook, so the rest is skipped.
    TF_child::FormCreate();
    if (!created)
        return;
    try {
        set_row_colors();
        hook_table_events();
        install_creator_guard();
        bind_sel_flag_fields();
        bind_return_data_field();
        set_bill_type_filter();
        init_row_moves();
        // Table "01" is the master. The leading :: is needed because the member function of the
        // same name hides the free one.
        set_cur_table(::get_table_property(this, QStringLiteral("01")));
        // Needed only when there are detail tables and a master row for them to follow; a single
        // table or an empty master skips the extra read.
        if (table_props && table_props->size() > 1 && dbc_m->active() && dbc_m->recordCount() > 0)
            data_refresh();
        // is_chg_form was set by read_program_data, which therefore has to run before this point.
        if (!is_chg_form) {
            N3->setVisible(false);
            p_show_chg->setVisible(false);
        }
    } catch (const std::exception& e) {
        // Clearing the flag keeps a half-made form from running its show handler and from saving
        // its layouts over the user's in free_form.
        created = false;
        rv::msg::error(rv::error_text(e));
    }
}

// Qt sends this event at each showing, so FormShow_data runs again when a hidden page comes back.
void TF_dbchild::showEvent(QShowEvent* event)
{
    TF_child::showEvent(event);
    if (created)
        FormShow_data();
}

// The form's own keys come first; accepting the event stops it from travelling on to the parent
// widget. Keys not used go to the base.
void TF_dbchild::keyPressEvent(QKeyEvent* event)
{
    if (child_key_message(event)) {
        event->accept();
        return;
    }
    TF_child::keyPressEvent(event);
}

// Only programs whose data sets "refresh_cmsma" reload these parameters when shown.
void TF_dbchild::FormShow_data()
{
    if (data_flag(program, "refresh_cmsma"))
        load_cmsma_params(true);
}

void TF_dbchild::FormActivate()
{
    show_record_count(current_dataset());
}

// Sets local_folder to the program's private folder, or to an empty string when there is no
// program or the folder is refused.
void TF_dbchild::prepare_local_folder()
{
    bool failed = false;
    // The user id keeps the accounts of one machine apart: user 1000 gets "rv_erp-1000". A shared
    // name would belong to whoever came first, and own_folder would refuse it to the rest.
    const QString base = temp_dir() + QStringLiteral("rv_erp-") + QString::number(::getuid());
    local_folder = program ? make_local_folder(base, cur_user_no, program->program_no, &failed) : QString();
    local_folder_failed = failed;
}

// Puts the form into its starting state for an opening and builds it. The lists made here are the
// ones free_form drops, so a form can be freed and opened again.
void TF_dbchild::init_form()
{
    // The state flags, the folder and work_list are set before the base's init_form runs, the
    // three value lists after it.
    in_cancel = false;
    autono_warned = false;
    new_row_pinned = true;
    is_color = data_flag(program, "is_color");
    prepare_local_folder();
    grid_focused = false;
    set_cur_table(nullptr);
    work_list = std::make_unique<QStringList>();
    work_counter1 = work_counter2 = 0;
    TF_child::init_form();
    inherit_values = std::make_unique<QStringList>();
    saved_values = std::make_unique<QStringList>();
    saved_values2 = std::make_unique<QStringList>();
    // The report list and the barcode rules come with their own operations.
    load_extend_00();
    // Builds the tables, fields and controls. The steps after it work on what it built;
    // load_extend_00 comes before it.
    build_data_form();
    load_barcode_rules();
    clear_image_placeholders();
    bind_chg_opr_fields();
    create_rpt_rm();
}

// Releases what an opening built while the form object stays. Floating editors go first, then the
// layouts are saved while grids and records still exist, then the base and the records are freed.
void TF_dbchild::free_form()
{
    delete_float_windows(this);
    // The layouts are kept whatever the default-position switch says; a
    // form whose building was stopped or failed has no layout of its own
    // yet, and what it holds would stand for the next opening's.
    if (table_props && created)
        for (const auto& t : *table_props) {
            // The three savings read the grid and its table record, so they have to come before
            // TF_child::free_form and free_table_properties.
            save_grid_view_settings(t->grid);
            save_column_order(t.get());
            save_band_order(t.get());
        }
    TF_child::free_form();
    // An exception thrown in this block is swallowed, so closing a page is not stopped by it; the
    // frees after the throwing step are then skipped.
    try {
        select_list.reset();
        free_table_properties(table_props);
        free_field_properties(field_props);
        cur_table = nullptr;
        for (auto* list : {&calc_list, &assoc_list, &check_props, &report_list, &barcode_items})
            list->reset();
        inherit_values.reset();
        saved_values.reset();
        saved_values2.reset();
        // The status line is the active page's: a form freed elsewhere (a
        // program window an extension opened) leaves it alone.
        if (active_child_form == this)
            show_record_count(nullptr);
        // As with the grid layouts, a width is saved only from a form that was fully created.
        if (created)
            save_left_panel_width(nullptr);
        bill_type_list.reset();
        work_list.reset();
        dll_params.reset();
        free_assist_list();
    } catch (...) {
        // Freeing goes on whatever happens.
    }
}

// A null definition is ignored and the current one stays; this call cannot clear cur_select.
void TF_dbchild::set_cur_select(Tselect_rec* definition)
{
    if (definition)
        cur_select = definition;
}

// Resolves a variable name: the base is asked first, so its names win, and this form adds its
// table number and bill type.
void TF_dbchild::get_var_value(const QString& name, bool& found, QString& value)
{
    TF_child::get_var_value(name, found, value);
    if (found)
        return;
    const Tparam_structure s = param_name_parse(name, false);
    // Lower-cased, so names match whatever their case. The prefix stays in the key: "table_no"
    // works with and without "@", the bill type only as "@bill_type".
    const QString key = (s.prefix + s.base_name).toLower();
    if (key == QLatin1String("table_no") || key == QLatin1String("@table_no")) {
        found = true;
        // The name counts as found even without a current table; the value is then empty. The bill
        // type below does the same when its field is unbound.
        value = cur_table ? cur_table->table_no : QString();
    } else if (key == QLatin1String("@bill_type")) {
        found = true;
        value = bill_type_field && bill_type_field->tfield ? bill_type_field->tfield->asString().trimmed()
                                                           : QString();
    }
}

// --- focus ends ------------------------------------------------------------------

namespace {

// The mask tests the tab bit alone: StrongFocus contains it and passes, ClickFocus does not.
bool takes_tab(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// Walks the widget tree depth first in child order and returns the first usable control, or null
// when there is none.
QWidget* first_focus(QWidget* container)
{
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // isHidden is true for a widget hidden explicitly, not for one whose parent is not on
        // screen yet, so the search works before the form is shown. Child windows are passed over
        // as they are not part of the container.
        if (!w || w->isWindow() || !w->isEnabled() || w->isHidden())
            continue;
        // A control that takes the tab is a leaf; its inner parts (the
        // line edit of a combo box) are its own business.
        if (takes_tab(w))
            return w;
        if (QWidget* inner = first_focus(w))
            return inner;
    }
    return nullptr;
}

// The mirror of first_focus: children are walked from the last to the first, at each level of the
// recursion.
QWidget* last_focus(QWidget* container)
{
    const QObjectList& kids = container->children();
    for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
        auto* w = qobject_cast<QWidget*>(*it);
        if (!w || w->isWindow() || !w->isEnabled() || w->isHidden())
            continue;
        // Tested before going deeper, as in first_focus, so a combo box is returned itself and not
        // its inner line edit.
        if (takes_tab(w))
            return w;
        if (QWidget* inner = last_focus(w))
            return inner;
    }
    return nullptr;
}

} // namespace

QWidget* TF_dbchild::find_first_focus_ctrl(QWidget* container)
{
    // A missing container raises an error here, while find_last_focus_ctrl answers null for it;
    // callers of the two differ in what they must guard.
    if (!container)
        throw rv::DataError(lang_msg(QStringLiteral("pointer_null")));
    return first_focus(container);
}

QWidget* TF_dbchild::find_last_focus_ctrl(QWidget* container)
{
    return container ? last_focus(container) : nullptr;
}

// --- unit-level lookups ------------------------------------------------------------

Ttable_property_rec* get_table_property(TF_dbchild* form, const QString& table_no)
{
    // A null form gives null, so callers test the result alone.
    return form ? find_table_property(form->table_props.get(), table_no) : nullptr;
}

TField_property_rec* get_field_property(TF_dbchild* form, const QString& table_no, const QString& field_no)
{
    return form ? find_field_property(form->field_props.get(), table_no, field_no) : nullptr;
}

#include "moc_dbchild.cpp"
