#pragma once
// Helpers between dataset fields, name=value lists and parameter lists.

#include "platform/db/params.h"

#include <QString>
#include <QStringList>

namespace rv {
class ClientDataset;
class Dataset;
class Field;
}

// For every field that is not a blob, the list entry named like the field
// gets the field's text (an empty text removes the entry).
void fields_to_values(QStringList& list, const rv::Dataset& fields);
// The same with the entry names in lower case.
void fields_to_list(const rv::Dataset& fields, QStringList& list);
// For every name of the list (a leading "@" dropped) that names a field, the
// entry named as the field gets the field's text, or a single blank when the
// text is empty.
void values_from_fields(QStringList& list, const rv::Dataset& fields);

// Opens the dataset and adds one line per row: the trimmed texts of its fields
// joined by separator (leading empty texts leave no separator). A non-empty
// field_filter ("a,b,") limits the fields to those named in it. The dataset is
// closed at the end. An opening failure is raised as rv::DataError with the
// text "函数名:List_set_stringswithtable\r" followed by the original message.
void List_set_stringswithtable(const QString& separator, rv::Dataset& dataset, QStringList& list,
                               const QString& field_filter);

// The first parameter still without value, for a statement with that command
// text: parameters with a value, and those whose lower-cased name occurs in
// excluded, are passed over; a parameter inside a LIKE pattern (param_in_like)
// gets the empty text and is passed over. Empty when there is none.
QString param_first_unset(rv::db::Params& params, const QString& command_text, const QString& excluded);
// The same for a client dataset's parameters and command text.
QString param_first_unset(rv::ClientDataset& dataset, const QString& excluded);

// How many characters a text field holds (its declared length); 0 for a
// field that is not a text field or has no declared length.
int text_field_length(const rv::Field* field);
// The length of a text as the database counts it: in characters, a
// character outside the basic plane counting once.
int text_length(const QString& text);
// The message for a value longer than its column: "【" caption "】的长度不能超过 "
// length " 个字符!".
QString too_long_text(const QString& caption, int length);
