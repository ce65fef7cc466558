/*
 * Lets the user pick a report, an order and a grouping for one table, or name another report file,
 * and prints with that choice. The settings are held as lists of name=value lines: the constructor
 * builds them, fill_combos shows the names, and bt_printClick turns the chosen names back into
 * values. The choice goes into a temporary table record, so the form's own record is not altered.
 * Names of other reports are kept per program in an ini file, read when the dialog is shown and
 * written when it ends. install_report_set must have run before forms can reach the dialog through
 * the report chooser.
 */
#include "forms/report_set.h"

#include "core/db_helpers.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/helpers_params.h"
#include "core/login_checks.h"
#include "core/query_params.h"
#include "dataform/dbchild.h"
#include "dataform/extend_run.h"
#include "dataform/report_chooser.h"
#include "dataform/report_files.h"
#include "platform/report/file_choice.h"
#include "platform/sys/error.h"
#include "platform/sys/ini_file.h"
#include "platform/sys/messages.h"
#include "shell/dataset_helpers.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Only the first "=" separates, so a value may contain more of them: "a=b=c" has the name "a" and
// the value "b=c". A line without "=" is all name and has an empty value.
QString line_name(const QString& line)
{
    const int eq = line.indexOf(u'=');
    return eq < 0 ? line : line.left(eq);
}

QString line_value(const QString& line)
{
    const int eq = line.indexOf(u'=');
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// The value listed under a name (names compared trimmed); `found` tells
// whether the name is listed at all.
QString value_of(const QStringList& list, const QString& name, bool* found = nullptr)
{
    // The first line with the name wins. A listed name may have an empty value, which only `found`
    // tells apart from a name that is missing.
    for (const QString& l : list)
        if (line_name(l).trimmed() == name.trimmed()) {
            if (found)
                *found = true;
            return line_value(l);
        }
    if (found)
        *found = false;
    return QString();
}

// A ";"-separated setting as name=value lines; an unnamed item gets the
// default name.
QStringList named_items(const QString& text, const QString& default_name)
{
    QStringList out;
    for (const QString& item : text.split(u';', Qt::SkipEmptyParts)) {
        if (item.trimmed().isEmpty())
            continue;
        // With the default name "D", the text "A=a.rmf;;b.rmf" becomes "A=a.rmf" and "D=b.rmf".
        // Two unnamed items would both be called "D", which fill_combos reports as a repeat.
        out << (item.contains(u'=') ? item : default_name + u'=' + item);
    }
    return out;
}

QString report_folder()
{
    // No separator is put between the two parts, so exe_path has to end with one.
    return report_path.isEmpty() ? exe_path + QStringLiteral("report/") : report_path;
}

} // namespace

TF_report_set::TF_report_set(QWidget* owner, Ttable_property_rec* table, TF_dbchild* form)
    : QDialog(owner), m_table(table), m_form(form)
{
    setObjectName(QStringLiteral("F_report_set"));
    setWindowTitle(QStringLiteral("报表格式"));
    auto* grid = new QGridLayout;
    const auto row = [&](int r, const QString& caption, QComboBox*& box, const char* name, bool editable) {
        grid->addWidget(new QLabel(caption, this), r, 0);
        box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setEditable(editable);
        box->setMinimumWidth(180);
        grid->addWidget(box, r, 1);
    };
    row(0, QStringLiteral("报表格式："), cmb_report_name, "cmb_report_name", false);
    row(1, QStringLiteral("分组方式："), cmb_group_style, "cmb_group_style", false);
    row(2, QStringLiteral("排序方式："), cmb_order_style, "cmb_order_style", false);
    row(3, QStringLiteral("自选格式："), cmb_report_other, "cmb_report_other", true);
    btn_open = new QPushButton(QStringLiteral("..."), this);
    btn_open->setObjectName(QStringLiteral("btn_open"));
    grid->addWidget(btn_open, 3, 2);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    bt_print = new QPushButton(QStringLiteral("打印"), this);
    bt_print->setObjectName(QStringLiteral("bt_print"));
    // Enter prints: "..." (the first button made) would otherwise take it
    // and open the file dialog.
    bt_print->setDefault(true);
    bt_cancel = new QPushButton(QStringLiteral("关闭"), this);
    bt_cancel->setObjectName(QStringLiteral("bt_cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bt_print);
    buttons->addWidget(bt_cancel);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addWidget(line);
    all->addLayout(buttons);

    connect(cmb_report_name, &QComboBox::currentIndexChanged, this, [this] { cmb_report_nameChange(); });
    connect(btn_open, &QPushButton::clicked, this, [this] { btn_openClick(); });
    connect(bt_print, &QPushButton::clicked, this, [this] { bt_printClick(); });
    connect(bt_cancel, &QPushButton::clicked, this, [this] { bt_cancelClick(); });

    // Without a table the dialog still opens, with empty lists, and bt_printClick does nothing.
    if (!m_table)
        return;
    build_report_list();
    report_queries = named_items(m_table->report_sqltext, QStringLiteral("默认报表"));
    // A single query without a name serves every report as written.
    if (!m_table->report_sqltext.contains(u';') && !m_table->report_sqltext.trimmed().isEmpty())
        report_queries = {m_table->report_sqltext};
    orders = named_items(m_table->report_order, QStringLiteral("默认排序"));
    groups = named_items(m_table->report_group, QStringLiteral("默认分组"));
    fill_combos();
}

void TF_report_set::build_report_list()
{
    // A program may supply its list of reports by a query. A text found here also means that
    // m_form is set, which the calls below rely on.
    const QString sql = m_form && m_form->program
                            ? list_value(m_form->program->data, QStringLiteral("rpt_file_with_sql"))
                            : QString();
    if (sql.trimmed().isEmpty()) {
        reports = named_items(m_table->report_filename, QStringLiteral("默认报表"));
        return;
    }
    // A rejected statement or a missing data module leaves the list empty without a message.
    if (!sql_is_safe(sql) || !Dm_Data)
        return;
    // This dataset belongs to the data module and not to the dialog, so it is closed before its
    // text is changed and again on both ways out.
    rv::ClientDataset& q = Dm_Data->dbs1;
    q.close();
    q.setCommandText(sql);
    rv::db::Params& p = q.params();
    params_clear(p, true);
    params_fill_sys(p);
    m_form->fill_params(p);
    fill_extend_params(*m_form, p, QString());
    rv::ClientDataset* row = m_table->dataset;
    params_from_fields(p, row && row->active() ? row->fields() : QList<rv::Field*>(), false);
    // The list is only read: a statement that would write fails instead of
    // changing data.
    try {
        shell_data::open_read_only(q);
    } catch (const std::exception& e) {
        q.close();
        rv::msg::error(rv::error_text(e));
        return;
    }
    // The first column is the caption and the second the file; a result with fewer columns adds
    // nothing.
    if (q.fields().size() >= 2)
        for (q.first(); !q.eof(); q.next()) {
            const QString n = q.fields()[0]->asString().trimmed();
            const QString f = q.fields()[1]->asString().trimmed();
            // A file without a dot gets the extension. The row ("Sales", "s") gives "Sales=s.rmf",
            // and an empty caption with "a.b.rmf" gives "a=a.b.rmf", its name ending at the first
            // dot.
            if (!f.contains(u'.'))
                reports << (n.isEmpty() ? f : n) + u'=' + f + QStringLiteral(".rmf");
            else
                reports << (n.isEmpty() ? f.left(f.indexOf(u'.')) : n) + u'=' + f;
        }
    q.close();
}

void TF_report_set::fill_combos()
{
    const auto fill = [](QComboBox* box, const QStringList& lines, bool empty_first, const QString& repeated) {
        // Lasts only while the box is filled, so adding items does not set off
        // cmb_report_nameChange. The index set afterwards does send its signal.
        QSignalBlocker block(box);
        box->clear();
        if (empty_first)
            box->addItem(QString());
        for (const QString& l : lines) {
            const QString name = line_name(l).trimmed();
            // MatchFixedString alone ignores case; with the second flag "A" and "a" are two
            // different names. On a repeat the filling stops, the names added so far stay, and the
            // caller does not look for a preselection.
            if (box->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0) {
                rv::msg::error(repeated);
                return false;
            }
            box->addItem(name);
        }
        return true;
    };
    if (fill(cmb_report_name, reports, false, QStringLiteral("报表名称重复"))) {
        int at = 0;
        for (int i = 0; i < reports.size() && i < cmb_report_name->count(); ++i)
            if (line_value(reports[i]) == m_table->report_filename) {
                at = i;
                break;
            }
        cmb_report_name->setCurrentIndex(cmb_report_name->count() ? at : -1);
    }
    if (fill(cmb_order_style, orders, true, QStringLiteral("排序方式重复"))) {
        int at = 0;
        for (int i = 0; i < orders.size(); ++i)
            if (line_value(orders[i]) == m_table->cur_report_order) {
                // The box has an empty row in front, so orders[0] is row 1; row 0 stands for no
                // order.
                at = i + 1;
                break;
            }
        cmb_order_style->setCurrentIndex(at);
    }
    if (fill(cmb_group_style, groups, true, QStringLiteral("分组方式重复"))) {
        int at = 0;
        for (int i = 0; i < groups.size(); ++i)
            if (line_value(groups[i]) == m_table->cur_report_group) {
                at = i + 1;
                break;
            }
        cmb_group_style->setCurrentIndex(at);
    }
    // Called directly because the signal may not have come, as when the first report was current
    // already, or came while the order box was still empty. An order named like the report
    // therefore replaces the one preselected above.
    cmb_report_nameChange();
}

void TF_report_set::cmb_report_nameChange()
{
    const int at = cmb_order_style->findText(cmb_report_name->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // Leaves out both -1 for no match and the empty row 0, so a report without an order of its own
    // name keeps the current choice.
    if (at > 0)
        cmb_order_style->setCurrentIndex(at);
}

QString TF_report_set::other_list_file() const
{
    return QDir(ini_path.isEmpty() ? exe_path + QStringLiteral("ini") : ini_path)
        .filePath(QStringLiteral("rept_other_list.ini"));
}

void TF_report_set::FormShow()
{
    if (!m_form || !m_form->program)
        return;
    rv::IniFile ini(other_list_file());
    cmb_report_other->clear();
    // The names are the keys of the program's section; FormClose writes them with empty values.
    cmb_report_other->addItems(ini.readSection(m_form->program->program_no));
    // Nothing may be preselected, because bt_printClick takes any text in this box in place of the
    // report chosen above.
    cmb_report_other->setCurrentIndex(-1);
    cmb_report_other->setEditText(QString());
}

void TF_report_set::FormClose()
{
    if (!m_form || !m_form->program)
        return;
    rv::IniFile ini(other_list_file());
    // Names are only added to the section or written again; none is removed from the file.
    for (int i = 0; i < cmb_report_other->count(); ++i)
        ini.writeString(m_form->program->program_no, cmb_report_other->itemText(i), QString());
}

void TF_report_set::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TF_report_set::done(int result)
{
    // Accepting, rejecting and closing a QDialog all lead through done, so the names are saved
    // whichever way it ends.
    FormClose();
    QDialog::done(result);
}

static void warn_outside_folder()
{
    rv::msg::warning(QStringLiteral("所选的报表不在当前报表目录下,请移到当前报表目录下:") + u'\n' + report_folder());
}

void TF_report_set::btn_openClick()
{
    const QString file = rv::report::choose_open_file(this, QString(), QStringLiteral("报表文件 (*.rmf)"),
                                                      report_folder());
    if (file.isEmpty())
        return;
    const QString folder = QFileInfo(file).absolutePath().toLower();
    const QString own = QDir(report_folder()).absolutePath().toLower();
    // Both paths are absolute and in lower case, so a difference in case does not matter. A
    // subfolder of the report folder counts as outside.
    if (folder != own) {
        warn_outside_folder();
        return;
    }
    // Only the last extension is cut: "a.b.rmf" becomes "a.b", and bt_printClick adds ".rmf"
    // again.
    const QString name = QFileInfo(file).completeBaseName();
    if (cmb_report_other->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
        cmb_report_other->addItem(name);
    cmb_report_other->setCurrentIndex(cmb_report_other->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void TF_report_set::bt_printClick()
{
    if (!m_form || !m_table)
        return;
    const QString name = cmb_report_name->currentText();
    // A local record that ends with this method, so print_report may not hold on to its address.
    Ttable_property_rec t;
    t.table_no = m_table->table_no;
    t.table_name = m_table->table_name;
    t.client_dataset = m_table->client_dataset;
    t.sql_dataset = m_table->sql_dataset;
    t.grid = m_table->grid;
    t.report_filename = m_table->report_filename;
    t.cur_report_file = m_table->cur_report_file;
    QString file = value_of(reports, name);
    // A single query whose name is not the chosen report is passed on whole. This is how the
    // unnamed query from the constructor reaches each report.
    if (report_queries.size() == 1 && line_name(report_queries.first()).trimmed() != name.trimmed()) {
        t.report_sqltext = report_queries.first();
    } else {
        t.report_sqltext = value_of(report_queries, name);
        bool named = false;
        // The value may itself be the name of another query: with "R1=R2;R2=select 1", report R1
        // gets "select 1". Only one such step is followed.
        const QString again = value_of(report_queries, t.report_sqltext, &named);
        if (named)
            t.report_sqltext = again;
    }
    const QString order = cmb_order_style->currentText();
    t.cur_report_order = order.isEmpty() ? QString() : value_of(orders, order);
    const QString group = cmb_group_style->currentText();
    t.cur_report_group = group.isEmpty() ? QString() : value_of(groups, group);
    if (m_table->data)
        t.data = std::make_unique<QStringList>(*m_table->data);
    // The value listed for a report may be a field of the main dataset instead of a file. It is
    // then handed over as a setting and the file is left empty.
    if (!file.isEmpty() && m_form->dbc_m && m_form->dbc_m->findField(file)) {
        if (!t.data)
            t.data = std::make_unique<QStringList>();
        // An older entry of this setting is removed first, so that exactly one remains.
        t.data->removeIf([](const QString& l) {
            return l.startsWith(QLatin1String("rpt_file_with_field="), Qt::CaseInsensitive);
        });
        *t.data << QStringLiteral("rpt_file_with_field=") + file;
        file.clear();
    }
    const QString other = cmb_report_other->currentText().trimmed();
    if (!other.isEmpty()) {
        // A typed name is taken only inside the report folder.
        if (resolve_report_file(report_folder(), other, true).isEmpty()
            && QFileInfo::exists(QDir(report_folder()).filePath(other + QStringLiteral(".rmf")))) {
            warn_outside_folder();
            return;
        }
        // The typed name takes the place of the file of the chosen report, while the order, the
        // grouping and the report name passed on stay as selected.
        file = other + QStringLiteral(".rmf");
    }
    m_form->print_report(&t, name, true, file);
}

void install_report_set()
{
    set_report_chooser([](TF_dbchild& form, Ttable_property_rec* table) {
        // The form serves as the parent window and as the source of the data. The dialog lives on
        // the stack, so the chooser returns only after it has ended.
        TF_report_set dialog(&form, table, &form);
        dialog.exec();
    });
}

#include "moc_report_set.cpp"
