#pragma once
// What the core services read of the generic data form. The data form lives
// in a higher layer, so the core declares the parts it needs here and the
// data form's own records build on them.

#include <QString>

namespace rv {
class ClientDataset;
}

// The part of a data form's table record that the operation log reads. The
// data form's table record (Ttable_property_rec) derives from it and adds the
// rest of its fields.
struct Ttable_property_base {
    Ttable_property_base() = default;
    Ttable_property_base(const Ttable_property_base&) = delete;
    Ttable_property_base& operator=(const Ttable_property_base&) = delete;
    virtual ~Ttable_property_base() = default;

    // "01" for the master table, "02" onwards for the details.
    QString table_no;
    // Highest operation level logged for this table; 0 sets no limit of its own.
    int log_level = 0;
    // The table's client dataset with its pending changes (not owned here).
    rv::ClientDataset* client_dataset = nullptr;

    // A key field of the table (its metadata says so): logged with every
    // changed row so the row can be told apart.
    virtual bool is_key_field(const QString& /*field_name*/) const { return false; }
};
