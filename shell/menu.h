#pragma once
// The program list and the program menus: one Tprogram_rec per row of the
// program metadata, narrowed by the user's program rights, and one main-menu
// item per shown program, nested under its parent's item (a program with
// menu children is a menu group and opens no form). Also the summary
// definitions of the programs and the system's own settings.
//
// Menu items are QActions; their "tag" property is the program number as an
// integer, their object name the program's menu name. Tag 99 and tags from
// 9900 up are the fixed entries of the main window, which the program-menu
// logic never hides or disables.

#include "shell/records.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace rv {
class Dataset;
namespace db {
class Connection;
}
} // namespace rv

using Tprogram_list = Trec_list<Tprogram_rec>;

// The record whose program number equals the text exactly; nullptr when none
// (or without a list).
Tprogram_rec* find_program(const Tprogram_list* list, const QString& program_no);
// find_program, or a new record appended to the list; nullptr without a list.
Tprogram_rec* get_program(Tprogram_list* list, const QString& program_no);

// One row of the user's program rights ("Y" or anything else).
struct Tprogram_right {
    QString can_query;
    QString can_show;
    QString can_edit_rpt;
    QString can_void; // the program's own column, joined in
};
// The rights by trimmed program number.
using Tprogram_rights = QHash<QString, Tprogram_right>;

// The user's shown programs of the system, read from the system database.
Tprogram_rights read_program_rights(rv::db::Connection& sys, const QString& user_no,
                                    const QString& sys_id);
// The statement read_program_rights runs (values bound).
extern const QString program_rights_sql;

// Fills the list from the program metadata rows (walked in the dataset's
// order) and narrows every record by the rights: an administrator sees and
// opens everything; another user only the programs the rights list with
// can_show and can_query; a program stays shown only when its visible
// column is "Y".
void fill_program_list(Tprogram_list& list, rv::Dataset& rows, const Tprogram_rights& rights,
                       bool is_admin);

// True for the fixed entries' tags (99, and 9900 up).
bool is_fixed_menu_tag(int tag);

// What a program menu item runs when clicked (M_Menuclick).
using Tmenu_click = std::function<void(QAction* item)>;

// Builds or updates the program menus from the list, in list order: hides
// the items of programs not shown, makes the items of shown programs (and
// of their parents), enables them by the query and report-editing rights
// and moves each to the end of its siblings.
void build_program_menus(QMenuBar* main_menu, Tprogram_list& list, const QString& sys_id,
                         const Tmenu_click& click);
// The program's menu item, made (with its parents' items) when missing;
// nullptr when it cannot be placed (a parent number without a record).
QAction* add_program_menu(QMenuBar* main_menu, Tprogram_list& list, Tprogram_rec* program,
                          const QString& sys_id, const Tmenu_click& click);

// Whether an item runs its click handler (an item "without a click handler"
// is one whose handler is switched off).
bool menu_item_clickable(const QAction* item);

// The summary definitions of the programs (p_sum and its five companion
// tables) for the system. Any error ends the loading silently; what was
// read so far stays.
void load_sums(Tprogram_list& list, rv::db::Connection& sys, const QString& sys_id);

// The system's settings: the data column of the program row whose number is
// the system number, split at ";" (empty unless exactly one row).
QStringList load_system_settings(rv::Dataset& program_rows, const QString& sys_id);
