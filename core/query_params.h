#pragma once
// System values of query parameters: the built-in names (spid, nowdate,
// nowtime, nowdatetime, yyyy, yyyy-mm), then the global parameters, then the
// user's variables. Parameters still without value become null text
// parameters so that opening a statement never fails for a missing value.

#include "platform/db/params.h"

#include <QString>
#include <QStringList>

// The built-in value of a built-in name (case ignored), else the value in
// global_params, else the value in user_vars, else the empty text.
QString sys_param_value(const QString& name);
// True for the built-in names and every name global_params or user_vars holds.
bool is_sys_param(const QString& name);
// Every entry whose name is a system name gets its system value (an empty
// value removes the entry).
void values_fill_sys(QStringList& values);
// Each parameter whose base name (range suffix dropped) is a system name gets
// its value as text (an untyped one becomes a text parameter). Afterwards a
// parameter that is typed and has a value or a size is left alone; every other
// one becomes a null text parameter of size 1.
void params_fill_sys(rv::db::Params& params);
// The same for the parameter lists of the mail server commands, where typed
// parameters are always left alone (they keep typed empty values).
void parameters_fill_sys(rv::db::Params& params);

// Derives one parameter default from another: names listed in
// date_var_names take left as a date plus ("+") or minus right days
// ("yyyy-mm-dd"); names in month_var_names take left as a month ("yyyy-mm")
// moved right months on ("+") or back (at least one); other names combine the
// numbers with + - * / (division by 0 and unknown operators give 0). A left
// text that is not a date or month gives the empty text.
QString calc_param_text(const QString& name, const QString& op, const QString& left, const QString& right);
