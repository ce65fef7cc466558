/*
 * Debugs a script object in a window with its source in an editor, its parameters and locals in
 * two grids, and messages and query results in further tabs. A session starts with
 * p_beg_debugClick; each step copies the input grid into the parameters, runs from the paused node
 * and shows the variables again, until the run finishes, fails or is stopped. A window for a
 * nested call starts out in session and holds its caller in run_modal's event loop until
 * end_debugging quits it. debug_state tells whether a session is on, and stepping, saving and
 * closing depend on it. During a run an application-wide event filter holds user input back and
 * turns F6 into a stop request.
 */
#include "script/debugger/debug_window.h"

#include "script/db_backend.h"
#include "platform/data/provider.h"
#include "platform/data/sqlquery.h"
#include "platform/db/connection.h"
#include "script/debugger/xlsx_export.h"
#include "script/editor/completion.h"
#include "script/editor/sql_syn.h"
#include "script/editor/syn_edit.h"
#include "script/engine.h"
#include "script/object_store.h"

#include "core/globals.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/grid/grid_export.h"
#include "platform/grid/grid_view.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace rvs {

// When set, it stands in for the file dialog of export_grid and returns the chosen name; an empty
// name means cancelled.
std::function<QString(QWidget*, const QString&)> TF_debug::save_file_hook;
// Called from inside run_modal's event loop once a nested window is up, so the window can be
// driven while its caller is blocked.
std::function<void(TF_debug*)> TF_debug::nested_opened_hook;

void install_run_filter();

namespace {

// The value of debug_state while a session is on; outside a session the string is empty.
const QString debug_text = QStringLiteral("debug");
const QString no_entry_text = QStringLiteral("传入的参数为空!");

// During a debugging run the events of the window system are processed so
// that windows paint, but user input reaches nothing: only F6, which asks
// the run to stop, gets through. Window closes are refused.
class RunFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The filter stays installed for the life of the application, so with no run active it
        // must let everything through.
        if (debug_runs_active() == 0)
            return false;
        switch (event->type()) {
        // A key is first offered to the shortcuts (F6 is one of the window's
        // own), then pressed: F6 asks for the stop at either stage.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F6)
                set_stop_request(true);
            // An accepted ShortcutOverride keeps Qt from firing the matching shortcut, so F5 or F9
            // pressed during a run starts nothing.
            event->accept();
            return true;
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::Drop:
            return true;
        case QEvent::Close:
            // Spontaneous closes come from the window system, that is from the user. A close()
            // made by code has to pass, because a nested window closes itself in end_debugging
            // while its caller's run may still be counted as active.
            if (event->spontaneous()) {
                event->ignore();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
};

} // namespace

// A compile counts as a run, so RunFilter holds input back and F6 can ask for a stop. The request
// is cleared first, or one left from earlier would already be pending when the compile starts.
CompileWait::CompileWait()
{
    install_run_filter();
    set_stop_request(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    debug_run_begin();
}

CompileWait::~CompileWait()
{
    // The guards are declared inside try blocks, so this also runs when a compile throws, and the
    // run count and the stack of override cursors stay balanced.
    debug_run_end();
    QApplication::restoreOverrideCursor();
    // a stop pressed for the compile is spent on it
    set_stop_request(false);
}

namespace {

// Both variable grids use this layout. var_no holds the variable's name and is the key
// variable_view locates rows by; enable is a Y/N mark for its clean-up pass, hidden so that
// new_grid makes no column for it.
rv::ClientDataset* new_var_dataset(QObject* owner, const QString& no_label)
{
    auto* ds = new rv::ClientDataset(owner);
    ds->addFieldDef(QStringLiteral("var_no"), rv::FieldType::String, 50);
    ds->addFieldDef(QStringLiteral("var_nm"), rv::FieldType::String, 50);
    ds->addFieldDef(QStringLiteral("var_value"), rv::FieldType::String, 1000);
    ds->addFieldDef(QStringLiteral("enable"), rv::FieldType::String, 1);
    ds->createDataSet();
    ds->setLogChanges(false);
    ds->fieldByName(QStringLiteral("var_no"))->setDisplayLabel(no_label);
    ds->fieldByName(QStringLiteral("var_nm"))->setDisplayLabel(QStringLiteral("参数名称"));
    ds->fieldByName(QStringLiteral("var_value"))->setDisplayLabel(QStringLiteral("参数值"));
    ds->fieldByName(QStringLiteral("enable"))->setVisible(false);
    return ds;
}

QString text_of(rv::Dataset* ds, const char* field) { return ds->fieldByName(QLatin1String(field))->asString(); }

void set_text(rv::Dataset* ds, const char* field, const QString& text)
{
    ds->fieldByName(QLatin1String(field))->setAsString(text);
}

// A grid with a column for each visible field of the source's dataset, no
// navigator, several rows selectable.
rv::GridView* new_grid(rv::DataSource* source, QWidget* parent)
{
    auto* grid = new rv::GridView(rv::ViewKind::Table, parent);
    grid->navigator()->hide();
    grid->setMultiSelect(true);
    grid->setDataSource(source);
    // values are often longer than the names: the last column takes the rest
    grid->tableView()->horizontalHeader()->setStretchLastSection(true);
    // Columns are taken from the fields once, here. The source must have its dataset, and fields
    // must be hidden and labelled, before the grid is made.
    if (rv::Dataset* ds = source->dataset())
        for (rv::Field* f : ds->fields())
            if (f->visible())
                grid->addColumn(f->fieldName(), f->displayLabel());
    return grid;
}

} // namespace

// The entry's name wins over the name argument. Without an entry the window knows the object by
// name only, and the first successful save tries to fetch an entry for it. build() has to come
// before load_text, sync_breakpoints and variable_view, which use the widgets and datasets it
// makes.
TF_debug::TF_debug(Tfun_rec* entry, const QString& name, bool nested, QWidget* parent)
    : QWidget(parent, Qt::Window), m_entry(entry), m_name(entry ? entry->name : name), m_nested(nested)
{
    setObjectName(QStringLiteral("F_debug"));
    install_run_filter();
    build();
    debug_window_opened(this);
    // The session's stop request starts cleared.
    set_stop_request(false);
    load_text();
    const int depth = m_entry ? m_entry->depth : 0;
    setWindowTitle(m_name + QStringLiteral("(%1)").arg(depth));
    if (m_nested && m_entry) {
        // The call has reset the callee and given it its arguments.
        debug_state = debug_text;
        // The generation this session belongs to; session_intact compares it with the object's own
        // before each step.
        m_generation = m_entry->object->generation;
        sync_breakpoints();
        variable_view(dbc_input, m_entry->object->params, true);
        variable_view(dbc_local, m_entry->object->locals, true);
    }
}

TF_debug::~TF_debug()
{
    // Deleting the window does not go through closeEvent, so a session may still be on. Only a
    // session this window began itself is ended here, and an error is swallowed because a
    // destructor must not throw.
    if (!m_nested && m_entry && debug_state == debug_text) {
        try {
            debug_session_end(m_entry->object.get());
        } catch (const rv::Error&) {
        }
    }
    debug_window_closed(this);
}

void TF_debug::build()
{
    setFont(QFont(QStringLiteral("Arial"), 8));
    resize(638, 446);

    edt_text = new TSynEdit(this);
    edt_text->setObjectName(QStringLiteral("edt_text"));
    edt_text->setFont(QFont(QStringLiteral("Courier New"), 10));
    SynSQLSyn1 = new TSynSQLSyn(this);
    SynSQLSyn1->SetSQLDialect(sqlStandard);
    struct Colour {
        TSynSQLSyn::Attribute attribute;
        QColor foreground, background;
        bool bold;
    } colours[] = {
        {TSynSQLSyn::CommentAttri, QColor(0x80, 0x80, 0x80), QColor(), false},
        {TSynSQLSyn::ConditionalCommentAttri, QColor(0x00, 0x80, 0x80), QColor(), false},
        {TSynSQLSyn::DataTypeAttri, QColor(0x80, 0x80, 0x00), QColor(), false},
        {TSynSQLSyn::DefaultPackageAttri, QColor(0x00, 0x80, 0x00), QColor(), false},
        {TSynSQLSyn::ExceptionAttri, QColor(0x00, 0xFF, 0xFF), QColor(0xFF, 0x00, 0x00), false},
        {TSynSQLSyn::FunctionAttri, QColor(0x80, 0x80, 0x00), QColor(), false},
        {TSynSQLSyn::KeyAttri, QColor(0x00, 0x00, 0xFF), QColor(), false},
        {TSynSQLSyn::NumberAttri, QColor(0x80, 0x00, 0x00), QColor(), false},
        {TSynSQLSyn::StringAttri, QColor(0xFF, 0x00, 0x00), QColor(), false},
        {TSynSQLSyn::TableNameAttri, QColor(0x00, 0x80, 0x00), QColor(), true},
        {TSynSQLSyn::VariableAttri, QColor(0x00, 0x80, 0x80), QColor(), false},
    };
    for (const Colour& c : colours) {
        TSynHighlighterAttributes& a = SynSQLSyn1->Attri(c.attribute);
        a.Foreground = c.foreground;
        a.Background = c.background;
        a.Bold = c.bold;
    }
    SynSQLSyn1->AttributesChanged();
    // Words of the dialect's section of sys.ini join the keyword table.
    SynSQLSyn1->OnGetExtraKeywords = [](const QString& dialect, const QString& kind, QString& words) {
        if (!dialect.isEmpty() && !kind.isEmpty() && sys_ini)
            words = sys_ini->readString(dialect, kind, QString());
    };
    // The handler for extra keywords is assigned before this call, so that the first table can
    // already take them in.
    SynSQLSyn1->BuildKeywordTable();
    edt_text->SetHighlighter(SynSQLSyn1);
    edt_text->SetMarkLineColor(Qt::red);
    edt_text->setTabWidth(2);
    edt_text->setIndentationsUseTabs(true);
    edt_text->setAutoIndent(true);
    edt_text->setMarginLineNumbers(0, true);
    // The margin is made as wide as this text, which leaves room for line numbers of five digits.
    edt_text->setMarginWidth(0, QStringLiteral("00000"));
    connect(edt_text, &TSynEdit::GutterClick, this, [this](int line, Qt::KeyboardModifiers) { gutter_click(line); });
    // Mouse presses arrive at the viewport, not at the editor widget, so the filter for the status
    // bar sits there.
    edt_text->viewport()->installEventFilter(this);

    pnl_bottom = new QWidget(this);
    pgc_bottom = new QTabWidget(pnl_bottom);
    pgc_bottom->setTabPosition(QTabWidget::East);
    auto* bottom_layout = new QVBoxLayout(pnl_bottom);
    bottom_layout->setContentsMargins(0, 0, 0, 0);
    bottom_layout->addWidget(pgc_bottom);

    tab_param = new QWidget;
    auto* param_split = new QSplitter(Qt::Horizontal, tab_param);
    dbc_input = new_var_dataset(this, QStringLiteral("传入参数"));
    dbc_local = new_var_dataset(this, QStringLiteral("本地参数"));
    dsr_input = new rv::DataSource(this);
    dsr_input->setDataset(dbc_input);
    dsr_local = new rv::DataSource(this);
    dsr_local->setDataset(dbc_local);
    // The grids come after the datasets and their sources, since new_grid reads the columns from
    // them.
    grd_input = new_grid(dsr_input, param_split);
    grd_input->setObjectName(QStringLiteral("grd_input"));
    grd_local = new_grid(dsr_local, param_split);
    grd_local->setObjectName(QStringLiteral("grd_local"));
    // Only the values of the parameters are typed in.
    for (rv::GridColumn* c : grd_input->columns())
        c->editable = c->fieldName == QLatin1String("var_value");
    grd_local->setEditing(false);
    param_split->addWidget(grd_input);
    param_split->addWidget(grd_local);
    // The two widths add up to the window's initial 638: 361 for the parameters and 277 for the
    // locals.
    param_split->setSizes({361, 638 - 361});
    auto* param_layout = new QVBoxLayout(tab_param);
    param_layout->setContentsMargins(0, 0, 0, 0);
    param_layout->addWidget(param_split);
    pgc_bottom->addTab(tab_param, QStringLiteral("变量"));

    tab_message = new QWidget;
    mem_message = new QPlainTextEdit(tab_message);
    auto* msg_layout = new QVBoxLayout(tab_message);
    msg_layout->setContentsMargins(0, 0, 0, 0);
    msg_layout->addWidget(mem_message);
    pgc_bottom->addTab(tab_message, QStringLiteral("消息"));
    // The variables tab has index 0 and the message tab index 1. Result pages follow from index 2,
    // and add_result_tab numbers them on that basis.
    pgc_bottom->setCurrentWidget(tab_param);

    spt_bottom = new QSplitter(Qt::Vertical, this);
    spt_bottom->addWidget(edt_text);
    spt_bottom->addWidget(pnl_bottom);
    // The initial height of 446 splits into 233 for the editor and 213 for the tabs. The stretch
    // factor below gives further height to the editor.
    spt_bottom->setSizes({446 - 213, 213});
    spt_bottom->setStretchFactor(0, 1);

    StatusBar1 = new QStatusBar(this);
    status_line = new QLabel(StatusBar1);
    status_line->setMinimumWidth(200);
    status_col = new QLabel(StatusBar1);
    status_col->setMinimumWidth(50);
    StatusBar1->addWidget(status_line);
    StatusBar1->addWidget(status_col);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(spt_bottom, 1);
    layout->addWidget(StatusBar1);

    // The data page's editing items are never shown (the page is not built);
    // "导出" serves the result pages.
    p_data_edit = new QMenu(this);
    for (const char* item : {"新增", "插入", "修改", "删除"})
        p_data_edit->addAction(QString::fromUtf8(item))->setVisible(false);
    p_data_edit->addSeparator()->setVisible(false);
    for (const char* item : {"保存", "取消"})
        p_data_edit->addAction(QString::fromUtf8(item))->setVisible(false);
    p_data_edit->addSeparator()->setVisible(false);
    // show_data_menu recognises the choice by this object name, not by the text.
    p_data_edit->addAction(QStringLiteral("导出"))->setObjectName(QStringLiteral("p_output"));

    struct Key {
        QKeySequence key;
        void (TF_debug::*command)();
    } keys[] = {{Qt::Key_F5, &TF_debug::p_continueClick},  {Qt::Key_F6, &TF_debug::p_end_debugClick},
                {Qt::Key_F7, &TF_debug::p_traceClick},     {Qt::Key_F8, &TF_debug::p_stepClick},
                {Qt::Key_F9, &TF_debug::p_beg_debugClick}, {QKeySequence(Qt::CTRL | Qt::Key_S), nullptr},
                {QKeySequence(Qt::CTRL | Qt::Key_H), nullptr}};
    for (const Key& k : keys) {
        auto* a = new QAction(this);
        a->setShortcut(k.key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        // A null command leaves the choice to the key: Ctrl+S saves, and whatever else has no
        // command, here Ctrl+H, opens the replace dialog. A further key added with a null command
        // would land there too.
        if (k.command)
            connect(a, &QAction::triggered, this, k.command);
        else if (k.key == QKeySequence(Qt::CTRL | Qt::Key_S))
            connect(a, &QAction::triggered, this, [this] { save_object(); });
        else
            connect(a, &QAction::triggered, this, &TF_debug::replace_prompted);
    }

    SynCompletionProposal1 = new TSynCompletionProposal(this);
    SynCompletionProposal1->setObjectName(QStringLiteral("SynCompletionProposal1"));
    SynCompletionProposal1->EndOfTokenChr = QStringLiteral("()[]. ");
    SynCompletionProposal1->TriggerChars = QStringLiteral(".");
    SynCompletionProposal1->ShortCut = QKeySequence(Qt::CTRL | Qt::Key_Space);
    // Two options are removed from the current set and three added, so the rest keep the values
    // they had.
    TSynCompletionOptions options = SynCompletionProposal1->Options;
    options &= ~(sco(scoUseBuiltInTimer) | sco(scoEndCharCompletion));
    options |= sco(scoLimitToMatchedText) | sco(scoUsePrettyText) | sco(scoConsiderWordBreakChars);
    SynCompletionProposal1->Options = options;
    SynCompletionProposal1->OnGetTableItems = [this](const QString& title, TtkTokenKind kind, QString& items) {
        get_table_items(title, kind, items);
    };
    // Needs the highlighter, the completion proposal and the message tab in place, since it fills
    // the first two and reports a failed query in the third.
    load_database_names();
    // Serving the editor switches its name tracking on.
    SynCompletionProposal1->SetEditor(edt_text);

    if (QWidget* main = main_window()) {
        // Centres this window on the main one. With the main window's centre at (700, 450) and a
        // size of 638 by 446, the corner goes to (700 - 319, 450 - 223) = (381, 227).
        const QRect r = main->frameGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}

// The program's main window, whichever window is active as this one is made
// (the small dialog that asked for a new object's name, or none at all).
QWidget* TF_debug::main_window() const
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && qobject_cast<QMainWindow*>(w))
            return w;
    // May be null as well; build() then leaves the position to the window system.
    return QApplication::activeWindow();
}

// The highlighter and the completion lists know the tables and views,
// procedures and functions of the entry's database by name.
void TF_debug::load_database_names()
{
    // A window without an entry works on the engine's current connection, the same choice
    // save_object makes.
    Connection* c = m_entry ? m_entry->connection : engine().cur_connection;
    m_catalog.SetConnection(c);
    if (!c || !c->connected())
        return;
    QStringList tables, procedures, functions;
    try {
        tables = m_catalog.TableNames();
        procedures = m_catalog.ProcedureNames();
        functions = m_catalog.FunctionNames();
    } catch (const rv::Error& e) {
        add_message(e.message());
    }
    // Reached after a failed query too, with what was read before it. If the procedures cannot be
    // read, the tables are still known and the procedure and function lists are set empty.
    SynSQLSyn1->SetTableNames(tables);
    SynSQLSyn1->SetProcedureNames(procedures);
    SynSQLSyn1->SetFunctionNames(functions);
    SynCompletionProposal1->tableList = tables;
    SynCompletionProposal1->procedureList = procedures;
    SynCompletionProposal1->functionlist = functions;
}

void TF_debug::get_table_items(const QString& title, TtkTokenKind kind, QString& items)
{
    try {
        m_catalog.GetTableItems(title, kind, items);
    } catch (const rv::Error& e) {
        // A list that was only partly filled is dropped, and the failure shows in the message tab
        // instead of leaving the completion callback as an exception.
        items.clear();
        add_message(e.message());
    }
}

void TF_debug::load_text()
{
    const QString source = m_entry && m_entry->object ? m_entry->object->source_text : QString();
    // The added line break is taken off again by source_of_editor: "a\nb" is loaded as "a\nb\n"
    // and read back as "a\nb". Change the two together, or the text will differ from the stored
    // one after each load.
    edt_text->setText(source + QStringLiteral("\n"));
    edt_text->setModified(false);
}

QString TF_debug::source_of_editor() const
{
    QString text = edt_text->text();
    // The pair is tested first; testing for "\n" alone would leave a stray "\r" behind. One line
    // break goes at most, so blank lines the user added at the end are kept.
    if (text.endsWith(QStringLiteral("\r\n")))
        text.chop(2);
    else if (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    return text;
}

// ---------------------------------------------------------------------------
// Sessions and steps

void TF_debug::p_beg_debugClick()
{
    // A nested window's session began with the call it belongs to and cannot be restarted from
    // here.
    if (m_nested)
        return;
    // A session runs the stored text, so edits must be saved first or the start is given up.
    // save_object refuses during a session, so a modified text also blocks a restart until the
    // session has ended.
    if (edt_text->isModified()) {
        if (!rv::msg::confirm(QStringLiteral("是否需要保存所做更改?")))
            return;
        if (!save_object())
            return;
    }
    if (!m_entry) {
        rv::msg::error(no_entry_text);
        return;
    }
    // values typed for a session that never ran are the ones to keep
    if (!m_inputs_kept)
        keep_typed_inputs();
    // The old session is ended on the entry it began with, before fun_get can put another one into
    // m_entry.
    if (debug_state == debug_text)
        end_debugging();
    try {
        // the object as the store has it now
        CompileWait wait;
        // A null result keeps the entry the window already had.
        Tfun_rec* f = fun_get(m_entry->title, m_entry->name, m_entry->connection, QString());
        if (f)
            m_entry = f;
    } catch (const rv::Error& e) {
        show_compile_error(e.message());
        return;
    }
    Tuser_fun* o = m_entry->object.get();
    // Loading replaces the editor's whole content, so it is done only when the entry's text
    // differs from what is shown.
    if (o->source_text != source_of_editor())
        load_text();
    sync_breakpoints();
    try {
        // debug_state is set only further down, so when this fails the window is not in session
        // and the step keys do nothing.
        debug_session_begin(o, this);
    } catch (const rv::Error& e) {
        rv::msg::error(e.message());
        return;
    }
    o->error_text.clear();
    m_generation = o->generation;
    m_ok = false;
    m_error.clear();
    debug_state = debug_text;
    edt_text->SetExecLine(-1);
    variable_view(dbc_input, o->params, true);
    variable_view(dbc_local, o->locals, true);
    // what the user typed for the last session, not what its run left there
    if (!m_typed_inputs.isEmpty()) {
        // Typed values are matched by parameter name, because the object may have been recompiled
        // with other parameters. If a and b were typed and the object now has b and c, b gets its
        // typed value, c keeps the one variable_view showed, and the value for a is left unused.
        dbc_input->disableControls();
        for (dbc_input->first(); !dbc_input->eof(); dbc_input->next()) {
            const auto typed = m_typed_inputs.constFind(text_of(dbc_input, "var_no"));
            if (typed == m_typed_inputs.constEnd())
                continue;
            dbc_input->edit();
            set_text(dbc_input, "var_value", *typed);
            dbc_input->post();
        }
        dbc_input->first();
        dbc_input->enableControls();
    }
    // Lets the first step of the new session record the typed values afresh.
    m_inputs_kept = false;
    pgc_bottom->setCurrentWidget(tab_param);
}

// The three commands differ only in the mode handed to set_step_mode: 2 for F5, 1 for F7 and 0 for
// F8.
void TF_debug::p_continueClick() { step(2); }
void TF_debug::p_traceClick() { step(1); }
void TF_debug::p_stepClick() { step(0); }

void TF_debug::p_end_debugClick()
{
    if (!m_entry) {
        rv::msg::error(no_entry_text);
        return;
    }
    if (debug_state != debug_text)
        return;
    m_ok = false;
    // Set before end_debugging, because in a nested window run_modal hands this text to the caller
    // as the reason the call did not finish.
    m_error = stop_text();
    end_debugging();
}

// True while the object still has the generation noted at the start of the session, its entry
// names this window as its debug form, and there is a node to go on from. The caller must have
// checked m_entry for null.
bool TF_debug::session_intact()
{
    Tuser_fun* o = m_entry->object.get();
    return o->generation == m_generation && m_entry->debug_form == this && o->paused_node;
}

void TF_debug::step(int mode)
{
    if (!m_entry) {
        rv::msg::error(no_entry_text);
        return;
    }
    if (debug_state != debug_text)
        return;
    Tuser_fun* o = m_entry->object.get();
    // Resuming at a paused node makes sense only in the very object the session began with, so the
    // check comes before anything in the object is changed.
    if (!session_intact()) {
        add_message(QStringLiteral("调试对象已在别处重新编译或运行,调试结束!"));
        m_error = stop_text();
        end_debugging();
        return;
    }
    set_step_mode(o, mode);
    set_debug_mode(o, 1);
    try {
        // A value that cannot be taken over is reported and the session stays paused at the same
        // node, so the cell can be corrected and the step repeated.
        input_copy();
    } catch (const rv::Error& e) {
        rv::msg::error(e.message());
        return;
    }
    // Only the first step of a session records the inputs. After a run the grid shows what the run
    // left in the parameters, and recording that would lose what the user typed.
    if (!m_inputs_kept) {
        keep_typed_inputs();
        m_inputs_kept = true;
    }
    QString error;
    debug_run_begin();
    try {
        run_from(o, o->paused_node, m_result);
    } catch (const rv::Error& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = rv::error_text(e);
    }
    // Also reached after either kind of exception caught above. If it were skipped, the run count
    // would stay raised and RunFilter would go on swallowing input.
    debug_run_end();
    // The entry may have been released during the run, which sets m_entry to null through
    // entry_released. The object pointer may then be stale, so nothing below may use it.
    if (!m_entry)
        return;
    // A stop takes precedence over an error the run ended with: the stop text is reported and the
    // error dropped. The request is cleared so that it does not end the next run as well.
    if (stop_requested()) {
        set_stop_request(false);
        add_message(stop_text());
        m_error = stop_text();
        end_debugging();
        return;
    }
    // No removal pass here: rows stay in place and only their values are refreshed, since the
    // variables belong to the same object.
    variable_view(dbc_local, o->locals, false);
    variable_view(dbc_input, o->params, false);
    if (!error.isEmpty()) {
        o->error_text = error;
        mem_message->setPlainText(error);
        pgc_bottom->setCurrentWidget(tab_message);
        m_error = error;
        end_debugging();
        return;
    }
    // A node left here means the run paused, and its line is marked. None means the run came to
    // its end, and only that sets m_ok, which run_modal returns.
    if (o->paused_node) {
        const int line = o->paused_node->line;
        edt_text->SetExecLine(line);
        set_exec_line(o, line);
    } else {
        m_ok = true;
        end_debugging();
    }
}

// Ends a session for whatever reason; callers set m_ok and m_error beforehand. A nested window
// detaches from its entry, releases run_modal and closes, while a top-level window stays open and
// ends the session on the object.
void TF_debug::end_debugging()
{
    // Must come before close() below, because closeEvent refuses to close while this still says a
    // session is on.
    debug_state.clear();
    if (m_nested) {
        // The link is cleared only if it still points here, so that another window's claim on the
        // entry is left alone.
        if (m_entry && m_entry->debug_form == this)
            m_entry->debug_form = nullptr;
        if (m_loop)
            m_loop->quit();
        close();
        return;
    }
    if (!m_entry) {
        rv::msg::error(no_entry_text);
        return;
    }
    Tuser_fun* o = m_entry->object.get();
    // Without a paused node session_intact fails, so the finished session cannot be resumed.
    set_paused_node(o, nullptr);
    edt_text->SetExecLine(-1);
    try {
        debug_session_end(o);
    } catch (const rv::Error& e) {
        add_message(e.message());
    }
}

void TF_debug::commit_input_edit()
{
    // A value still in its cell editor (typed, then F5 pressed) is part of
    // the pending edit.
    QTableView* table = grd_input->tableView();
    const QModelIndex cell = table->currentIndex();
    if (QWidget* editor = cell.isValid() ? table->indexWidget(cell) : nullptr) {
        QAbstractItemDelegate* delegate = table->itemDelegateForIndex(cell);
        // The order matters: the commit brings the typed text into the model, and closing the
        // editor first would throw it away.
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    dbc_input->checkBrowseMode();
}

// Remembers the input values by parameter name for the next session. Pending cell edits are
// committed first, or the value being typed would be missed.
void TF_debug::keep_typed_inputs()
{
    commit_input_edit();
    m_typed_inputs.clear();
    const int rec = dbc_input->recNo();
    dbc_input->disableControls();
    for (dbc_input->first(); !dbc_input->eof(); dbc_input->next())
        m_typed_inputs.insert(text_of(dbc_input, "var_no"), text_of(dbc_input, "var_value"));
    // The loop above ends past the last row, so the former row is made current again. A record
    // number of 0, or one beyond the rows, is not restored.
    if (rec > 0 && rec <= dbc_input->recordCount())
        dbc_input->setRecNo(rec);
    dbc_input->enableControls();
}

// Pairs rows and parameters by position, not by name: the first row goes to the first link of the
// chain, and so on. More rows than parameters is an error; parameters beyond the last row keep
// their values.
void TF_debug::input_copy()
{
    Tuser_fun* o = m_entry->object.get();
    commit_input_edit();
    const int rec = dbc_input->recNo();
    dbc_input->disableControls();
    // Puts back the current row and enables the controls on each way out, including an exception
    // thrown in the loop below.
    struct Restore {
        rv::ClientDataset* ds;
        int rec;
        ~Restore()
        {
            if (rec > 0 && rec <= ds->recordCount())
                ds->setRecNo(rec);
            ds->enableControls();
        }
    } restore{dbc_input, rec};
    Tvar_rec* p = o->params;
    for (dbc_input->first(); !dbc_input->eof(); dbc_input->next()) {
        if (!p)
            throw ScriptError(QStringLiteral("系统错误:参数丢失!"));
        const QString text = text_of(dbc_input, "var_value");
        // an empty cell is a null parameter, as the run entry points take it
        if (text.isEmpty())
            p->is_null = 1;
        else
            value_set_text(p, text);
        p = p->next;
    }
}

// Brings the rows of a dataset in line with a chain of variables. With removal, rows are first
// marked N, those found in the chain or added for it become Y, and rows still marked N are
// deleted. Rows a and b with a chain of b and c end up as b and c. Without removal, rows of other
// variables stay.
void TF_debug::variable_view(rv::ClientDataset* ds, Tvar_rec* chain, bool removal)
{
    ds->disableControls();
    if (removal) {
        for (ds->first(); !ds->eof(); ds->next()) {
            ds->edit();
            set_text(ds, "enable", QStringLiteral("N"));
            if (ds == dbc_local)
                set_text(ds, "var_value", QString());
            ds->post();
        }
    }
    for (Tvar_rec* v = chain; v; v = v->next) {
        if (ds->locate(QStringLiteral("var_no"), v->name))
            ds->edit();
        else
            ds->append();
        QString value;
        try {
            // A value that cannot be turned into text leaves the cell empty instead of breaking
            // off the refresh with controls disabled.
            value = value_get_text(v);
        } catch (const rv::Error&) {
        }
        set_text(ds, "var_no", v->name);
        set_text(ds, "var_nm", v->caption);
        // Cut to the size of the var_value field.
        set_text(ds, "var_value", value.left(1000));
        set_text(ds, "enable", QStringLiteral("Y"));
        ds->post();
    }
    if (removal) {
        ds->first();
        while (!ds->eof()) {
            // Deleting brings the following row into the current position, so the cursor moves on
            // only past a row that is kept; moving on in both cases would skip rows.
            if (text_of(ds, "enable") == QLatin1String("N"))
                ds->deleteRecord();
            else
                ds->next();
        }
    }
    ds->first();
    ds->enableControls();
}

// ---------------------------------------------------------------------------
// Breakpoints

void TF_debug::gutter_click(int line)
{
    if (line <= 0)
        return;
    // Without an entry a breakpoint is a mark in the editor only; sync_breakpoints passes such
    // marks to the object once an entry exists.
    Tuser_fun* o = m_entry ? m_entry->object.get() : nullptr;
    if (edt_text->FirstMarkIsBreakpoint(line)) {
        edt_text->ClearBreakpointMarks(line);
        if (o)
            toggle_breakpoint(o, -line);
        return;
    }
    // The line's first mark is no breakpoint, but one may lie behind it; clearing keeps the line
    // from getting a second.
    edt_text->ClearBreakpointMarks(line);
    TSynEditMark mark;
    mark.Line = line;
    mark.Char = 0;
    mark.ImageIndex = 0;
    mark.Visible = true;
    edt_text->AddMark(mark);
    if (o)
        toggle_breakpoint(o, line);
}

// The object's list follows the editor's marks (a compilation empties it).
void TF_debug::sync_breakpoints()
{
    if (!m_entry)
        return;
    Tuser_fun* o = m_entry->object.get();
    // Emptied first, so that breakpoints whose marks are gone from the editor do not survive.
    o->breakpoints.clear();
    for (const TSynEditMark& m : edt_text->Marks())
        if (!m.IsBookmark() && edt_text->FirstMarkIsBreakpoint(m.Line))
            toggle_breakpoint(o, m.Line);
}

// ---------------------------------------------------------------------------
// What the run reports

void TF_debug::add_message(const QString& text)
{
    // Messages are appended and so gather over a session, whereas an error text replaces the
    // content of the tab.
    mem_message->appendPlainText(text);
    pgc_bottom->setCurrentWidget(tab_message);
}

void TF_debug::add_number(qint64 value) { add_message(QString::number(value)); }

void TF_debug::add_result_tab(ScriptQuery* query)
{
    // The page owns the data copy, the source and the grid, so the three are destroyed with it.
    auto* page = new QWidget;
    auto* copy = new rv::ClientDataset(page);
    try {
        // A query backed by a dataset is copied as a whole. Otherwise the rows are read one by
        // one, which moves the query to its end, and the columns are named by position, COLUMN1
        // and so on.
        if (rv::ClientDataset* src = query_dataset(query)) {
            copy->loadFromBytes(src->saveToBytes(false));
        } else {
            for (int i = 0; i < query->field_count(); ++i)
                copy->addFieldDef(QStringLiteral("COLUMN%1").arg(i + 1), rv::FieldType::Memo);
            copy->createDataSet();
            copy->setLogChanges(false);
            for (; !query->eof(); query->next()) {
                QVariantList row;
                // Nulls are kept apart from empty texts by an invalid QVariant.
                for (int i = 0; i < query->field_count(); ++i)
                    row << (query->field_is_null(i) ? QVariant() : QVariant(query->field_text(i)));
                copy->appendRecord(row);
            }
        }
        copy->first();
    } catch (const rv::Error& e) {
        // The page is still added after a failure, with whatever the copy holds by then.
        add_message(e.message());
    }
    copy->setReadOnly(true);
    auto* source = new rv::DataSource(page);
    source->setDataset(copy);
    auto* grid = new_grid(source, page);
    grid->setEditing(false);
    connect(grid, &rv::GridView::contextPopup, this, [this, grid](const QPoint& pos, bool* handled) {
        *handled = true;
        show_data_menu(grid, pos);
    });
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid);
    const int index = pgc_bottom->addTab(page, QString());
    // The title needs the index addTab returned. The first result page sits at index 2 and is
    // numbered 1.
    pgc_bottom->setTabText(index, QStringLiteral("数据%1").arg(index - 1));
    pgc_bottom->setCurrentIndex(index);
    m_result_grids << grid;
}

QList<rv::GridView*> TF_debug::result_grids() const { return m_result_grids; }

void TF_debug::exec_line_changed(int line)
{
    // the caret line of the editor's name tracking
    if (line > 0 && line <= edt_text->LineCount())
        edt_text->SetCaretXY(QPoint(1, line));
}

// Drops the pointer without touching the entry and releases a run_modal that is waiting. A step in
// progress sees the null pointer after its run and leaves; later commands report that there is no
// entry.
void TF_debug::entry_released()
{
    m_entry = nullptr;
    debug_state.clear();
    if (m_loop)
        m_loop->quit();
}

// Shows a nested window and blocks the caller until the session ends, while events are still
// served. Returns true only when the run reached its end; otherwise error receives the reason. The
// result pointer is kept for step(), which hands it to run_from, and is dropped before returning.
bool TF_debug::run_modal(Tdata_rec* result, QString* error)
{
    m_result = result;
    m_ok = false;
    m_error.clear();
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    m_loop = &loop;
    // The zero timer fires once the loop below is running. The hook is tested again at that point,
    // since it may have been cleared in between.
    if (nested_opened_hook)
        QTimer::singleShot(0, this, [this] {
            if (nested_opened_hook)
                nested_opened_hook(this);
        });
    // The loop is entered only with a session on; without one nothing would come along to quit it.
    if (debug_state == debug_text)
        loop.exec();
    // The loop lives on this stack frame, so the pointer must not outlast the call.
    m_loop = nullptr;
    m_result = nullptr;
    *error = m_error;
    return m_ok;
}

void TF_debug::set_window_hidden(bool hidden) { setVisible(!hidden); }

// ---------------------------------------------------------------------------
// Saving

void TF_debug::show_compile_error(const QString& text)
{
    mem_message->setPlainText(text);
    pgc_bottom->setCurrentWidget(tab_message);
    // Finds the line number inside an error text: "第12行" gives 12.
    static const QRegularExpression line_re(QStringLiteral("第(\\d+)行"));
    const auto m = line_re.match(text);
    if (m.hasMatch()) {
        const int line = m.captured(1).toInt();
        if (line > 0 && line <= edt_text->LineCount()) {
            edt_text->SetCaretXY(QPoint(1, line));
            edt_text->ensureLineVisible(line - 1);
        }
    }
}

// Compiles the text on trial, stores it, renews the cached entries and fetches an entry if the
// window had none. It returns true once the text is stored, even if fetching that entry fails.
// False means nothing was stored and the editor still counts as modified.
bool TF_debug::save_object()
{
    if (!can_save) {
        rv::msg::error(QStringLiteral("没有修改权限,不能保存!"));
        return false;
    }
    if (debug_state == debug_text) {
        rv::msg::warning(QStringLiteral("调试状态不能保存,请先结束调试!"));
        return false;
    }
    const QString name = m_entry ? m_entry->name : m_name;
    // The object source may be of a kind that cannot store; the cast then gives null and the save
    // is refused.
    auto* store = dynamic_cast<ObjectStore*>(object_source());
    if (name.isEmpty() || !store) {
        rv::msg::error(no_entry_text);
        return false;
    }
    const QString text = source_of_editor();
    Connection* connection = m_entry ? m_entry->connection : engine().cur_connection;
    // Nothing is stored that does not compile.
    Tfun_rec* probe = fun_compile(QString(), connection, text, QString(), nullptr);
    QString error;
    try {
        CompileWait wait;
        // The trial build has a record of its own, so a text that does not compile leaves the
        // window's entry, the cache and the store as they were.
        fun_build(probe->object.get());
    } catch (const rv::Error& e) {
        error = e.message();
    }
    try {
        // Done whether the build passed or failed. An error in freeing the record says nothing
        // about the text, so it does not stop the save.
        fun_free(probe);
    } catch (const rv::Error&) {
    }
    if (!error.isEmpty()) {
        show_compile_error(error);
        return false;
    }
    try {
        store->save_source(name, text);
    } catch (const rv::Error& e) {
        rv::msg::error(e.message());
        return false;
    }
    // Cached entries of the object take the new text now (a file's stamp
    // never changes, so no caller would notice it otherwise).
    const QString stamp = fun_get_stamp(name);
    // A copy of the list is walked, because a build may add or drop cache entries and so
    // invalidate iterators into the original.
    for (Tfun_rec* f : std::vector<Tfun_rec*>(engine().fun_cache)) {
        // Entries with a depth above 0 keep the text they have.
        if (f->name != name || f->depth > 0)
            continue;
        f->object->source_text = text;
        f->stamp = stamp;
        // The compiled mark belonged to the old text, so it is cleared before the new one is
        // built.
        f->compiled = 0;
        try {
            CompileWait wait;
            fun_build(f->object.get());
        } catch (const rv::Error&) {
        }
    }
    if (!m_entry) {
        try {
            CompileWait wait;
            // Gives a window opened by name alone its entry, which F9 and the step commands
            // require.
            m_entry = fun_get(name, name, connection, QString());
        } catch (const rv::Error& e) {
            rv::msg::error(e.message());
        }
    }
    sync_breakpoints();
    // Cleared only after the text is stored, because p_beg_debugClick relies on it to ask about
    // unsaved changes.
    edt_text->setModified(false);
    return true;
}

// ---------------------------------------------------------------------------
// Replace

void TF_debug::replace_prompted()
{
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("替换"));
    auto* find = new QLineEdit(&dlg);
    auto* repl = new QLineEdit(&dlg);
    // Starts with the selected text, so a word marked in the editor can be replaced without typing
    // it again.
    find->setText(edt_text->selectedText());
    auto* form = new QFormLayout(&dlg);
    form->addRow(QStringLiteral("查找内容:"), find);
    form->addRow(QStringLiteral("替换为:"), repl);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (dlg.exec() != QDialog::Accepted)
        return;
    replace_text(find->text(), repl->text());
}

// Walks the matches from the start of the text, asking at each until the user chooses to replace
// all, and returns the number replaced. An empty search text gives 0.
int TF_debug::replace_text(const QString& find, const QString& replacement)
{
    if (find.isEmpty())
        return 0;
    int count = 0;
    bool all = false;
    bool found = edt_text->findFirst(find, false, false, false, false, true, 0, 0);
    while (found) {
        // The search ignores case, so a match may already read as wanted: looking for "abc" to put
        // "ABC" also finds "ABC". Such a match is passed over without asking and is not counted.
        if (edt_text->selectedText() == replacement) {
            found = edt_text->findNext();
            continue;
        }
        ReplaceAction action = ReplaceAction::replace;
        if (!all) {
            int line0 = 0, index = 0, line1 = 0, index1 = 0;
            edt_text->getSelection(&line0, &index, &line1, &index1);
            const long pos = edt_text->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
            const int x = int(edt_text->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0, pos));
            const int y = int(edt_text->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0, pos));
            const int h = int(edt_text->SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, line0));
            const QPoint top_left = edt_text->viewport()->mapToGlobal(QPoint(x, y));
            // The match is reduced to a strip one pixel wide at its start and one text line high,
            // in screen coordinates like the area, as placement() expects.
            const QRect match(top_left, QSize(1, h));
            const QRect area(mapToGlobal(QPoint(0, 0)), size());
            TConfirmReplaceDialog* dlg = TConfirmReplaceDialog::instance();
            dlg->PrepareShow(replacement);
            const QPoint at = TConfirmReplaceDialog::placement(area, match, dlg->size());
            // The hook receives the same prompt and position the dialog would have had, so both
            // can be checked without showing it.
            if (TConfirmReplaceDialog::answer_hook) {
                action = TConfirmReplaceDialog::answer_hook(dlg->prompt(), at);
            } else {
                dlg->move(at);
                dlg->exec();
                action = dlg->action();
            }
        }
        // Replacements already made stay in the text and in the count.
        if (action == ReplaceAction::cancel)
            break;
        if (action == ReplaceAction::skip) {
            found = edt_text->findNext();
            continue;
        }
        // The current match is replaced as well; from the next one on no question is asked and
        // action keeps its initial value, replace.
        if (action == ReplaceAction::replace_all)
            all = true;
        edt_text->replace(replacement);
        ++count;
        found = edt_text->findNext();
    }
    return count;
}

// ---------------------------------------------------------------------------
// Result pages, export, status bar, closing

void TF_debug::show_data_menu(rv::GridView* grid, const QPoint& pos)
{
    // The menu opens at a screen position, so the grid's coordinates are converted. Dismissing it
    // gives null.
    QAction* chosen = p_data_edit->exec(grid->mapToGlobal(pos));
    if (chosen && chosen->objectName() == QLatin1String("p_output"))
        export_grid(grid);
}

void TF_debug::export_grid(rv::GridView* grid)
{
    if (!grid)
        return;
    const QString filter = QStringLiteral("文本 (*.xls *.xlsx);;全部 (*.*)");
    const QString chosen = save_file_hook ? save_file_hook(this, filter)
                                          : QFileDialog::getSaveFileName(this, QString(), QString(), filter);
    if (chosen.isEmpty())
        return;
    // export_file_name may return another name than the one chosen, so the question about
    // overwriting is asked for the file that will really be written.
    const QString file = export_file_name(chosen);
    if (QFileInfo::exists(file) && !rv::msg::confirm(QStringLiteral("文件已存在,是否覆盖?")))
        return;
    QString error;
    if (!rv::export_grid_xlsx(*grid, file, &error))
        rv::msg::error(error);
}

void TF_debug::show_status()
{
    const QPoint p = edt_text->CaretXY();
    status_line->setText(QStringLiteral("行:%1").arg(p.y()));
    status_col->setText(QStringLiteral("列:%1").arg(p.x()));
}

bool TF_debug::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the press before the editor does, when the caret is still at its old place.
    // Queuing the update lets the editor move the caret first, and the event itself is passed on.
    if (watched == edt_text->viewport() && event->type() == QEvent::MouseButtonPress)
        QMetaObject::invokeMethod(this, [this] { show_status(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void TF_debug::closeEvent(QCloseEvent* event)
{
    // Closing is refused while a session is on. A nested window gets past this because
    // end_debugging clears debug_state first.
    if (debug_state == debug_text) {
        rv::msg::warning(QStringLiteral("调试状态不能关闭窗体!"));
        event->ignore();
        return;
    }
    event->accept();
}

// Connects the engine to this window class: the factory makes a window for a nested call from its
// entry, which must not be null.
void TF_debug::install()
{
    set_debug_window_factory([](Tfun_rec* entry) -> DebugWindow* {
        auto* w = new TF_debug(entry, entry->name, true, nullptr);
        // The window has no parent to destroy it, so it deletes itself when end_debugging closes
        // it.
        w->setAttribute(Qt::WA_DeleteOnClose);
        return w;
    });
    // Processing events when the hook is called lets windows repaint during a run and lets F6
    // reach RunFilter.
    set_debug_idle_hook([] { QCoreApplication::processEvents(); });
}

// The application exists once a window does.
void install_run_filter()
{
    // One filter serves the whole application and is owned by it; further calls do nothing. A call
    // made before the application exists installs nothing and leaves the work to a later one.
    static RunFilter* filter = nullptr;
    if (!filter && QCoreApplication::instance()) {
        filter = new RunFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

} // namespace rvs

#include "moc_debug_window.cpp"
