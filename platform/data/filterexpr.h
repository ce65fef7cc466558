#pragma once
// The filter text of a dataset: a small expression language evaluated per record.
//
//   expr    := or
//   or      := and { OR and }
//   and     := not { AND not }
//   not     := NOT not | cmp
//   cmp     := sum [ (= | <> | != | < | > | <= | >=) sum
//                  | [NOT] LIKE sum | IS [NOT] NULL | [NOT] IN ( sum {, sum} ) ]
//   sum     := term { (+ | -) term }
//   term    := unary { (* | /) unary }
//   unary   := - unary | primary
//   primary := number | 'text' | NULL | TRUE | FALSE | field | [field] | "field"
//            | UPPER(x) | LOWER(x) | TRIM(x) | SUBSTRING(x, from [, len])
//            | YEAR(x) | MONTH(x) | DAY(x) | ( expr )
//
// Keywords and field names ignore case. A constant compared with a field is
// converted to the field's type. Text ending in "*" compared with "=" matches
// by prefix unless partial compare is switched off. LIKE uses % and _.
// Comparisons with null are false; "= NULL" and "<> NULL" test for null.

#include "platform/value/value.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace rv {

class Dataset;

class FilterExpr {
public:
    struct Node;
    // Parses the text against the dataset's fields; raises DataError with a
    // Chinese message on a syntax error or an unknown field.
    FilterExpr(const QString& text, const Dataset& ds, bool caseInsensitive, bool partialCompare);
    ~FilterExpr();
    // Evaluates with `value(fieldIndex)` supplying the record's values.
    bool accept(const std::function<QVariant(int)>& value) const;

    // "field = constant" terms every accepted record meets (the terms of a
    // top-level AND, or the whole filter): an integer field and a number, or a
    // text field and a text compared whole. A record whose stored value fails
    // one can be refused from the stored row, without evaluating.
    struct Equality {
        int field = -1;
        FieldType type = FieldType::Unknown;
        bool numeric = false;
        Decimal number;
        QString text;
    };
    const std::vector<Equality>& equalities() const { return m_equalities; }
    bool caseInsensitive() const { return m_ci; }

private:
    std::unique_ptr<Node> m_root;
    std::vector<Equality> m_equalities;
    bool m_ci;
    bool m_partial;
};

} // namespace rv
