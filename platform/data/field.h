#pragma once
// A field of a dataset: its definition, its display settings, the provider
// flags that decide how changes reach the database, and typed access to the
// value of the dataset's current record.

#include "platform/value/value.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFlags>
#include <QString>
#include <QTime>
#include <QVariant>
#include <functional>

namespace rv {

class Dataset;

enum class ProviderFlag : unsigned {
    InUpdate = 0x1, // written by INSERT/UPDATE
    InWhere = 0x2,  // compared with its old value in the WHERE of UPDATE/DELETE
    InKey = 0x4,    // part of the key (WHERE in key-only mode)
    Hidden = 0x8,
};
Q_DECLARE_FLAGS(ProviderFlags, ProviderFlag)

enum class FieldKind { Data, Calculated };

class Field {
public:
    Field(Dataset* dataset, const FieldDef& def, FieldKind kind, int column);
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    Dataset* dataset() const { return m_dataset; }
    const FieldDef& def() const { return m_def; }
    const QString& fieldName() const { return m_def.name; }
    FieldType dataType() const { return m_def.type; }
    int size() const { return m_def.size; }
    int scale() const { return m_def.scale; }
    FieldKind fieldKind() const { return m_kind; }
    bool isCalculated() const { return m_kind == FieldKind::Calculated; }
    bool isBlob() const;
    int index() const { return m_index; }   // position among the dataset's fields
    int column() const { return m_column; } // row column (data) or calculated slot

    bool required() const { return m_def.required; }
    void setRequired(bool on) { m_def.required = on; }
    // The table column the field writes to, for a field read from an
    // expression that stands for one.
    void setOrigin(const QString& origin) { m_def.origin = origin; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    bool visible() const { return m_visible; }
    void setVisible(bool on) { m_visible = on; }
    QString displayLabel() const { return m_displayLabel.isEmpty() ? m_def.name : m_displayLabel; }
    void setDisplayLabel(const QString& label) { m_displayLabel = label; }
    QString displayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString& f) { m_displayFormat = f; }
    QString editMask() const { return m_editMask; }
    void setEditMask(const QString& m) { m_editMask = m; }
    int displayWidth() const { return m_displayWidth > 0 ? m_displayWidth : (m_def.size > 0 ? m_def.size : 10); }
    void setDisplayWidth(int w) { m_displayWidth = w; }
    ProviderFlags providerFlags() const { return m_providerFlags; }
    void setProviderFlags(ProviderFlags f) { m_providerFlags = f; }
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    QString origin() const { return m_def.origin; }

    // Value of the current record (invalid QVariant for null). Decimal fields
    // give rv::Decimal, dates QDate, timestamps QDateTime, blobs QByteArray.
    QVariant value() const;
    void setValue(const QVariant& v); // converts to the field's type; raises DataError
    // Value before the pending change: in edit state the stored record, in
    // browse state the original of a changed record (the change log).
    QVariant oldValue() const;
    // Value as the database holds it, whatever is pending: the original of a
    // changed record, none for a record not yet stored.
    QVariant storedValue() const;
    bool isNull() const;
    void clear() { setValue(QVariant()); }
    bool canModify() const;

    QString asString() const;
    void setAsString(const QString& s);
    qint64 asLargeInt() const;
    int asInteger() const { return int(asLargeInt()); }
    double asFloat() const;
    Decimal asDecimal() const;
    bool asBoolean() const;
    QDate asDate() const;
    QDateTime asDateTime() const;
    QByteArray asBytes() const;

    // Text for editing and for display; the get-text hook decides when set.
    QString text() const;
    QString displayText() const;
    // Through the set-text hook when set, else setAsString.
    void setText(const QString& text);

    // Hooks, as the platform's events: one handler each.
    std::function<void(Field&, QString& text, bool displayText)> onGetText;
    std::function<void(Field&, const QString& text)> onSetText;
    std::function<void(Field&)> onValidate; // before the value is stored; may raise
    std::function<void(Field&)> onChange;   // after the value was stored

    // Plain text of a value as this field writes it (no hooks, no format).
    QString plainText(const QVariant& v) const;

private:
    friend class Dataset;
    Dataset* m_dataset;
    FieldDef m_def;
    FieldKind m_kind;
    int m_index = 0;
    int m_column = 0;
    bool m_readOnly = false;
    bool m_visible = true;
    QString m_displayLabel, m_displayFormat, m_editMask;
    int m_displayWidth = 0;
    ProviderFlags m_providerFlags = ProviderFlags(ProviderFlag::InUpdate) | ProviderFlag::InWhere;
    int m_tag = 0;
};

// Display formats in the platform's notation: numbers "#,##0.00" (sections
// for positive;negative;zero), dates "yyyy-mm-dd hh:nn:ss" (mm after hh is
// minutes, "zzz" milliseconds).
QString formatNumber(const QString& format, double value);
QString formatDecimal(const QString& format, const Decimal& value);
QString formatDateTime(const QString& format, const QDateTime& value);

} // namespace rv

Q_DECLARE_OPERATORS_FOR_FLAGS(rv::ProviderFlags)
