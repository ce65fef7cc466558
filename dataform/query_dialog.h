#pragma once
// The query-parameter dialog the query command opens for a form whose
// extension "00" shows one. It lives with the form library, above the data
// form, which registers it.

#include <QString>

#include <functional>

class TF_dbchild;
namespace rv::db {
class Params;
}

// Shows the dialog modally for the form's extension; 1 after OK, -1 else.
using Tquery_dialog_runner = std::function<int(TF_dbchild& form, const QString& extend_no, rv::db::Params* params)>;
void set_query_dialog_runner(Tquery_dialog_runner runner);
const Tquery_dialog_runner& query_dialog_runner();
