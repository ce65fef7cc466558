#pragma once
// TF_debug: one script object in the SQL editor, run statement by statement
// under the interpreter's debugger. The gutter sets breakpoints; F9 begins a
// session, F5 continues to the next breakpoint, F7 traces into calls, F8
// steps over them, F6 ends the session (during a run: stops it). The page
// "变量" shows the parameters (their values typed there go into the run) and
// the local variables at each pause, "消息" what the run reports, and each
// plain select of the run gets a page "数据N" with its rows, exported from
// the grid's menu. Ctrl+S saves the object (compiled first), Ctrl+H replaces
// text with a question at each match.

#include "script/debug_hooks.h"
#include "script/debugger/confirm_replace.h"
#include "script/editor/sql_catalog.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QEventLoop;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QStatusBar;
class QTabWidget;

namespace rv {
class ClientDataset;
class DataSource;
class GridView;
}

namespace rvs {

class TSynEdit;
class TSynSQLSyn;
class TSynCompletionProposal;

// A compile on the window's thread (opening, beginning a session, saving):
// while it lasts the wait cursor shows and input is held back as during a
// run, the window still paints, and F6 stops it (the compile then fails with
// compile_stop_text()).
class CompileWait {
public:
    CompileWait();
    ~CompileWait();
    CompileWait(const CompileWait&) = delete;
    CompileWait& operator=(const CompileWait&) = delete;
};

class TF_debug : public QWidget, public DebugWindow {
    Q_OBJECT
public:
    // A window for an entry (nullptr with a name: a new object, not yet
    // stored). `nested`: the window of a stepped-into callee, whose session
    // is already set up by the call.
    TF_debug(Tfun_rec* entry, const QString& name, bool nested, QWidget* parent = nullptr);
    ~TF_debug() override;

    // --- components
    TSynEdit* edt_text;
    TSynSQLSyn* SynSQLSyn1;
    TSynCompletionProposal* SynCompletionProposal1;
    QSplitter* spt_bottom;
    QWidget* pnl_bottom;
    QTabWidget* pgc_bottom;
    QWidget* tab_param;
    rv::GridView* grd_input;
    rv::GridView* grd_local;
    QWidget* tab_message;
    QPlainTextEdit* mem_message;
    QStatusBar* StatusBar1;
    QLabel* status_line;
    QLabel* status_col;
    rv::ClientDataset* dbc_input;
    rv::ClientDataset* dbc_local;
    rv::DataSource* dsr_input;
    rv::DataSource* dsr_local;
    QMenu* p_data_edit;

    // --- state
    QString debug_state;     // "debug" during a session
    QString data_table_name; // kept for the data page, which is not built
    bool can_save = false;   // the program's edit right

    Tfun_rec* entry() const { return m_entry; }
    QString object_name() const { return m_name; }
    bool nested() const { return m_nested; }

    // --- commands
    void p_beg_debugClick();
    void p_continueClick();
    void p_traceClick();
    void p_stepClick();
    void p_end_debugClick();
    // Ctrl+S: compiles the editor's text, then stores it. False when nothing
    // was saved.
    bool save_object();
    // Ctrl+H: asks for the text to find and its replacement, then replaces
    // with a question at each match.
    void replace_prompted();
    // The replace itself, from the caret's start of text; returns the number
    // of replacements.
    int replace_text(const QString& find, const QString& replacement);
    // The completion's host callback: a table's columns, a procedure's
    // parameters, from the database the object runs on ("rest=yes" coming
    // in reads them anew).
    void get_table_items(const QString& title, TtkTokenKind kind, QString& items);
    // A click in the gutter on a line (1-based).
    void gutter_click(int line);
    // "导出" for a grid of the window.
    void export_grid(rv::GridView* grid);
    // The grids of the result pages, in page order.
    QList<rv::GridView*> result_grids() const;

    // The editor's text as the object's source (without the line break
    // added after it).
    QString source_of_editor() const;
    // A compilation error on the page "消息", the caret on its line.
    void show_compile_error(const QString& text);

    // Save-file dialog for the export (tests answer here when set): the
    // chosen file name, empty when cancelled.
    static std::function<QString(QWidget* parent, const QString& filter)> save_file_hook;
    // Called when a window of a stepped-into callee has opened, before its
    // modal wait (tests drive the window from here).
    static std::function<void(TF_debug*)> nested_opened_hook;
    // The factory the engine uses for stepped-into calls, and the idle hook
    // and event filter of the debugging runs.
    static void install();

    // --- DebugWindow
    void add_message(const QString& text) override;
    void add_number(qint64 value) override;
    void add_result_tab(ScriptQuery* query) override;
    void exec_line_changed(int line) override;
    Tfun_rec* debugged_entry() const override { return m_entry; }
    void entry_released() override;
    bool run_modal(Tdata_rec* result, QString* error) override;
    void set_window_hidden(bool hidden) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void load_text();
    void load_database_names();
    // The window this one opens centred on.
    QWidget* main_window() const;
    void step(int mode);
    void end_debugging();
    bool session_intact();
    void input_copy();
    void commit_input_edit();
    void keep_typed_inputs();
    void variable_view(rv::ClientDataset* ds, Tvar_rec* chain, bool removal);
    void sync_breakpoints();
    void show_status();
    void show_data_menu(rv::GridView* grid, const QPoint& pos);

    Tfun_rec* m_entry = nullptr;
    QString m_name;
    bool m_nested = false;
    std::uint64_t m_generation = 0;
    Tdata_rec* m_result = nullptr;
    QEventLoop* m_loop = nullptr;
    bool m_ok = false;
    QString m_error;
    // The parameter values the user gave the last session, by name, shown
    // again when the next session begins; taken once a session's first step
    // has copied them (later the grid shows what the run made of them).
    QHash<QString, QString> m_typed_inputs;
    bool m_inputs_kept = false;
    QList<rv::GridView*> m_result_grids;
    SqlCatalog m_catalog;
};

} // namespace rvs
