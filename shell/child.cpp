/*
 * Carries the common life of a program form: creation, rights, toolbar state, help keys and
 * closing. create_for_program makes the lists, reads the program and calls FormCreate, which loads
 * the rights, lets the subclass build itself and clears created on failure, so that FormShow
 * closes the form again. The toolbar belongs to the host given to set_child_host and is shared
 * between forms, so activate_form sets it afresh from the state kept in the form. Button states
 * pass through refresh_buttons into the table in button_enables. The session clock kept here
 * advances from a stored base.
 */
#include "shell/child.h"

#include "shell/dataset_helpers.h"
#include "shell/main_window.h"
#include "shell/status.h"
#include "shell/session_lists.h"

#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/helpers_ui.h"
#include "core/login_checks.h"
#include "core/oplog.h"
#include "core/query_params.h"
#include "core/sys_data.h"

#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QShowEvent>

#include <algorithm>
#include <exception>

namespace {

using shell_data::text_of;

// Stays null until a host registers itself, so the form code tests it before use and works without
// a main window.
TChild_host* g_host = nullptr;

const QString no_right_text = QStringLiteral("无该操作权限!");

} // namespace

TChild_host* child_host()
{
    return g_host;
}

void set_child_host(TChild_host* host)
{
    g_host = host;
}

namespace {

// The session clock runs from its last setting on the monotonic clock.
QDateTime clock_base;
QElapsedTimer clock_since;
QDateTime clock_last; // the value this module wrote last

} // namespace

// Writes clock_last together with session_clock, so the next advance_session_clock sees no outside
// change and keeps counting from this base.
void child_sync_clock()
{
    session_clock = QDateTime::currentDateTime();
    clock_base = clock_last = session_clock;
    clock_since.start();
}

// Computes the time from the base on each call instead of adding small steps, so rounding does not
// pile up: base 10:00:00.000 with 1500 ms elapsed gives 10:00:01.500, however many calls came
// between.
void advance_session_clock()
{
    // A session_clock that differs from the value last written here was set by other code; it
    // becomes the new base and the elapsed time restarts near zero. An invalid timer means the
    // clock was not started yet.
    if (!clock_since.isValid() || session_clock != clock_last) {
        clock_base = session_clock;
        clock_since.start();
    }
    session_clock = clock_base.addMSecs(clock_since.elapsed());
    clock_last = session_clock;
}

// Starts with everything disabled and turns on what the state permits. The editing states leave
// only save and cancel, whatever the rights are; es_page_change has no case of its own, so it
// disables the whole set.
Tbutton_enables button_enables(int button_state, const Tchild_rights& r)
{
    Tbutton_enables b;
    switch (button_state) {
    case es_modify:
    case es_insert:
    case es_delete:
        b.save = b.cancel = true;
        break;
    case es_browse:
        b.insert = r.can_insert;
        b.edit = r.can_edit;
        b.del = r.can_delete;
        b.query = b.refresh = r.can_query;
        // The right to edit reports is enough to enable the print button, even when can_print is
        // false.
        b.print = r.can_print || r.can_edit_rpt;
        b.check_set = false; // the form's set_check_button decides
        break;
    case es_query_only:
        b.query = b.refresh = r.can_query;
        b.print = r.can_print || r.can_edit_rpt;
        break;
    default:
        break;
    }
    return b;
}

// Stores the state before the virtual call, so that an override of state_changed already reads the
// new edit_state.
void set_edit_state(TF_child* form, int state)
{
    if (!form)
        return;
    form->edit_state = quint8(state);
    form->state_changed(state);
}

// The stored button_state is what activate_form later uses to restore the toolbar; a direct call
// of refresh_buttons changes the buttons without touching it.
void set_button_state(TF_child* form, int state)
{
    if (!form)
        return;
    form->button_state = quint8(state);
    form->refresh_buttons(state);
}

// ---------------------------------------------------------------------------

TF_child::TF_child(QWidget* owner) : QWidget(owner)
{
    // parent_form_of and the main window recognise program forms by this.
    setProperty("rv_form", true);
}

// A form may be deleted without passing through FormClose, so the global pointers to it are
// cleared here too. Virtual calls made from here reach this class's versions, as the subclass part
// is already gone.
TF_child::~TF_child()
{
    free_selects();
    free_extend();
    param_list.reset();
    if (active_child_form == this)
        active_child_form = nullptr;
    if (status_history_form == this)
        status_history_form = nullptr;
}

Tchild_rights TF_child::rights() const
{
    Tchild_rights r;
    r.can_insert = can_insert;
    r.can_edit = can_edit;
    r.can_delete = can_delete;
    r.can_query = can_query;
    r.can_print = can_print;
    r.can_edit_rpt = can_edit_rpt;
    return r;
}

void TF_child::create_for_program(QWidget* owner, Tprogram_rec* program_rec)
{
    // The two-argument setParent keeps the window flags; the one-argument form would reset them
    // and turn a separate window into an embedded widget.
    if (owner && parentWidget() != owner)
        setParent(owner, windowFlags());
    // The lists must exist before read_program_data and FormCreate, which may be overridden and
    // can rely on them being there.
    extend_list = std::make_unique<Textend_list>();
    param_list = std::make_unique<Tparam_list>();
    select_list = std::make_unique<Tselect_list>();
    force_close = false;
    program = program_rec;
    read_program_data();
    if (program)
        load_select_list(select_list.get(), program->program_no);
    if (program) {
        // The object name comes from the program number: "0101" gives "F_0101". The title also
        // decides which help page help_file looks for.
        setObjectName(QStringLiteral("F_") + program->program_no);
        setWindowTitle(program->program_nm);
    }
    FormCreate();
}

// Sets created first and takes it back if a step throws, so no exception leaves this method;
// callers learn of a failure from created. An override that calls this first should test created
// before going on.
void TF_child::FormCreate()
{
    created = true;
    try {
        child_sync_clock();
        // Puts the form in the browse state before the steps that may fail. The rights are not
        // loaded yet at this point, so activate_form refreshes the buttons again later.
        init_state();
        if (g_host) {
            const QSize size = g_host->child_client_size();
            main_client_width = size.width();
            main_client_height = size.height();
        }
        load_params();
        init_rights();
        init_form();
        set_font_size();
        // Repeated after init_form, so the form starts in browse whatever state its own build left
        // behind.
        set_edit_state(this, es_browse);
        child_sync_clock();
        // Written as the last step, so a form that failed earlier leaves no "open" row. The call
        // is inside the try block, and an exception from it also counts as a failed creation.
        if (Dm_Data)
            Dm_Data->part<TDm_log>().write_sys_logm(1, program ? program->program_no : QString(), nullptr,
                                                    nullptr, QStringLiteral("open"));
    } catch (const rv::Abort&) {
        // Stopped by the user on its way: no form, and nothing to say.
        created = false;
    } catch (const std::exception& e) {
        rv::msg::error(rv::error_text(e));
        created = false;
    }
}

void TF_child::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TF_child::FormShow()
{
    if (!created) {
        force_close = true;
        // The close is queued because this runs inside the show event; it takes place once the
        // event loop is reached again. force_close makes FormClose free the form instead of hiding
        // it.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

void TF_child::closeEvent(QCloseEvent* event)
{
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

// Unsaved edits are tested before force_close and Ctrl, so neither of them can discard changes.
// Past that test the form is either freed, or hidden with its lists and data kept for the next
// showing.
bool TF_child::FormClose()
{
    if (unsaved_edits()) {
        rv::msg::warning(QStringLiteral("数据没有保存,请先保存或取消!"));
        return false;
    }
    // Asked before the form is hidden, while its page still counts as visible.
    const bool only_page = g_host && g_host->child_page_only_visible(this);
    if (force_close || ctrl_pressed()) {
        try {
            if (only_page) {
                // With no other page left to take over the toolbar, its buttons are disabled here.
                // The state is passed but not stored, so button_state keeps its value.
                refresh_buttons(es_page_change);
                show_extend_buttons(true);
            }
            hide();
            free_extend();
            param_list.reset();
            free_form();
        } catch (...) {
            // The form goes away all the same.
        }
        // The host drops the form from its lists while the object is still alive, and after the
        // catch block, so a failing cleanup cannot leave it listed.
        if (g_host)
            g_host->child_freed(this);
        if (active_child_form == this)
            active_child_form = nullptr;
        // Deletion is deferred because the form's own closeEvent may still be running on the call
        // stack.
        deleteLater();
        return true;
    }
    if (only_page) {
        refresh_buttons(es_page_change);
        show_extend_buttons(true);
    }
    hide();
    if (g_host)
        g_host->child_hidden(this);
    if (active_child_form == this)
        active_child_form = nullptr;
    return true;
}

void TF_child::keyPressEvent(QKeyEvent* event)
{
    if (child_key(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// F1 is left alone when Ctrl is held. Ctrl+P counts as used only if the print button exists and is
// enabled; otherwise false is returned and the key goes on to the default handling.
bool TF_child::child_key(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_F1 && !(modifiers & Qt::ControlModifier)) {
        show_help();
        return true;
    }
    if ((modifiers & Qt::ControlModifier) && key == Qt::Key_P) {
        if (QAbstractButton* print = toolbar_button(QStringLiteral("bt_print")); print && print->isEnabled()) {
            print->click();
            return true;
        }
    }
    return false;
}

QString TF_child::help_file() const
{
    return exe_path + QStringLiteral("help/") + windowTitle() + QStringLiteral(".htm");
}

void TF_child::show_help()
{
    const QString file = help_file();
    if (!QFile::exists(file)) {
        rv::msg::info(QStringLiteral("没有找到相关帮助!"));
        return;
    }
    rv::shell_open(file);
}

// --- rights -------------------------------------------------------------------

void TF_child::init_rights()
{
    if (!program)
        return;
    load_user_purview();
    load_extend();
}

// Takes the user's rights first and then limits them by the program's own flags. An administrator
// skips the query but not the limits: with program->can_print false, can_print ends up false for
// an administrator as well.
void TF_child::load_user_purview()
{
    if (cur_is_admin) {
        can_print = true;
        can_query = true;
        can_edit_rpt = true;
    } else if (Dm_Data) {
        rv::ClientDataset& ds = Dm_Data->dbc_user_purview;
        // Closed first so that open runs the query again with the parameters just filled in, not
        // those of the form loaded before.
        ds.close();
        params_fill_sys(ds.params());
        fill_params(ds.params());
        ds.open();
        // Print and query rights are granted from exactly one row; no row, or several, gives
        // neither.
        if (ds.recordCount() == 1) {
            can_print = rv::yes_no(rv::column_text(ds, QStringLiteral("can_print")));
            can_query = rv::yes_no(rv::column_text(ds, QStringLiteral("can_query")));
            can_edit_rpt = rv::yes_no(rv::column_text(ds, QStringLiteral("can_edit_rpt")));
        } else {
            can_print = false;
            can_query = false;
        }
        ds.close();
    }
    can_print = can_print && program && program->can_print;
    can_query = can_query && program && program->can_query;
}

// --- toolbar -------------------------------------------------------------------

QWidget* TF_child::toolbar_control(const QString& name) const
{
    // The toolbar serves the form on the active page. A form in a window of
    // its own over the form that opened it (an extension form) is not sent
    // its commands, so neither its rights nor its buttons go there.
    if (isWindow() && parentWidget())
        return nullptr;
    QWidget* bar = g_host ? g_host->child_toolbar() : nullptr;
    if (!bar)
        return nullptr;
    // Searches direct children only, so a control of the same name nested deeper in the toolbar is
    // not picked up.
    return bar->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

QAbstractButton* TF_child::toolbar_button(const QString& name) const
{
    return qobject_cast<QAbstractButton*>(toolbar_control(name));
}

// Buttons missing from the toolbar are skipped. When check_set is false, as in browse, the check
// button is left to set_check_button, which a subclass may override.
void TF_child::refresh_buttons(int state)
{
    const Tbutton_enables b = button_enables(state, rights());
    auto set = [this](const char* name, bool on) {
        if (QAbstractButton* bt = toolbar_button(QString::fromLatin1(name)))
            bt->setEnabled(on);
    };
    set("bt_insert", b.insert);
    set("bt_edit", b.edit);
    set("bt_delete", b.del);
    set("bt_save", b.save);
    set("bt_cancel", b.cancel);
    set("bt_query", b.query);
    set("bt_refresh", b.refresh);
    set("bt_print", b.print);
    if (b.check_set)
        set("bt_check", b.check);
    else
        set_check_button();

    auto can_focus = [](QWidget* w) { return w && w->isEnabled() && w->isVisible(); };
    switch (focus_button) {
    case 0:
        if (QAbstractButton* bt = toolbar_button(QStringLiteral("bt_edit")); can_focus(bt))
            bt->setFocus();
        break;
    case 2:
        if (QAbstractButton* bt = toolbar_button(QStringLiteral("bt_delete")); can_focus(bt))
            bt->setFocus();
        break;
    case 1:
        if (QAbstractButton* bt = toolbar_button(QStringLiteral("bt_insert")); can_focus(bt)) {
            if (QWidget* bar = g_host ? g_host->child_toolbar() : nullptr)
                bar->setFocus();
            bt->setFocus();
        }
        break;
    default:
        break;
    }
    // The focus request is good for one refresh; 3 means none, so later refreshes do not pull the
    // focus back to the toolbar.
    focus_button = 3;
}

void TF_child::init_state()
{
    focus_button = 3;
    set_edit_state(this, es_browse);
    set_button_state(this, es_browse);
}

// Lays out the extension buttons from left to right behind bt_separator2, then the separator and
// bt_exit. With hide set, the extension buttons vanish and bt_exit moves up to bt_separator2. For
// a form in its own window over a parent the lookups give null, and the toolbar stays as it is.
void TF_child::show_extend_buttons(bool hide)
{
    QWidget* bar = g_host ? g_host->child_toolbar() : nullptr;
    if (!bar)
        return;
    QWidget* separator2 = toolbar_control(QStringLiteral("bt_separator2"));
    // x is the next free position. If bt_separator2 ends at 208 and one button is 87 wide, the new
    // separator starts at 295 and bt_exit at 303.
    int x = separator2 ? separator2->geometry().x() + separator2->geometry().width() : 0;
    bool any_shown = false;
    static const char* const numbers[] = {"01", "02", "03"};
    static const char* const names[] = {"bt_extend1", "bt_extend2", "bt_extend3"};
    for (int i = 0; i < 3; ++i) {
        QAbstractButton* bt = toolbar_button(QString::fromLatin1(names[i]));
        if (!bt)
            continue;
        const Textend_rec* ext = find_extend(QString::fromLatin1(numbers[i]));
        if (!hide && ext && ext->may_run) {
            bt->setText(ext->extend_nm);
            // The button widens for a caption longer than its own width,
            // never cutting it, and narrows back for a shorter one.
            if (!bt->property("rv_base_width").isValid())
                bt->setProperty("rv_base_width", bt->width());
            // The width before the first resize is remembered on the button, since width() later
            // returns the widened value. With a base of 60, a caption of 75 pixels gives 87 and
            // one of 30 gives 60 again.
            const int base = bt->property("rv_base_width").toInt();
            bt->resize(std::max(base, bt->fontMetrics().horizontalAdvance(ext->extend_nm) + 12), bt->height());
            bt->move(x, bt->y());
            bt->setVisible(true);
            x += bt->width();
            any_shown = true;
        } else {
            bt->setVisible(false);
            bt->setText(QString());
        }
    }
    QAbstractButton* exit = toolbar_button(QStringLiteral("bt_exit"));
    if (exit)
        exit->setVisible(false);
    // The separator before bt_exit is made anew each time, as the toolbar
    // had it; a stale one is removed at once so that lookups by name do not
    // find it while its deletion is pending.
    while (QWidget* old = toolbar_control(QStringLiteral("bt_separator3"))) {
        // Detaching takes the separator out of the next lookup, which is also what lets this loop
        // end.
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (!hide && any_shown) {
        auto* sep = new QFrame(bar);
        sep->setObjectName(QStringLiteral("bt_separator3"));
        sep->setFrameShape(QFrame::VLine);
        sep->setFrameShadow(QFrame::Sunken);
        const int height = separator2 ? separator2->height() : bar->height();
        const int top = separator2 ? separator2->y() : 0;
        sep->setGeometry(x, top, 8, height);
        sep->show();
        x += 8;
    }
    if (exit) {
        exit->move(x, exit->y());
        exit->setVisible(true);
    }
}

void TF_child::set_font_size()
{
    if (!sys_ini)
        return;
    QFont f = font();
    const int size = sys_ini->readInteger(QStringLiteral("SYS"), QStringLiteral("font_size"), f.pointSize());
    // pointSize is -1 for a font sized in pixels and serves as the fallback here, so a size that
    // is not positive leaves the font alone.
    if (size > 0 && size != f.pointSize()) {
        f.setPointSize(size);
        setFont(f);
    }
}

void TF_child::activate_form()
{
    // The page coming on view shows no other page's record position or
    // makers: a data form writes its own next, a page without records none.
    if (active_child_form != this && F_main && F_main->sttb_m)
        for (int i : {3, 5})
            if (QLabel* p = F_main->sttb_m->panel(i))
                p->clear();
    // Uses the stored button_state, because the shared toolbar may still show the state of another
    // form.
    refresh_buttons(button_state);
    show_extend_buttons(false);
    // Set last, since the test above needs the previously active form to tell a page change from a
    // repeated activation.
    active_child_form = this;
}

// --- operations ----------------------------------------------------------------

bool TF_child::data_print()
{
    if (can_print)
        return true;
    throw rv::DataError(no_right_text);
}

// Refusal is an exception, not a false result. On success the session clock is set from the
// computer's clock, so the query starts from the current time.
bool TF_child::data_query()
{
    if (!can_query)
        throw rv::DataError(no_right_text);
    child_sync_clock();
    return true;
}

// A read-only database gives a quiet false, while an unknown or forbidden extension raises an
// error. The status history is emptied only once the run is allowed.
bool TF_child::run_extend(const QString& extend_no)
{
    if (db_read_only)
        return false;
    const Textend_rec* ext = find_extend(extend_no);
    if (!ext || !ext->may_run)
        throw rv::DataError(no_right_text);
    status_history.clear();
    return true;
}

// The base has no defaults to offer and reports not found with an empty value; an override sets
// found when it supplies one.
void TF_child::get_param_default(const QString& /*name*/, bool& found, QString& value)
{
    found = false;
    value.clear();
}

void TF_child::get_report_value(const QString& /*name*/, bool& found, QString& value)
{
    found = false;
    value.clear();
}

// --- lookups -------------------------------------------------------------------

void TF_child::free_selects()
{
    free_select_list(select_list);
}

// The form's own list is searched first, so its definition hides a global one for the same field.
// The result is null when neither has it or no session lists exist, and it still belongs to the
// list it came from.
Tselect_rec* TF_child::find_select(const QString& field, const QString& table)
{
    if (Tselect_rec* own = find_select_in(select_list.get(), field, table))
        return own;
    TSession_lists* lists = session_lists();
    return lists ? find_select_in(lists->global_selects.get(), field, table) : nullptr;
}

#include "moc_child.cpp"
