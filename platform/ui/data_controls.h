#pragma once
// The data-aware edit controls of the edit panels. Each is a plain Qt widget
// plus DataControl: bind it with setDataBinding(source, field name); the form
// gives it its name and position. Every control signals when it takes and
// loses the focus (entered/exited, the platform's OnEnter/OnExit); exited
// comes after the control has written its pending edit, so a handler on it
// sees the field's new value.
//
// A label beside a control is a plain QLabel (auto sized by its layout or
// adjustSize()); it needs no binding.

#include "platform/ui/data_control.h"

#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QProxyStyle;

namespace rv {

// Single-line edit of a field's text (Field::text / Field::setText, so the
// field's text handlers apply). Options:
//  - edit mask: in the platform's notation ("9999-99-99", "!99/99/00;1;_":
//    0 required digit, 9 optional digit, # digit or sign, L/l letter, A/a
//    letter or digit, C/c any character, > < <> case, \ literal, fields
//    "mask;save literals;blank"). Without a mask of its own the control takes
//    the field's edit mask. A masked text the user left without any input
//    character is written as the empty text.
//  - password character: every character shown is replaced by the first
//    character given (an empty text shows the text in clear).
// Esc drops the pending edit; double-click signals doubleClicked (the value
// help of the forms).
class DataLineEdit : public QLineEdit, public DataControl {
    Q_OBJECT
public:
    explicit DataLineEdit(QWidget* parent = nullptr);
    // Made bound: the edit starts read-only only when the user may not change
    // the field (switching a line edit to read-only and back is not free).
    DataLineEdit(QWidget* parent, DataSource* source, const QString& fieldName);
    ~DataLineEdit() override;

    QString editMask() const { return m_editMask; }
    void setEditMask(const QString& platformMask);
    // The mask in effect (own or the field's), in the platform's notation.
    QString effectiveEditMask() const;
    QChar passwordChar() const { return m_passwordChar; }
    void setPasswordChar(const QString& chars); // first character, or none when empty

    // The platform's edit mask as a Qt input mask ("" for none), and whether
    // its literals belong to the value.
    static QString toInputMask(const QString& platformMask, bool* saveLiterals = nullptr);

signals:
    void entered();
    void exited();
    void doubleClicked();

protected:
    void showField() override;
    void writeField(Field& f) override;
    void editableChanged(bool canEdit) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    static bool holdsBytes(const Field* f);
    void applyMask();
    void userEdited();

    QString m_editMask;
    QString m_appliedMask; // the platform mask currently set on the widget
    bool m_saveLiterals = true;
    QString m_emptyMaskedText; // text() of the mask without input
    QChar m_passwordChar;
    QProxyStyle* m_passwordStyle = nullptr;
};

// Editable drop-down list. Items are texts; with coded items each item reads
// "code:name": the field gets the code (the text before the first ":") and a
// field holding a code shows its item. A text typed in that matches no item is
// written as typed (its part before ":" when items are coded and it holds one).
// Choosing an item writes it at once; typed text is written on leaving.
class DataComboBox : public QComboBox, public DataControl {
    Q_OBJECT
public:
    explicit DataComboBox(QWidget* parent = nullptr);
    ~DataComboBox() override;

    QStringList items() const;
    void setItems(const QStringList& items);
    bool itemsCoded() const { return m_itemsCoded; }
    void setItemsCoded(bool on);
    // The value written for a text shown in the combo.
    QString valueForText(const QString& text) const;
    // The text shown for a field value.
    QString textForValue(const QString& value) const;

    // Drops the list down unless the control may not be edited.
    void showPopup() override;

signals:
    void entered();
    void exited();

protected:
    void showField() override;
    void writeField(Field& f) override;
    void editableChanged(bool canEdit) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void itemChosen(int index);
    void userEdited();

    bool m_itemsCoded = false;
    bool m_canEdit = false;
};

// Group of radio buttons with a caption, laid out in columns. Item i writes
// values[i] (its caption when no value is given for it); a field value that
// matches no value leaves every button unchecked.
class DataRadioGroup : public QGroupBox, public DataControl {
    Q_OBJECT
public:
    explicit DataRadioGroup(QWidget* parent = nullptr);
    ~DataRadioGroup() override;

    QStringList items() const { return m_items; }
    void setItems(const QStringList& items);
    QStringList values() const { return m_values; }
    void setValues(const QStringList& values);
    int columns() const { return m_columns; }
    void setColumns(int n); // at least 1
    // The checked item, -1 for none.
    int itemIndex() const;
    QString valueOf(int index) const;

signals:
    void entered();
    void exited();

protected:
    void showField() override;
    void writeField(Field& f) override;
    void editableChanged(bool canEdit) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void rebuild();
    void check(int index);
    void buttonClicked(int index);

    QStringList m_items, m_values;
    int m_columns = 1;
    QButtonGroup* m_group;
    QGridLayout* m_grid;
    bool m_canEdit = false;
    bool m_focusInside = false;
};

// Check box writing one text when checked and another when unchecked
// ("Y"/"N" unless set; a Boolean field gets true/false). A null value or a
// value matching neither shows the box partially checked, as the platform
// did; the user's click only ever sets checked or unchecked. Values are
// compared without regard to case and outer blanks.
class DataCheckBox : public QCheckBox, public DataControl {
    Q_OBJECT
public:
    explicit DataCheckBox(QWidget* parent = nullptr);
    explicit DataCheckBox(const QString& caption, QWidget* parent = nullptr);
    ~DataCheckBox() override;

    QString checkedValue() const { return m_checkedValue; }
    void setCheckedValue(const QString& v);
    QString uncheckedValue() const { return m_uncheckedValue; }
    void setUncheckedValue(const QString& v);

signals:
    void entered();
    void exited();

protected:
    void showField() override;
    void writeField(Field& f) override;
    void editableChanged(bool canEdit) override;
    void nextCheckState() override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QString m_checkedValue = QStringLiteral("Y");
    QString m_uncheckedValue = QStringLiteral("N");
};

// Multi-line plain text. Enter moves the focus on like Tab (Shift+Enter
// back), Ctrl+Enter breaks the line; Tab moves the focus too.
class DataMemo : public QPlainTextEdit, public DataControl {
    Q_OBJECT
public:
    explicit DataMemo(QWidget* parent = nullptr);
    ~DataMemo() override;

signals:
    void entered();
    void exited();

protected:
    void showField() override;
    void writeField(Field& f) override;
    void editableChanged(bool canEdit) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void userEdited();
};

// A picture drawn centred and scaled to the widget keeping its proportions.
// Not bound to data: the form sets the picture (from a blob's bytes, a file)
// or a placeholder text on a white area.
class ImageBox : public QWidget {
    Q_OBJECT
public:
    explicit ImageBox(QWidget* parent = nullptr);
    ~ImageBox() override;

    QImage picture() const { return m_picture; }
    void setPicture(const QImage& picture);
    // Reads the picture from encoded bytes (JPEG or any format Qt reads);
    // false, and an empty picture, when they hold none.
    bool setPictureBytes(const QByteArray& bytes);
    bool loadPicture(const QString& path);
    // Encodes the picture in the format of the file's suffix (JPEG when it has
    // none or an unknown one); false on failure or without a picture.
    bool savePicture(const QString& path) const;
    void clearPicture();
    // Clears the picture and shows the text on a white area.
    void showPlaceholder(const QString& text);
    QString placeholder() const { return m_placeholder; }
    bool hasPicture() const { return !m_picture.isNull(); }

signals:
    void clicked(Qt::KeyboardModifiers modifiers);
    void doubleClicked();
    void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QImage m_picture;
    QString m_placeholder;
    bool m_pressed = false;
};

// Data-aware picture of a blob field holding a JPEG: shown centred and scaled
// like ImageBox. Loading a file or setting a picture writes the field's bytes
// (a JPEG file as it is, any other picture encoded as JPEG); saving writes the
// field's bytes as they are.
class DataImage : public ImageBox, public DataControl {
    Q_OBJECT
public:
    explicit DataImage(QWidget* parent = nullptr);
    ~DataImage() override;

    int jpegQuality() const { return m_quality; }
    void setJpegQuality(int q) { m_quality = q; }

    // Each writes the field (putting the dataset into edit when allowed); false
    // when the control may not be edited or the file holds no picture. A
    // refusal of the field raises DataError.
    bool loadFromFile(const QString& path);
    bool setPictureValue(const QImage& picture);
    bool clearValue();
    // The field's bytes into a file; false without content or on a write error.
    bool saveToFile(const QString& path) const;
    QByteArray value() const; // the field's bytes (empty without content)

    static QByteArray encodeJpeg(const QImage& picture, int quality);

protected:
    void showField() override;
    void writeField(Field& f) override;
    void editableChanged(bool canEdit) override;

private:
    bool writeBytes(const QByteArray& bytes);
    int m_quality = 90;
    QByteArray m_pendingBytes;
};

} // namespace rv
