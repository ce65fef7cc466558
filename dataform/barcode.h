#pragma once
// Barcode rules: how one scanned code is cut into parts, how each part is
// translated and into which field of which table it goes. The rule record,
// its loading from a view row and the cutting are free of the form, so they
// can be read and tested on their own.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

inline constexpr int bar_max_parts = 15;

struct Tbar_rec {
    QString bar_no; // empty: no rule
    QString bar_nm;
    QString save_type;
    double batch_num = 1;
    bool save_code = false;
    bool cancel_code = false;
    QString is_rep;
    QString is_sum; // upper case
    int accepted = 0, failed = 0, kept = 0, processed = 0;
    int part_count = 0;
    quint8 edit_mode = 0; // 1 filling a row inserted for the rule, 5 saved or cancelled
    QStringList row;      // the rule's view row, name=value, an empty value as one blank
    QStringList parts;
    QStringList key_fields; // N=fieldN of the key parts
    QStringList key_tables; // N=tableN of the key parts with a table
    QStringList key_values;
    QString table;
    int change_kind = 0; // 0 none, 1 parts to change, 2 fields to confirm, 3 both
    QString check;       // upper case

    // A column of the rule row, trimmed (empty for a blank or a missing one).
    QString value(const QString& name) const;
    QString value(const char* prefix, int n) const { return value(QString::fromLatin1(prefix) + QString::number(n)); }
    // Resets everything but the number.
    void reset();
};

// Fills a rule from its view row (column name, value); an empty row turns
// the rule off (the number is cleared).
void load_bar_rule(Tbar_rec& rule, const QList<QPair<QString, QVariant>>& view_row);

// The key of the value map: value type, one blank, the scanned code.
QString bar_value_key(const QString& value_type, const QString& code);

// Cuts a code into the rule's parts, translated through the value map and
// padded with single blanks up to the part count; the number of parts cut.
int split_barcode(const QString& code, Tbar_rec& rule, const QHash<QString, QString>& values);


class TF_dbchild;

// The barcode window as the data form sees it (the form library provides it).
class Tbarcode_window {
public:
    virtual ~Tbarcode_window() = default;
    // Makes the window work for the form with the rule and shows it.
    virtual void open_for(TF_dbchild* form, Tbar_rec* rule) = 0;
    // The confirmation or change panel, with a message to show (may be empty).
    virtual void show_edit_panel(const QString& message) = 0;
};
