#pragma once
// What the extension runner needs of the selected-row operations: a
// procedure extension run once per selected grid row, and the temporary
// table of the marked rows that an extension with data key sel_data "Y"
// reads.

class TF_dbchild;
struct Textend_rec;
struct Ttable_property_rec;

// Runs the extension's procedure once per selected row of the table's grid
// (table "01" when none), with the main progress bar; false after the first
// failing row (its error shown).
bool run_extend_per_row(TF_dbchild& form, Textend_rec* extension, Ttable_property_rec* table);
// True when the extension needs no temporary table or it was written.
bool make_temp_table(TF_dbchild& form, Textend_rec* extension);
