#pragma once
// The rows a change form shows beside the changed ones, as they were before
// the change ("原始"): shown to compare with, never rows of the table.

#include <QString>

namespace rv {
class Dataset;
}
struct Ttable_property_rec;

// The dataset's current row is such a row of the table.
bool is_original_row(const Ttable_property_rec* table, rv::Dataset* rows);

// What a user is told who tries to change or delete one ("修改", "删除").
QString original_row_refusal(const QString& what);
