#pragma once
// What the two time-card forms share: the settings file that remembers the
// last clock file, the list of clock kinds and one kind's layout row.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace rv {
class IniFile;
}

inline const QString card_format_section = QStringLiteral("CARDDATA_FORMAT");
inline const QString card_path_key = QStringLiteral("cardata_path");

// ini/carddata_format.ini of the installation.
std::unique_ptr<rv::IniFile> open_card_format_ini();

// The clock kinds in name order, read through the data module's dbs.
QStringList card_kinds();

// One row of C_CARDDATA_FORMAT; null columns read as 0.
struct Tcard_format_row {
    int data_type = 0;
    int beg_line = 0;
    int begins[7] = {};  // card number, year, month, day, hour, minute, clock number
    int lengths[7] = {};
};
// The row of that clock kind (the name bound as typed); false unless exactly
// one row is found.
bool read_card_format(const QString& machine_nm, Tcard_format_row& row);

// Column names of the seven parts, in cut order.
extern const char* const card_begin_columns[7];
extern const char* const card_length_columns[7];

// Runs the action; an error is shown as the data module shows its errors.
void guarded_call(const std::function<void()>& action);
