#pragma once
// TF_param_sql: the list of saved custom queries ("自定查询") of the query
// dialog, in a picking mode (loads a query into the dialog's memos) or an
// editing mode (names, order, sharing; saved with the memos' texts).
//
// The list is the query dialog's dataset over P_user_sql of the system
// database: the user's own queries and the shared ones of the program's
// other users. Its rows are written through the system connection inside a
// transaction; a row of another user is never changed or deleted.

#include <QDialog>
#include <QList>
#include <QString>

#include "platform/data/dataset.h"

class QPushButton;
class QTableWidget;
class TF_params;
namespace rv {
class ClientDataset;
class Provider;
class SqlQuery;
} // namespace rv

// The saved-query dataset of a dialog (owned by owner) and its opening.
rv::ClientDataset* make_saved_query_list(QObject* owner, rv::SqlQuery** query, rv::Provider** provider);
void open_saved_query_list(rv::ClientDataset& list, const QString& program_no);
// Appends the user's next query ("001", "002" ...: one above the highest
// number the user has) with the three texts; not yet written.
void append_saved_query(rv::ClientDataset& list, const QString& program_no, const QString& sql_m,
                        const QString& sql_d, const QString& sql_o);
// Shows only the current user's rows (own), or every row.
void filter_saved_queries(rv::ClientDataset& list, bool own);
// Writes the list's changes in a transaction; refuses ("不能修改其它用户的记录!")
// when a changed row belongs to another user. False when nothing was written.
bool apply_saved_queries(rv::ClientDataset& list);
// Deletes the current row and writes it; refuses another user's row with
// "不能删除其它用户的记录!".
bool delete_saved_query(rv::ClientDataset& list);

class TF_param_sql : public QDialog {
    Q_OBJECT
public:
    TF_param_sql(TF_params* owner, bool editing);
    ~TF_param_sql() override;

    bool editing = false;
    TF_params* params_form = nullptr;
    QTableWidget* Dgrid_M = nullptr;
    QPushButton* btn_ok = nullptr;

    void btn_okClick();
    void P_deleteClick();
    // Makes the grid row current in the list (rows as shown).
    void select_row(int row);
    void fill();

    // Closing (by any way) discards the list's changes not yet written.
    void done(int result) override;

private:
    void cell_changed(int row, int column);
    QList<rv::Bookmark> marks;
    bool filling = false;
};
