/*
 * Drives the login from choosing a system to an accepted session, and also serves as the editor of
 * the connection settings. The choices form a chain: the system gives the user list, the user
 * gives the databases, the database is connected and gives the companies, and each step calls the
 * next one itself. Handlers that reach the server run through guarded, which re-attaches
 * connections first and turns exceptions into messages. The results live in session globals
 * (cur_sys_id, cur_user_no, cur_database_no and others), so the order in which they are set
 * matters. system_list and database_list hold "key=value" rows that must stay index for index in
 * step with their combo boxes.
 */
#include "core/login_dialog.h"
#include "core/manager_rights.h"

#include "core/cipher.h"
#include "core/config.h"
#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_ui.h"
#include "core/login_checks.h"
#include "core/oplog.h"
#include "platform/data/column_text.h"
#include "platform/db/connection.h"
#include "platform/sys/error.h"
#include "platform/sys/messages.h"
#include "platform/sys/long_step.h"
#include "platform/sys/process.h"
#include "platform/sys/step_bar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Settings shared by every system are kept in this section; settings of one system use cur_sys_id
// as the section name. DATABASE_NAME occurs in both: here it is the system database, there the
// business database last chosen.
const QString sys_sec = QString::fromLatin1(sys_section);

// Input fields sit on a fixed grid: row n starts at y = 12 + n * 30, so row 3 is at 102. At 24
// pixels high, a field leaves a gap of 6 to the next row.
constexpr int field_left = 120;
constexpr int field_width = 210;
constexpr int row_height = 30;

// The first address of this computer that others can reach, else loopback.
QString local_ip_address()
{
    // The order is the one Qt lists the interfaces in, so on a computer with several adapters the
    // first IPv4 address found wins.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

// The key part of row i. An index out of range gives an empty string, so a combo box's
// currentIndex of -1 can be passed in without a check.
QString name_of(const QStringList& list, int i)
{
    return i >= 0 && i < list.size() ? list_name_at(list, i) : QString();
}

// Shows the keyed call_prc_err prefix with the text.
void show_call_error(const QString& text)
{
    rv::msg::error(lang_msg(QStringLiteral("call_prc_err")) + u':' + text);
}

// One connection serves both the chosen database and the connection test, so a test replaces
// whatever was attached to it.
rv::db::Connection* erp_connection()
{
    return &Dm_Data->morvi_erp;
}

// The parts are joined without a separator, so exe_path has to end in one already. A name of A01
// gives exe_path followed by db/A01.fdb.
QString local_db_file(const QString& name)
{
    return exe_path + QStringLiteral("db/") + name + QStringLiteral(".fdb");
}

} // namespace

// Wraps the work of a slot so that no standard exception escapes into Qt's event loop. rv::Abort
// means the user stopped a wait and ends quietly; other errors are shown. The re-attachment stands
// inside the try, so its errors are reported the same way.
template <class F>
void TF_login::guarded(F&& f)
{
    try {
        if (!attached_again())
            return;
        f();
    } catch (const rv::Abort&) {
    } catch (const std::exception& e) {
        show_call_error(rv::error_text(e));
    }
}

bool TF_login::attached_again()
{
    // The watch on a server that answered nothing closed every connection to
    // it on this side; the main window's commands attach them again, and so
    // does the login, before there is a session to restore.
    rv::db::next_server_command();
    // Without a data module there is nothing to attach, and the null test also keeps
    // reattach_session from being called. Only Treattach::failed stops the handler; its message is
    // shown here, so guarded simply returns.
    if (!Dm_Data || reattach_session(false, false) != Treattach::failed)
        return true;
    rv::msg::error(session_gone_text());
    return false;
}

TF_login::TF_login(QWidget* parent)
    : QDialog(parent)
{
    // The widgets must exist before FormCreate, which writes into the status bar. finished is
    // emitted by done() for acceptance and rejection alike, so FormClose runs after both.
    build();
    FormCreate();
    connect(this, &QDialog::finished, this, [this] { FormClose(); });
}

TF_login::~TF_login() = default;

// Builds the widgets once, with the connection tab hidden. The fields on the pages are placed by
// hand on the grid, while the dialog's outer parts use a layout.
void TF_login::build()
{
    setObjectName(QStringLiteral("F_login"));
    setWindowTitle(QStringLiteral("用户登陆"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // Reads the field's geometry, so place must have run for that field first. The x position is
    // provisional: the pair is kept in m_label_pairs and align_labels sets the final place once
    // the font is known.
    auto label = [this](QWidget* page, const QString& text, QWidget* field) {
        auto* l = new QLabel(text, page);
        l->adjustSize();
        l->move(0, field->y() + (field->height() - l->height()) / 2);
        m_label_pairs.append({l, field});
        return l;
    };
    auto place = [](QWidget* w, int row) {
        w->setGeometry(field_left, 12 + row * row_height, field_width, 24);
    };
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
    };

    pgctrl_P = new QTabWidget(this);
    named(pgctrl_P, "pgctrl_P");
    pgctrl_P->setDocumentMode(true);

    // --- "系统登陆": the login notebook ------------------------------------
    TabSheet1 = new QWidget;
    named(TabSheet1, "TabSheet1");
    Pgctrl_M = new QStackedWidget(TabSheet1);
    named(Pgctrl_M, "Pgctrl_M");
    Pgctrl_M->setGeometry(0, 0, 380, 230);

    page_login = new QWidget;
    named(page_login, "page_login");
    cmb_sys = new QComboBox(page_login);
    named(cmb_sys, "cmb_sys");
    place(cmb_sys, 0);
    cmb_user_no = new QComboBox(page_login);
    named(cmb_user_no, "cmb_user_no");
    // Editable, so that a user who is not in the remembered list can type a number.
    cmb_user_no->setEditable(true);
    // Typed text must not become an item by itself: save_login_choices tells a remembered user
    // from a new one by whether the items contain the text.
    cmb_user_no->setInsertPolicy(QComboBox::NoInsert);
    // Also the limit save_login_choices applies to the other users it writes back.
    cmb_user_no->setMaxVisibleItems(8);
    place(cmb_user_no, 1);
    edt_user_nm = new QLineEdit(page_login);
    named(edt_user_nm, "edt_user_nm");
    // The name is only ever looked up from the number. Without focus, the field is skipped when
    // Tab or Enter moves from the user number to the password.
    edt_user_nm->setReadOnly(true);
    edt_user_nm->setFocusPolicy(Qt::NoFocus);
    place(edt_user_nm, 2);
    edt_password = new QLineEdit(page_login);
    named(edt_password, "edt_password");
    edt_password->setEchoMode(QLineEdit::Password);
    place(edt_password, 3);
    ck_save_user_no = new QCheckBox(QStringLiteral("保存用户名"), page_login);
    named(ck_save_user_no, "ck_save_user_no");
    place(ck_save_user_no, 4);
    cmb_databsae = new QComboBox(page_login);
    named(cmb_databsae, "cmb_databsae");
    place(cmb_databsae, 5);
    cmb_fact = new QComboBox(page_login);
    named(cmb_fact, "cmb_fact");
    place(cmb_fact, 6);
    label(page_login, QStringLiteral("系统别："), cmb_sys);
    label(page_login, QStringLiteral("用户编号："), cmb_user_no);
    label(page_login, QStringLiteral("用户名称："), edt_user_nm);
    label(page_login, QStringLiteral("密码："), edt_password);
    label(page_login, QStringLiteral("数据库："), cmb_databsae);
    label(page_login, QStringLiteral("公司别："), cmb_fact);

    page_change = new QWidget;
    named(page_change, "page_change");
    edt_user_no1 = new QLineEdit(page_change);
    named(edt_user_no1, "edt_user_no1");
    edt_user_no1->setReadOnly(true);
    place(edt_user_no1, 0);
    edt_user_nm1 = new QLineEdit(page_change);
    named(edt_user_nm1, "edt_user_nm1");
    edt_user_nm1->setReadOnly(true);
    place(edt_user_nm1, 1);
    edt_password1 = new QLineEdit(page_change);
    named(edt_password1, "edt_password1");
    edt_password1->setEchoMode(QLineEdit::Password);
    place(edt_password1, 2);
    edt_check_password = new QLineEdit(page_change);
    named(edt_check_password, "edt_check_password");
    edt_check_password->setEchoMode(QLineEdit::Password);
    place(edt_check_password, 3);
    label(page_change, QStringLiteral("用户编号："), edt_user_no1);
    label(page_change, QStringLiteral("用户名称："), edt_user_nm1);
    label(page_change, QStringLiteral("新密码："), edt_password1);
    label(page_change, QStringLiteral("核对密码："), edt_check_password);

    Pgctrl_M->addWidget(page_login);
    Pgctrl_M->addWidget(page_change);
    Pgctrl_M->setCurrentWidget(page_login);

    // --- "连接设置" ------------------------------------------------------------
    TabSheet2 = new QWidget;
    named(TabSheet2, "TabSheet2");
    edt_server_ip = new QLineEdit(TabSheet2);
    named(edt_server_ip, "edt_server_ip");
    place(edt_server_ip, 0);
    edt_server_port = new QSpinBox(TabSheet2);
    named(edt_server_port, "edt_server_port");
    edt_server_port->setRange(0, 65535);
    place(edt_server_port, 1);
    edt_database_name = new QLineEdit(TabSheet2);
    named(edt_database_name, "edt_database_name");
    place(edt_database_name, 2);
    edt_dblogin_name = new QLineEdit(TabSheet2);
    named(edt_dblogin_name, "edt_dblogin_name");
    place(edt_dblogin_name, 3);
    edt_dblogin_pwd = new QLineEdit(TabSheet2);
    named(edt_dblogin_pwd, "edt_dblogin_pwd");
    // Even cipher text is a way back to the password: never shown.
    edt_dblogin_pwd->setEchoMode(QLineEdit::Password);
    place(edt_dblogin_pwd, 4);
    ck_has_jm = new QCheckBox(QStringLiteral("已加密"), TabSheet2);
    named(ck_has_jm, "ck_has_jm");
    place(ck_has_jm, 5);
    label(TabSheet2, QStringLiteral("服务器地址："), edt_server_ip);
    label(TabSheet2, QStringLiteral("服务器端口："), edt_server_port);
    label(TabSheet2, QStringLiteral("数据库名："), edt_database_name);
    label(TabSheet2, QStringLiteral("数据库登陆名："), edt_dblogin_name);
    label(TabSheet2, QStringLiteral("数据库登陆密码："), edt_dblogin_pwd);

    pgctrl_P->addTab(TabSheet1, QStringLiteral("系统登陆"));
    pgctrl_P->addTab(TabSheet2, QStringLiteral("连接设置"));
    // Only enter_connection_mode makes the settings tab visible, so a normal login never shows it.
    pgctrl_P->setTabVisible(1, false);
    pgctrl_P->setFixedSize(390, 260);

    // --- buttons and status bar ------------------------------------------------
    bt_login = new QPushButton(QStringLiteral("登陆"), this);
    named(bt_login, "bt_login");
    bt_repassword = new QPushButton(QStringLiteral("更改密码"), this);
    named(bt_repassword, "bt_repassword");
    bt_cancel = new QPushButton(QStringLiteral("取消"), this);
    named(bt_cancel, "bt_cancel");
    for (QPushButton* b : {bt_login, bt_repassword, bt_cancel})
        b->setDefault(false);

    sttb_m = new QStatusBar(this);
    named(sttb_m, "sttb_m");
    sttb_m->setSizeGripEnabled(false);
    sttb_panel0 = new QLabel(sttb_m);
    sttb_panel0->setMinimumWidth(170);
    sttb_panel1 = new QLabel(sttb_m);
    sttb_panel1->setMinimumWidth(50);
    sttb_m->addWidget(sttb_panel0);
    sttb_m->addWidget(sttb_panel1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bt_login);
    buttons->addWidget(bt_repassword);
    buttons->addWidget(bt_cancel);
    // A wait for the server shows under the buttons; the dialog's 取消
    // stops it, as the main window's does.
    step_bar = new rv::StepBar(this, false);
    rv::take_step_input(bt_cancel);
    rv::show_long_steps_in(this, step_bar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addWidget(pgctrl_P);
    layout->addLayout(buttons);
    layout->addWidget(step_bar);
    layout->addWidget(sttb_m);
    // Holds the dialog at the size its contents ask for, so it follows a change in them, such as
    // the step bar appearing, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Enter moves the focus like Tab in the input fields.
    for (QWidget* w : findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QCheckBox*>(w)
            || qobject_cast<QSpinBox*>(w))
            w->installEventFilter(this);

    // activated fires for a choice by the user and not for setCurrentIndex. Code that selects an
    // entry therefore has to call the change handler itself, as FormShow and the load methods do.
    connect(cmb_sys, &QComboBox::activated, this, [this] { guarded([this] { cmb_sysChange(); }); });
    connect(cmb_user_no, &QComboBox::activated, this, [this] { guarded([this] { cmb_user_noChange(); }); });
    // textEdited reports typing only, so filling the box from the remembered list does not start a
    // look-up through this connection.
    connect(cmb_user_no->lineEdit(), &QLineEdit::textEdited, this,
            [this] { guarded([this] { cmb_user_noChange(); }); });
    connect(cmb_databsae, &QComboBox::activated, this, [this] { guarded([this] { cmb_databsaeChange(); }); });
    connect(ck_has_jm, &QCheckBox::clicked, this, [this] { ck_has_jmClick(); });
    // Unlike activated, currentChanged also fires when code switches the tab;
    // enter_connection_mode blocks it for that reason.
    connect(pgctrl_P, &QTabWidget::currentChanged, this, [this] { guarded([this] { pgctrl_PChange(); }); });
    connect(bt_login, &QPushButton::clicked, this, [this] { guarded([this] { bt_loginClick(); }); });
    connect(bt_repassword, &QPushButton::clicked, this, [this] { guarded([this] { bt_repasswordClick(); }); });
    // Not guarded: the button must be able to stop a wait for the server, so it may not begin with
    // a command to the server itself.
    connect(bt_cancel, &QPushButton::clicked, this, [this] { bt_cancelClick(); });
}

void TF_login::FormCreate()
{
    cur_host_ip = local_ip_address();
    cur_host_name = QHostInfo::localHostName();
    sttb_panel0->setText(lang_msg(QStringLiteral("Panels01")) + cur_host_name);
    sttb_panel1->setText(lang_msg(QStringLiteral("Panels02")) + cur_host_ip);
    if (!app_title.isEmpty())
        show_app_title();
    system_list.clear();
    database_list.clear();
}

// The entry lists are only valid while the dialog is up.
void TF_login::FormClose()
{
    system_list.clear();
    database_list.clear();
}

void TF_login::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Filling the lists again then would throw away what the user has entered.
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

// Tells whether a table the login needs cannot be read on this connection; true means the caller
// must stop. A connection that is not open, or a look-up that fails, counts as not refused and
// leaves the report to the later step that fails.
bool TF_login::rights_refused(rv::db::Connection& connection)
{
    // Once refused, every later check answers true without a second message, whichever connection
    // it asks about.
    if (m_rights_refused)
        return true;
    QString refused;
    try {
        if (connection.connected())
            refused = rv::db::unreadable_table_text(connection);
    } catch (const std::exception&) {
        // The look-up itself failed: what stops the login says so.
    }
    if (refused.isEmpty())
        return false;
    m_rights_refused = true;
    rv::msg::error(refused);
    // Ended once the handler that met it has returned; met while the
    // dialog is shown, exec() ends it.
    if (m_looping)
        QTimer::singleShot(0, this, [this] { done(QDialog::Rejected); });
    return true;
}

// Shows the dialog before entering the event loop, so that FormShow has already run by the time
// the loop would start. A refusal found there can then return Rejected straight away; calling
// done() at that point could not end a loop that has not begun.
int TF_login::exec()
{
    // Must come before show(), because Qt does not apply a change of modality to a window that is
    // already visible.
    setWindowModality(Qt::ApplicationModal);
    show();
    if (m_rights_refused) {
        hide();
        setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    // Tells rights_refused that there is a loop to end, so from here on it closes the dialog
    // through done().
    m_looping = true;
    const int result = QDialog::exec();
    m_looping = false;
    return result;
}

void TF_login::FormShow()
{
    // In connection mode the settings tab is current. The lists are then not loaded, since the
    // databases they come from may not be reachable.
    if (pgctrl_P->currentWidget() != TabSheet1)
        return;
    if (rights_refused(Dm_Data->morvi_sys) || rights_refused(Dm_Data->morvi_log))
        return;
    system_list.clear();
    cmb_sys->clear();
    // Both lists are filled in the same order, so an index in cmb_sys finds its number in
    // system_list.
    for (const Tlogin_entry& e : get_sys_entries()) {
        system_list.append(e.key + u'=' + e.value);
        cmb_sys->addItem(e.value);
    }
    const QString sys_id = sys_ini->readString(sys_sec, QStringLiteral("SYS_ID"), QStringLiteral("5"));
    // With the rows "5=..." and "9=...", a saved "9" gives index 1. A number that is no longer
    // listed gives a negative index, and the user has to choose.
    const int i = list_index_of_name(system_list, sys_id);
    if (!sys_id.isEmpty() && i >= 0) {
        cmb_sys->setCurrentIndex(i);
        cmb_sysChange();
        cmb_user_no->setFocus();
    } else {
        cmb_sys->setCurrentIndex(-1);
        cmb_sys->setFocus();
    }
    const int size = sys_ini->readInteger(sys_sec, QStringLiteral("font_size"), 0);
    if (size > 0) {
        QFont f = font();
        f.setPointSize(size);
        setFont(f);
    }
    // Runs after the font is set, because the label widths depend on it.
    align_labels();
}

// Puts each label's right edge cfg_lb_space to the left of its field and centres it vertically.
// For a field at x 120, a label 70 wide and a space of 5, the label starts at 45.
void TF_login::align_labels()
{
    for (const auto& [label, field] : m_label_pairs) {
        label->adjustSize();
        label->move(field->x() - label->width() - cfg_lb_space,
                    field->y() + (field->height() - label->height()) / 2);
    }
}

void TF_login::cmb_sysChange()
{
    // Cleared first, so that an index without a system leaves no number from the earlier choice
    // behind.
    cur_sys_id.clear();
    is_purview_sys = false;
    const int i = cmb_sys->currentIndex();
    if (i < 0 || i >= system_list.size())
        return;
    // Drops the old selection so that load_database_list finds no remembered database and falls
    // back on the one saved for the new system.
    cmb_databsae->setCurrentIndex(-1);
    cur_sys_id = name_of(system_list, i);
    // System "9" is the permission management. It works on the system database itself, which is
    // why the flag changes where the database list and the connection come from.
    is_purview_sys = cur_sys_id == QStringLiteral("9");
    load_user_list();
}

void TF_login::load_user_list()
{
    QStringList users;
    str_split(sys_ini->readString(sys_sec, QStringLiteral("user_list"), QString()), users, u',', true);
    // A missing setting or a stray comma would otherwise show up as a blank user.
    users.removeAll(QString());
    cmb_user_no->clear();
    cmb_user_no->addItems(users);
    // save_login_choices writes the latest user first, so index 0 is normally whoever logged in
    // last.
    if (!users.isEmpty())
        cmb_user_no->setCurrentIndex(0);
    // Called by hand because filling the box does not raise activated. It also runs with an empty
    // list, and then clears the name of the user shown before.
    cmb_user_noChange();
}

// Runs on every keystroke in the user number. An unfinished number normally matches no user and
// leaves the name empty, so the databases are not fetched until a user is found.
void TF_login::cmb_user_noChange()
{
    edt_user_nm->setText(get_user_name(cur_sys_id, cmb_user_no->currentText()));
    if (!edt_user_nm->text().isEmpty() && has_database_purview)
        load_database_list();
}

// Fetches the entries before touching the lists, so a failed query leaves the old ones standing.
// Afterwards it selects a database and connects to it.
void TF_login::load_database_list()
{
    Tlogin_entries entries;
    try {
        if (is_purview_sys) {
            entries = get_sys_entries();
            // connect_erp_db uses this name in place of a chosen number while is_purview_sys is
            // set.
            login_db_name = QStringLiteral("rv_sys");
        } else {
            entries = get_database_entries(cur_sys_id, cmb_user_no->currentText());
        }
    } catch (const rv::Abort&) {
        // Passed on to guarded, which ends the whole handler quietly instead of showing a message.
        throw;
    } catch (const std::exception& e) {
        show_call_error(rv::error_text(e));
        return;
    }

    // Has to be read before the lists are cleared. It keeps the user's choice when only the user
    // number changes.
    const QString remembered = name_of(database_list, cmb_databsae->currentIndex());
    database_list.clear();
    cmb_databsae->clear();
    for (const Tlogin_entry& e : entries) {
        database_list.append(e.key + u'=' + e.value);
        cmb_databsae->addItem(e.value);
    }
    if (!is_purview_sys && (is_standalone || is_local_db)) {
        // Only databases whose file is present can be opened locally. Counting down keeps the rows
        // still to be visited at their index after a removal, and both lists lose the same row.
        for (int i = int(database_list.size()) - 1; i >= 0; --i)
            if (!QFileInfo::exists(local_db_file(name_of(database_list, i)))) {
                database_list.removeAt(i);
                cmb_databsae->removeItem(i);
            }
    }
    if (database_list.isEmpty())
        return;
    // The choice just made comes first, then the one saved for this system, then the first row.
    // With A01 and B02 listed, a saved B02 selects index 1, while a saved C03 is not found and
    // selects index 0.
    QString wanted = remembered;
    if (wanted.isEmpty())
        wanted = sys_ini->readString(cur_sys_id, QStringLiteral("DATABASE_NAME"), name_of(database_list, 0));
    const int i = list_index_of_name(database_list, wanted);
    cmb_databsae->setCurrentIndex(i >= 0 ? i : 0);
    cmb_databsaeChange();
}

void TF_login::cmb_databsaeChange()
{
    if (connect_erp_db())
        load_fact_list();
}

// Opens the database selected in cmb_databsae on the shared connection and sets the globals that
// describe it. False means a message has already been shown, either for the failed connection or
// for tables that cannot be read.
bool TF_login::connect_erp_db()
{
    const int i = cmb_databsae->currentIndex();
    if (i >= 0 && i < database_list.size()) {
        cur_database_no = name_of(database_list, i);
        cur_database_nm = cmb_databsae->currentText();
    }
    const QString name = is_purview_sys ? login_db_name : cur_database_no;
    // A local database is named by its file path, a server database by its bare name.
    const QString database = (is_standalone || is_local_db) ? local_db_file(name) : name;
    // Nothing of an earlier choice carries over to this database: a
    // read-only business database chosen before must not leave the next
    // connection (above all the system database in the permission-management
    // system) read-only or on that database's host and user.
    db_read_only = false;
    erp_connection()->setReadOnly(false);
    erp_db_host = sys_db_host;
    erp_db_user = cfg_dbuser_no;
    erp_db_pwd = cfg_dbuser_pwd;
    // Reads the settings of cur_database_no, so it must follow the assignment above. It also has
    // to come after the defaults, since the values it loads replace them. The system database has
    // no such settings and keeps the defaults.
    if (!is_purview_sys)
        load_database_set();
    const QString err = db_connect(erp_connection(), erp_db_host, database, erp_db_user, erp_db_pwd,
                                  cfg_server_port);
    // An empty text from db_connect means success, but the connection only counts when its tables
    // can be read as well.
    if (err.isEmpty())
        return !rights_refused(*erp_connection());
    rv::msg::box(QStringLiteral("连接设置有误,请在连接设置之中重新设置正确!"), QStringLiteral("提示"),
                 rv::msg::Kind::Error, rv::msg::Buttons::Ok);
    return false;
}

// Fills the companies from the view V_CMSMB of the database just connected. A database without
// that view gets an empty, disabled box, and save_login_choices then clears cur_fact_no.
void TF_login::load_fact_list()
{
    cmb_fact->clear();
    rv::ClientDataset& dbs = Dm_Data->dbs;
    dbs.close();
    // Asks Firebird's own catalogue first, because selecting from a view that does not exist would
    // raise an error. The name is in capitals since Firebird stores unquoted names that way.
    dbs.setCommandText(QStringLiteral("SELECT count(*) from RDB$RELATIONS where RDB$RELATION_NAME='V_CMSMB' "));
    dbs.open();
    const int views = dbs.isEmpty() ? 0 : dbs.field(0)->asInteger();
    dbs.close();
    if (views == 0) {
        cmb_fact->setEnabled(false);
        return;
    }
    cmb_fact->setEnabled(true);
    dbs.setCommandText(QStringLiteral("SELECT FACT_NO,FACT_NM FROM V_CMSMB ORDER BY FACT_NO"));
    dbs.open();
    QStringList numbers;
    for (dbs.first(); !dbs.eof(); dbs.next()) {
        const QString no = dbs.field(0)->asString().trimmed();
        numbers << no;
        // The bare number goes along as item data; save_login_choices reads it from there rather
        // than taking the shown text apart.
        cmb_fact->addItem(no + u'=' + dbs.field(1)->asString().trimmed(), no);
    }
    dbs.close();
    // A saved number that this database does not have gives -1, and the first company is selected
    // instead.
    const int i = numbers.indexOf(sys_ini->readString(sys_sec, QStringLiteral("fact_no"), QString()));
    if (!numbers.isEmpty())
        cmb_fact->setCurrentIndex(i >= 0 ? int(i) : 0);
    // With a single company there is nothing to choose, but it stays selected and is still saved.
    if (numbers.size() <= 1)
        cmb_fact->setEnabled(false);
}

void TF_login::edt_passwordEnter()
{
    if (caps_lock_on()) {
        rv::msg::plain(QStringLiteral("已开启大写锁定!"));
        edt_password->setFocus();
    }
}

// Runs check_login and, only when it accepts, takes the user over into the session globals.
// Refusals and database errors are shown here, so a caller just stops on false.
bool TF_login::check_password(bool to_change_it)
{
    QString name_or_message, flag;
    try {
        check_login(cur_sys_id, cmb_user_no->currentText(), edt_password->text(), name_or_message, flag,
                    to_change_it);
    } catch (const rv::Abort&) {
        // The user stopped the wait: nothing to tell.
        throw;
    } catch (const std::exception& e) {
        show_call_error(rv::error_text(e));
        return false;
    }
    // A non-empty flag is the sign of acceptance. check_login gives "P" for a user whose
    // administrator mark is empty, so an empty flag can only be a refusal.
    if (!flag.isEmpty()) {
        cur_user_no = cmb_user_no->currentText();
        cur_user_nm = name_or_message.trimmed();
        // Kept so that save_new_password can reject a new password equal to the current one.
        checked_password = edt_password->text();
        cur_is_admin = flag == QStringLiteral("Y");
        return true;
    }
    // 登陆 can be clicked while the change page is shown, and the hidden field cannot take the focus
    // then.
    if (edt_password->isEnabled() && edt_password->isVisible())
        edt_password->setFocus();
    rv::msg::error(name_or_message);
    return false;
}

// Checks the password, connects, remembers the choices and sets up the session, and closes the
// dialog as its very last step. Any return or exception before that leaves the dialog open for
// another try.
void TF_login::bt_loginClick()
{
    // On the settings tab the same button is 测试连接.
    if (pgctrl_P->currentWidget() == TabSheet2) {
        test_conn_set();
        return;
    }
    if (cmb_databsae->currentText().isEmpty()) {
        rv::msg::info(lang_msg(QStringLiteral("database_nosel")));
        cmb_databsae->setFocus();
        return;
    }
    if (!is_purview_sys) {
        login_db_name = name_of(database_list, cmb_databsae->currentIndex());
        cur_database_no = cur_sys_id;
    }
    // A refused password ends here without connecting. The database is connected again even if
    // choosing it already did so, which also reloads its settings.
    if (!check_password() || !connect_erp_db())
        return;
    // Said once, when the user enters: choosing a user or a database reads
    // the same settings on the way, while the password is still being typed.
    if (db_read_only && !is_purview_sys)
        rv::msg::info(QStringLiteral("你当前进入的是只读数据库,请知悉!"));

    // Written only after the password and the connection have succeeded, so a failed try does not
    // change what the next start preselects.
    sys_ini->writeString(sys_sec, QStringLiteral("SYS_ID"), name_of(system_list, cmb_sys->currentIndex()));
    sys_ini->writeString(cur_sys_id, QStringLiteral("DATABASE_NAME"),
                         name_of(database_list, cmb_databsae->currentIndex()));

    // A retried login fills the list afresh rather than adding the same
    // connections again.
    trans_connections.clear();
    TDm_Data& dm = *Dm_Data;
    // Only connections that are open at this moment are registered.
    if (dm.morvi_sys.connected())
        trans_connection_add(QStringLiteral("morvi_sys"), &dm.morvi_sys);
    if (dm.morvi_log.connected())
        trans_connection_add(QStringLiteral("morvi_log"), &dm.morvi_log);
    if (dm.morvi_hrms.connected())
        trans_connection_add(QStringLiteral("morvi_hrms"), &dm.morvi_hrms);

    if (is_purview_sys) {
        cur_manager_no = cur_user_no;
        cur_manager_nm = cur_user_nm;
    }
    if (!dm.set_session_id())
        return;
    if (is_purview_sys)
        load_manager_purview();
    save_login_choices();
    load_sys_perpty(cur_sys_id);
    dm.open_select_width();

    // Default map for the systems known here; another system keeps the value cfg_index_map already
    // had. The setting index_map in the system's own section overrides it, so system "5" without
    // that setting ends up with erp.map.
    if (cur_sys_id == QStringLiteral("5"))
        cfg_index_map = QStringLiteral("erp.map");
    else if (cur_sys_id == QStringLiteral("9"))
        cfg_index_map = QStringLiteral("sys.map");
    else if (cur_sys_id == QStringLiteral("4"))
        cfg_index_map = QStringLiteral("hrms.map");
    cfg_index_map = sys_ini->readString(cur_sys_id, QStringLiteral("index_map"), cfg_index_map);

    dm.part<TDm_log>().write_sys_logm(1, QString(), nullptr, nullptr, QStringLiteral("login"));

    // The business database's triggers read the user number from the session
    // context.
    dm.set_session_user();

    // Ends exec() with Accepted and, through finished, clears the entry lists; nothing after this
    // may rely on them.
    done(QDialog::Accepted);
}

// Writes the user list with the current user in front. With A,B,C remembered, logging in as B
// gives B,A,C. A new user D gives D,A,B,C when the box is ticked and leaves A,B,C when it is not.
void TF_login::save_login_choices()
{
    QStringList items;
    for (int i = 0; i < cmb_user_no->count(); ++i)
        items << cmb_user_no->itemText(i);
    const QString typed = cmb_user_no->currentText();
    QString text;
    // A user already in the list moves to the front even with the box unticked; the box only
    // decides about new ones.
    if (ck_save_user_no->isChecked() || items.contains(typed)) {
        items.removeAll(typed);
        text = typed;
    }
    const int limit = cmb_user_no->maxVisibleItems();
    for (int i = 0; i < items.size() && i < limit; ++i)
        text += u',' + items[i];
    // When the typed user is not kept, the loop begins with a comma, as in ",A,B", and that one is
    // cut off.
    if (text.startsWith(u','))
        text.remove(0, 1);
    sys_ini->writeString(sys_sec, QStringLiteral("user_list"), text);

    // Without companies the saved fact_no is left alone, so it is still there for the next
    // database that has them; only the session's value is cleared.
    if (cmb_fact->count() > 0) {
        const QString no = cmb_fact->currentData().toString();
        sys_ini->writeString(sys_sec, QStringLiteral("fact_no"), no);
        cur_fact_no = no;
    } else {
        cur_fact_no.clear();
    }
}

// One button with three tasks: save the settings, open the change page, or store the new password.
// pgctrl_PChange chooses its caption by the same tab and page, so the two must be changed
// together.
void TF_login::bt_repasswordClick()
{
    if (pgctrl_P->currentWidget() == TabSheet2)
        save_conn_set();
    else if (Pgctrl_M->currentWidget() == page_login)
        show_change_password();
    else
        save_new_password();
}

// The old password has to be accepted before the page opens. That check also sets cur_user_no and
// checked_password, which save_new_password works with.
void TF_login::show_change_password()
{
    // A password past its days is what this page is for.
    if (!check_password(true))
        return;
    edt_user_no1->setText(cur_user_no);
    edt_user_nm1->setText(cur_user_nm);
    Pgctrl_M->setCurrentWidget(page_change);
    edt_password1->setFocus();
    bt_repassword->setText(lang_msg(QStringLiteral("bt_repassword")));
}

// Compares the two entries first, then the new password with the accepted one, and only then
// writes. Database errors from change_password are not caught here and reach guarded.
void TF_login::save_new_password()
{
    const QString fresh = edt_password1->text();
    if (fresh != edt_check_password->text()) {
        rv::msg::box(lang_msg(QStringLiteral("user_password_dif")),
                     rv::msg::caption_of(rv::msg::Kind::Information), rv::msg::Kind::Information,
                     rv::msg::Buttons::Ok);
        return;
    }
    if (fresh == checked_password) {
        rv::msg::box(lang_msg(QStringLiteral("user_password_same")), rv::msg::caption_of(rv::msg::Kind::Error),
                     rv::msg::Kind::Error, rv::msg::Buttons::Ok);
        return;
    }
    const QString message = change_password(cur_sys_id, cur_user_no, fresh);
    if (!message.isEmpty()) {
        show_call_error(message);
        return;
    }
    rv::msg::info(QStringLiteral("更改成功!"));
    Dm_Data->part<TDm_log>().write_sys_logm(1, QString(), nullptr, nullptr, QStringLiteral("chg_pwd"));
    // 登陆 may be clicked right from this page: the old password, hidden on
    // the login page, would be refused and counted towards the lock.
    edt_password->setText(fresh);
    // A second change from the same page is then compared with the password now in force.
    checked_password = fresh;
}

void TF_login::edt_check_passwordExit()
{
    bt_repassword->setFocus();
}

void TF_login::ck_has_jmClick()
{
    // The password field keeps its password echo whether it holds the
    // password or its cipher text.
    edt_dblogin_pwd->setEchoMode(QLineEdit::Password);
}

void TF_login::pgctrl_PChange()
{
    if (pgctrl_P->currentWidget() == TabSheet2) {
        fill_conn_set();
        bt_login->setText(QStringLiteral("测试连接"));
        bt_repassword->setText(QStringLiteral("保存更改"));
    } else {
        bt_login->setText(QStringLiteral("登陆"));
        // Coming back from the settings tab, the login tab may still be on its change page, and
        // the caption has to match what the button does there.
        bt_repassword->setText(Pgctrl_M->currentWidget() == page_change ? QStringLiteral("保存更改")
                                                                         : QStringLiteral("更改密码"));
    }
}

void TF_login::fill_conn_set()
{
    edt_server_ip->setText(cfg_server_ip);
    edt_server_port->setValue(cfg_server_port);
    edt_database_name->setText(sys_db_name);
    // The field's own text is the default, so a setting missing from the file leaves what is
    // already there.
    edt_dblogin_name->setText(sys_ini->readString(sys_sec, QStringLiteral("DBUSER_NO"), edt_dblogin_name->text()));
    // Shown as it is stored; the IS_JM mark read next says whether it is cipher text, and
    // test_conn_set and save_conn_set depend on that mark.
    edt_dblogin_pwd->setText(sys_ini->readString(sys_sec, QStringLiteral("DBUSER_PWD"), edt_dblogin_pwd->text()));
    ck_has_jm->setChecked(rv::yes_no(sys_ini->readString(sys_sec, QStringLiteral("IS_JM"), QString())));
    ck_has_jmClick();
}

void TF_login::save_conn_set()
{
    // Enciphers only a password not yet marked, and ticks the mark with it, so a second save does
    // not encipher the cipher text again. If the write fails, field and mark still agree and
    // saving can be repeated.
    if (!ck_has_jm->isChecked()) {
        edt_dblogin_pwd->setText(str_encrypt(edt_dblogin_pwd->text(), QString()));
        ck_has_jm->setChecked(true);
        ck_has_jmClick();
    }
    // Every setting of the page and the password's mark in one write of the
    // file: it holds all of them or, when it cannot be written, exactly
    // what it held before.
    if (!sys_ini->writeStrings(sys_sec, {{QStringLiteral("server_ip"), edt_server_ip->text()},
                                         {QStringLiteral("server_port"), QString::number(edt_server_port->value())},
                                         {QStringLiteral("DATABASE_NAME"), edt_database_name->text()},
                                         {QStringLiteral("DBUSER_NO"), edt_dblogin_name->text()},
                                         {QStringLiteral("DBUSER_PWD"), edt_dblogin_pwd->text()},
                                         {QStringLiteral("IS_JM"), QStringLiteral("Y")}})) {
        rv::msg::error(sys_ini->failureText() + QStringLiteral("\n设置未保存,文件仍是原样。"));
        return;
    }
    rv::msg::info(QStringLiteral("已保存!"));
}

// Tries the values in the fields, so settings can be tested before they are saved. The password is
// deciphered first when the mark says it is cipher text.
void TF_login::test_conn_set()
{
    const QString password = ck_has_jm->isChecked() ? str_decrypt(edt_dblogin_pwd->text(), QString())
                                                     : edt_dblogin_pwd->text();
    if (is_standalone || is_local_db) {
        sys_db_host.clear();
        sys_db_name = exe_path + QStringLiteral("db/rv_sys.fdb");
        log_db_name = exe_path + QStringLiteral("db/rv_log.fdb");
    } else {
        sys_db_name = edt_database_name->text();
        sys_db_host = edt_server_ip->text();
    }
    const QString err = db_connect(erp_connection(), sys_db_host, sys_db_name, edt_dblogin_name->text(), password,
                                  edt_server_port->value());
    if (!err.isEmpty()) {
        rv::msg::error(err);
        return;
    }
    rv::msg::info(QStringLiteral("连接成功!"));
}

void TF_login::bt_cancelClick()
{
    // While the dialog waits for the server, 取消 stops the wait.
    if (rv::LongStep::running()) {
        rv::LongStep::request_stop();
        return;
    }
    if (m_connection_mode)
        return;
    done(QDialog::Rejected);
}

// Turns the dialog into the settings editor. Called before the dialog is shown, it also keeps
// FormShow from loading the login lists, because TabSheet1 is no longer current.
void TF_login::enter_connection_mode()
{
    m_connection_mode = true;
    pgctrl_P->setTabVisible(1, true);
    {
        // The switch would raise currentChanged and run pgctrl_PChange; blocked here, it runs
        // once, by the call below.
        const QSignalBlocker block(pgctrl_P);
        pgctrl_P->setCurrentWidget(TabSheet2);
    }
    guarded([this] { pgctrl_PChange(); });
    // Hidden last: hiding the tab while it was still current would make Qt choose another one
    // itself.
    pgctrl_P->setTabVisible(0, false);
}

void TF_login::open_help()
{
    // The help page is found by the window title, so a change of the title needs a file of the new
    // name. Without a file, F1 does nothing.
    const QString file = exe_path + QStringLiteral("help/") + windowTitle() + QStringLiteral(".htm");
    if (QFileInfo::exists(file))
        rv::shell_open(file);
}

void TF_login::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        open_help();
        return;
    }
    // The close box ends the dialog; Escape is the platform's cancel.
    if (event->key() == Qt::Key_Escape && m_connection_mode)
        return;
    QDialog::keyPressEvent(event);
}

// Watches the input fields for three things: Enter, entering the password, and leaving the
// repeated password.
bool TF_login::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers() == Qt::NoModifier) {
            focusNextChild();
            // The key is consumed here, so it does not reach the dialog, where Enter could press a
            // button.
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && watched == edt_password) {
        edt_passwordEnter();
    } else if (event->type() == QEvent::FocusOut && watched == edt_check_password) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Only moving on by keyboard leads to the button; a mouse click elsewhere keeps its
        // target. Enter counts too, since focusNextChild moves the focus as Tab does. The call is
        // queued because the focus is still changing during FocusOut and would overrule a setFocus
        // made now.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            QMetaObject::invokeMethod(this, [this] { edt_check_passwordExit(); }, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

#include "moc_login_dialog.cpp"
