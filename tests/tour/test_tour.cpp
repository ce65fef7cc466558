// A tour of every program on a fresh demo, as a user makes it: the program
// starts as RV_ERP starts (in a process of its own), the user logs in, opens
// each program of every menu by clicking the menus, and presses each enabled
// command with the mouse and the keys: 增加, one field filled through its
// lookup (answered with Enter on its first row), a value typed into each
// required field it can fill (a number, a date, a text), 保存; where the
// document has lines (on a page of their own, its tab clicked; where the new
// document is refused, those of the stored one shown), a line added in their
// grid with its lookup and its cells typed, 保存, then the lines a user
// makes of the document (see walk_lines: lines added with another line
// current and right after 保存, their codes typed at once into the cell or
// the panel's box and left with Tab or Enter, a quantity typed; a line
// being added dropped with 取消; a line typed over and 取消; a line clicked
// in the grid sorted by a click on a header, typed over and saved; a line
// deleted with 删除 answered 是), each read back from the database with
// the amounts and the header's sums; keys always follow their click at
// once; 刷新, after which what was typed and what the lookups
// showed is read back; 修改 (a calendar's day double-clicked where the page
// has one, its lookup answered with Enter), a new text typed into a cell of
// the current row, 保存 clicked straight from the open cell; where the
// document has lines, a line clicked, 修改, its quantity (a text where it has
// none) typed over the same way, 保存; 刷新, after which the database holds
// what was typed; 删除 answered 否; 审核 and its undoing; 查询 and the
// dialog's 确定; 刷新; 打印; F2; each extension button (its question answered
// 是); 退出. Every box and dialog on the way is recorded with its text and
// closed by its cancel or default button, a question by 否. The administrator tours the menus in their order, leaves
// with 退出系统用其它用户登陆, and the ordinary user makes the same tour over
// the programs he sees in a new process, as the restart would start it; both
// tour them again in an order drawn from a seed the test prints
// (RV_TOUR_SEED repeats it).
//
// A fault is named with its user, program and step: the process ending; a box
// showing the database engine's text, an internal name, an exception's or a
// library's text or English sentences; a 保存 that tells nothing yet leaves
// the form editing or the new row out of the grid; a form holding unsaved
// edits while 保存 and 取消 are both grey; a status line whose record position is not the
// current grid's, or shows none while the grid has rows; creator and modifier
// texts that are not the stored current row's; 删除 answered 否 taking a row away; a
// page that 退出 leaves with unsaved edits; a lookup's Enter leaving its field
// without what its first row showed; a value of the new row or line not read
// back after 刷新; a value typed into an open cell and saved that the
// database does not hold after 刷新; a new line refused at 保存 or stored
// with a number not above every number the document's lines hold; a typed
// code whose line does not show, once left, or is not stored with what the
// product's row holds; a quantity typed and not stored; a line's money,
// untaxed amount or tax that its stored quantity, price, tax type and rate
// do not give, a header's sum that its lines do not add up to; a click on a
// line of the sorted grid that makes another line current; a line the user
// did not change stored with other values or stamps, a changed line stored
// without its modifier, a line stored that the user did not save; a line
// being added or an edit 取消 dropped stored all the same; a line deleted
// with 是 still or again in the database (told from a new line given its
// freed number by its making); a restart refused. A check that
// cannot apply to a form is written out as such, not skipped silently.
//
// A third session walks every path into the sales order (see
// document_paths): the checked order's commands in every program that shows
// it, codes entered every way a user has, and the key after a click.

#include "shell/demo_child.h"
#include "support/bounded_child.h"
#include "support/menus.h"
#include "support/python_workbooks.h"
#include "support/schema_db.h"

#include "dataform/ctrl_classes.h"
#include "dataform/dbchild.h"
#include "forms/import.h"
#include "forms/input_barcode.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/select_dialog.h"

#include "core/dm_data.h"
#include "core/login_dialog.h"
#include "core/main_window_seam.h"
#include "platform/data/dataset.h"
#include "platform/grid/grid_view.h"
#include "tools/mkdemo/demo_builder.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

namespace {

const char* const folder_env = "RV_TOUR_DEMO";
const char* const user_env = "RV_TOUR_USER";
const char* const password_env = "RV_TOUR_PASSWORD";
const char* const relogin_env = "RV_TOUR_RELOGIN";
// The child's order of the programs: empty for the menus' order, else the seed.
const char* const order_env = "RV_TOUR_ORDER";
// The seed a run of the shuffled tour is to repeat.
const char* const seed_env = "RV_TOUR_SEED";

using demochild::clickable_items;
using demochild::say;

// Where the tour is, for every line it writes.
struct Place {
    QString program; // "<tag> <caption>"
    QString step;
};
Place place;

void fault(const QString& what)
{
    say(QStringLiteral("fault %1 | %2 | %3").arg(place.program, place.step, what));
}

// A check the tour cannot make on this form, said once per program and check.
QStringList unchecked_said;
void unchecked(const QString& check, const QString& why)
{
    const QString key = place.program + u'|' + check;
    if (unchecked_said.contains(key))
        return;
    unchecked_said << key;
    say(QStringLiteral("unchecked %1 | %2 | %3: %4").arg(place.program, place.step, check, why));
}

// Texts of the database engine and its driver, and internal names, which a
// user must never be shown.
bool engine_text(const QString& text)
{
    static const QRegularExpression words(
        QStringLiteral("violation|arithmetic exception|dynamic sql|deadlock|truncation|malformed|conversion"
                       "|system error|sqlcode|sqlstate|token unknown|column unknown|table unknown|lock conflict"
                       "|unsuccessful|isc_|gds|firebird|internal error|(?<![A-Za-z0-9_])rv_[A-Za-z0-9_]+"),
        QRegularExpression::CaseInsensitiveOption);
    return words.match(text).hasMatch();
}

// What is wrong with a box's text for a user, or nothing: the engine's words
// or an internal name, the text of a C++ exception or of a library, English
// sentences, or no word of the user's language at all.
QString wrong_box_text(const QString& text)
{
    if (engine_text(text))
        return QStringLiteral("the engine's text or an internal name");
    static const QRegularExpression library(
        QStringLiteral("std::|what\\(\\)|_M_|bad_alloc|bad_cast|bad_function_call|basic_string|__cx|vector::"
                       "|(?<![A-Za-z])Q[A-Z][A-Za-z]+::|nullptr"));
    if (library.match(text).hasMatch())
        return QStringLiteral("an exception's or a library's text");
    // Three words of Latin letters in a row make a sentence; a code, a
    // currency or a file name does not.
    static const QRegularExpression sentence(
        QStringLiteral("(?<![A-Za-z0-9_])[A-Za-z]{2,}(?:[ ,;:'()-]+[A-Za-z]{2,}){2,}(?![A-Za-z0-9_])"));
    if (sentence.match(text).hasMatch())
        return QStringLiteral("an English sentence");
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    if (latin.match(text).hasMatch() && !han.match(text).hasMatch())
        return QStringLiteral("no word of the user's language");
    return QString();
}

// The text a user reads in a dialog: a message box's text, else the title
// and every label.
QString dialog_text(QWidget* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        return box->text();
    QStringList parts{dialog->windowTitle()};
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().trimmed().isEmpty())
            parts << label->text().trimmed();
    return parts.join(u' ');
}

// The dialog's button of one of the names, else of one of the captions.
QAbstractButton* button_captioned(QWidget* dialog, const QStringList& captions, const QStringList& names)
{
    QAbstractButton* by_caption = nullptr;
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || !b->isEnabled() || b->window() != dialog)
            continue;
        if (names.contains(b->objectName()))
            return b;
        QString caption = b->text();
        caption.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
        if (!by_caption && captions.contains(caption.trimmed()))
            by_caption = b;
    }
    return by_caption;
}

void click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

// What the dialog watcher does to a dialog runs outside the watcher's own
// tick: a box the action opens waits in a loop of its own, and a timer is
// not called again while it runs, so the watcher could not close that box.
void later(QWidget* target, const std::function<void()>& act)
{
    QTimer::singleShot(0, target, act);
}

// --- boxes and dialogs -----------------------------------------------------------------

// What the exit dialog is to be answered with: 1 "退出系统", 2 "退出系统用其它用户登陆".
int exit_answer = 1;
bool relogin_refused = false;
QStringList boxes_of_step; // the texts of the current step's boxes
// How the current step answers: questions with 是 (a 审核 the user means),
// and a lookup's selection window with Enter on its first row.
bool questions_yes = false;
bool lookup_enter = false;
// What the last lookup answered showed in its first row, by column caption
// (in the grid's order); empty when it showed no row.
QList<std::pair<QString, QString>> lookup_shown;
// What the user's hands do in the import dialog of the step (打开, 导入,
// 关闭); unset, the dialog is closed like any other.
std::function<void(TF_import*)> import_hands;

// A value the user gave a field of the new row, to be read back after 刷新:
// what he typed, or what the lookup showed.
struct Expected {
    Ttable_property_rec* table = nullptr;
    QString field;
    QString caption;
    QString text;
};
QList<Expected> expected_values;

// How often the dialog was met before (counted on the dialog itself: a new
// one may come at the address of one gone).
int handled(QWidget* dialog)
{
    const int times = dialog->property("tour_handled").toInt();
    dialog->setProperty("tour_handled", times + 1);
    return times;
}

void answer_exit_dialog(TF_exit* exit)
{
    if (!exit->isVisible() || exit->exit_choice != 0)
        return;
    const int times = handled(exit);
    if (times == 0) {
        say(QStringLiteral("exit dialog %1").arg(exit_answer));
        QRadioButton* option = exit_answer == 2 ? exit->RadioButton2 : exit->RadioButton1;
        later(exit, [exit, option] {
            QTest::mouseClick(option, Qt::LeftButton, Qt::NoModifier, QPoint(8, option->height() / 2));
            click(exit->bt_ok);
        });
        return;
    }
    if (times < 10)
        return; // the answer may take its effect a little later
    // 确定 left the dialog standing: the restart was refused. The user then
    // leaves for good.
    if (times > 10)
        return;
    if (exit_answer == 2 && !relogin_refused) {
        relogin_refused = true;
        QString told = boxes_of_step.join(QStringLiteral(" / "));
        fault(QStringLiteral("退出系统用其它用户登陆 and 确定 left the exit dialog open%1")
                  .arg(told.isEmpty() ? QStringLiteral(", telling nothing") : QStringLiteral(" after: ") + told));
    }
    later(exit, [exit] {
        QTest::mouseClick(exit->RadioButton1, Qt::LeftButton, Qt::NoModifier,
                          QPoint(8, exit->RadioButton1->height() / 2));
        click(exit->bt_ok);
    });
}

// A lookup's selection window: what its first row shows is noted, the row
// is clicked and Enter takes it.
void choose_first_row(TF_select* select)
{
    later(select, [select] {
        QTableWidget* grid = select->grid();
        if (!grid || !grid->isVisible() || grid->rowCount() == 0 || grid->columnCount() == 0) {
            if (select->bt_close && select->bt_close->isVisible())
                click(select->bt_close);
            return;
        }
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QTableWidgetItem* header = grid->horizontalHeaderItem(c);
            const QTableWidgetItem* cell = grid->item(0, c);
            if (!grid->isColumnHidden(c))
                lookup_shown.append({header ? header->text().trimmed() : QString(),
                                     cell ? cell->text().trimmed() : QString()});
        }
        const QRect cell = grid->visualRect(grid->model()->index(0, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QTest::keyClick(grid, Qt::Key_Return);
    });
}

// The dialog's cancel button, else its close button, else its default one; a
// question box of a step the user means is answered 是.
void close_dialog(QWidget* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        // 否 or 取消 to a question, 是 or 确定 where the step means it; a box
        // of one button has that one.
        const QList<QMessageBox::ButtonRole> roles =
            questions_yes ? QList{QMessageBox::YesRole, QMessageBox::AcceptRole}
                          : QList{QMessageBox::NoRole, QMessageBox::RejectRole};
        QAbstractButton* b = nullptr;
        for (QMessageBox::ButtonRole role : roles)
            for (QAbstractButton* candidate : box->buttons())
                if (!b && box->buttonRole(candidate) == role)
                    b = candidate;
        if (!b)
            b = box->escapeButton() ? box->escapeButton() : box->defaultButton();
        if (!b && !box->buttons().isEmpty())
            b = box->buttons().first();
        if (b) {
            later(b, [b] { click(b); });
            return;
        }
    }
    // A lookup's "清除" would empty the field: it leaves by 关闭.
    if (auto* select = qobject_cast<TF_select*>(dialog); select && select->bt_close && select->bt_close->isVisible()) {
        QAbstractButton* b = select->bt_close;
        later(b, [b] { click(b); });
        return;
    }
    if (QAbstractButton* b = button_captioned(dialog, {QStringLiteral("取消"), QStringLiteral("关闭"),
                                                        QStringLiteral("退出"), QStringLiteral("否")},
                                              {QStringLiteral("bt_cancel"), QStringLiteral("bt_close")})) {
        later(b, [b] { click(b); });
        return;
    }
    later(dialog, [dialog] {
        QTest::keyClick(dialog, Qt::Key_Escape);
        if (dialog->isVisible())
            if (auto* d = qobject_cast<QDialog*>(dialog))
                d->reject();
    });
}

// Every modal window that shows: the exit dialog is answered, the query
// dialog of the step 查询 gets its 确定 once, a lookup's window while a field
// is filled gives its first row, anything else is recorded and closed.
void watch_dialogs()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* exit = qobject_cast<TF_exit*>(modal)) {
            answer_exit_dialog(exit);
            return;
        }
        if (qobject_cast<TF_login*>(modal))
            return;
        // The import runs while its dialog is up: the hands alone close it.
        if (auto* import = qobject_cast<TF_import*>(modal); import && import_hands) {
            if (handled(import) == 0) {
                say(QStringLiteral("box %1 | %2 | TF_import | %3").arg(place.program, place.step, dialog_text(import)));
                later(import, [import, hands = import_hands] { hands(import); });
            }
            return;
        }
        const int times = handled(modal);
        if (times > 20) {
            if (times == 21)
                fault(QStringLiteral("a dialog cannot be closed: %1").arg(dialog_text(modal)));
            modal->hide();
            return;
        }
        if (times > 0 && times % 5 != 0)
            return; // give the last answer time to take effect
        const QString text = dialog_text(modal);
        const QString kind = QString::fromLatin1(modal->metaObject()->className());
        if (times == 0) {
            say(QStringLiteral("box %1 | %2 | %3 | %4").arg(place.program, place.step, kind, text));
            boxes_of_step << text;
            // A message box is all text for the user; other dialogs show
            // captions of the metadata besides, where only the engine's
            // words are out of place.
            const QString wrong = qobject_cast<QMessageBox*>(modal)
                                      ? wrong_box_text(text)
                                      : (engine_text(text) ? QStringLiteral("the engine's text or an internal name")
                                                           : QString());
            if (!wrong.isEmpty())
                fault(QStringLiteral("a box shows %1: %2").arg(wrong, text));
        }
        if (auto* select = qobject_cast<TF_select*>(modal); select && lookup_enter && times == 0) {
            choose_first_row(select);
            return;
        }
        if (place.step == QStringLiteral("查询") && times == 0 && !qobject_cast<QMessageBox*>(modal))
            if (QAbstractButton* ok = button_captioned(modal, {QStringLiteral("确定")},
                                                       {QStringLiteral("bt_OK"), QStringLiteral("btn_ok")})) {
                later(ok, [ok] { click(ok); });
                return;
            }
        close_dialog(modal);
    });
    timer->start(20);
}

// --- the checks after each step ------------------------------------------------------

TF_main* main_window()
{
    return F_main;
}

// Top-level windows other than the main window that are open now.
QList<QWidget*> other_windows()
{
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != F_main && !qobject_cast<QMenu*>(w) && w->windowType() != Qt::ToolTip
            && w->windowType() != Qt::Popup)
            out << w;
    return out;
}

// The rows of the current grid of a data form, the row being added counted
// among them; -1 when it has none open.
int grid_rows(TF_dbchild* data)
{
    rv::Dataset* ds = data ? data->current_dataset() : nullptr;
    if (!ds || !ds->active())
        return -1;
    return ds->recordCount() + (ds->state() == rv::DatasetState::Insert ? 1 : 0);
}

// The key values of the table's current row, by the table's key fields;
// empty when the table names none or the dataset lacks one.
QList<QPair<QString, QString>> row_keys(Ttable_property_rec* table)
{
    QList<QPair<QString, QString>> keys;
    rv::Dataset* ds = table ? table->dataset : nullptr;
    if (!ds || !ds->active() || ds->isEmpty() || !table->key_fields || table->key_fields->isEmpty())
        return {};
    for (const QString& k : *table->key_fields) {
        const rv::Field* f = ds->findField(k.trimmed());
        if (!f || f->isNull())
            return {};
        keys.append({k.trimmed(), f->asString()});
    }
    return keys;
}

// "DOC_NO=SO260001" of the table's current row, by its key fields.
QString given_keys(Ttable_property_rec* table)
{
    QStringList out;
    for (const auto& [name, value] : row_keys(table))
        out << name + u'=' + value.trimmed();
    return out.join(u' ');
}

// The rows of the file with the key values, asked of the database (in the
// order of the column named, when one is): each column by its name, a time
// as its date and time; empty when no row is stored or the database cannot
// be asked.
QList<QHash<QString, QVariant>> rows_where(const QString& table_name, const QList<QPair<QString, QString>>& keys,
                                           const QString& order = QString())
{
    QList<QHash<QString, QVariant>> rows;
    if (table_name.isEmpty() || keys.isEmpty() || !Dm_Data)
        return rows;
    QStringList where;
    for (int i = 0; i < keys.size(); ++i)
        where << QStringLiteral("%1 = :k%2").arg(keys[i].first).arg(i);
    try {
        rv::db::Statement st(&Dm_Data->morvi_erp);
        st.setSql(QStringLiteral("SELECT * FROM %1 WHERE %2%3")
                      .arg(table_name, where.join(QStringLiteral(" AND ")),
                           order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order));
        for (int i = 0; i < keys.size(); ++i)
            st.params().setValue(QStringLiteral("k%1").arg(i), keys[i].second);
        st.execute();
        while (st.fetch()) {
            QHash<QString, QVariant> row;
            for (int c = 0; c < st.columnCount(); ++c) {
                const rv::FieldDef& def = st.columns()[size_t(c)];
                QVariant v;
                if (st.isNull(c))
                    v = QString();
                else if (def.type == rv::FieldType::DateTime)
                    v = st.dateTimeValue(c);
                else if (def.type == rv::FieldType::Date)
                    v = st.dateValue(c);
                else if (def.type == rv::FieldType::String || def.type == rv::FieldType::FixedChar
                         || def.type == rv::FieldType::Memo)
                    v = st.stringValue(c).trimmed();
                else if (def.type == rv::FieldType::SmallInt || def.type == rv::FieldType::Integer
                         || def.type == rv::FieldType::BigInt || def.type == rv::FieldType::Float
                         || def.type == rv::FieldType::Double || def.type == rv::FieldType::Decimal)
                    v = QString::number(st.doubleValue(c), 'g', 15);
                else
                    continue; // a blob or a flag: nothing the tour types
                row.insert(def.name.trimmed().toUpper(), v);
            }
            rows << row;
        }
    } catch (const std::exception&) {
        rows.clear();
    }
    return rows;
}

// The row of the table's file with the key values, asked of the database;
// empty when the row is not stored or the database cannot be asked.
QHash<QString, QVariant> stored_row(Ttable_property_rec* table, const QList<QPair<QString, QString>>& keys)
{
    const QList<QHash<QString, QVariant>> rows = rows_where(table ? table->table_name : QString(), keys);
    return rows.isEmpty() ? QHash<QString, QVariant>() : rows.first();
}

// The time the status line shows equals the stored one, to the precision
// it is shown with.
bool same_time(const QString& shown, const QVariant& stored)
{
    const QString s = shown.trimmed();
    if (stored.toString().trimmed().isEmpty() && !stored.canConvert<QDateTime>())
        return s.isEmpty();
    const QDateTime at = stored.typeId() == QMetaType::QDate ? QDateTime(stored.toDate(), QTime()) : stored.toDateTime();
    if (!at.isValid())
        return s.isEmpty();
    for (const char* format : {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd",
                               "yyyy/MM/dd hh:mm:ss", "yyyy/MM/dd hh:mm", "yyyy/MM/dd", "yyyy/M/d h:mm:ss", "yyyy/M/d"})
        if (at.toString(QString::fromLatin1(format)) == s)
            return true;
    return false;
}

// What is wrong with the creator and modifier the status line shows
// ("creator(time) modifier(time)", of the columns the table has) for the row
// the database holds; nothing when they agree or the table keeps none.
QString wrong_authors(const QString& shown, const QHash<QString, QVariant>& stored, const rv::Dataset* ds)
{
    // Of the columns the table keeps and the form reads.
    auto kept = [&](const char* column) {
        return stored.contains(QString::fromLatin1(column)) && ds->findField(QString::fromLatin1(column));
    };
    const bool creator = kept("CREATOR");
    const bool created = kept("CREATE_DATE");
    const bool modifier = kept("MODIFIER");
    const bool modified = kept("MODI_DATE");
    if (!creator && !created && !modifier && !modified)
        return QString();
    // The two halves part at the space after the creation time (or after
    // the creator's name when the table keeps no time).
    static const QRegularExpression parts(QStringLiteral("^([^()]*)(?:\\(([^()]*)\\))?\\s([^()]*)(?:\\(([^()]*)\\))?$"));
    const QRegularExpressionMatch m = parts.match(shown);
    if (!m.hasMatch())
        return QStringLiteral("it cannot be read as creator(time) modifier(time)");
    QStringList wrong;
    auto name = [&](int group, const char* column) {
        const QString want = stored.value(QString::fromLatin1(column)).toString().trimmed();
        if (m.captured(group).trimmed() != want)
            wrong << QStringLiteral("%1 is \"%2\"").arg(QString::fromLatin1(column), want);
    };
    auto time = [&](int group, const char* column) {
        const QVariant want = stored.value(QString::fromLatin1(column));
        if (!same_time(m.captured(group), want))
            wrong << QStringLiteral("%1 is \"%2\"")
                         .arg(QString::fromLatin1(column),
                              want.toDateTime().isValid() ? want.toDateTime().toString(Qt::ISODate) : want.toString());
    };
    if (creator)
        name(1, "CREATOR");
    if (created)
        time(2, "CREATE_DATE");
    if (modifier)
        name(3, "MODIFIER");
    if (modified)
        time(4, "MODI_DATE");
    return wrong.join(QStringLiteral(", "));
}

void check_form(TF_child* form)
{
    TF_main* main = main_window();
    if (!main || !form)
        return;
    Tmain_toolbar* tb = main->tb_main;
    // A form whose grids edit its rows in place (an extension form ticking
    // orders) keeps the editing state while it is open; what it edits there
    // is never waiting for 保存, so the state is no edit of the user's.
    auto* in_place = dynamic_cast<TF_dbchild*>(form);
    const bool editing = form->edit_state < es_browse && !(in_place && in_place->sel_edits_in_place());
    if (form->unsaved_edits() && !tb->bt_save->isEnabled() && !tb->bt_cancel->isEnabled())
        fault(QStringLiteral("the form holds unsaved edits (state %1) while 保存 and 取消 are grey").arg(form->edit_state));
    else if (editing && !form->unsaved_edits())
        unchecked(QStringLiteral("unsaved edits against a grey 保存 and 取消"),
                  QStringLiteral("the form is editing (state %1) and answers that it holds no unsaved edits")
                      .arg(form->edit_state));
    // The record position in the status line is the current grid's.
    auto* data = dynamic_cast<TF_dbchild*>(form);
    if (!data || main->active_page_form() != form)
        return;
    static const QRegularExpression position(QStringLiteral(":\\s*(\\d+)/(\\d+)\\s*$"));
    const QString shown = main->sttb_m->panel(3) ? main->sttb_m->panel(3)->text() : QString();
    const QRegularExpressionMatch m = position.match(shown);
    rv::Dataset* ds = data->current_dataset();
    const int count = grid_rows(data);
    if (!m.hasMatch()) {
        if (count > 0)
            fault(QStringLiteral("the status line shows no record position (\"%1\") while the current grid (table %2) "
                                 "has %3 rows")
                      .arg(shown, data->current_table_no())
                      .arg(count));
        return;
    }
    if (count < 0) {
        fault(QStringLiteral("the status line shows \"%1\" while the current grid has no rows open").arg(shown));
        return;
    }
    // The place of the row the grid shows as current, among its rows as
    // shown: a sorted grid shows its rows in another order than the data.
    int place = ds->recNo();
    if (Ttable_property_rec* t = data->cur_table; t && t->grid)
        if (rv::GridView* view = TF_dbchild::grid_view(t->grid); view && view->dataset() == ds && view->focusedRow() >= 0)
            place = view->focusedRow() + 1;
    if (m.captured(1).toInt() != place || m.captured(2).toInt() != count)
        fault(QStringLiteral("the status line shows \"%1\" while the current grid (table %2) is at %3/%4")
                  .arg(shown, data->current_table_no())
                  .arg(place)
                  .arg(count));
    // Who made and changed the row: the stored row's, read from the
    // database, once the row is stored as shown (no edit pending). The
    // panel also carries a command's message, which may stand in their place.
    Ttable_property_rec* table = data->cur_table;
    if (count > 0 && ds->recNo() > 0 && main->sttb_m->panel(5) && !editing && ds->state() == rv::DatasetState::Browse
        && table && table->dataset == ds && ds->updateStatus() == rv::UpdateStatus::Unmodified) {
        static const QRegularExpression authors_like(QStringLiteral("\\(.*\\)\\s.*\\(.*\\)$"));
        const QString authors = main->sttb_m->panel(5)->text().trimmed();
        const QHash<QString, QVariant> stored = stored_row(table, row_keys(table));
        if (!stored.isEmpty() && (authors.isEmpty() || authors_like.match(authors).hasMatch()))
            if (const QString wrong = wrong_authors(main->sttb_m->panel(5)->text(), stored, ds); !wrong.isEmpty())
                fault(QStringLiteral("the status line shows the creator and modifier \"%1\" while the stored "
                                     "current row (table %2, row %3) says %4")
                          .arg(authors, data->current_table_no())
                          .arg(ds->recNo())
                          .arg(wrong));
    }
}

// Closes the windows a step left open besides the main window (a preview, a
// floating window), recording them.
void close_left_windows(const QList<QWidget*>& before)
{
    for (QWidget* w : other_windows()) {
        if (before.contains(w))
            continue;
        say(QStringLiteral("window %1 | %2 | %3 | %4")
                .arg(place.program, place.step, QString::fromLatin1(w->metaObject()->className()), dialog_text(w)));
        if (engine_text(dialog_text(w)))
            fault(QStringLiteral("a window shows the engine's text: %1").arg(dialog_text(w)));
        w->close();
    }
}

// --- the user's hands --------------------------------------------------------------------

void settle()
{
    QTest::qWait(15);
}

using testsupport::click_menu_item;

// The lookup the field's value help opens, as the form finds it; with
// any_kind, also one that only checks what is typed.
Tselect_rec* lookup_of(TF_dbchild* data, TField_property_rec* rec, bool any_kind = false)
{
    if (!any_kind && !ctrl_class_of(rec).value_help)
        return nullptr;
    const QString table = data->cur_table ? data->cur_table->table_name : QString();
    const QString select_no = rec->option(QStringLiteral("select_no"));
    if (!select_no.isEmpty())
        return data->find_select(select_no, table);
    Tselect_rec* def = rec->field_alias.isEmpty() ? nullptr : data->find_select(rec->field_alias, table);
    return def ? def : data->find_select(rec->field_no, table);
}

// The first code of the file a lookup reads (the table after its FROM), in
// the field's own column; empty when it has none.
QString first_code(Tselect_rec* lookup, TField_property_rec* rec)
{
    static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([A-Za-z_][A-Za-z0-9_$]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = from.match(lookup->sel_sql);
    if (!m.hasMatch() || !Dm_Data)
        return QString();
    try {
        rv::db::Statement st(&Dm_Data->morvi_erp);
        st.setSql(QStringLiteral("SELECT FIRST 1 %1 FROM %2 WHERE %1 IS NOT NULL ORDER BY 1")
                      .arg(rec->field_no, m.captured(1)));
        st.execute();
        return st.fetch() ? st.stringValue(0).trimmed() : QString();
    } catch (const std::exception&) {
        return QString();
    }
}

bool empty_value(const rv::Field* f)
{
    return f->isNull() || f->asString().trimmed().isEmpty();
}

int typed_texts = 0;

// Types a value into the control as a user would: a click into it, the text
// at once in place of what it held, Tab (or the key given) to leave it.
void type_into(QWidget* control, const QString& text, Qt::Key leave = Qt::Key_Tab)
{
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(5, control->height() / 2));
    QWidget* target = QApplication::focusWidget();
    if (!target || (target != control && !control->isAncestorOf(target)))
        target = control;
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(target, text);
    QTest::keyClick(target, leave);
    // A list the focus dropped down on its way is closed again.
    if (QWidget* popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape);
}

// What the user types into a field of the kind: today's date or month (its
// digits alone where the edit has a mask), a number, else a text.
QString value_for(TField_property_rec* rec, rv::Field* f, bool masked)
{
    const rv::FieldType type = f->dataType();
    const QString kind = rec->data_type.trimmed().toLower();
    if (type == rv::FieldType::Date || type == rv::FieldType::DateTime || kind == QLatin1String("date"))
        return QDate::currentDate().toString(masked ? QStringLiteral("yyyyMMdd") : QStringLiteral("yyyy-MM-dd"));
    if (kind == QLatin1String("month"))
        return QDate::currentDate().toString(masked ? QStringLiteral("yyyyMM") : QStringLiteral("yyyy-MM"));
    if ((type != rv::FieldType::String && type != rv::FieldType::FixedChar && type != rv::FieldType::Memo)
        || kind == QLatin1String("int") || kind == QLatin1String("float"))
        return QStringLiteral("1");
    // The user's initial keeps the codes of two users' tours apart; a short
    // field (a line's number the user types) gets the count in base 36.
    const QString initial = qEnvironmentVariable(user_env).left(1).toUpper();
    const QString text = QStringLiteral("T%1%2").arg(initial).arg(++typed_texts);
    if (f->size() <= 0 || text.size() <= f->size())
        return text;
    return (initial + QString::number(typed_texts, 36).toUpper()).right(std::max(1, f->size()));
}

// The field's cell of the current row of the table's grid, scrolled into
// view: the grid, and the cell's place in it. Null when the grid shows no
// such cell the user may edit (with any_column, no such cell at all).
QTableView* cell_of(Ttable_property_rec* table, TField_property_rec* rec, QRect& cell, bool any_column = false)
{
    rv::GridView* view = TF_dbchild::grid_view(table->grid);
    rv::GridColumn* column = view ? view->columnByField(rec->field_no) : nullptr;
    if (!column || (!column->editable && !any_column) || !view->tableView()->isVisible())
        return nullptr;
    const auto& columns = view->model()->columns();
    const int at = int(std::find(columns.begin(), columns.end(), column) - columns.begin());
    QTableView* grid = view->tableView();
    if (at >= int(columns.size()) || grid->isColumnHidden(at))
        return nullptr;
    int row = grid->currentIndex().row();
    if (row < 0)
        row = std::max(0, table->dataset->recNo() - 1);
    const QModelIndex index = view->model()->index(row, at);
    grid->scrollTo(index);
    cell = grid->visualRect(index);
    return cell.isValid() ? grid : nullptr;
}

// The line editor of the grid's open cell; null when no cell is edited.
QLineEdit* open_editor(QTableView* grid)
{
    QWidget* open = grid->indexWidget(grid->currentIndex());
    if (!open)
        return nullptr;
    auto* edit = qobject_cast<QLineEdit*>(open);
    return edit ? edit : open->findChild<QLineEdit*>();
}

// Types into the field's cell of the current row of the table's grid: a
// click on the cell, the text, Tab (Enter where the lookup is to open).
// False when the grid shows no such cell the user may edit.
bool type_into_cell(Ttable_property_rec* table, TField_property_rec* rec, const QString& text,
                    Qt::Key leave = Qt::Key_Tab, bool any_column = false)
{
    // Qt::Key_unknown leaves the cell's editor open.
    QRect cell;
    QTableView* grid = cell_of(table, rec, cell, any_column);
    if (!grid)
        return false;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // The keys follow the click at once, as a user types: the first opens
    // the clicked cell's editor, which takes the keys after it, as they
    // would reach it with the keyboard's focus in it.
    for (const QChar c : text) {
        QWidget* editor = open_editor(grid);
        QTest::keyClick(editor ? editor : QApplication::focusWidget() ? QApplication::focusWidget() : grid, c.toLatin1());
    }
    if (leave == Qt::Key_unknown)
        return true;
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : grid, leave);
    if (QWidget* popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape);
    return true;
}

// The text the field holds as the user reads it, and as stored.
QStringList texts_of(const rv::Field* f)
{
    return {f->displayText().trimmed(), f->asString().trimmed()};
}

// The text shown is the one given: the same text, the same number, or the
// date typed as its digits.
bool reads_as(const QString& given, const QStringList& shown)
{
    const QString g = given.trimmed();
    static const QRegularExpression not_digit(QStringLiteral("[^0-9]"));
    static const QRegularExpression date_digits(QStringLiteral("^\\d{6,8}$"));
    for (const QString& s : shown) {
        if (s == g)
            return true;
        bool g_number = false, s_number = false;
        const double gv = g.toDouble(&g_number);
        const double sv = QString(s).remove(u',').toDouble(&s_number);
        if (g_number && s_number && std::abs(gv - sv) < 1e-6)
            return true;
        if (date_digits.match(g).hasMatch() && QString(s).remove(not_digit).startsWith(g))
            return true;
    }
    return false;
}

// The value given to the field is to be read back after 刷新, when the
// field took it; what it holds instead is noted.
void expect(Ttable_property_rec* table, TField_property_rec* rec, const rv::Field* f, const QString& text)
{
    const QString caption = rec->field_nm.isEmpty() ? rec->field_no : rec->field_nm;
    if (!f || text.trimmed().isEmpty())
        return;
    if (!reads_as(text, texts_of(f))) {
        say(QStringLiteral("note %1 | %2 given \"%3\" holds \"%4\"")
                .arg(place.program, caption, text, f->displayText().trimmed()));
        return;
    }
    expected_values.append({table, rec->field_no, caption, text.trimmed()});
}

// The field's lookup, when it opens the selection window of rows.
Tselect_rec* row_lookup(TF_dbchild* data, TField_property_rec* rec)
{
    Tselect_rec* def = lookup_of(data, rec);
    return def && (def->sel_kind == 0 || def->sel_kind == 5) && def->show_form ? def : nullptr;
}

// Fills the field through its lookup as the user does: a double-click on its
// control, or Enter on its cell in the grid; the window is answered with
// Enter on its first row. The field must then hold what that row showed in
// the field's column (the first column when none bears its caption); the
// other fields the row showed go to the fields of those captions. False when
// the lookup did not open or showed no row.
bool fill_through_lookup(TF_dbchild* data, Ttable_property_rec* table, TField_property_rec* rec, QStringList& filled)
{
    rv::Field* f = table->dataset->findField(rec->field_no);
    QWidget* control = rec->ctrl;
    const bool on_control = control && control->isVisible() && control->isEnabled();
    QRect cell;
    if (!f || f->readOnly() || (!on_control && !cell_of(table, rec, cell)))
        return false;
    const QString caption = rec->field_nm.isEmpty() ? rec->field_no : rec->field_nm;
    lookup_shown.clear();
    lookup_enter = true;
    if (on_control)
        QTest::mouseDClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(5, control->height() / 2));
    else
        type_into_cell(table, rec, QString(), Qt::Key_Return);
    // A window still up is answered from the watcher's next tick.
    for (int i = 0; i < 200 && QApplication::activeModalWidget(); ++i)
        QTest::qWait(10);
    lookup_enter = false;
    settle();
    if (lookup_shown.isEmpty()) {
        say(QStringLiteral("note %1 | the lookup of %2 showed no row").arg(place.program, caption));
        return false;
    }
    QString shown = lookup_shown.first().second;
    for (const auto& [header, text] : lookup_shown)
        if (header == caption)
            shown = text;
    filled << caption + u'=' + shown + (on_control ? QStringLiteral(" (lookup)") : QStringLiteral(" (cell lookup)"));
    if (!data || data->cur_table != table || !table->dataset)
        return true;
    f = table->dataset->findField(rec->field_no);
    if (f && !reads_as(shown, texts_of(f))) {
        fault(QStringLiteral("the lookup of %1 showed \"%2\" in its first row, and Enter left the field with \"%3\"")
                  .arg(caption, shown, f->displayText().trimmed()));
        return true;
    }
    expected_values.append({table, rec->field_no, caption, shown});
    for (const auto& [header, text] : lookup_shown) {
        if (header == caption || text.isEmpty())
            continue;
        for (const auto& other : *data->field_props)
            if (other->table_no == table->table_no && other->field_nm == header && other.get() != rec)
                if (const rv::Field* g = table->dataset->findField(other->field_no); g && reads_as(text, texts_of(g)))
                    expected_values.append({table, other->field_no, header, text});
    }
    return true;
}

// One field of the table filled through its lookup, the first the user can
// reach.
void fill_one_lookup(TF_dbchild* data, Ttable_property_rec* table, QStringList& filled)
{
    for (const auto& rec : *data->field_props) {
        if (rec->table_no != table->table_no || !rec->can_update || due_at_save(rec.get())
            || !row_lookup(data, rec.get()))
            continue;
        if (fill_through_lookup(data, table, rec.get(), filled))
            return;
        if (!data || data->cur_table != table)
            return;
    }
}

// A value for each required field of the current table that is still empty:
// its lookup's first row (double-click, the first row, 确定), else a number,
// a date or a text typed in; a combo box gets its first item. Fields the user
// cannot reach (no open control) are named.
void fill_empty_required(TF_dbchild* data, Ttable_property_rec* table, QStringList& filled, QStringList& unreachable);

void fill_required_fields(TF_child* form)
{
    auto* data = dynamic_cast<TF_dbchild*>(form);
    if (!data || !data->cur_table || !data->cur_table->dataset || !data->field_props) {
        say(QStringLiteral("note %1 | no table to fill").arg(place.program));
        return;
    }
    Ttable_property_rec* table = data->cur_table;
    QStringList filled, unreachable;
    fill_one_lookup(data, table, filled);
    if (!data || data->cur_table != table || !table->dataset)
        return;
    fill_empty_required(data, table, filled, unreachable);
    say(QStringLiteral("note %1 | filled %2%3")
            .arg(place.program, filled.isEmpty() ? QStringLiteral("nothing") : filled.join(QStringLiteral(", ")),
                 unreachable.isEmpty() ? QString() : QStringLiteral("; no open control for ") + unreachable.join(u',')));
}

// A value for each required field of the table's current row that is still
// empty, as fill_required_fields gives it.
void fill_empty_required(TF_dbchild* data, Ttable_property_rec* table, QStringList& filled, QStringList& unreachable)
{
    std::vector<TField_property_rec*> required;
    for (const auto& rec : *data->field_props)
        if (rec->table_no == table->table_no && !rec->can_null && rec->can_update && !due_at_save(rec.get()))
            required.push_back(rec.get());
    for (TField_property_rec* rec : required) {
        if (!data || data->cur_table != table || !table->dataset)
            break;
        rv::Field* f = table->dataset->findField(rec->field_no);
        if (!f || f->readOnly() || !empty_value(f))
            continue;
        QWidget* control = rec->ctrl;
        const QString caption = rec->field_nm.isEmpty() ? rec->field_no : rec->field_nm;
        Tselect_rec* lookup = lookup_of(data, rec);
        if (!control || !control->isVisible() || !control->isEnabled()) {
            // No control on view: the field's cell in the current row.
            const QString code = lookup ? first_code(lookup, rec) : QString();
            const QString text = code.isEmpty() ? value_for(rec, f, false) : code;
            if (type_into_cell(table, rec, text)) {
                filled << caption + u'=' + (empty_value(f) ? QStringLiteral("(empty)") : f->asString().trimmed())
                              + QStringLiteral(" (cell ") + text + u')';
                expect(table, rec, f, text);
            } else
                unreachable << caption;
            continue;
        }
        QString how;
        if (row_lookup(data, rec)) {
            QStringList through;
            if (fill_through_lookup(data, table, rec, through)) {
                filled << through;
                continue;
            }
            how = QStringLiteral("lookup");
        }
        if (!data || data->cur_table != table)
            break;
        // A lookup that checks what is typed: its first code typed in.
        if (const QString code = lookup && empty_value(f) ? first_code(lookup, rec) : QString(); !code.isEmpty()) {
            type_into(control, code);
            how += (how.isEmpty() ? QString() : QStringLiteral(" then ")) + code;
            expect(table, rec, f, code);
        } else if (empty_value(f)) {
            if (auto* combo = qobject_cast<QComboBox*>(control)) {
                QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier, QPoint(5, combo->height() / 2));
                QWidget* popup = QApplication::activePopupWidget();
                QWidget* keys = popup ? popup : (QApplication::focusWidget() ? QApplication::focusWidget() : combo);
                QTest::keyClick(keys, Qt::Key_Down);
                QTest::keyClick(keys, Qt::Key_Return);
                how = QStringLiteral("first item");
            } else {
                auto* line = qobject_cast<QLineEdit*>(control);
                const QString text = value_for(rec, f, line && !line->inputMask().isEmpty());
                type_into(control, text);
                how += (how.isEmpty() ? QString() : QStringLiteral(" then ")) + text;
                expect(table, rec, f, text);
            }
        }
        filled << caption + u'=' + (f && !empty_value(f) ? f->asString().trimmed() : QStringLiteral("(empty)")) + u' '
                      + u'(' + how + u')';
    }
}

// The table of the document's lines: the first table after the header whose
// rows follow the header's, in a grid on view.
Ttable_property_rec* lines_table(TF_dbchild* data)
{
    if (!data || !data->table_props)
        return nullptr;
    for (const auto& t : *data->table_props) {
        if (t->table_no == QLatin1String("01") || !t->dataset || !t->dataset->active() || !t->dataset->masterSource())
            continue;
        rv::GridView* view = TF_dbchild::grid_view(t->grid);
        if (view && view->tableView()->isVisible())
            return t.get();
    }
    return nullptr;
}

// Gives an empty cell of the new line a text or a number typed in, when
// nothing else was typed into the line: the first editable column of the
// kind without a lookup.
void type_into_a_cell(TF_dbchild* data, Ttable_property_rec* table, QStringList& filled)
{
    for (const Expected& e : expected_values)
        if (e.table == table)
            return;
    for (const auto& rec : *data->field_props) {
        if (rec->table_no != table->table_no || !rec->can_update || lookup_of(data, rec.get()) || due_at_save(rec.get()))
            continue;
        rv::Field* f = table->dataset->findField(rec->field_no);
        if (!f || f->readOnly() || !empty_value(f))
            continue;
        const rv::FieldType type = f->dataType();
        using T = rv::FieldType;
        if (type != T::String && type != T::FixedChar && type != T::SmallInt && type != T::Integer
            && type != T::BigInt && type != T::Float && type != T::Double && type != T::Decimal)
            continue;
        const QString text = value_for(rec.get(), f, false);
        if (!type_into_cell(table, rec.get(), text))
            continue;
        filled << rec->field_nm + u'=' + text + QStringLiteral(" (cell)");
        expect(table, rec.get(), f, text);
        return;
    }
}

// The new line's lookup and required cells, then one typed cell.
void fill_line(TF_child* form)
{
    auto* data = dynamic_cast<TF_dbchild*>(form);
    fill_required_fields(form);
    if (!data || !data->cur_table || !data->cur_table->dataset || !data->field_props)
        return;
    QStringList filled;
    type_into_a_cell(data, data->cur_table, filled);
    if (!filled.isEmpty())
        say(QStringLiteral("note %1 | filled %2").arg(place.program, filled.join(QStringLiteral(", "))));
}

// "caption=text" of what was given to the table's fields.
QString given_texts(Ttable_property_rec* table)
{
    QStringList out;
    for (const Expected& e : expected_values)
        if (e.table == table)
            out << e.caption + u'=' + e.text;
    return out.join(QStringLiteral(", "));
}

// What the row holds of the fields given, where it differs.
QStringList differences(Ttable_property_rec* table)
{
    QStringList out;
    for (const Expected& e : expected_values) {
        if (e.table != table)
            continue;
        const rv::Field* f = table->dataset->findField(e.field);
        if (!f)
            out << e.caption + QStringLiteral(" missing");
        else if (!reads_as(e.text, texts_of(f)))
            out << e.caption + QStringLiteral("=\"") + f->displayText().trimmed() + QStringLiteral("\" (given \"")
                       + e.text + QStringLiteral("\")");
    }
    return out;
}

// How many rows of the table's file hold the texts given to its text
// fields, asked of the database; -1 when it cannot be asked.
int stored_rows(Ttable_property_rec* table)
{
    QStringList where;
    for (const Expected& e : expected_values) {
        const rv::Field* f = e.table == table ? table->dataset->findField(e.field) : nullptr;
        if (f && (f->dataType() == rv::FieldType::String || f->dataType() == rv::FieldType::FixedChar))
            where << QStringLiteral("%1 = '%2'").arg(e.field, QString(e.text).replace(u'\'', QStringLiteral("''")));
    }
    if (where.isEmpty() || !Dm_Data)
        return -1;
    try {
        rv::db::Statement st(&Dm_Data->morvi_erp);
        st.setSql(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table->table_name, where.join(QStringLiteral(" AND "))));
        st.execute();
        return st.fetch() ? st.stringValue(0).toInt() : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// After 刷新 the saved row is the current one and reads what was given
// it; the new line is among the lines of the document read again.
void read_back(TF_child* form, Ttable_property_rec* header, Ttable_property_rec* lines)
{
    auto* data = dynamic_cast<TF_dbchild*>(form);
    if (!data || !header || !header->dataset || !header->dataset->active())
        return;
    if (!given_texts(header).isEmpty()) {
        const QStringList wrong = differences(header);
        if (!wrong.isEmpty()) {
            rv::ClientDataset* ds = header->dataset;
            int at = 0;
            for (int r = 1; r <= ds->recordCount() && !at; ++r)
                ds->readAt(r, [&] { at = differences(header).isEmpty() ? r : 0; });
            if (at) {
                // The row is there, though not the current one: its lines
                // cannot be read without moving to it.
                unchecked(QStringLiteral("the saved row current after 刷新"),
                          QStringLiteral("the current row is %1 of %2 and reads %3; the saved row is row %4 and reads "
                                         "what was given")
                              .arg(ds->recNo())
                              .arg(ds->recordCount())
                              .arg(wrong.join(QStringLiteral(", ")))
                              .arg(at));
                return;
            }
            const int stored = stored_rows(header);
            if (stored > 0)
                unchecked(QStringLiteral("the saved row read back after 刷新"),
                          QStringLiteral("the row saved with %1 is stored but outside the form's query")
                              .arg(given_texts(header)));
            else
                fault(QStringLiteral("after 刷新 no row of the %1 read reads %2, and %3")
                          .arg(ds->recordCount())
                          .arg(given_texts(header),
                               stored == 0 ? QStringLiteral("the table holds no such row")
                                           : QStringLiteral("the table cannot be asked for it")));
            return;
        }
        say(QStringLiteral("note %1 | read back %2").arg(place.program, given_texts(header)));
    }
    if (!lines || given_texts(lines).isEmpty())
        return;
    rv::ClientDataset* ds = lines->dataset;
    const int count = ds && ds->active() ? ds->recordCount() : 0;
    bool found = false;
    for (int r = 1; r <= count && !found; ++r)
        ds->readAt(r, [&] { found = differences(lines).isEmpty(); });
    if (!found)
        fault(QStringLiteral("after 刷新 none of the %1 lines read back reads %2").arg(count).arg(given_texts(lines)));
    else
        say(QStringLiteral("note %1 | read back the line %2").arg(place.program, given_texts(lines)));
}

// A value typed over a stored row while 修改 edits it, saved from the open
// cell: the row (its table and keys), the field and the text typed.
struct Retyped {
    Ttable_property_rec* table = nullptr;
    QList<QPair<QString, QString>> keys;
    QString field;
    QString caption;
    QString text;
};

// The field of the table's current row to type a new value into: its
// quantity (数量) where it has one and a number is wanted, else the first text
// the user may edit in the grid's cell (no key, no lookup, no value of the
// save's own, room for a few letters). Null when the grid has none.
TField_property_rec* field_to_retype(TF_dbchild* data, Ttable_property_rec* table, bool quantity)
{
    rv::GridView* view = TF_dbchild::grid_view(table->grid);
    if (!view || !data->field_props)
        return nullptr;
    // A quantity's cell may carry a button (the sizes, a calculator); a
    // text's button is a lookup, whose codes a typed text would not match.
    auto open_cell = [&](TField_property_rec* rec, rv::Field* f, bool number) {
        rv::GridColumn* column = view->columnByField(rec->field_no);
        QRect cell;
        return f && !f->readOnly() && rec->can_update && !table->is_key_field(rec->field_no) && !due_at_save(rec)
            && !lookup_of(data, rec, true) && column
            && (column->editor == rv::EditorKind::Plain || column->editor == rv::EditorKind::Currency
                || (number && column->editor == rv::EditorKind::Button))
            && column->displayFormat != QLatin1String("*") && cell_of(table, rec, cell);
    };
    using T = rv::FieldType;
    if (quantity)
        for (const auto& rec : *data->field_props) {
            if (rec->table_no != table->table_no
                || (rec->field_no.compare(QLatin1String("QTY"), Qt::CaseInsensitive) != 0
                    && rec->field_nm != QStringLiteral("数量")))
                continue;
            rv::Field* f = table->dataset->findField(rec->field_no);
            if (f && f->dataType() != T::String && f->dataType() != T::FixedChar && open_cell(rec.get(), f, true))
                return rec.get();
        }
    for (const auto& rec : *data->field_props) {
        if (rec->table_no != table->table_no)
            continue;
        rv::Field* f = table->dataset->findField(rec->field_no);
        if (f && (f->dataType() == T::String || f->dataType() == T::FixedChar) && f->size() >= 6
            && open_cell(rec.get(), f, false))
            return rec.get();
    }
    return nullptr;
}

int retyped_texts = 0;

// 修改 is on: a new value typed into a cell of the table's current row (a
// quantity where wanted and there is one, else a text), the cell's editor
// left open for 保存 to be clicked straight from it. False when the grid has
// no such cell or the editor did not take the text.
bool retype_cell(TF_dbchild* data, Ttable_property_rec* table, bool quantity, Retyped& typed)
{
    TField_property_rec* rec = data && table && table->dataset ? field_to_retype(data, table, quantity) : nullptr;
    const QString caption = rec ? (rec->field_nm.isEmpty() ? rec->field_no : rec->field_nm) : QString();
    if (!rec) {
        unchecked(quantity ? QStringLiteral("a line's value typed into its open cell and saved")
                           : QStringLiteral("a value typed into the open cell of the grid and saved"),
                  QStringLiteral("the grid of table %1 shows no cell of a plain text or quantity the user may edit")
                      .arg(table ? table->table_no : QString()));
        return false;
    }
    typed.keys = row_keys(table);
    if (typed.keys.isEmpty()) {
        unchecked(QStringLiteral("a value typed into an open cell and saved"),
                  QStringLiteral("table %1 names no key to find its row in the database").arg(table->table_no));
        return false;
    }
    rv::Field* f = table->dataset->findField(rec->field_no);
    QString text;
    if (f->dataType() == rv::FieldType::String || f->dataType() == rv::FieldType::FixedChar) {
        text = QStringLiteral("R%1%2").arg(qEnvironmentVariable(user_env).left(1).toUpper()).arg(++retyped_texts);
    } else {
        // A whole number the row does not hold yet.
        const int now = int(std::floor(f->asString().toDouble()));
        text = QString::number(now >= 1 && now < 8 ? now + 2 : 3);
    }
    type_into_cell(table, rec, text, Qt::Key_unknown);
    QRect cell;
    QTableView* grid = cell_of(table, rec, cell);
    QLineEdit* editor = grid ? open_editor(grid) : nullptr;
    if (!editor || editor->text() != text) {
        QWidget* w = QApplication::focusWidget();
        say(QStringLiteral("note %1 | %2 typed \"%3\" into its cell, which shows no editor holding it (the focus "
                           "is on %4 \"%5\")")
                .arg(place.program, caption, text,
                     w ? QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName() : QStringLiteral("nothing"),
                     editor ? editor->text() : QString()));
        return false;
    }
    typed.table = table;
    typed.field = rec->field_no;
    typed.caption = caption;
    typed.text = text;
    say(QStringLiteral("note %1 | typed %2=%3 into the open cell (table %4)").arg(place.program, caption, text, table->table_no));
    return true;
}

// After 刷新 the database holds what was typed into the open cells and
// saved.
void read_back_retyped(const QList<Retyped>& retyped)
{
    for (const Retyped& r : retyped) {
        const QHash<QString, QVariant> stored = stored_row(r.table, r.keys);
        QStringList key_text;
        for (const auto& [name, value] : r.keys)
            key_text << name + u'=' + value.trimmed();
        if (stored.isEmpty()) {
            fault(QStringLiteral("after 刷新 the database holds no row of %1 with %2, whose %3 was typed over and saved")
                      .arg(r.table->table_name, key_text.join(u' '), r.caption));
            continue;
        }
        const QString now = stored.value(r.field.toUpper()).toString().trimmed();
        if (!reads_as(r.text, {now}))
            fault(QStringLiteral("%1 typed \"%2\" into the open cell (table %3, %4), 保存 clicked and told nothing; "
                                 "after 刷新 the database holds \"%5\"")
                      .arg(r.caption, r.text, r.table->table_no, key_text.join(u' '), now));
        else
            say(QStringLiteral("note %1 | read back from the database %2=%3 (table %4)")
                    .arg(place.program, r.caption, now, r.table->table_no));
    }
}

// A calendar on the page whose day opens a lookup while the form is edited:
// a day of the middle of the month double-clicked, the lookup answered with
// Enter on its first row. False when the page shows no calendar.
bool calendar_lookup(TF_child* form)
{
    QCalendarWidget* calendar = nullptr;
    for (QCalendarWidget* c : form->findChildren<QCalendarWidget*>())
        if (c->isVisible() && c->isEnabled())
            calendar = c;
    QTableView* days = calendar ? calendar->findChild<QTableView*>() : nullptr;
    if (!days || days->model()->rowCount() < 4 || days->model()->columnCount() < 4)
        return false;
    const QRect cell = days->visualRect(days->model()->index(3, 3));
    lookup_shown.clear();
    lookup_enter = true;
    QTest::mouseClick(days->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(days->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // The lookup opens once the double-click is done, and is answered from
    // the watcher's next tick.
    for (int i = 0; i < 200 && lookup_shown.isEmpty(); ++i)
        QTest::qWait(10);
    for (int i = 0; i < 200 && QApplication::activeModalWidget(); ++i)
        QTest::qWait(10);
    lookup_enter = false;
    QStringList shown;
    for (const auto& [header, text] : lookup_shown)
        shown << header + u'=' + text;
    say(QStringLiteral("note %1 | the calendar's day %2 through its lookup: %3")
            .arg(place.program, calendar->selectedDate().toString(QStringLiteral("yyyy-MM-dd")),
                 shown.isEmpty() ? QStringLiteral("no window, the value taken as it stands") : shown.join(u' ')));
    return true;
}

int steps_done = 0;

// One step: the hand's action, then the checks on the program's form.
void step(const QString& name, TF_child* form, const std::function<void()>& act)
{
    place.step = name;
    boxes_of_step.clear();
    say(QStringLiteral("step %1 | %2").arg(place.program, name));
    ++steps_done;
    const QList<QWidget*> before = other_windows();
    act();
    settle();
    close_left_windows(before);
    if (form && main_window() && open_forms && open_forms->contains(form))
        check_form(form);
}

bool press(QToolButton* button)
{
    if (!button->isVisible() || !button->isEnabled())
        return false;
    click(button);
    return true;
}

// A button's caption without its key.
QString caption_of(QAbstractButton* b)
{
    QString caption = b->text();
    caption.remove(QRegularExpression(QStringLiteral("\\(&?.\\)|&")));
    return caption.trimmed();
}

// Back on the program's own page after a command opened another program's:
// that page is recorded and left with 退出.
void back_to_page(TF_child* form)
{
    TF_main* main = main_window();
    for (int i = 0; i < 3 && main && form && form->isVisible() && main->active_page_form() != form; ++i) {
        TF_child* other = main->active_page_form();
        if (!other)
            break;
        say(QStringLiteral("note %1 | %2 opened the page %3").arg(place.program, place.step, other->windowTitle()));
        if (other->unsaved_edits())
            press(main->tb_main->bt_cancel);
        press(main->tb_main->bt_exit);
        settle();
    }
}

// The form's editing ended the way the user ends it when a save was refused:
// 取消.
void cancel_if_editing(TF_child* form, Tmain_toolbar* tb)
{
    if (form && form->edit_state < es_browse && tb->bt_cancel->isEnabled())
        step(QStringLiteral("取消"), form, [&] { press(tb->bt_cancel); });
}

// --- the lines of a saved document ------------------------------------------------------

// A document's lines as the database holds them, each by its number.
using StoredLines = QMap<QString, QHash<QString, QVariant>>;

// What the walk over a document's lines knows: the lines' table and the
// header's, the document's keys, the column numbering its lines, the
// product's lookup cell, the cell of a number to type over and the
// quantity typed into each new line.
struct LinesWalk {
    TF_dbchild* data = nullptr;
    Ttable_property_rec* lines = nullptr;
    Ttable_property_rec* header = nullptr;
    QList<QPair<QString, QString>> doc;
    QString number; // the column that numbers the lines
    TField_property_rec* code = nullptr; // a cell whose lookup fills the line
    Tselect_rec* lookup = nullptr;
    TField_property_rec* retype = nullptr; // a cell typed over by 修改
    TField_property_rec* qty = nullptr;    // the quantity typed into a new line
    bool numbered = false;                 // the form numbers the lines
    QString cancelled;                     // the line whose edit 取消 dropped
    // The lines deleted and saved, as they were stored: a number freed by a
    // saved deletion may be given to a new line, which is another line.
    StoredLines deleted;
    QString dropped; // the code of the line 取消 dropped while it was added
    int codes_typed = 0;
    int boxes_left = 0; // codes typed into the panel's box, left by Tab and Enter in turn
    int quantities = 0;
};

StoredLines stored_lines(const LinesWalk& w)
{
    StoredLines out;
    for (const auto& row : rows_where(w.lines->table_name, w.doc, w.number))
        out.insert(row.value(w.number.toUpper()).toString().trimmed(), row);
    return out;
}

// The line's number as the form's current line holds it.
QString current_line(const LinesWalk& w)
{
    const rv::Field* f = w.lines->dataset ? w.lines->dataset->findField(w.number) : nullptr;
    return f && w.data->cur_table == w.lines && !w.lines->dataset->isEmpty() ? f->asString().trimmed() : QString();
}

// The main window active again after the boxes of the steps before, as a
// click of the user's makes it, so that the keyboard's focus follows his
// clicks.
void activate_main()
{
    if (TF_main* main = main_window(); main && QApplication::activeWindow() != main) {
        main->activateWindow();
        if (!QTest::qWaitForWindowActive(main, 1000))
            say(QStringLiteral("note %1 | the main window did not become active").arg(place.program));
    }
}

// The place (1-based) of the line of the number among the rows of the
// lines' dataset; 0 when it holds none.
int dataset_place(const LinesWalk& w, const QString& number)
{
    rv::ClientDataset* ds = w.lines->dataset;
    int at = 0;
    for (int r = 1; ds && r <= ds->recordCount() && !at; ++r)
        ds->readAt(r, [&] {
            if (const rv::Field* f = ds->findField(w.number); f && f->asString().trimmed() == number)
                at = r;
        });
    return at;
}

// The column of the lines' grid that shows their number; -1 when it is not
// on view.
int number_column(const LinesWalk& w)
{
    rv::GridView* view = TF_dbchild::grid_view(w.lines->grid);
    rv::GridColumn* c = view ? view->columnByField(w.number) : nullptr;
    if (!c)
        return -1;
    const auto& columns = view->model()->columns();
    const int at = int(std::find(columns.begin(), columns.end(), c) - columns.begin());
    return at < view->model()->columnCount() && !view->tableView()->isColumnHidden(at) ? at : -1;
}

// The row of the lines' grid that shows the line of the number, as the
// user reads it in the number's column (the grid may sort the lines its
// own way); where that column is not on view, the line's place among the
// dataset's rows. -1 when no row shows it. `column` is the cell to click:
// the number's own where it is on view (a mark's cell would tick the line).
int row_showing(const LinesWalk& w, const QString& number, int& column)
{
    rv::GridView* view = TF_dbchild::grid_view(w.lines->grid);
    if (!view)
        return -1;
    QAbstractItemModel* model = view->model();
    column = number_column(w);
    if (column >= 0) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (reads_as(number, {model->index(r, column).data(Qt::DisplayRole).toString().trimmed()}))
                return r;
        return -1;
    }
    column = 0;
    while (column < model->columnCount() - 1 && view->tableView()->isColumnHidden(column))
        ++column;
    return dataset_place(w, number) - 1;
}

// The line of the number clicked in the grid: true when it is the current
// line of the current table then.
bool click_line(LinesWalk& w, const QString& number)
{
    activate_main();
    rv::GridView* view = TF_dbchild::grid_view(w.lines->grid);
    int column = 0;
    const int row = view ? row_showing(w, number, column) : -1;
    if (row < 0)
        return false;
    QTableView* grid = view->tableView();
    const QModelIndex index = view->model()->index(row, column);
    grid->scrollTo(index);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(index).center());
    settle();
    return current_line(w) == number;
}

// "MODIFIER=… MODI_DATE=…" of a stored row, of the columns its file keeps.
QString stamps_of(const QHash<QString, QVariant>& row)
{
    QStringList out;
    for (const char* column : {"MODIFIER", "MODI_DATE"})
        if (row.contains(QString::fromLatin1(column))) {
            const QVariant v = row.value(QString::fromLatin1(column));
            out << QStringLiteral("%1=\"%2\"").arg(QString::fromLatin1(column),
                                                   v.toDateTime().isValid() ? v.toDateTime().toString(Qt::ISODateWithMs)
                                                                            : v.toString().trimmed());
        }
    return out.join(u' ');
}

// The columns the product's lookup fills in a line: those it names, else
// those its window shows.
QStringList lookup_columns(const LinesWalk& w)
{
    QStringList out;
    if (!w.lookup)
        return out;
    for (const QString& name : w.lookup->upd_list)
        if (name.compare(QLatin1String("@current"), Qt::CaseInsensitive) != 0)
            out << name.trimmed().toUpper();
    if (out.isEmpty())
        for (const QString& caption : w.lookup->sel_caption.join(u',').split(u',', Qt::SkipEmptyParts))
            out << caption.section(u'=', 0, 0).trimmed().toUpper();
    out.removeAll(w.code->field_no.toUpper());
    out.removeAll(QString());
    return out;
}

// The file the lookup reads: the table after its FROM.
QString lookup_file(const Tselect_rec* lookup)
{
    static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([A-Za-z_][A-Za-z0-9_$]*)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = lookup ? from.match(lookup->sel_sql) : QRegularExpressionMatch();
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
}

// A code of the lookup's file that none of the document's lines holds yet.
QString unused_code(LinesWalk& w, const StoredLines& now)
{
    const QString file = lookup_file(w.lookup);
    if (file.isEmpty() || !Dm_Data)
        return QString();
    QStringList held;
    for (const auto& row : now)
        held << row.value(w.code->field_no.toUpper()).toString().trimmed();
    try {
        rv::db::Statement st(&Dm_Data->morvi_erp);
        st.setSql(QStringLiteral("SELECT FIRST 20 %1 FROM %2 WHERE %1 IS NOT NULL ORDER BY 1").arg(w.code->field_no, file));
        st.execute();
        QStringList codes;
        while (st.fetch())
            codes << st.stringValue(0).trimmed();
        for (const QString& c : codes)
            if (!held.contains(c))
                return c;
        return codes.isEmpty() ? QString() : codes.value(++w.codes_typed % codes.size());
    } catch (const std::exception&) {
        return QString();
    }
}

// The columns of a line the walk reads back: its product and what the
// product's lookup fills, the number typed over, the quantity typed.
QStringList walked_columns(const LinesWalk& w)
{
    QStringList columns = lookup_columns(w);
    if (w.code)
        columns.prepend(w.code->field_no.toUpper());
    for (TField_property_rec* rec : {w.retype, w.qty})
        if (rec && !columns.contains(rec->field_no.toUpper()))
            columns << rec->field_no.toUpper();
    return columns;
}

// "ITEM_NO=P002 QTY=3" of a stored line, of the columns the walk reads.
QString line_text(const LinesWalk& w, const QHash<QString, QVariant>& row)
{
    QStringList out;
    for (const QString& c : walked_columns(w))
        if (row.contains(c))
            out << c + u'=' + row.value(c).toString().trimmed();
    return out.join(u' ');
}

// What is wrong with the lines the user did not touch in a step: a line
// gone, a line whose product, lookup's values or number typed over changed,
// a line whose stamps changed, a line stored that the user did not add.
void check_untouched(const LinesWalk& w, const StoredLines& before, const StoredLines& after,
                     const QStringList& touched, const QString& after_what)
{
    const QStringList columns = walked_columns(w);
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()) && !touched.contains(it.key()))
            fault(QStringLiteral("line %1 (%2) is stored after %3, though the user saved no such line%4")
                      .arg(it.key(), line_text(w, *it), after_what,
                           w.dropped.isEmpty() ? QString()
                                               : QStringLiteral(" (取消 dropped a line of %1 while it was being added)")
                                                     .arg(w.dropped)));
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (touched.contains(it.key()))
            continue;
        if (!after.contains(it.key())) {
            fault(QStringLiteral("line %1, which the user did not touch, is gone from the database after %2")
                      .arg(it.key(), after_what));
            continue;
        }
        const QHash<QString, QVariant>& now = after[it.key()];
        const QString which = it.key() == w.cancelled ? QStringLiteral("whose edit 取消 dropped")
                                                      : QStringLiteral("which the user did not touch");
        for (const QString& c : columns)
            if (it->contains(c) && !reads_as(it->value(c).toString(), {now.value(c).toString().trimmed()}))
                fault(QStringLiteral("line %1, %2, is stored with %3=\"%4\" after %5 (\"%6\" before)")
                          .arg(it.key(), which, c, now.value(c).toString().trimmed(), after_what,
                               it->value(c).toString().trimmed()));
        if (stamps_of(*it) != stamps_of(now))
            fault(QStringLiteral("line %1, which the user did not change, is stored with the stamps %2 after %3 "
                                 "(%4 before)")
                      .arg(it.key(), stamps_of(now), after_what, stamps_of(*it)));
    }
}

// The code typed into the new line's product cell and left with Tab: where
// 增加 put the keyboard's focus on that cell, straight away, else after a
// click on it.
void type_code(LinesWalk& w, const QString& code)
{
    rv::GridView* view = TF_dbchild::grid_view(w.lines->grid);
    QTableView* grid = view ? view->tableView() : nullptr;
    rv::GridColumn* column = view ? view->columnByField(w.code->field_no) : nullptr;
    const auto& columns = view->model()->columns();
    const int at = column ? int(std::find(columns.begin(), columns.end(), column) - columns.begin()) : -1;
    activate_main();
    QWidget* focus = QApplication::focusWidget();
    if (!grid || !focus || (focus != grid && !grid->isAncestorOf(focus)) || grid->currentIndex().column() != at) {
        type_into_cell(w.lines, w.code, code, Qt::Key_Tab);
        return;
    }
    for (const QChar c : code) {
        QWidget* editor = open_editor(grid);
        QTest::keyClick(editor ? editor : QApplication::focusWidget() ? QApplication::focusWidget() : grid, c.toLatin1());
    }
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : grid, Qt::Key_Tab);
    if (QWidget* popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape);
}

// The user's pace between two lines: the system time the status line shows
// moves on at least once (a row's stamps are that time), within a bound.
void wait_clock_tick()
{
    TF_main* main = main_window();
    QLabel* clock = main && main->sttb_m ? main->sttb_m->panel(4) : nullptr;
    if (!clock)
        return;
    const QString was = clock->text();
    for (int i = 0; i < 300 && main_window() && clock->text() == was; ++i)
        QTest::qWait(10);
    if (clock->text() == was)
        say(QStringLiteral("note %1 | the system time shown stayed at %2 for 3 seconds").arg(place.program, was));
}

// The field's box in the edit panel beside the lines' grid, where the page
// shows one the user may type into; null otherwise.
QWidget* panel_box(TField_property_rec* rec)
{
    QWidget* box = rec ? rec->ctrl.data() : nullptr;
    return box && box->isVisible() && box->isEnabled() ? box : nullptr;
}

QString caption_of(const TField_property_rec* rec)
{
    return rec->field_nm.isEmpty() ? rec->field_no : rec->field_nm;
}

// The product's code typed into the line being added: into its box where
// the edit panel shows one (left with Tab and Enter in turn), else into its
// cell in the grid (left with Tab). How it was typed, for the faults.
QString enter_code(LinesWalk& w, const QString& code)
{
    // A window the typed code opens (codes starting alike) gives its first
    // row, the code itself.
    lookup_enter = true;
    QString how;
    if (QWidget* box = panel_box(w.code)) {
        const bool tab = w.boxes_left++ % 2 == 0;
        type_into(box, code, tab ? Qt::Key_Tab : Qt::Key_Return);
        how = QStringLiteral("typed into the new line's %1 box and left with %2")
                  .arg(caption_of(w.code), tab ? QStringLiteral("Tab") : QStringLiteral("Enter"));
    } else {
        type_code(w, code);
        how = QStringLiteral("typed into the new line's cell and left with Tab");
    }
    // The lookup runs once the box or cell is left, and its window (if it
    // opens one) is answered from the watcher's next tick.
    settle();
    for (int i = 0; i < 200 && QApplication::activeModalWidget(); ++i)
        QTest::qWait(10);
    lookup_enter = false;
    settle();
    return how;
}

// A quantity typed into the line being added, a whole number that changes
// from line to line: into its box where the edit panel shows one, else into
// its cell. Empty when the lines have no quantity to type.
QString enter_quantity(LinesWalk& w, QStringList& filled)
{
    if (!w.qty || w.data->cur_table != w.lines)
        return QString();
    const QString quantity = QString::number(2 + w.quantities++ % 7);
    if (QWidget* box = panel_box(w.qty)) {
        type_into(box, quantity);
        filled << caption_of(w.qty) + u'=' + quantity + QStringLiteral(" (box)");
    } else if (type_into_cell(w.lines, w.qty, quantity)) {
        filled << caption_of(w.qty) + u'=' + quantity + QStringLiteral(" (cell)");
    } else {
        return QString();
    }
    return quantity;
}

// The column of the table that carries the role of a price form's
// amounts; empty when no column of that table does.
QString role_column(const LinesWalk& w, const char* role, const Ttable_property_rec* table)
{
    const TField_property_rec* rec = w.data->bill_role(QString::fromLatin1(role));
    return rec && table && rec->table_no == table->table_no ? rec->field_no.toUpper() : QString();
}

double number_in(const QHash<QString, QVariant>& row, const QString& column)
{
    return row.value(column).toString().trimmed().toDouble();
}

double rounded(double value, int digits)
{
    const double unit = std::pow(10.0, digits);
    return std::round(value * unit) / unit;
}

// The decimals of the currency's amounts, as the currency file keeps them
// (CMSMF); 2 where it names none.
int money_digits_of(const QString& currency)
{
    if (!Dm_Data || currency.trimmed().isEmpty())
        return 2;
    try {
        rv::db::Statement st(&Dm_Data->morvi_erp);
        st.setSql(QStringLiteral("SELECT MONEY_DIGIT FROM CMSMF WHERE CUR_NO = :cur"));
        st.params().setValue(QStringLiteral("cur"), currency.trimmed());
        st.execute();
        return st.fetch() && !st.isNull(0) ? int(st.doubleValue(0)) : 2;
    } catch (const std::exception&) {
        return 2;
    }
}

// After a save of a price form's document, the amounts as the database
// holds them: each line's money is its stored quantity times its stored
// price at the decimals of the document's currency, split into untaxed
// amount and tax by the tax type (1 tax included, 2 tax added, else none)
// and the line's rate; the header's sums add up the lines' stored
// quantities and amounts.
void check_amounts(const LinesWalk& w, const StoredLines& lines, const QString& after_what)
{
    if (!w.data->is_price_form || !w.header)
        return;
    const QString qty = role_column(w, "pay_qty", w.lines), price = role_column(w, "price", w.lines),
                  money = role_column(w, "money", w.lines), untaxed = role_column(w, "omoney", w.lines),
                  tax = role_column(w, "otax", w.lines);
    if (qty.isEmpty() || price.isEmpty() || money.isEmpty()) {
        unchecked(QStringLiteral("the lines' amounts after a save"),
                  QStringLiteral("the lines of table %1 carry no quantity, price and money").arg(w.lines->table_no));
        return;
    }
    const QList<QHash<QString, QVariant>> headers = rows_where(w.header->table_name, w.doc);
    if (headers.size() != 1) {
        fault(QStringLiteral("after %1 the database holds %2 headers of the document").arg(after_what).arg(headers.size()));
        return;
    }
    const QHash<QString, QVariant>& head = headers.first();
    // The tax type and rate of each line where the lines carry them, else
    // the header's.
    auto per_line = [&](const char* role, const QHash<QString, QVariant>& line) {
        const QString on_line = role_column(w, role, w.lines);
        const QString on_header = role_column(w, role, w.header);
        return !on_line.isEmpty() ? line.value(on_line).toString().trimmed()
                                  : on_header.isEmpty() ? QString() : head.value(on_header).toString().trimmed();
    };
    const QString currency = per_line("cur_no", {});
    const int digits = money_digits_of(currency);
    const double unit = std::pow(10.0, -digits);
    double sum_qty = 0, sum_money = 0, sum_untaxed = 0, sum_tax = 0;
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        const QHash<QString, QVariant>& line = *it;
        const double q = number_in(line, qty), p = number_in(line, price);
        const QString type = per_line("tax_type", line);
        const double rate = per_line("tax_rate", line).toDouble();
        const double m = number_in(line, money);
        const double u = untaxed.isEmpty() ? m : number_in(line, untaxed);
        const double t = tax.isEmpty() ? 0 : number_in(line, tax);
        // What each amount is to be, from the values stored beside it: the
        // exact value rounded to the currency's decimals (either way where
        // it falls on a half), or a sum of two stored amounts.
        struct Amount {
            const QString& column;
            double stored;
            double exact;
            bool rounds;
        };
        QList<Amount> amounts;
        if (type == QLatin1String("2")) {
            amounts = {{untaxed, u, q * p, true}, {tax, t, u * rate / 100, true}, {money, m, u + t, false}};
        } else if (type == QLatin1String("1")) {
            amounts = {{money, m, q * p, true}, {untaxed, u, m / (1 + rate / 100), true}, {tax, t, m - u, false}};
        } else {
            amounts = {{money, m, q * p, true}, {untaxed, u, m, false}, {tax, t, 0, false}};
        }
        for (const Amount& a : amounts) {
            if (a.column.isEmpty() || !line.contains(a.column))
                continue;
            const double want = a.rounds ? rounded(a.exact, digits) : a.exact;
            const double half = std::abs(std::abs(a.exact / unit - std::trunc(a.exact / unit)) - 0.5);
            if (std::abs(a.stored - want) < 1e-6 || (a.rounds && half < 1e-6 && std::abs(a.stored - want) < unit + 1e-6))
                continue;
            fault(QStringLiteral("after %1 line %2 is stored with %3=%4 while its %5=%6 and %7=%8 (tax type "
                                 "\"%9\", rate %10, %11 to %12 decimals) give %13")
                      .arg(after_what, it.key(), a.column, line.value(a.column).toString(), qty,
                           line.value(qty).toString(), price, line.value(price).toString(), type)
                      .arg(rate)
                      .arg(currency.isEmpty() ? QStringLiteral("amounts") : currency)
                      .arg(digits)
                      .arg(want, 0, 'f', digits));
        }
        sum_qty += q;
        sum_money += m;
        sum_untaxed += u;
        sum_tax += t;
    }
    const struct {
        const char* role;
        const QString& of;
        double want;
    } sums[] = {{"sum_qty", qty, sum_qty},
                {"sum_money", money, sum_money},
                {"sum_omoney", untaxed, sum_untaxed},
                {"sum_otax", tax, sum_tax}};
    QStringList agreed;
    for (const auto& s : sums) {
        const QString column = role_column(w, s.role, w.header);
        if (column.isEmpty() || s.of.isEmpty() || !head.contains(column))
            continue;
        const double stored = number_in(head, column);
        if (std::abs(stored - s.want) > 1e-6)
            fault(QStringLiteral("after %1 the header is stored with %2=%3 while its %4 lines' %5 add up to %6")
                      .arg(after_what, column, head.value(column).toString())
                      .arg(lines.size())
                      .arg(s.of)
                      .arg(s.want, 0, 'g', 15));
        else
            agreed << column + u'=' + head.value(column).toString();
    }
    say(QStringLiteral("note %1 | amounts of %2 lines read back after %3; the header's sums %4")
            .arg(place.program)
            .arg(lines.size())
            .arg(after_what, agreed.join(u' ')));
}

// The code typed into the line being added and left: the line shows what
// the product's row holds in the columns its lookup fills, before 保存.
void check_shown_lookup(const LinesWalk& w, const QString& code, const QString& how, const QString& with)
{
    rv::ClientDataset* ds = w.lines->dataset;
    if (w.data->cur_table != w.lines || !ds || !ds->active() || ds->isEmpty())
        return;
    const QList<QHash<QString, QVariant>> product = rows_where(lookup_file(w.lookup), {{w.code->field_no, code}});
    if (product.isEmpty())
        return;
    // The lookup runs a few turns of the event loop after the key that left
    // the box or cell: given those turns, within a bound.
    auto wrong = [&](const QString& c) {
        const rv::Field* f = w.data->cur_table == w.lines && ds->active() ? ds->findField(c) : nullptr;
        return f && product.first().contains(c) && !reads_as(product.first().value(c).toString().trimmed(), texts_of(f));
    };
    const QStringList columns = lookup_columns(w);
    for (int i = 0; i < 200 && std::any_of(columns.begin(), columns.end(), wrong); ++i)
        QTest::qWait(10);
    for (const QString& c : columns) {
        const rv::Field* f = ds->findField(c);
        if (!f || !product.first().contains(c))
            continue;
        const QString want = product.first().value(c).toString().trimmed();
        if (wrong(c))
            fault(QStringLiteral("%1 %2, %3: before 保存 the line shows %4=\"%5\" while the product's row holds \"%6\"")
                      .arg(code, how, with, c, f->displayText().trimmed(), want));
    }
}

// Whether the line stored under a number is the one stored there before:
// made at the same time by the same user, or, where the table keeps no
// such stamps, holding the same values and stamps.
bool same_line(const LinesWalk& w, const QHash<QString, QVariant>& was, const QHash<QString, QVariant>& now)
{
    const QString created = QStringLiteral("CREATE_DATE");
    const QString creator = QStringLiteral("CREATOR");
    if (was.contains(created) && now.contains(created) && !was.value(created).toString().trimmed().isEmpty())
        return was.value(created) == now.value(created) && was.value(creator) == now.value(creator);
    return line_text(w, was) == line_text(w, now) && stamps_of(was) == stamps_of(now);
}

// The lines' cell whose lookup fills the line (a product's code), where the
// grid shows one the user may type into.
void find_code_cell(LinesWalk& w, bool any_column = false)
{
    for (const auto& rec : *w.data->field_props)
        if (!w.code && rec->table_no == w.lines->table_no && rec->can_update && !due_at_save(rec.get())
            && row_lookup(w.data, rec.get()) && !lookup_file(row_lookup(w.data, rec.get())).isEmpty()) {
            QRect cell;
            if (cell_of(w.lines, rec.get(), cell, any_column)) {
                w.code = rec.get();
                w.lookup = row_lookup(w.data, rec.get());
            }
        }
}

// 增加 with the line `current` clicked first (none: 增加 right after the
// 保存 before, no line clicked), the code typed into the product's box or
// cell, a quantity typed, the empty required cells filled, 保存. The new
// line takes a number above every number the document's lines hold, is not
// refused, carries the looked up product's values as its file holds them
// and the quantity typed, with amounts that follow them; the other lines
// stay as they were stored, and no line deleted and saved comes back.
// Returns the new line's number, empty when none was stored.
QString add_line(LinesWalk& w, QPointer<TF_child> form, Tmain_toolbar* tb, const QString& current,
                 const std::function<bool(int)>& save)
{
    const QString with = current.isEmpty() ? QStringLiteral("right after 保存, no line clicked")
                                           : QStringLiteral("with line %1 current").arg(current);
    if (!current.isEmpty() && !click_line(w, current)) {
        say(QStringLiteral("note %1 | a click on line %2 did not make it current").arg(place.program, current));
        return QString();
    }
    const StoredLines before = stored_lines(w);
    int highest = 0;
    for (const QString& n : before.keys())
        highest = std::max(highest, n.toInt());
    const int rows = grid_rows(w.data);
    wait_clock_tick();
    step(current.isEmpty() ? QStringLiteral("增加明细 (保存后)") : QStringLiteral("增加明细 (%1 当前)").arg(current), form,
         [&] { press(tb->bt_insert); });
    if (!form || form->edit_state >= es_browse || w.data->cur_table != w.lines)
        return QString();
    QString code, how, quantity;
    step(QStringLiteral("填写明细"), form, [&] {
        QStringList filled, unreachable;
        code = w.code ? unused_code(w, before) : QString();
        if (!code.isEmpty()) {
            how = enter_code(w, code);
            filled << caption_of(w.code) + u'=' + code + QStringLiteral(" (") + how + u')';
            check_shown_lookup(w, code, how, with);
        } else {
            fill_one_lookup(w.data, w.lines, filled);
        }
        quantity = enter_quantity(w, filled);
        if (w.data->cur_table == w.lines)
            fill_empty_required(w.data, w.lines, filled, unreachable);
        say(QStringLiteral("note %1 | filled %2").arg(place.program, filled.join(QStringLiteral(", "))));
    });
    if (!form)
        return QString();
    const bool saved = save(rows);
    if (!boxes_of_step.isEmpty())
        fault(QStringLiteral("保存 of a line added %1 was refused: %2").arg(with, boxes_of_step.join(QStringLiteral(" / "))));
    cancel_if_editing(form, tb);
    if (!saved)
        return QString();
    const StoredLines after = stored_lines(w);
    QStringList added;
    for (const QString& n : after.keys())
        if (!before.contains(n))
            added << n;
    const QString what = QStringLiteral("保存 of a line added %1").arg(with);
    check_untouched(w, before, after, added, what);
    for (auto it = w.deleted.begin(); it != w.deleted.end(); ++it)
        if (after.contains(it.key()) && same_line(w, *it, after[it.key()]))
            fault(QStringLiteral("line %1 (%2), deleted and saved, is back in the database after %3")
                      .arg(it.key(), line_text(w, after[it.key()]), what));
    if (added.size() != 1) {
        QStringList shown;
        for (const QString& n : added)
            shown << n + u' ' + line_text(w, after[n]);
        fault(QStringLiteral("%1 told nothing, and the database holds %2 new lines (%3)%4")
                  .arg(what)
                  .arg(added.size())
                  .arg(shown.join(QStringLiteral(", ")),
                       w.dropped.isEmpty() ? QString()
                                           : QStringLiteral("; 取消 dropped a line of %1 while it was being added")
                                                 .arg(w.dropped)));
        return QString();
    }
    const QString number = added.first();
    if (!w.numbered)
        unchecked(QStringLiteral("a new line's number above every line's"),
                  QStringLiteral("the form gives no number to the lines of table %1: the user types it").arg(w.lines->table_no));
    else if (number.toInt() <= highest)
        fault(QStringLiteral("the line added %1 is stored as %2, not above %3, the highest number the document's "
                             "lines held")
                  .arg(with, number)
                  .arg(highest));
    const QHash<QString, QVariant>& line = after[number];
    if (!quantity.isEmpty() && !reads_as(quantity, {line.value(w.qty->field_no.toUpper()).toString()}))
        fault(QStringLiteral("%1 typed into the line added %2: line %3 is stored with %4=\"%5\"")
                  .arg(quantity, with, number, w.qty->field_no, line.value(w.qty->field_no.toUpper()).toString()));
    check_amounts(w, after, what);
    if (code.isEmpty()) {
        unchecked(QStringLiteral("a code typed into a line's cell and left with Tab is looked up"),
                  QStringLiteral("the lines show no cell whose lookup fills the line"));
        return number;
    }
    // The lookup's values as the product's own row holds them.
    const QList<QHash<QString, QVariant>> product =
        rows_where(lookup_file(w.lookup), {{w.code->field_no, code}});
    const QString typed = QStringLiteral("%1 %2, %3").arg(code, how, current.isEmpty() ? QStringLiteral("增加 right after 保存 with no line clicked") : with);
    if (line.value(w.code->field_no.toUpper()).toString().trimmed() != code)
        fault(QStringLiteral("%1: line %2 is stored with %3=\"%4\"")
                  .arg(typed, number, w.code->field_no, line.value(w.code->field_no.toUpper()).toString().trimmed()));
    else if (product.isEmpty())
        unchecked(QStringLiteral("the typed code's lookup read back"),
                  QStringLiteral("the file %1 holds no row %2").arg(lookup_file(w.lookup), code));
    else {
        QStringList compared;
        for (const QString& c : lookup_columns(w)) {
            if (!line.contains(c) || !product.first().contains(c))
                continue;
            const QString want = product.first().value(c).toString().trimmed();
            const QString got = line.value(c).toString().trimmed();
            compared << c + u'=' + got;
            if (!reads_as(want, {got}))
                fault(QStringLiteral("%1: line %2 is stored with %3=\"%4\" while the product's row holds \"%5\"")
                          .arg(typed, number, c, got, want));
        }
        say(QStringLiteral("note %1 | line %2 stored with %3=%4 %5")
                .arg(place.program, number, w.code->field_no, code, compared.join(u' ')));
    }
    return number;
}

// 增加 right after a 保存, a code and a quantity typed, 取消 (its question
// answered 是): no line is stored, now nor by a later 保存, and the grid
// shows the lines it showed before.
void cancel_new_line(LinesWalk& w, QPointer<TF_child> form, Tmain_toolbar* tb)
{
    const StoredLines before = stored_lines(w);
    const int rows = grid_rows(w.data);
    step(QStringLiteral("增加明细 (取消)"), form, [&] { press(tb->bt_insert); });
    if (!form || form->edit_state >= es_browse || w.data->cur_table != w.lines) {
        unchecked(QStringLiteral("取消 while a line is being added"),
                  QStringLiteral("增加 right after 保存 did not add a line to table %1").arg(w.lines->table_no));
        return;
    }
    QString code;
    step(QStringLiteral("填写明细"), form, [&] {
        QStringList filled;
        code = w.code ? unused_code(w, before) : QString();
        if (!code.isEmpty())
            filled << caption_of(w.code) + u'=' + code + QStringLiteral(" (") + enter_code(w, code) + u')';
        enter_quantity(w, filled);
        say(QStringLiteral("note %1 | filled %2 and 取消 follows").arg(place.program, filled.join(QStringLiteral(", "))));
    });
    if (!form)
        return;
    questions_yes = true;
    step(QStringLiteral("取消"), form, [&] { press(tb->bt_cancel); });
    questions_yes = false;
    if (!form)
        return;
    if (form->edit_state < es_browse)
        fault(QStringLiteral("取消 of a line being added left the form editing (state %1)").arg(form->edit_state));
    cancel_if_editing(form, tb);
    const QString what = code.isEmpty() ? QStringLiteral("取消 of a line being added")
                                        : QStringLiteral("取消 of a line being added with %1=%2").arg(w.code->field_no, code);
    check_untouched(w, before, stored_lines(w), {}, what);
    if (w.data->cur_table == w.lines && grid_rows(w.data) != rows)
        fault(QStringLiteral("after %1 the grid shows %2 lines, %3 before 增加").arg(what).arg(grid_rows(w.data)).arg(rows));
    w.dropped = code;
}

// The lines' grid sorted by clicks on the header of their number's column,
// twice, as the first click sorts them in the order they already have:
// descending by the number. False when the grid does not sort so.
bool sort_lines(const LinesWalk& w)
{
    rv::GridView* view = TF_dbchild::grid_view(w.lines->grid);
    const int column = number_column(w);
    if (!view || column < 0 || !view->sorting())
        return false;
    activate_main();
    QHeaderView* header = view->tableView()->horizontalHeader();
    for (int i = 0; i < 2; ++i) {
        // Left of the middle: a filter's button sits at the section's right edge.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 3,
                                 header->height() / 2));
        settle();
    }
    QAbstractItemModel* model = view->model();
    const int rows = model->rowCount();
    return rows > 1
        && model->index(0, column).data(Qt::DisplayRole).toString().trimmed().toInt()
               > model->index(rows - 1, column).data(Qt::DisplayRole).toString().trimmed().toInt();
}

// A document just saved with one line: the lines a user makes of it. A
// second line added with the first current and a third with the second
// current, a fourth added right after that 保存 with no line clicked (each
// code typed at once after the click that reaches its box or cell, left
// with Tab or Enter, and a quantity typed); a fifth added the same way and
// dropped with 取消; the third typed over after 修改 and 取消 clicked; the
// grid sorted by a click on a column's header, the second clicked there,
// typed over and saved; the second deleted with 删除 answered 是; a line
// added with the first line current. Each step is read back from the
// database, the amounts and the header's sums with it. The first line
// stays as it was saved, for the reading back after 刷新.
void walk_lines(TF_dbchild* data, Ttable_property_rec* lines, QPointer<TF_child> form, Tmain_toolbar* tb,
                const std::function<bool(int)>& save)
{
    LinesWalk w;
    w.data = data;
    w.lines = lines;
    const QList<QPair<QString, QString>> keys = row_keys(lines);
    Ttable_property_rec* header = data->get_table_property(QStringLiteral("01"));
    w.header = header;
    for (const auto& key : keys) {
        if (header && header->dataset && header->dataset->findField(key.first))
            w.doc << key;
        else if (w.number.isEmpty())
            w.number = key.first;
        else
            w.number = QStringLiteral("?");
    }
    if (w.doc.isEmpty() || w.number.isEmpty() || w.number == QStringLiteral("?")) {
        unchecked(QStringLiteral("the lines of a saved document"),
                  QStringLiteral("the keys of table %1 do not name the document and one number of its lines")
                      .arg(lines->table_no));
        return;
    }
    find_code_cell(w);
    w.retype = field_to_retype(data, lines, true);
    if (const rv::Field* f = w.retype ? lines->dataset->findField(w.retype->field_no) : nullptr;
        f && f->dataType() != rv::FieldType::String && f->dataType() != rv::FieldType::FixedChar)
        w.qty = w.retype;
    w.numbered = lines->rec_id_field && lines->rec_id_field->field_no.compare(w.number, Qt::CaseInsensitive) == 0;
    const QList<Expected> kept = expected_values;
    const QString first = current_line(w);
    say(QStringLiteral("note %1 | the lines of the saved document: %2 numbered by %3, the product's cell %4%5")
            .arg(place.program, lines->table_name, w.number, w.code ? w.code->field_no : QStringLiteral("none"),
                 panel_box(w.code) ? QStringLiteral(" and box") : QString()));
    check_amounts(w, stored_lines(w), QStringLiteral("保存 of the document's first line"));

    const QString second = add_line(w, form, tb, first, save);
    const QString third = second.isEmpty() || !form ? QString() : add_line(w, form, tb, second, save);
    if (third.isEmpty() || !form) {
        expected_values = kept;
        return;
    }
    // 增加 right after the 保存 of a line, no line clicked: the lookup runs
    // all the same; then once more, dropped with 取消.
    QString fourth;
    if (form && form->edit_state >= es_browse && tb->bt_insert->isEnabled())
        fourth = add_line(w, form, tb, QString(), save);
    if (form && form->edit_state >= es_browse && tb->bt_insert->isEnabled())
        cancel_new_line(w, form, tb);
    if (!form) {
        expected_values = kept;
        return;
    }
    // A value to type over the cell with: a number the line does not hold,
    // or a text.
    const auto new_text = [&](const StoredLines& now, const QString& line) {
        const rv::Field* f = lines->dataset->findField(w.retype->field_no);
        if (f && (f->dataType() == rv::FieldType::String || f->dataType() == rv::FieldType::FixedChar))
            return QStringLiteral("W%1%2").arg(qEnvironmentVariable(user_env).left(1).toUpper()).arg(++retyped_texts);
        const int was = int(std::floor(now.value(line).value(w.retype->field_no.toUpper()).toString().toDouble()));
        return QString::number(was >= 1 && was < 8 ? was + 2 : 3);
    };

    // 修改 on the third line, a value typed over, 取消: nothing of it is
    // stored, now nor with the save after.
    const StoredLines before_cancel = stored_lines(w);
    if (w.retype && click_line(w, third) && tb->bt_edit->isEnabled()) {
        step(QStringLiteral("修改"), form, [&] { press(tb->bt_edit); });
        if (form && form->edit_state < es_browse) {
            const QString text = new_text(before_cancel, third);
            step(QStringLiteral("修改单元格"), form, [&] { type_into_cell(lines, w.retype, text); });
            w.cancelled = third;
            questions_yes = true;
            step(QStringLiteral("取消"), form, [&] { press(tb->bt_cancel); });
            questions_yes = false;
            if (form && form->edit_state < es_browse)
                fault(QStringLiteral("取消 left the form editing (state %1)").arg(form->edit_state));
            cancel_if_editing(form, tb);
            check_untouched(w, before_cancel, stored_lines(w), {},
                            QStringLiteral("%1=%2 typed into line %3 and 取消").arg(w.retype->field_no, text, third));
        }
    } else {
        unchecked(QStringLiteral("取消 after a line is typed over"),
                  QStringLiteral("the lines show no cell the user may type over, or line %1 cannot be made current "
                                 "for 修改")
                      .arg(third));
    }

    // The grid sorted by a click on a column's header, a line clicked where
    // the sort put it (the second, or a later one where the second sits in
    // the row it had before the sort), typed over and saved: that line alone
    // changes and carries the modifier; the third keeps what 取消 left it.
    bool sorted = false;
    if (form && w.retype)
        step(QStringLiteral("排序明细"), form, [&] { sorted = sort_lines(w); });
    if (!sorted)
        unchecked(QStringLiteral("a click on a line of the sorted grid"),
                  QStringLiteral("the lines' grid of table %1 does not sort by its number's column").arg(lines->table_no));
    QString target;
    int row = -1;
    for (const QString& candidate : {second, third, fourth}) {
        int column = 0;
        const int at = form && w.retype && !candidate.isEmpty() ? row_showing(w, candidate, column) : -1;
        if (at < 0)
            continue;
        const bool moved = sorted && at + 1 != dataset_place(w, candidate);
        if (target.isEmpty() || moved) {
            target = candidate;
            row = at;
        }
        if (moved)
            break;
    }
    if (form && w.retype && row >= 0) {
        const StoredLines before = stored_lines(w);
        bool missed = false;
        step(QStringLiteral("明细行 %1").arg(target), form, [&] { missed = !click_line(w, target); });
        if (form && missed)
            fault(QStringLiteral("a click on line %1, row %2 of the grid%3, made line \"%4\" current")
                      .arg(target)
                      .arg(row + 1)
                      .arg(sorted ? QStringLiteral(" sorted by %1 descending").arg(w.number) : QString(),
                           current_line(w)));
        if (form && tb->bt_edit->isEnabled())
            step(QStringLiteral("修改"), form, [&] { press(tb->bt_edit); });
        if (form && form->edit_state < es_browse) {
            const QString text = new_text(before, target);
            step(QStringLiteral("修改单元格"), form, [&] { type_into_cell(lines, w.retype, text); });
            const bool saved = save(-1);
            cancel_if_editing(form, tb);
            const StoredLines after = stored_lines(w);
            const QString what = QStringLiteral("%1=%2 typed into line %3%4 and 保存")
                                     .arg(w.retype->field_no, text, target,
                                          sorted ? QStringLiteral(", clicked in row %1 of the grid sorted by %2")
                                                       .arg(row + 1)
                                                       .arg(w.number)
                                                 : QString());
            if (saved && boxes_of_step.isEmpty()) {
                check_untouched(w, before, after, {target}, what);
                check_amounts(w, after, what);
                const QHash<QString, QVariant> stored = after.value(target);
                if (!reads_as(text, {stored.value(w.retype->field_no.toUpper()).toString()}))
                    fault(QStringLiteral("after %1 the database holds %2=\"%3\"")
                              .arg(what, w.retype->field_no, stored.value(w.retype->field_no.toUpper()).toString()));
                else if (stored.contains(QStringLiteral("MODIFIER")) && stored.contains(QStringLiteral("CREATOR"))
                         && stored.value(QStringLiteral("MODIFIER")).toString()
                                != stored.value(QStringLiteral("CREATOR")).toString())
                    fault(QStringLiteral("after %1 the line's MODIFIER is \"%2\", not \"%3\" who made the line and "
                                         "changed it (CREATE_DATE %4, MODI_DATE %5)")
                              .arg(what, stored.value(QStringLiteral("MODIFIER")).toString(),
                                   stored.value(QStringLiteral("CREATOR")).toString(),
                                   stored.value(QStringLiteral("CREATE_DATE")).toDateTime().toString(Qt::ISODateWithMs),
                                   stored.value(QStringLiteral("MODI_DATE")).toDateTime().toString(Qt::ISODateWithMs)));
            }
        }
    }

    // The second line deleted, 删除 answered 是; then a line added with the
    // first line current.
    if (form && click_line(w, second) && tb->bt_delete->isEnabled()) {
        const StoredLines before = stored_lines(w);
        questions_yes = true;
        step(QStringLiteral("删除明细, 是"), form, [&] { press(tb->bt_delete); });
        questions_yes = false;
        if (form && form->edit_state < es_browse)
            save(-1);
        cancel_if_editing(form, tb);
        const StoredLines after = stored_lines(w);
        if (after.contains(second))
            fault(QStringLiteral("删除 answered 是 on line %1: the database still holds it%2")
                      .arg(second, boxes_of_step.isEmpty() ? QString()
                                                           : QStringLiteral(" (") + boxes_of_step.join(QStringLiteral(" / ")) + u')'));
        else
            w.deleted.insert(second, before.value(second));
        check_untouched(w, before, after, {second}, QStringLiteral("删除 of line %1").arg(second));
        check_amounts(w, after, QStringLiteral("删除 of line %1").arg(second));
        if (form)
            add_line(w, form, tb, first, save);
    } else if (form) {
        unchecked(QStringLiteral("删除 answered 是 on a line"),
                  QStringLiteral("line %1 cannot be made current, or 删除 is grey").arg(second));
    }
    if (form && click_line(w, first))
        settle();
    expected_values = kept;
}

// The page of a form that shows its tables on pages, which holds the table's
// grid: its tab clicked, as the user comes to it. Null when no page holds
// the grid, else the tab control.
QTabWidget* click_page_of(Ttable_property_rec* table)
{
    rv::GridView* view = table ? TF_dbchild::grid_view(table->grid) : nullptr;
    for (QWidget* page = view; page && page->parentWidget(); page = page->parentWidget()) {
        auto* tabs = qobject_cast<QStackedWidget*>(page->parentWidget())
                         ? qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget())
                         : nullptr;
        const int index = tabs ? tabs->indexOf(page) : -1;
        if (index < 0)
            continue;
        if (tabs->currentIndex() != index)
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(index).center());
        settle();
        return tabs;
    }
    return nullptr;
}

// The table of the document's lines where the form shows it on a page of
// its own, out of view: its page clicked. Null when there is none.
Ttable_property_rec* lines_on_a_page(TF_dbchild* data)
{
    if (!data || !data->table_props)
        return nullptr;
    for (const auto& t : *data->table_props) {
        if (t->table_no == QLatin1String("01") || !t->dataset || !t->dataset->active() || !t->dataset->masterSource())
            continue;
        rv::GridView* view = TF_dbchild::grid_view(t->grid);
        if (view && !view->tableView()->isVisible() && click_page_of(t.get()))
            return lines_table(data);
    }
    return nullptr;
}

// Every enabled command of the program on the active page, then 退出.
void tour_program(QAction* item)
{
    TF_main* main = main_window();
    place.program = item->property("tag").toString() + u' ' + item->text();
    place.step = QStringLiteral("open");
    say(QStringLiteral("program %1").arg(place.program));
    step(QStringLiteral("open"), nullptr, [&] {
        if (!click_menu_item(main->m_main, item))
            fault(QStringLiteral("the menu item cannot be reached by the mouse"));
    });
    QPointer<TF_child> form = main_window() ? main_window()->active_page_form() : nullptr;
    if (!main_window())
        return;
    if (!form || !form->isVisible()) {
        fault(QStringLiteral("no page opened"));
        return;
    }
    check_form(form);
    Tmain_toolbar* tb = main->tb_main;
    auto here = [&] { return form && main->active_page_form() == form; };
    // The keys go to the main window again after the last program's dialogs.
    if (QApplication::activeWindow() != main) {
        main->activateWindow();
        if (!QTest::qWaitForWindowActive(main, 1000))
            say(QStringLiteral("note %1 | the main window did not become active").arg(place.program));
    }

    // 保存 that says nothing has saved: the form is back to browsing, and a
    // new row stays among the grid's rows.
    // True when the form is back to browsing.
    auto save = [&](int rows_before_insert) {
        auto* data = dynamic_cast<TF_dbchild*>(form.data());
        step(QStringLiteral("保存"), form, [&] { press(tb->bt_save); });
        if (!form)
            return false;
        if (!boxes_of_step.isEmpty())
            return form->edit_state >= es_browse;
        if (form->edit_state < es_browse)
            fault(QStringLiteral("保存 told nothing and left the form editing (state %1)").arg(form->edit_state));
        else if (data && rows_before_insert >= 0 && grid_rows(data) != rows_before_insert + 1)
            fault(QStringLiteral("保存 of a new row told nothing, and the grid has %1 rows, %2 before 增加")
                      .arg(grid_rows(data))
                      .arg(rows_before_insert));
        return form->edit_state >= es_browse;
    };
    if (here() && tb->bt_insert->isEnabled()) {
        expected_values.clear();
        auto* data = dynamic_cast<TF_dbchild*>(form.data());
        Ttable_property_rec* header = data ? data->cur_table : nullptr;
        Ttable_property_rec* lines = nullptr;
        const int rows = grid_rows(data);
        step(QStringLiteral("增加"), form, [&] { press(tb->bt_insert); });
        bool saved = false, refused = false;
        if (form && form->edit_state < es_browse) {
            step(QStringLiteral("填写"), form, [&] { fill_required_fields(form); });
            saved = save(rows);
            refused = !saved && !boxes_of_step.isEmpty();
            cancel_if_editing(form, tb);
        }
        // A document with lines gets one: its grid clicked (on its page,
        // where the form shows its tables on pages), 增加, its cells typed
        // and looked up, 保存. The document is the one saved, or, where the
        // new one was refused (its number is not the user's to type), the
        // stored one the form shows after 取消.
        const bool document = here() && data && header && header == data->get_table_property(QStringLiteral("01"))
                              && form->edit_state >= es_browse
                              && (saved || (refused && header->dataset && header->dataset->active()
                                            && header->dataset->recordCount() > 0));
        if (document && refused) {
            expected_values.clear();
            say(QStringLiteral("note %1 | the new document was refused: the lines of the stored one shown, %2")
                    .arg(place.program, given_keys(header)));
        }
        bool on_lines_page = false;
        if (document && here() && !lines_table(data))
            step(QStringLiteral("明细页"), form, [&] { on_lines_page = lines_on_a_page(data) != nullptr; });
        if (document && here() && (lines = lines_table(data)) != nullptr) {
            step(QStringLiteral("明细"), form, [&] {
                QTableView* grid = TF_dbchild::grid_view(lines->grid)->tableView();
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->viewport()->rect().center());
            });
            const int line_rows = grid_rows(data);
            if (!form) {
                lines = nullptr;
            } else if (data->cur_table != lines) {
                say(QStringLiteral("note %1 | a click on the lines did not make them current").arg(place.program));
                lines = nullptr;
            } else if (tb->bt_insert->isEnabled()) {
                step(QStringLiteral("增加明细"), form, [&] { press(tb->bt_insert); });
                if (form && form->edit_state < es_browse) {
                    step(QStringLiteral("填写明细"), form, [&] { fill_line(form); });
                    if (!save(line_rows))
                        lines = nullptr;
                    cancel_if_editing(form, tb);
                    if (lines && form && form->edit_state >= es_browse && data->cur_table == lines)
                        walk_lines(data, lines, form, tb, save);
                }
            }
        }
        if (document && here() && !expected_values.isEmpty() && tb->bt_refresh->isEnabled()) {
            step(QStringLiteral("刷新"), form, [&] { press(tb->bt_refresh); });
            read_back(form, header, lines);
        }
        // Back on the header's page for the steps after.
        if (on_lines_page && here() && form->edit_state >= es_browse)
            step(QStringLiteral("表头页"), form, [&] { click_page_of(header); });
    }
    if (here() && tb->bt_edit->isEnabled()) {
        auto* data = dynamic_cast<TF_dbchild*>(form.data());
        QList<Retyped> retyped;
        // 修改, a new value typed into a cell (a line's quantity, a header's
        // text), 保存 clicked straight from the open cell: kept for the
        // reading back when the save told nothing.
        auto edit_and_save = [&](Ttable_property_rec* table) {
            Retyped typed;
            bool typed_in = false;
            if (form && form->edit_state < es_browse && data && table && data->cur_table == table)
                step(QStringLiteral("修改单元格"), form, [&] {
                    typed_in = retype_cell(data, table, table->dataset && table->dataset->masterSource(), typed);
                });
            const bool saved = save(-1);
            if (typed_in && saved && boxes_of_step.isEmpty())
                retyped << typed;
            else if (typed_in)
                unchecked(QStringLiteral("the value typed into the open cell read back"),
                          QStringLiteral("保存 said %1").arg(boxes_of_step.join(QStringLiteral(" / "))));
            cancel_if_editing(form, tb);
        };
        Ttable_property_rec* first = data ? data->cur_table : nullptr;
        step(QStringLiteral("修改"), form, [&] { press(tb->bt_edit); });
        if (form && form->edit_state < es_browse) {
            if (form->findChild<QCalendarWidget*>())
                step(QStringLiteral("日历"), form, [&] { calendar_lookup(form); });
            edit_and_save(first);
        }
        // A document edits its header and a line the same way: the other
        // one's current row clicked, 修改, typed, 保存.
        Ttable_property_rec* header = data ? data->get_table_property(QStringLiteral("01")) : nullptr;
        Ttable_property_rec* lines = header ? lines_table(data) : nullptr;
        Ttable_property_rec* other = !lines ? nullptr : first == header ? lines : first == lines ? header : nullptr;
        rv::GridView* other_view = other ? TF_dbchild::grid_view(other->grid) : nullptr;
        if (other_view && other_view->tableView()->isVisible() && here() && form->edit_state >= es_browse
            && other->dataset->active() && other->dataset->recordCount() > 0) {
            step(other == lines ? QStringLiteral("明细行") : QStringLiteral("表头行"), form, [&] {
                // The current row, clicked on its first column on view (the
                // grid may sort its rows its own way).
                QTableView* grid = other_view->tableView();
                int column = 0;
                while (column < grid->model()->columnCount() - 1 && grid->isColumnHidden(column))
                    ++column;
                const int row = grid->currentIndex().isValid() ? grid->currentIndex().row()
                                                               : std::max(0, other->dataset->recNo() - 1);
                const QModelIndex at = grid->model()->index(row, column);
                grid->scrollTo(at);
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(at).center());
            });
            if (form && data->cur_table == other && tb->bt_edit->isEnabled()) {
                step(QStringLiteral("修改"), form, [&] { press(tb->bt_edit); });
                edit_and_save(other);
            } else if (form) {
                say(QStringLiteral("note %1 | a click on table %2 did not make it current for 修改")
                        .arg(place.program, other->table_no));
            }
        }
        if (!retyped.isEmpty() && here() && tb->bt_refresh->isEnabled()) {
            step(QStringLiteral("刷新"), form, [&] { press(tb->bt_refresh); });
            read_back_retyped(retyped);
        }
    }
    if (here() && tb->bt_delete->isEnabled()) {
        auto* data = dynamic_cast<TF_dbchild*>(form.data());
        const int before = grid_rows(data);
        step(QStringLiteral("删除, 否"), form, [&] { press(tb->bt_delete); });
        if (form && data && before >= 0 && grid_rows(data) < before)
            fault(QStringLiteral("删除 answered 否 took a row away (%1 rows before, %2 after)")
                      .arg(before)
                      .arg(grid_rows(data)));
        if (form && form->edit_state < es_browse) {
            fault(QStringLiteral("删除 answered 否 left the form editing (state %1)").arg(form->edit_state));
            cancel_if_editing(form, tb);
        }
    }
    // 审核, then the same button undoing it (撤消, 恢复) where it is enabled.
    for (int i = 0; i < 2 && here() && tb->bt_check->isEnabled(); ++i) {
        const QString caption = caption_of(tb->bt_check);
        if (i == 1 && caption == QStringLiteral("审核"))
            break;
        questions_yes = true;
        step(caption, form, [&] { press(tb->bt_check); });
        questions_yes = false;
    }
    if (here() && tb->bt_query->isEnabled())
        step(QStringLiteral("查询"), form, [&] { press(tb->bt_query); });
    if (here() && tb->bt_refresh->isEnabled())
        step(QStringLiteral("刷新"), form, [&] { press(tb->bt_refresh); });
    if (here() && tb->bt_print->isEnabled())
        step(QStringLiteral("打印"), form, [&] { press(tb->bt_print); });
    if (here())
        step(QStringLiteral("F2"), form, [&] {
            QWidget* target = QApplication::focusWidget();
            if (!target || target->window() != main)
                target = form;
            QTest::keyClick(target, Qt::Key_F2);
        });
    for (QToolButton* extension : {tb->bt_extend1, tb->bt_extend2, tb->bt_extend3}) {
        if (!here() || !extension->isVisible() || !extension->isEnabled())
            continue;
        // The user means the command: its question is answered 是, its
        // dialogs are closed.
        questions_yes = true;
        step(caption_of(extension), form, [&] { press(extension); });
        questions_yes = false;
        back_to_page(form);
        cancel_if_editing(form, tb);
    }
    if (!here()) {
        fault(QStringLiteral("the program's page is no longer the active one"));
        return;
    }
    step(QStringLiteral("退出"), nullptr, [&] { press(tb->bt_exit); });
    if (!form)
        return;
    if (form->isVisible()) {
        fault(QStringLiteral("退出 left the page open: %1").arg(boxes_of_step.join(QStringLiteral(" / "))));
        // Leave it with what the user would do: 取消, then 退出 again.
        press(tb->bt_cancel);
        settle();
        press(tb->bt_exit);
        settle();
    }
    // A page closed with 退出 lives on hidden; it must hold nothing that
    // would keep the user from logging in as another.
    if (form && form->unsaved_edits())
        fault(QStringLiteral("退出 left the hidden form with unsaved edits (state %1)").arg(form->edit_state));
}

// The keys go where the user's would: to the main window, once the login
// dialog has gone.
void activate(TF_main* main)
{
    main->activateWindow();
    if (!QTest::qWaitForWindowActive(main))
        say(QStringLiteral("note the main window did not become active"));
}

// The fixed menu's 退出 by the mouse, and the exit dialog answered: 2 asks for
// the restart that logs in as another user.
void leave(TF_main* main, int answer)
{
    place.program = QStringLiteral("关于");
    exit_answer = answer;
    step(answer == 2 ? QStringLiteral("退出系统用其它用户登陆") : QStringLiteral("退出系统"), nullptr, [&] {
        if (!click_menu_item(main->m_main, main->mi_exit))
            fault(QStringLiteral("the menu item cannot be reached by the mouse"));
    });
    // A window still there: the exit was refused before the exit dialog.
    if (TF_main* still = main_window(); still && still->isVisible()) {
        fault(QStringLiteral("the program did not end: %1").arg(boxes_of_step.join(QStringLiteral(" / "))));
        still->drop_unsaved_edits();
        exit_answer = 1;
        still->mi_exit->trigger();
    }
}

void tour_everything(TF_main* main)
{
    activate(main);
    QList<QAction*> items;
    clickable_items(main->m_main->actions(), items);
    // The order the parent asked for: the menus' own, or drawn from its seed.
    const QString order = qEnvironmentVariable(order_env);
    if (!order.isEmpty()) {
        std::mt19937 draw(order.toUInt());
        std::shuffle(items.begin(), items.end(), draw);
        QStringList tags;
        for (QAction* item : items)
            tags << item->property("tag").toString();
        say(QStringLiteral("order %1").arg(tags.join(u' ')));
    }
    // RV_TOUR_PROGRAMS (menu tags, comma-separated) repeats a tour over a few
    // programs only.
    const QStringList only = qEnvironmentVariable("RV_TOUR_PROGRAMS").split(u',', Qt::SkipEmptyParts);
    for (QAction* item : items) {
        if (!main_window())
            return;
        if (!only.isEmpty() && !only.contains(item->property("tag").toString()))
            continue;
        tour_program(item);
    }
    say(QStringLiteral("programs %1 steps %2").arg(items.size()).arg(steps_done));
    leave(main, qEnvironmentVariable(relogin_env) == QLatin1String("1") ? 2 : 1);
}

// The rows of the active data form's first table, and the status line.
void say_rows(const QString& when)
{
    auto* form = dynamic_cast<TF_dbchild*>(main_window()->active_page_form());
    rv::Dataset* ds = form ? form->dbc_m : nullptr;
    say(QStringLiteral("rows %1 %2").arg(when).arg(ds && ds->active() ? ds->recordCount() : -1));
}

// The sales order: 查询, the dialog left with 关闭, then 刷新.
void query_closed_then_refresh(TF_main* main)
{
    activate(main);
    QList<QAction*> items;
    clickable_items(main->m_main->actions(), items);
    const auto order = std::find_if(items.begin(), items.end(),
                                    [](QAction* a) { return a->property("tag").toInt() == 201; });
    if (order == items.end()) {
        fault(QStringLiteral("no menu item 201"));
    } else {
        place.program = QStringLiteral("201 ") + (*order)->text();
        step(QStringLiteral("open"), nullptr, [&] { click_menu_item(main->m_main, *order); });
        QPointer<TF_child> form = main->active_page_form();
        say_rows(QStringLiteral("opened"));
        Tmain_toolbar* tb = main->tb_main;
        step(QStringLiteral("查询, 关闭"), form, [&] { press(tb->bt_query); });
        step(QStringLiteral("刷新"), form, [&] { press(tb->bt_refresh); });
        say_rows(QStringLiteral("refreshed"));
        step(QStringLiteral("退出"), nullptr, [&] { press(tb->bt_exit); });
    }
    leave(main, 1);
}

// --- every path into a document ----------------------------------------------------------

// The demo's orders: SO260002 is stored checked, SO260001 is not.
const QString checked_order = QStringLiteral("SO260002");
const QString open_order = QStringLiteral("SO260001");

// The program of the menu tag opened by the mouse: its data form, null when
// the menus hold no such program or it opened none.
TF_dbchild* open_by_tag(TF_main* main, const QString& tag)
{
    QList<QAction*> items;
    clickable_items(main->m_main->actions(), items);
    for (QAction* item : items) {
        if (item->property("tag").toString() != tag)
            continue;
        place.program = tag + u' ' + item->text();
        say(QStringLiteral("program %1").arg(place.program));
        step(QStringLiteral("open"), nullptr, [&] {
            if (!click_menu_item(main->m_main, item))
                fault(QStringLiteral("the menu item cannot be reached by the mouse"));
        });
        activate_main();
        return main_window() ? dynamic_cast<TF_dbchild*>(main_window()->active_page_form()) : nullptr;
    }
    say(QStringLiteral("note the menus hold no program %1").arg(tag));
    return nullptr;
}

// The program left as the user leaves it: what he edits dropped with 取消,
// then 退出.
void leave_program(QPointer<TF_child> form, Tmain_toolbar* tb)
{
    questions_yes = true;
    cancel_if_editing(form, tb);
    questions_yes = false;
    if (form && main_window() && main_window()->active_page_form() == form)
        step(QStringLiteral("退出"), nullptr, [&] { press(tb->bt_exit); });
}

// A document and its lines as the database holds them: the header's row
// under "表头", each line under its number.
using StoredDocument = QMap<QString, QHash<QString, QVariant>>;
const QString header_key = QStringLiteral("表头");

StoredDocument stored_document(const LinesWalk& w)
{
    StoredDocument out = stored_lines(w);
    const QList<QHash<QString, QVariant>> head = rows_where(w.header->table_name, w.doc);
    if (!head.isEmpty())
        out.insert(header_key, head.first());
    return out;
}

// What differs between two readings of a document, as a user would say it.
QString what_changed(const LinesWalk& w, const StoredDocument& was, const StoredDocument& now)
{
    QStringList out;
    for (auto it = was.begin(); it != was.end(); ++it) {
        if (!now.contains(it.key())) {
            out << it.key() + QStringLiteral(" deleted");
            continue;
        }
        const QHash<QString, QVariant>& row = now[it.key()];
        for (auto c = it->begin(); c != it->end(); ++c)
            if (row.value(c.key()) != c.value())
                out << QStringLiteral("%1 %2 \"%3\" -> \"%4\"")
                           .arg(it.key(), c.key(), c.value().toString(), row.value(c.key()).toString());
    }
    for (auto it = now.begin(); it != now.end(); ++it)
        if (!was.contains(it.key()))
            out << QStringLiteral("%1 added (%2)").arg(it.key(), line_text(w, *it));
    return out.join(QStringLiteral("; "));
}

// The rows the page shows of the document's tables, and whether it edits.
QString page_state(const LinesWalk& w, TF_child* form)
{
    auto rows = [](Ttable_property_rec* t) {
        rv::ClientDataset* ds = t->dataset;
        return !ds || !ds->active() ? -1 : ds->recordCount() + (ds->state() == rv::DatasetState::Insert ? 1 : 0);
    };
    return QStringLiteral("%1 rows of the header, %2 lines, %3")
        .arg(rows(w.header))
        .arg(rows(w.lines))
        .arg(form->edit_state < es_browse ? QStringLiteral("editing") : QStringLiteral("browsing"));
}

// The model column of the field in the table's grid; -1 when it shows none.
int column_of(rv::GridView* view, const QString& field)
{
    rv::GridColumn* c = view ? view->columnByField(field) : nullptr;
    if (!c)
        return -1;
    const auto& columns = view->model()->columns();
    const int at = int(std::find(columns.begin(), columns.end(), c) - columns.begin());
    return at < view->model()->columnCount() && !view->tableView()->isColumnHidden(at) ? at : -1;
}

QString current_document(const LinesWalk& w)
{
    const rv::Field* f = w.header->dataset && w.header->dataset->active() && !w.header->dataset->isEmpty()
                             ? w.header->dataset->findField(w.doc.first().first)
                             : nullptr;
    return f ? f->asString().trimmed() : QString();
}

// The document made current as the user does it: its row clicked in the
// header's grid, on its page where the form shows its tables on pages.
bool click_document(LinesWalk& w, const QString& doc_no)
{
    activate_main();
    w.doc = {{w.doc.first().first, doc_no}};
    rv::GridView* view = TF_dbchild::grid_view(w.header->grid);
    if (view && !view->tableView()->isVisible())
        click_page_of(w.header);
    const int column = column_of(view, w.doc.first().first);
    if (!view || !view->tableView()->isVisible() || column < 0)
        return false;
    QAbstractItemModel* model = view->model();
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, column).data(Qt::DisplayRole).toString().trimmed() == doc_no) {
            QTableView* grid = view->tableView();
            grid->scrollTo(model->index(r, column));
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              grid->visualRect(model->index(r, column)).center());
            settle();
            break;
        }
    return current_document(w) == doc_no && w.data->cur_table == w.header;
}

// The line clicked in the lines' grid, on its page where it has one.
bool reach_line(LinesWalk& w, const QString& number)
{
    rv::GridView* view = TF_dbchild::grid_view(w.lines->grid);
    if (view && !view->tableView()->isVisible())
        click_page_of(w.lines);
    return view && view->tableView()->isVisible() && click_line(w, number);
}

// A text field of the header the user may type into, in its box on view or
// else its cell in the header's grid: the box, or null for the cell.
TField_property_rec* header_text_field(const LinesWalk& w)
{
    for (const auto& rec : *w.data->field_props) {
        if (rec->table_no != w.header->table_no || !rec->can_update || w.header->is_key_field(rec->field_no)
            || due_at_save(rec.get()) || lookup_of(w.data, rec.get(), true))
            continue;
        const rv::Field* f = w.header->dataset->findField(rec->field_no);
        QRect cell;
        if (f && !f->readOnly() && (f->dataType() == rv::FieldType::String || f->dataType() == rv::FieldType::FixedChar)
            && f->size() >= 8 && (qobject_cast<QLineEdit*>(panel_box(rec.get())) || cell_of(w.header, rec.get(), cell)))
            return rec.get();
    }
    return nullptr;
}

// The lines' table, its header and product cell of the form's document;
// false when the form shows no document of the file with its lines.
bool document_walk(TF_dbchild* data, const QString& header_file, const QString& doc_no, LinesWalk& w)
{
    w.data = data;
    w.header = data ? data->get_table_property(QStringLiteral("01")) : nullptr;
    if (!w.header || !w.header->dataset || (!header_file.isEmpty() && w.header->table_name != header_file))
        return false;
    w.lines = lines_table(data);
    if (!w.lines)
        w.lines = lines_on_a_page(data);
    if (!w.lines || !w.lines->key_fields)
        return false;
    for (const QString& k : *w.lines->key_fields) {
        if (w.header->dataset->findField(k.trimmed()))
            w.doc = {{k.trimmed(), doc_no}};
        else
            w.number = k.trimmed();
    }
    if (w.doc.isEmpty() || w.number.isEmpty())
        return false;
    // The cells may be closed for now (the document current when the
    // program opened is checked): the user types into them all the same.
    find_code_cell(w, true);
    w.qty = field_to_retype(data, w.lines, true);
    for (const auto& rec : *data->field_props)
        if (!w.qty && rec->table_no == w.lines->table_no && rec->field_no.compare(QLatin1String("QTY"), Qt::CaseInsensitive) == 0)
            w.qty = rec.get();
    return true;
}

// Codes scanned in the scan window: each typed into its box and Enter, as
// a scanner gives it, and done before the next; the window's log is told.
void scan_codes(TF_INPUT_BARCODE* scan, const QStringList& codes)
{
    for (const QString& code : codes) {
        QTest::mouseClick(scan->edt_input, Qt::LeftButton, Qt::NoModifier, QPoint(5, scan->edt_input->height() / 2));
        QTest::keyClicks(scan->edt_input, code);
        QTest::keyClick(scan->edt_input, Qt::Key_Return);
        for (int i = 0; i < 300 && (!scan->queue.isEmpty() || scan->busy || QApplication::activeModalWidget()); ++i)
            QTest::qWait(10);
    }
    say(QStringLiteral("note %1 | the scan window's log: %2").arg(place.program, scan->log_lines().join(QStringLiteral(" | "))));
}

// F3 where the keyboard's focus is, the codes scanned, the window closed.
void f3_scan(TF_child* form, const QStringList& codes)
{
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == main_window() ? target : form, Qt::Key_F3);
    settle();
    TF_INPUT_BARCODE* scan = barcode_window_instance();
    if (!scan->isVisible() || scan->owner_form != form) {
        say(QStringLiteral("note %1 | F3 opened no scan window").arg(place.program));
        return;
    }
    scan_codes(scan, codes);
    scan->close();
    activate_main();
}

// F2 where the keyboard's focus is, the workbook chosen, 打开, 自动保存 off,
// 导入, 关闭: the rows wait on the page for the user's 保存.
void f2_import(TF_child* form, const QString& book)
{
    const auto chooser = TF_import::choose_file();
    TF_import::choose_file() = [book](QWidget*, bool* exchange) {
        *exchange = false;
        return book;
    };
    import_hands = [](TF_import* d) {
        QTest::mouseClick(d->bt_open, Qt::LeftButton);
        if (d->ck_auto_save->isChecked())
            QTest::mouseClick(d->ck_auto_save, Qt::LeftButton, Qt::NoModifier, QPoint(5, d->ck_auto_save->height() / 2));
        QTest::mouseClick(d->bt_import, Qt::LeftButton);
        say(QStringLiteral("note %1 | the import says: %2")
                .arg(place.program, d->mem_msg->toPlainText().simplified()));
        QTest::mouseClick(d->bt_close, Qt::LeftButton);
    };
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target && target->window() == main_window() ? target : form, Qt::Key_F2);
    settle();
    import_hands = nullptr;
    TF_import::choose_file() = chooser;
    activate_main();
}

// A command tried on the checked order: the document's row (or the line)
// clicked, the command, and where it went through, what the user does next
// (typing, 保存).
struct Attempt {
    QString name;
    bool on_line = false;
    bool yes = false; // its question answered 是
    std::function<void()> command;
    std::function<void()> follow;
};

// The command on the checked order is refused before the page changes, and
// nothing of the order or its lines is written, whatever the user does after.
void attempt_on_checked(LinesWalk& w, QPointer<TF_child> form, Tmain_toolbar* tb, const Attempt& a)
{
    bool reached = click_document(w, checked_order);
    const StoredDocument before = stored_document(w);
    const QString line = before.isEmpty() ? QString() : before.firstKey();
    if (reached && a.on_line)
        reached = line != header_key && reach_line(w, line);
    if (!form)
        return;
    if (!reached || !before.contains(header_key)) {
        unchecked(a.name + QStringLiteral(" on a checked order"),
                  QStringLiteral("the order %1 %2 cannot be made current by a click")
                      .arg(checked_order, a.on_line ? QStringLiteral("or its line ") + line : QString()));
        return;
    }
    const QString page = page_state(w, form);
    questions_yes = a.yes;
    step(a.name, form, a.command);
    questions_yes = false;
    if (!form)
        return;
    const QString told = boxes_of_step.isEmpty() ? QStringLiteral("telling nothing")
                                                 : QStringLiteral("after: ") + boxes_of_step.join(QStringLiteral(" / "));
    const QString shown = page_state(w, form);
    if (shown != page)
        fault(QStringLiteral("%1 on the checked order %2 changed the page, %3: %4 (%5 before)")
                  .arg(a.name, checked_order, told, shown, page));
    if (form->edit_state < es_browse && a.follow)
        step(a.name + QStringLiteral(" 保存"), form, a.follow);
    questions_yes = true;
    cancel_if_editing(form, tb);
    questions_yes = false;
    const StoredDocument after = stored_document(w);
    if (after != before)
        fault(QStringLiteral("%1 on the checked order %2 changed what is stored: %3")
                  .arg(a.name, checked_order, what_changed(w, before, after)));
}

// Every command that changes a document, tried on the checked order in the
// program; the order's deletion alone when `deletion`.
void checked_order_in(TF_main* main, const QString& tag, const QString& header_file, const QString& book,
                      bool deletion)
{
    TF_dbchild* data = open_by_tag(main, tag);
    QPointer<TF_child> form = data;
    Tmain_toolbar* tb = main->tb_main;
    LinesWalk w;
    if (!data || !document_walk(data, header_file, checked_order, w)) {
        Ttable_property_rec* first = data ? data->get_table_property(QStringLiteral("01")) : nullptr;
        say(QStringLiteral("note %1 | shows no document of %2 with its lines (its first table is %3)")
                .arg(place.program, header_file, first ? first->table_name : QStringLiteral("none")));
        leave_program(form, tb);
        return;
    }
    QList<Attempt> attempts;
    auto save = [&] { press(tb->bt_save); };
    if (deletion) {
        attempts << Attempt{QStringLiteral("删除订单, 是"), false, true, [&] { press(tb->bt_delete); }, save};
    } else {
        TField_property_rec* text = header_text_field(w);
        attempts << Attempt{QStringLiteral("修改表头"), false, false, [&] { press(tb->bt_edit); }, [&] {
                                if (!text)
                                    return;
                                if (QWidget* box = panel_box(text))
                                    type_into(box, QStringLiteral("TOURX"));
                                else
                                    type_into_cell(w.header, text, QStringLiteral("TOURX"));
                                press(tb->bt_save);
                            }};
        attempts << Attempt{QStringLiteral("修改明细"), true, false, [&] { press(tb->bt_edit); }, [&] {
                                if (w.qty)
                                    type_into_cell(w.lines, w.qty, QStringLiteral("7"));
                                press(tb->bt_save);
                            }};
        attempts << Attempt{QStringLiteral("增加明细"), true, false, [&] { press(tb->bt_insert); }, [&] {
                                if (w.code && w.data->cur_table == w.lines)
                                    enter_code(w, QStringLiteral("P001"));
                                if (w.qty && w.data->cur_table == w.lines)
                                    type_into_cell(w.lines, w.qty, QStringLiteral("1"));
                                press(tb->bt_save);
                            }};
        attempts << Attempt{QStringLiteral("删除明细, 是"), true, true, [&] { press(tb->bt_delete); }, save};
        attempts << Attempt{QStringLiteral("数据导入 (F2) 明细"), true, false, [&] { f2_import(form, book); }, save};
        attempts << Attempt{QStringLiteral("扫描 (F3) 明细"), true, false,
                            [&] { f3_scan(form, {QStringLiteral("P001-1"), QStringLiteral("SAVE")}); }, save};
    }
    for (const Attempt& a : attempts)
        if (form && main_window() && main_window()->active_page_form() == form)
            attempt_on_checked(w, form, tb, a);
    leave_program(form, tb);
}

// After 保存 no line of the document is stored whose code no product has,
// or whose values the product's lookup fills differ from the product's row.
void check_codes_stored(const LinesWalk& w, const StoredLines& before, const StoredLines& after, const QString& way)
{
    QStringList stored;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) == *it)
            continue;
        const QString code = it->value(w.code->field_no.toUpper()).toString().trimmed();
        stored << it.key() + u' ' + line_text(w, *it);
        const QList<QHash<QString, QVariant>> product = rows_where(lookup_file(w.lookup), {{w.code->field_no, code}});
        if (product.isEmpty()) {
            fault(QStringLiteral("%1: line %2 is stored with %3=\"%4\", which no row of %5 holds")
                      .arg(way, it.key(), w.code->field_no, code, lookup_file(w.lookup)));
            continue;
        }
        for (const QString& c : lookup_columns(w))
            if (it->contains(c) && product.first().contains(c)
                && !reads_as(product.first().value(c).toString().trimmed(), {it->value(c).toString().trimmed()}))
                fault(QStringLiteral("%1: line %2 (%3=%4) is stored with %5=\"%6\" while the product's row holds \"%7\"")
                          .arg(way, it.key(), w.code->field_no, code, c, it->value(c).toString().trimmed(),
                               product.first().value(c).toString().trimmed()));
    }
    say(QStringLiteral("note %1 | %2: stored %3")
            .arg(place.program, way, stored.isEmpty() ? QStringLiteral("no line") : stored.join(QStringLiteral(", "))));
}

// The code of the new line pasted into its cell: a click on the cell,
// Ctrl+V at once (or, with `open`, once the click has opened the cell's
// editor), Tab.
void paste_code(LinesWalk& w, const QString& code, bool open)
{
    QGuiApplication::clipboard()->setText(code);
    QRect cell;
    QTableView* grid = cell_of(w.lines, w.code, cell, true);
    if (!grid)
        return;
    lookup_enter = true;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    for (int i = 0; open && i < 300 && !open_editor(grid); ++i)
        QTest::qWait(10);
    if (open && !open_editor(grid))
        say(QStringLiteral("note %1 | a click on the new line's %2 cell opened no editor within 3 seconds")
                .arg(place.program, w.code->field_no));
    // Ctrl+V as a keyboard gives it: the key with its control character.
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget() ? QApplication::focusWidget() : grid, Qt::Key_V,
                        QString(QChar(0x16)), Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : grid, Qt::Key_Tab);
    for (int i = 0; i < 200 && QApplication::activeModalWidget(); ++i)
        QTest::qWait(10);
    lookup_enter = false;
    settle();
}

// Codes come into the open order's lines every way a user has: typed,
// pasted, scanned (known, ambiguous, unknown), imported (known, partial,
// unknown); each way ends with the user's 保存 (取消 where refused). With
// typed_only, the typed one alone.
void codes_every_way(LinesWalk& w, QPointer<TF_child> form, Tmain_toolbar* tb, const QString& book, bool typed_only)
{
    struct Way {
        QString name;
        bool add;
        std::function<void()> act;
    };
    auto quantity = [&](const QString& q) {
        if (w.qty && w.data->cur_table == w.lines)
            type_into_cell(w.lines, w.qty, q, Qt::Key_Tab, true);
    };
    // The code the new line shows once its cell is left.
    auto shows = [&](const QString& code, const QString& how) {
        const rv::Field* f = w.data->cur_table == w.lines ? w.lines->dataset->findField(w.code->field_no) : nullptr;
        if (f && f->asString().trimmed() != code)
            fault(QStringLiteral("%1 %2 into a new line of the order %3, the line shows %4=\"%5\"")
                      .arg(code, how, open_order, w.code->field_no, f->asString().trimmed()));
    };
    QList<Way> ways = {
        {QStringLiteral("P003 typed into a new line's cell"), true,
         [&] {
             lookup_enter = true;
             type_into_cell(w.lines, w.code, QStringLiteral("P003"), Qt::Key_Tab, true);
             for (int i = 0; i < 200 && QApplication::activeModalWidget(); ++i)
                 QTest::qWait(10);
             lookup_enter = false;
             settle();
             shows(QStringLiteral("P003"), QStringLiteral("typed and left with Tab"));
             quantity(QStringLiteral("2"));
         }},
        {QStringLiteral("P001 pasted with Ctrl+V into a new line's cell clicked"), true,
         [&] {
             paste_code(w, QStringLiteral("P001"), false);
             shows(QStringLiteral("P001"), QStringLiteral("pasted with Ctrl+V at once after a click on the cell, left with Tab,"));
             quantity(QStringLiteral("3"));
         }},
        {QStringLiteral("P002 pasted with Ctrl+V into a new line's cell once its editor opened"), true,
         [&] {
             paste_code(w, QStringLiteral("P002"), true);
             shows(QStringLiteral("P002"), QStringLiteral("pasted with Ctrl+V into the cell's editor, left with Tab,"));
             quantity(QStringLiteral("4"));
         }},
        {QStringLiteral("P002-1, P00-1 and ZZZ-1 scanned with F3 into a new line"), true,
         [&] { f3_scan(form, {QStringLiteral("P002-1"), QStringLiteral("P00-1"), QStringLiteral("ZZZ-1")}); }},
        {QStringLiteral("P003, P0 and ZZZ imported with F2 into the lines"), false, [&] { f2_import(form, book); }},
    };
    if (typed_only) {
        ways = ways.mid(0, 1);
        ways.first().name += QStringLiteral(", the checked order current before");
    }
    for (const Way& way : ways) {
        if (!form || !click_document(w, open_order) || stored_lines(w).isEmpty()
            || !reach_line(w, stored_lines(w).firstKey())) {
            unchecked(way.name, QStringLiteral("the order %1 or its first line cannot be made current").arg(open_order));
            continue;
        }
        const StoredLines before = stored_lines(w);
        if (way.add) {
            step(QStringLiteral("增加明细"), form, [&] { press(tb->bt_insert); });
            if (!form || form->edit_state >= es_browse || w.data->cur_table != w.lines) {
                unchecked(way.name, QStringLiteral("增加 added no line"));
                continue;
            }
        }
        step(way.name, form, way.act);
        if (form && form->edit_state < es_browse)
            step(QStringLiteral("保存"), form, [&] { press(tb->bt_save); });
        questions_yes = true;
        cancel_if_editing(form, tb);
        questions_yes = false;
        check_codes_stored(w, before, stored_lines(w), way.name);
    }
}

// A book of rows a user has priced himself, imported with F2 into the open
// order's lines and saved: each row makes a line, stored with the row's
// code, quantity and price as the book gives them (the price's column left
// of the code's), and with what the product's lookup fills besides.
void priced_book_import(LinesWalk& w, QPointer<TF_child> form, Tmain_toolbar* tb)
{
    const QString check = QStringLiteral("a priced book imported with F2");
    const QString file = lookup_file(w.lookup);
    TField_property_rec* price = nullptr;
    for (const QString& c : lookup_columns(w)) {
        TField_property_rec* rec = w.data->get_field_property(w.lines->table_no, c);
        const rv::Field* f = w.lines->dataset ? w.lines->dataset->findField(c) : nullptr;
        if (!price && rec && rec != w.qty && f && rec->can_update
            && (f->dataType() == rv::FieldType::Decimal || f->dataType() == rv::FieldType::Double
                || f->dataType() == rv::FieldType::Float))
            price = rec;
    }
    if (!w.qty || !price || file.isEmpty() || !Dm_Data) {
        unchecked(check, QStringLiteral("the lines show no quantity, or the product's lookup fills no price"));
        return;
    }
    QList<QHash<QString, QVariant>> products;
    try {
        rv::db::Statement st(&Dm_Data->morvi_erp);
        st.setSql(QStringLiteral("SELECT FIRST 3 %1 FROM %2 WHERE %1 IS NOT NULL ORDER BY 1").arg(w.code->field_no, file));
        st.execute();
        QStringList codes;
        while (st.fetch())
            codes << st.stringValue(0).trimmed();
        for (const QString& code : codes)
            products << rows_where(file, {{w.code->field_no, code}}).value(0);
    } catch (const std::exception& e) {
        unchecked(check, rv::error_text(e));
        return;
    }
    // Each row's own quantity and a price its product's list does not hold.
    const QString price_column = price->field_no.toUpper();
    QJsonArray rows{QJsonArray{caption_of(price), caption_of(w.qty), caption_of(w.code)}};
    QList<QStringList> given; // code, quantity, price
    for (int i = 0; i < products.size(); ++i) {
        const double listed = products[i].value(price_column).toString().toDouble();
        const QString own = QString::number(listed + 1.25 + i, 'f', 2);
        given << QStringList{products[i].value(w.code->field_no.toUpper()).toString().trimmed(), QString::number(i + 2), own};
        rows << QJsonArray{own, given.last()[1], given.last()[0]};
    }
    const QString book = QDir(qEnvironmentVariable(folder_env)).filePath(QStringLiteral("tour_priced_lines.xlsx"));
    testsupport::write_xlsx(book, QString::fromUtf8(QJsonDocument(QJsonArray{rows}).toJson(QJsonDocument::Compact)));
    if (!form || !click_document(w, open_order) || stored_lines(w).isEmpty()
        || !reach_line(w, stored_lines(w).firstKey())) {
        unchecked(check, QStringLiteral("the order %1 or its first line cannot be made current").arg(open_order));
        return;
    }
    const StoredLines before = stored_lines(w);
    const QString way = QStringLiteral("%1 priced rows imported with F2 into the lines").arg(given.size());
    step(way, form, [&] { f2_import(form, book); });
    if (form && form->edit_state < es_browse)
        step(QStringLiteral("保存"), form, [&] { press(tb->bt_save); });
    questions_yes = true;
    cancel_if_editing(form, tb);
    questions_yes = false;
    const StoredLines after = stored_lines(w);
    QList<QHash<QString, QVariant>> added;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()))
            added << *it;
    if (added.size() != given.size()) {
        fault(QStringLiteral("%1: %2 lines stored for the book's %3 rows").arg(way).arg(added.size()).arg(given.size()));
        return;
    }
    QStringList stored;
    for (int i = 0; i < given.size(); ++i) {
        const QHash<QString, QVariant>& line = added[i];
        stored << line_text(w, line);
        const QStringList columns = {w.code->field_no.toUpper(), w.qty->field_no.toUpper(), price_column};
        for (int c = 0; c < columns.size(); ++c)
            if (!reads_as(given[i][c], {line.value(columns[c]).toString().trimmed()}))
                fault(QStringLiteral("%1: the book's row %2 gives %3=\"%4\", its line is stored with \"%5\"")
                          .arg(way)
                          .arg(i + 2)
                          .arg(columns[c], given[i][c], line.value(columns[c]).toString().trimmed()));
        for (const QString& c : lookup_columns(w))
            if (c != price_column && line.contains(c) && products[i].contains(c)
                && !reads_as(products[i].value(c).toString().trimmed(), {line.value(c).toString().trimmed()}))
                fault(QStringLiteral("%1: the line of %2 is stored with %3=\"%4\" while the product's row holds \"%5\"")
                          .arg(way, given[i][0], c, line.value(c).toString().trimmed(),
                               products[i].value(c).toString().trimmed()));
    }
    say(QStringLiteral("note %1 | %2: stored %3").arg(place.program, way, stored.join(QStringLiteral(", "))));
}

// A code typed into a line's cell, then another line's other column
// clicked and a key (at once, then after a pause): the key goes to the line
// clicked; a code left by a click on a header box is looked up then, and the
// keys after the click go into the box.
void keys_after_a_click(LinesWalk& w, QPointer<TF_child> form, Tmain_toolbar* tb)
{
    struct Case {
        QString code;
        QString qty;
        int pause_ms;
    };
    rv::GridView* view = TF_dbchild::grid_view(w.lines->grid);
    const int qty_column = w.qty ? column_of(view, w.qty->field_no) : -1;
    const QString qty = w.qty ? w.qty->field_no.toUpper() : QString();
    for (const Case& c : {Case{QStringLiteral("P003"), QStringLiteral("5"), 0}, Case{QStringLiteral("P001"), QStringLiteral("6"), 1500}}) {
        const StoredLines before = stored_lines(w);
        if (!form || qty_column < 0 || before.size() < 2 || !click_document(w, open_order)
            || !reach_line(w, before.firstKey())) {
            unchecked(QStringLiteral("the key after a click on another line"),
                      QStringLiteral("the order %1 shows no two lines with a quantity's cell").arg(open_order));
            return;
        }
        const QString first = before.firstKey();
        const QString second = std::next(before.begin()).key();
        step(QStringLiteral("修改"), form, [&] { press(tb->bt_edit); });
        if (!form || form->edit_state >= es_browse)
            return;
        const QString what = QStringLiteral("%1 typed into line %2's %3 cell, line %4's %5 cell clicked and %6 typed %7")
                                 .arg(c.code, first, w.code->field_no, second, w.qty->field_no, c.qty,
                                      c.pause_ms ? QStringLiteral("%1 ms later").arg(c.pause_ms) : QStringLiteral("at once"));
        step(what, form, [&] {
            type_into_cell(w.lines, w.code, c.code, Qt::Key_unknown, true);
            int column = 0;
            const int row = row_showing(w, second, column);
            QTableView* grid = view->tableView();
            const QModelIndex at = view->model()->index(row, qty_column);
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(at).center());
            if (c.pause_ms)
                QTest::qWait(c.pause_ms);
            for (const QChar ch : c.qty)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : grid, ch.toLatin1());
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : grid, Qt::Key_Tab);
        });
        step(QStringLiteral("保存"), form, [&] { press(tb->bt_save); });
        questions_yes = true;
        cancel_if_editing(form, tb);
        questions_yes = false;
        const StoredLines after = stored_lines(w);
        const QString was_first = before[first].value(qty).toString(), now_first = after[first].value(qty).toString();
        if (!reads_as(was_first, {now_first}) || !reads_as(c.qty, {after[second].value(qty).toString()}))
            fault(QStringLiteral("%1, 保存: line %2 is stored with %3=%4 (%5 before), line %6 with %3=%7")
                      .arg(what, first, qty, now_first, was_first, second, after[second].value(qty).toString()));
        check_codes_stored(w, before, after, what);
    }

    // A header box clicked while a line's code is typed.
    TField_property_rec* text = header_text_field(w);
    auto* box = qobject_cast<QLineEdit*>(panel_box(text));
    const StoredLines before = stored_lines(w);
    if (!box || before.isEmpty() || !click_document(w, open_order) || !reach_line(w, before.firstKey())) {
        unchecked(QStringLiteral("a code left by a click on a header box"),
                  QStringLiteral("the order %1 shows no header box to click beside its lines").arg(open_order));
        return;
    }
    const QString first = before.firstKey();
    step(QStringLiteral("修改"), form, [&] { press(tb->bt_edit); });
    if (!form || form->edit_state >= es_browse)
        return;
    const QString code = QStringLiteral("P002");
    const QString what = QStringLiteral("%1 typed into line %2's %3 cell, the %4 box clicked and K7 typed")
                             .arg(code, first, w.code->field_no, caption_of(text));
    step(what, form, [&] {
        type_into_cell(w.lines, w.code, code, Qt::Key_unknown, true);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->width() - 5, box->height() / 2));
        QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : box, QStringLiteral("K7"));
    });
    if (!form)
        return;
    // A box the page keeps read-only while a line is edited takes no keys.
    const bool open_box = !box->isReadOnly();
    if (!open_box)
        unchecked(QStringLiteral("keys after a click on a header box"),
                  QStringLiteral("the %1 box is read-only while a line is edited").arg(caption_of(text)));
    else if (!box->text().contains(QStringLiteral("K7")))
        fault(QStringLiteral("%1: the box shows \"%2\", the keys went elsewhere").arg(what, box->text()));
    const QList<QHash<QString, QVariant>> product = rows_where(lookup_file(w.lookup), {{w.code->field_no, code}});
    rv::ClientDataset* ds = w.lines->dataset;
    for (const QString& c : lookup_columns(w)) {
        const QString want = product.isEmpty() ? QString() : product.first().value(c).toString().trimmed();
        QString shown;
        ds->readAt(dataset_place(w, first), [&] {
            if (const rv::Field* f = ds->findField(c))
                shown = f->displayText().trimmed();
        });
        if (!want.isEmpty() && !shown.isEmpty() && !reads_as(want, {shown}))
            fault(QStringLiteral("%1: line %2 shows %3=\"%4\" while the product's row holds \"%5\"")
                      .arg(what, first, c, shown, want));
    }
    step(QStringLiteral("保存"), form, [&] { press(tb->bt_save); });
    questions_yes = true;
    cancel_if_editing(form, tb);
    questions_yes = false;
    check_codes_stored(w, before, stored_lines(w), what);
    const QString remark = stored_row(w.header, w.doc).value(text->field_no.toUpper()).toString();
    if (open_box && !remark.contains(QStringLiteral("K7")))
        fault(QStringLiteral("%1, 保存: the order is stored with %2=\"%3\"").arg(what, text->field_no, remark));
}

// The sales order walked every path: a checked order in every program that
// shows it, every command (the order's deletion last, in every program);
// codes entered every way, and keys after a click, in the order's first
// program.
void document_paths(TF_main* main)
{
    activate(main);
    const QString book = QDir(qEnvironmentVariable(folder_env)).filePath(QStringLiteral("tour_lines.xlsx"));
    testsupport::write_xlsx(book, QStringLiteral(R"([[["产品编号", "数量"], ["P003", 2], ["P0", 1], ["ZZZ", 1]]])"));
    const QStringList tags = {QStringLiteral("201"), QStringLiteral("202"), QStringLiteral("204"), QStringLiteral("208"),
                              QStringLiteral("209")};
    // The order's first program: codes every way; after the checked order's
    // commands, a code typed again and the keys after a click.
    // The order's file is the one its first program shows.
    QString header_file;
    for (const bool first : {true, false}) {
        if (!first)
            for (const bool deletion : {false, true})
                for (const QString& tag : tags) {
                    if (!main_window())
                        return;
                    checked_order_in(main, tag, header_file, book, deletion);
                }
        TF_dbchild* data = open_by_tag(main, tags.first());
        LinesWalk w;
        if (data && document_walk(data, header_file, open_order, w) && w.code) {
            header_file = w.header->table_name;
            codes_every_way(w, data, main->tb_main, book, !first);
            if (first)
                priced_book_import(w, data, main->tb_main);
            else
                keys_after_a_click(w, data, main->tb_main);
        } else {
            fault(QStringLiteral("the order's lines show no product's cell"));
        }
        leave_program(data, main->tb_main);
    }
    leave(main, 1);
}

// RV_ERP's start-up in this process, with the layers registered as its
// main() registers them; the user logs in and the session runs on the main
// window.
void run_child(const std::function<void(TF_main*)>& session)
{
    const QString folder = qEnvironmentVariable(folder_env);
    ASSERT_FALSE(folder.isEmpty());
    demochild::install_program_layers();
    demochild::run_session_on_main_window(session);
    watch_dialogs();
    demochild::log_in_when_asked(qEnvironmentVariable(user_env), qEnvironmentVariable(password_env));
    const int code = demochild::run_program(folder);
    if (restart_pending())
        say(QStringLiteral("restart due"));
    say(QStringLiteral("ended %1").arg(code));
}

TEST(DISABLED_TourChild, EveryProgram)
{
    run_child(tour_everything);
}

TEST(DISABLED_TourChild, QueryClosedThenRefresh)
{
    run_child(query_closed_then_refresh);
}

TEST(DISABLED_TourChild, DocumentPaths)
{
    run_child(document_paths);
}

struct ChildRun {
    QStringList lines;
    QString all;
};

QStringList lines_like(const ChildRun& run, const char* pattern)
{
    return run.lines.filter(QRegularExpression(QString::fromUtf8(pattern)));
}

// How the child tours the programs: in the menus' order, or in the order
// drawn from a seed.
struct Order {
    bool seeded = false;
    quint32 seed = 0;
};

// Runs the child test as the user; every fault it wrote, and its end when it
// was not the normal one, is a failure named with the user.
ChildRun run_child_as(const QString& test, const QString& folder, const QString& user, const QString& password,
                      bool relogin = false, Order order = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(folder_env), folder);
    env.insert(QString::fromLatin1(user_env), user);
    env.insert(QString::fromLatin1(password_env), password);
    env.insert(QString::fromLatin1(relogin_env), relogin ? QStringLiteral("1") : QStringLiteral("0"));
    env.insert(QString::fromLatin1(order_env), order.seeded ? QString::number(order.seed) : QString());
    demochild::start(p, env, QStringLiteral("DISABLED_TourChild.") + test);
    ChildRun run;
    const std::string who = user.toStdString();
    if (!p.waitForStarted()) {
        ADD_FAILURE() << who << ": the program did not start";
        return run;
    }
    const testsupport::Waited w = testsupport::wait_bounded(p, QStringLiteral("the tour of ") + user, {300000, 300000});
    const bool finished = w.ended;

    run.all = QString::fromUtf8(p.readAllStandardOutput());
    run.lines = run.all.split(u'\n', Qt::SkipEmptyParts);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QStringList steps = lines_like(run, "^step ");
    const std::string last = steps.isEmpty() ? std::string("before the first step") : steps.last().mid(5).toStdString();
    if (!finished)
        // What it printed is in the failure's text.
        ADD_FAILURE() << who << ": the session did not end: " << w.failure.toStdString();
    else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !run.lines.contains(QStringLiteral("ended 0")))
        ADD_FAILURE() << who << ": the program ended at step " << last << " (exit code " << p.exitCode() << ")\n"
                      << err.right(3000).toStdString();
    for (const QString& line : lines_like(run, "^fault "))
        ADD_FAILURE() << who << ": " << line.mid(6).toStdString();
    for (const QString& line : lines_like(run, "^(programs|order|box|window|unchecked|note) "))
        std::printf("%s: %s\n", who.c_str(), line.toUtf8().constData());
    std::fflush(stdout);
    return run;
}

QString new_demo(const QTemporaryDir& dir)
{
    return demochild::build_demo(dir.filePath(QStringLiteral("demo")));
}

// The child session on a demo of its own, as the user.
ChildRun run_on_new_demo(const QString& test, const QString& user, const QString& password)
{
    QTemporaryDir dir;
    return run_child_as(test, new_demo(dir), user, password);
}

// The tour's own judge of box texts: the engine's words, internal names, an
// exception's or a library's text, English sentences and texts without a
// word of the user's language are told; the program's own messages are not.
TEST(TourChecks, WrongBoxTextsAreTold)
{
    const struct {
        const char* text;
        bool wrong;
    } cases[] = {
        {"参数'rv_q1'的值'abc'不能转换成数字", true},
        {"参数'RV_Q2'的值不能为空", true},
        {"violation of PRIMARY or UNIQUE KEY constraint \"PK_DEMO\"", true},
        {"arithmetic exception, numeric overflow, or string truncation", true},
        {"Dynamic SQL Error\nSQL error code = -204", true},
        {"deadlock\nupdate conflicts with concurrent update", true},
        {"Malformed string", true},
        {"conversion error from string \"x\"", true},
        {"vector::_M_range_check: __n (which is 5) >= this->size() (which is 3)", true},
        {"std::bad_alloc", true},
        {"保存失败: std::bad_alloc", true},
        {"basic_string::substr: __pos (which is 9) > this->size() (which is 2)", true},
        {"stoi", true},
        {"错误: what(): map::at", true},
        {"保存失败: the record could not be written", true},
        {"QSqlQuery::value: not positioned on a valid record", true},
        {"该模块不能批量导入!", false},
        {"你没有该模块的导入权限!", false},
        {"数据没有保存,请先保存或取消!", false},
        {"[汇率]的值'abc'不能转换成数字", false},
        {"【订单号】不能为空!", false},
        {"单号 SO260001 币别 RMB 已审核!", false},
        {"文件 /tmp/demo/report/so_order.rmf 不存在!", false},
        {"server_rv 连接失败!", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!wrong_box_text(QString::fromUtf8(c.text)).isEmpty(), c.wrong) << c.text;
}

TEST(TourInMenuOrder, EveryProgramOfEveryMenuAsAdminThenAsTheOrdinaryUser)
{
    QTemporaryDir dir;
    const QString folder = new_demo(dir);

    const ChildRun admin = run_child_as(QStringLiteral("EveryProgram"), folder, QStringLiteral("admin"),
                                        QStringLiteral("admin123"), true);
    ASSERT_TRUE(admin.lines.contains(QStringLiteral("main window"))) << admin.all.toStdString();
    const qsizetype admin_programs = lines_like(admin, "^program ").size();
    // Every program menu of the demo.
    EXPECT_GE(admin_programs, 50);
    EXPECT_TRUE(admin.lines.contains(QStringLiteral("restart due")))
        << "退出系统用其它用户登陆 did not restart the program";
    // The commands that change data were pressed where the programs allow them.
    for (const char* command : {"保存", "删除, 否", "审核"})
        EXPECT_FALSE(lines_like(admin, (std::string("^step .* \\| ") + command + "$").c_str()).isEmpty()) << command;

    // The restart starts the program anew, and the ordinary user logs in.
    const ChildRun demo = run_child_as(QStringLiteral("EveryProgram"), folder, QStringLiteral("demo"),
                                       QStringLiteral("demo123"));
    ASSERT_TRUE(demo.lines.contains(QStringLiteral("main window"))) << demo.all.toStdString();
    const qsizetype demo_programs = lines_like(demo, "^program ").size();
    EXPECT_GE(demo_programs, 1);
    EXPECT_LT(demo_programs, admin_programs);
}

// The same tour in an order drawn from a seed, so that each run meets other
// sequences of programs; the seed is printed and RV_TOUR_SEED repeats it.
TEST(TourSeededOrder, EveryProgramInAnOrderOfTheSeedAsAdminThenAsTheOrdinaryUser)
{
    const QString given = qEnvironmentVariable(seed_env);
    const quint32 seed = given.isEmpty() ? QRandomGenerator::global()->generate() : given.toUInt();
    std::printf("tour seed %u (RV_TOUR_SEED=%u repeats this order)\n", seed, seed);
    std::fflush(stdout);
    SCOPED_TRACE("RV_TOUR_SEED=" + std::to_string(seed));
    QTemporaryDir dir;
    const QString folder = new_demo(dir);

    const ChildRun admin = run_child_as(QStringLiteral("EveryProgram"), folder, QStringLiteral("admin"),
                                        QStringLiteral("admin123"), false, {true, seed});
    ASSERT_TRUE(admin.lines.contains(QStringLiteral("main window"))) << admin.all.toStdString();
    EXPECT_GE(lines_like(admin, "^program ").size(), 50);
    const ChildRun demo = run_child_as(QStringLiteral("EveryProgram"), folder, QStringLiteral("demo"),
                                       QStringLiteral("demo123"), false, {true, seed});
    ASSERT_TRUE(demo.lines.contains(QStringLiteral("main window"))) << demo.all.toStdString();
    EXPECT_GE(lines_like(demo, "^program ").size(), 1);
}

// The query dialog closed without a query leaves the form's rows as they
// were: a refresh then reads the same rows, within the user's own range.
TEST(TourQuery, QueryDialogClosedThenRefreshKeepsTheOrdinaryUsersRows)
{
    const ChildRun demo =
        run_on_new_demo(QStringLiteral("QueryClosedThenRefresh"), QStringLiteral("demo"), QStringLiteral("demo123"));
    ASSERT_TRUE(demo.lines.contains(QStringLiteral("rows opened 1"))) << demo.all.toStdString();
    EXPECT_TRUE(demo.lines.contains(QStringLiteral("rows refreshed 1"))) << demo.all.toStdString();
    EXPECT_TRUE(lines_like(demo, "^box .*查询, 关闭 \\| TF_params").size() == 1) << demo.all.toStdString();
}

// The sales order by every path into it, as the administrator: a checked
// order refused every command in every program that shows it, nothing
// written; codes entered every way stored only with their product's values;
// a key after a click going to the line clicked.
TEST(TourDocumentPaths, ACheckedOrderEveryWayOfACodeAndTheKeyAfterAClick)
{
    const ChildRun admin =
        run_on_new_demo(QStringLiteral("DocumentPaths"), QStringLiteral("admin"), QStringLiteral("admin123"));
    ASSERT_TRUE(admin.lines.contains(QStringLiteral("main window"))) << admin.all.toStdString();
    // Each path was walked, not skipped.
    for (const char* walked : {"扫描 \\(F3\\) 明细$", "数据导入 \\(F2\\) 明细$", "删除订单, 是$", "scanned with F3",
                               "imported with F2", "priced rows imported with F2", "pasted with Ctrl\\+V", "ms later$"})
        EXPECT_FALSE(lines_like(admin, (std::string("^step .*") + walked).c_str()).isEmpty()) << walked;
}

} // namespace
