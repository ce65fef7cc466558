#pragma once
// Helpers for query parameter lists. Both the statement parameters and the
// parameters of the mail server commands are rv::db::Params; the
// "parameters_" twins keep the rules of the latter where they differ.
//
// A parameter "without data type" has type FieldType::Unknown; a "text
// parameter" has FieldType::String.

#include "platform/db/params.h"

#include <QString>
#include <QStringList>

// A parameter name split into base name, "@" prefix and range suffix ("1"
// lower bound, "2" upper bound).
struct Tparam_structure {
    QString base_name;
    QString prefix;
    QString suffix;
};

// Strips a leading "@" into prefix; with_suffix takes a final digit as the
// suffix unless the last three characters read as a positive number and the
// last four do not (so "qty100" stays whole).
Tparam_structure param_name_parse(const QString& name, bool with_suffix);

// Every value becomes null; a parameter without data type (every parameter
// when forced) first becomes a text parameter of size 1.
void params_clear(rv::db::Params& params, bool force);
void parameters_clear(rv::db::Params& params, bool force);

// Gives each parameter its value from the name=value list (by base name of
// its lower-cased name); a missing or blank value gives the open range-bound
// text for suffix "1"/"2". True when a non-empty value was given.
bool params_from_values(rv::db::Params& params, const QStringList& values);

// Name of the first parameter whose value as text is empty; empty when none.
QString params_first_unset(const rv::db::Params& params);

// Gives every parameter a value, so a statement never runs with one unset:
// unassigned ones become null, untyped ones a one-character text.
void params_null_unassigned(rv::db::Params& params);

// True when ":name" stands next to a "%" in sql (blanks, "+" and "'"
// skipped), that is, inside a LIKE pattern.
bool param_in_like(const QString& name, const QString& sql);

// Each target parameter takes the value (and, when it has no data type, the
// type and size) of the source parameter of the same name, the "@" prefix
// adjusted to the source's naming.
void params_copy(const rv::db::Params& source, rv::db::Params& target);

// One line per parameter, each introduced by "\r": "name  value",
// "(null)", "(未定义)", "最小" or "最大". With return_text false the text is
// shown in a message box titled "提示" and the empty text is returned.
QString params_to_text(const rv::db::Params& params, bool return_text);
QString parameters_to_text(const rv::db::Params& params, bool return_text);

// Gives the parameter a text value; a parameter without data type becomes a
// text parameter, a typed one keeps its type.
void param_set_text(rv::db::Param& param, const QString& text);
