#pragma once
// Row and cell colour rules of a table's grid, read from the table's data
// options: parallel ";" lists whose n-th items form one rule.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

struct TField_property_rec;

struct Trow_color_rec {
    TField_property_rec* field = nullptr;
    QString value;
    int color = -1; // position in the form's style repository
    int opr = 0;
    QString cell_field; // cell rules: the field whose cell is coloured
};
using Tcolor_rules = std::vector<std::unique_ptr<Trow_color_rec>>;

// The operator test; value and field text already in lower case. Texts
// compare by code unit, never as numbers.
bool color_rule_matches(const Trow_color_rec& rule, const QString& value, const QString& text);

// Reads one kind of rules (cell rules when cell is set) from a table's data
// options. find_field looks a field number up in the table. Loading stops at
// an unknown field ("颜色字段有:" + name) or a colour below 0 ("颜色设置有误!"):
// the message goes to error and the rules read before stay.
void load_color_rules(const QStringList& data, bool cell,
                      const std::function<TField_property_rec*(const QString&)>& find_field, Tcolor_rules& out,
                      QString* error);

// A caption's width in the grid: the width of "w" times its length in
// GB18030 bytes, at least 45 pixels.
int caption_width(const QString& caption, int w_width);
