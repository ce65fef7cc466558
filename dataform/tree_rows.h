#pragma once
// The rows of a table shown as a tree (its key and parent fields named by the
// table's data options). A node's parent chain must end at the top: a row
// made its own ancestor would drop out of the tree with all below it, and a
// row deleted from under its children would leave them pointing at nothing.
// Both are refused before anything is written, in the user's words.

#include <QString>

#include <vector>

struct Ttable_property_rec;

namespace tree_rows {

// The refusal of a save whose changed rows (new ones and edited ones) would
// make a row its own parent or ancestor; empty when the table is no tree or
// every chain ends at the top. The chain is read from the rows in hand, with
// their pending edits, and, past them, from the table in the database.
QString loop_refusal(Ttable_property_rec* table);

// The refusal of deleting the rows (positions in the table's dataset) while a
// row that is not deleted with them hangs below one of them; empty when the
// table is no tree or nothing hangs below.
QString orphan_refusal(Ttable_property_rec* table, const std::vector<int>& rec_nos);

} // namespace tree_rows
