#pragma once
// What every data-aware edit control shares: the binding to one field of a
// data source's dataset, following that dataset (scrolling, record and state
// changes), putting it into edit state when the user starts to change a value
// (when the data source allows auto edit) and writing the value back.
//
// A control writes the user's edit into its field when the value is complete:
// a choice (combo item, radio button, check box) at once, typed text when the
// control loses the focus and whenever the dataset posts or leaves the record
// (the dataset asks its data sources' edit writers first), so a post started
// from a toolbar or a shortcut never loses the text still in the control.

#include "platform/data/dataset.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace rv {

class DataControl;

// The link between one control and the field it shows. The field is looked up
// by name at each use: a dataset makes its fields anew when it is reopened.
class FieldDataLink : public QObject {
    Q_OBJECT
public:
    explicit FieldDataLink(DataControl* control);
    ~FieldDataLink() override;

    DataSource* dataSource() const { return m_source; }
    QString fieldName() const { return m_fieldName; }
    void setBinding(DataSource* source, const QString& fieldName);

    Dataset* dataset() const;  // nullptr without a source
    Field* field() const;      // nullptr without an open dataset holding the field
    bool active() const { return field() != nullptr; }
    bool editing() const;      // the dataset is in edit or insert state

    // The control's own read-only setting (the platform's ReadOnly property).
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    // Whether the user may change the value now: a field that can be modified
    // (not read-only, not calculated, the dataset not read-only), the control
    // not read-only, the source enabled, and the dataset editing or the source
    // allowing auto edit.
    bool canModify() const;

    // Puts the dataset into edit state when it is browsing and the source
    // allows auto edit. True when the field may now be written. An error of
    // the dataset (a before-edit handler refusing) is shown through the
    // message service; a silent abort is not.
    bool edit();

    // The control holds a user edit not yet written into the field.
    bool modified() const { return m_modified; }
    void setModified() { m_modified = true; }
    // Drops the pending edit and shows the field's value again.
    void reset();
    // Writes the pending edit into the field now (nothing when there is none).
    // Raises DataError when the field refuses the value; the edit stays pending.
    void updateRecord();
    // Re-reads whether the user may edit and tells the control.
    void refreshEditable();

private:
    void bindSource(DataSource* source);
    void dataChanged();
    void recordChanged(Field* f);

    DataControl* m_control;
    QPointer<DataSource> m_source;
    QString m_fieldName;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_inEdit = false; // the notifications of our own edit() are not a new record
    QList<QMetaObject::Connection> m_conns;
};

// The common face of the data-aware controls: the form finds a control's
// bound field through it without knowing the control's class.
class DataControl {
public:
    virtual ~DataControl();
    DataControl(const DataControl&) = delete;
    DataControl& operator=(const DataControl&) = delete;

    DataSource* dataSource() const { return m_link.dataSource(); }
    QString fieldName() const { return m_link.fieldName(); }
    void setDataSource(DataSource* source) { m_link.setBinding(source, m_link.fieldName()); }
    void setDataField(const QString& fieldName) { m_link.setBinding(m_link.dataSource(), fieldName); }
    void setDataBinding(DataSource* source, const QString& fieldName) { m_link.setBinding(source, fieldName); }
    // The bound field of the current dataset, or nullptr.
    Field* field() const { return m_link.field(); }

    bool dataReadOnly() const { return m_link.readOnly(); }
    void setDataReadOnly(bool on) { m_link.setReadOnly(on); }
    // Whether the user may change the value now (see FieldDataLink::canModify).
    bool canEdit() const { return m_link.canModify(); }
    // Writes a pending edit now; raises DataError when the field refuses it.
    void updateRecord() { m_link.updateRecord(); }
    // Drops a pending edit and shows the field again.
    void resetValue() { m_link.reset(); }
    // Writes a pending edit now; a refusal is shown and the field shown again.
    void writeOrShowAgain();
    bool valueModified() const { return m_link.modified(); }

    QWidget* widget() const { return m_widget; }
    FieldDataLink& dataLink() { return m_link; }
    const FieldDataLink& dataLink() const { return m_link; }

    // The data control a widget is, or nullptr.
    static DataControl* of(QWidget* w);

protected:
    explicit DataControl(QWidget* self);

    // Show the field's value of the current record; nothing (an empty or
    // neutral display) when the link is not active.
    virtual void showField() = 0;
    // Write the control's value into the field (the dataset is editing).
    virtual void writeField(Field& f) = 0;
    // Whether the user may change the value has been re-read.
    virtual void editableChanged(bool canEdit) = 0;

    // For subclasses: while showing, the control's own change signals are
    // not user edits.
    bool showing() const { return m_showing; }

private:
    friend class FieldDataLink;
    void doShow();

    QWidget* m_widget;
    FieldDataLink m_link;
    bool m_showing = false;
};

// Windows' info background (clInfoBk): the colour of a disabled edit field.
QColor infoBackgroundColour();

// Enables or disables an edit control with its colours: an enabled line edit,
// combo box or memo gets the window colour (clWindow, the palette's base), an
// enabled check box the colour of the form it sits on; a disabled one of them
// gets the info background. Other widgets are only enabled or disabled.
void setControlEnabled(QWidget* control, bool enabled);
// Only the colours of the above, for a control whose enabled state is kept.
void applyEnabledColours(QWidget* control, bool enabled);

} // namespace rv
