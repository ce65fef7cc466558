#pragma once
// The statements of the data exchange file, as pure functions of a table's
// dataset fields, so they can be read and tested without a file or a form.

#include "platform/data/dataset.h"
#include "platform/data/provider.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Caps of what a file may announce before anything is allocated.
inline constexpr qint64 exchange_max_tables = 99;
inline constexpr qint64 exchange_max_text = 64 * 1024;

// The fields of a table that take part in an exchange: columns are those in
// the update whose import edit flag is not "N", keys the where fields but
// the flag field, sets the columns that are no key.
struct Texchange_columns {
    QStringList columns, keys, sets;
};
Texchange_columns exchange_columns(rv::Dataset* dataset, const std::function<QString(const QString&)>& import_edit,
                                   const rv::Field* flag_field);

// The writer's texts of a table entry (all empty when nothing is set).
struct Texchange_texts {
    QString update, where, insert;
};
Texchange_texts exchange_texts(const QString& table_name, const Texchange_columns& columns);

// The statement an import runs per row: mode 0 inserts a row no key
// matches, 1 updates the matching rows, 2 both. Its parameters are P1, P2,
// ... in the order of fields. Empty sql: the table gets no statement.
struct Texchange_statement {
    QString sql;
    QStringList fields;
};
Texchange_statement exchange_statement(const QString& table_name, const Texchange_columns& columns, int mode);

// What an import did: the rows its blocks held, and those given to the
// database (a row its statement matched nothing with counts as given).
struct Texchange_outcome {
    qint64 rows = 0;
    qint64 stored = 0;
};

// The four bytes that name the writing program.
QByteArray exchange_program_field(const QString& program_no);
