#pragma once
// The staff and the shift definitions of the time-card module.
//
// TF_person refuses a save that holds a new person whose identity-card
// number is on the blacklist R_reject (any of the save's new rows, the
// refused one made current); edits of existing people save as usual.
// TF_class_card_ext shows a shift on a designed edit panel: the top fields,
// the six times of each of the three segments and the other settings.
// Its times are clock times "hh:mm": "8", "8:00" and "0800" are stored
// as "08:00", a time that is none ("25:00", "abc") is refused as typed.

#include "forms/multi_forms.h"
#include "forms/one_forms.h"

inline constexpr const char* person_class = "TF_person";
inline constexpr const char* class_card_ext_class = "TF_class_card_ext";

class TF_person : public TF_one_Cxgrid {
    Q_OBJECT
public:
    explicit TF_person(QWidget* owner = nullptr);
    bool record_save(bool show_messages) override;
    // The blacklist holds the number (read through the data module's dbs).
    static bool blacklisted(const QString& idcard_no);

private:
    void show_new_row_with(rv::ClientDataset* ds, const QString& idcard_no);
};

class TF_class_card_ext : public TF_two_ext2 {
    Q_OBJECT
public:
    explicit TF_class_card_ext(QWidget* owner = nullptr);
    void init_form() override;

private:
    // The segment times and the shift's start and end are typed as clock
    // times and stored as "hh:mm"; other texts are refused at the field.
    static void take_times_as_clock_times(rv::Dataset& rows);
};
