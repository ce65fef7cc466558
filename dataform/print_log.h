#pragma once
// Print permission and the print record of a document, apart from the form
// so that the rules run on their own: a bill type may forbid printing an
// unchecked document or printing one twice; every print writes a P_print row
// and raises the document's print count.

#include <QString>
#include <functional>

class TDm_Data;
struct Tbill_property_rec;

// The document as checks and prints key it.
struct Tprint_key {
    QString bill_type = QStringLiteral("*");
    QString bill_no;
    QString rec_id = QStringLiteral("*");
};

// What the form knows of the document being printed.
struct Tprint_document {
    Tprint_key key;
    // The bill type's record; nullptr: printing is not restricted.
    const Tbill_property_rec* bill = nullptr;
    // The current audit flow has a status field; its status ("Y": checked).
    bool has_status = false;
    QString status;
};

// True when the document may be printed; else the error was shown.
bool print_allowed(TDm_Data& dm, const Tprint_document& doc);

// Writes the P_print row with prt_num and, through write_count, the new print
// count, both in one transaction over the system and business databases.
// write_count raises on failure. On any failure both are rolled back, the
// error is shown and false returned.
bool record_print(TDm_Data& dm, const Tprint_key& key, int prt_num, const std::function<void()>& write_count);
