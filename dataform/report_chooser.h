#pragma once
// The report chooser the print command opens for a table that asks for one.
// It lives with the form library, above the data form, which registers it.

#include <functional>

class TF_dbchild;
struct Ttable_property_rec;

using Treport_chooser = std::function<void(TF_dbchild& form, Ttable_property_rec* table)>;
void set_report_chooser(Treport_chooser chooser);
const Treport_chooser& report_chooser();
