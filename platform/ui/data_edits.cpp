// The text controls: line edit, combo box and memo.

#include "platform/data/dataset.h"
#include "platform/sys/messages.h"
#include "platform/ui/data_controls.h"
#include "platform/sys/text_util.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QStyleFactory>

namespace rv {

namespace {

// Qt draws a password edit with the style's password character only; a style
// proxy per control gives it the character asked for.
class PasswordCharStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the style it is given, so a fresh one is created by name
    // instead of handing over the application's own. The proxy itself becomes a child of the edit.
    PasswordCharStyle(QChar ch, QObject* owner)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), m_ch(ch)
    {
        setParent(owner);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return int(m_ch.unicode());
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

private:
    QChar m_ch;
};

// The focus moved within the window (not to a popup or another window): the
// platform's exit happens only then.
bool isRealExit(const QFocusEvent* e)
{
    // Asked on gaining the focus too, so coming back from a popup or another window raises no
    // entered(), just as going there raised no exited() and wrote nothing.
    return e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason;
}

// Writes the pending edit on leaving; false when the field refused it (the
// message was shown and the edit stays in the control).
bool writeOnExit(DataControl& c)
{
    try {
        // Without a pending edit there is nothing to write and the result is true, so leaving an
        // unchanged control still counts as an exit.
        c.updateRecord();
        return true;
    } catch (const DataError& e) {
        msg::error(e.message());
        return false;
    } catch (const Abort&) {
        // An abort shows no message, but the callers treat it like a refusal: they stop before
        // exited().
        return false;
    }
}

// A user change has started: the dataset goes into edit state first; false
// (and the field shown again) when it may not.
bool beginUserEdit(DataControl& c)
{
    // The first change of an edit has already put the dataset into edit state; later keystrokes
    // end here until the edit is written or dropped.
    if (c.dataLink().modified())
        return true;
    if (!c.dataLink().edit()) {
        // The widget already holds the user's change when its signal arrives, so a refused edit
        // has to be undone by showing the field again.
        c.dataLink().reset();
        return false;
    }
    c.dataLink().setModified();
    return true;
}

} // namespace

// --- DataLineEdit ------------------------------------------------------------

DataLineEdit::DataLineEdit(QWidget* parent) : QLineEdit(parent), DataControl(this)
{
    // textEdited comes for the user's typing but not for setText(), so showing a field does not
    // start an edit.
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
    setReadOnly(true);
}

DataLineEdit::DataLineEdit(QWidget* parent, DataSource* source, const QString& fieldName)
    : QLineEdit(parent), DataControl(this)
{
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
    setDataBinding(source, fieldName);
}

DataLineEdit::~DataLineEdit()
{
    if (m_passwordStyle) {
        // setStyle() does not take ownership. The edit must let go of the proxy before it is
        // deleted, or it would keep a dangling style pointer.
        setStyle(nullptr);
        delete m_passwordStyle;
    }
}

// Works in two passes: first the mask is cut from its options, then each mask character is
// translated. "!99/99/00;1;_" splits into "!99/99/00", "1" and "_" and gives "00/00/99;_" with
// literals saved.
QString DataLineEdit::toInputMask(const QString& platformMask, bool* saveLiterals)
{
    if (saveLiterals)
        *saveLiterals = true;
    if (platformMask.isEmpty())
        return QString();
    // Split "mask;save;blank" at unescaped semicolons.
    QString mask;
    QStringList rest;
    bool inRest = false;
    for (qsizetype i = 0; i < platformMask.size(); ++i) {
        const QChar c = platformMask.at(i);
        // The backslash is kept together with its character, so "\;" does not end the mask here
        // and the second pass still sees the escape. A lone backslash at the end is dropped there.
        if (!inRest && c == u'\\' && i + 1 < platformMask.size()) {
            mask += c;
            mask += platformMask.at(++i);
            continue;
        }
        if (c == u';') {
            inRest = true;
            rest << QString();
            continue;
        }
        if (inRest)
            rest.last() += c;
        else
            mask += c;
    }
    // Just "0" turns saving off; a missing, empty or other option leaves the literals in the
    // value.
    if (saveLiterals && !rest.isEmpty())
        *saveLiterals = rest.at(0).trimmed() != QLatin1String("0");
    QChar blank = u'_';
    if (rest.size() > 1 && !rest.at(1).isEmpty())
        blank = rest.at(1).at(0);

    // Characters with a meaning in a Qt mask. One that reaches the default case is a plain literal
    // in the platform's notation and gets a backslash: "D" becomes "\D", while "/" passes
    // unchanged.
    static const QString qtMeta = QStringLiteral("AaNnXx90Dd#HhBb><!;[]{}\\");
    QString out;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        switch (c.unicode()) {
        case '!': // trimming of leading blanks: Qt has no such flag
            break;
        case '>':
            out += u'>';
            break;
        case '<':
            // "<>" ends case conversion, which Qt writes as "!". It is tested as a pair, since "<"
            // alone means lower case.
            if (i + 1 < mask.size() && mask.at(i + 1) == u'>') {
                out += u'!';
                ++i;
            } else {
                out += u'<';
            }
            break;
        case '\\':
            if (i + 1 < mask.size()) {
                out += u'\\';
                out += mask.at(++i);
            }
            break;
        case 'L': out += u'A'; break;
        case 'l': out += u'a'; break;
        case 'A': out += u'N'; break;
        case 'a': out += u'n'; break;
        case 'C': out += u'X'; break;
        case 'c': out += u'x'; break;
        // The two digits swap their roles: Qt's 9 requires a digit and its 0 leaves it optional,
        // the reverse of the platform's notation.
        case '0': out += u'9'; break;
        case '9': out += u'0'; break;
        case '#': out += u'#'; break;
        case '_': out += u' '; break;
        default:
            if (qtMeta.contains(c))
                out += u'\\';
            out += c;
        }
    }
    // A mask with nothing left after translation, such as "!", counts as no mask; a bare ";_" is
    // not returned.
    if (out.isEmpty())
        return QString();
    return out + u';' + blank;
}

void DataLineEdit::setEditMask(const QString& platformMask)
{
    m_editMask = platformMask;
    applyMask();
    // Setting an input mask clears the text, so the field has to be shown again. A pending edit is
    // dropped with it.
    dataLink().reset();
}

QString DataLineEdit::effectiveEditMask() const
{
    if (!m_editMask.isEmpty())
        return m_editMask;
    const Field* f = field();
    return f ? f->editMask() : QString();
}

void DataLineEdit::applyMask()
{
    const QString mask = effectiveEditMask();
    // showField() comes here each time, because the field and its mask may appear or change with
    // the dataset. An unchanged mask must leave the widget's text alone.
    if (mask == m_appliedMask)
        return;
    m_appliedMask = mask;
    const QString qt = toInputMask(mask, &m_saveLiterals);
    setInputMask(qt);
    m_emptyMaskedText.clear();
    if (!qt.isEmpty()) {
        QLineEdit::setText(QString());
        // text() leaves out the blanks but keeps the literals: for "9999-99-99" an untouched edit
        // reads "--". writeField() compares with this to recognise a value without input.
        m_emptyMaskedText = text();
    }
}

void DataLineEdit::setPasswordChar(const QString& chars)
{
    const QChar ch = chars.isEmpty() ? QChar() : chars.at(0);
    if (ch == m_passwordChar)
        return;
    m_passwordChar = ch;
    if (m_passwordStyle) {
        // The old proxy is detached before its deletion, and the echo mode is then set anew for
        // the new character or for clear text.
        setStyle(nullptr);
        delete m_passwordStyle;
        m_passwordStyle = nullptr;
    }
    if (ch.isNull()) {
        setEchoMode(QLineEdit::Normal);
        return;
    }
    m_passwordStyle = new PasswordCharStyle(ch, this);
    setStyle(m_passwordStyle);
    // Read again after the style change: the edit takes the character when
    // its echo mode is set.
    setEchoMode(QLineEdit::Normal);
    // Setting the mode already in effect does nothing in Qt, hence the detour through Normal when
    // one password character replaces another.
    setEchoMode(QLineEdit::Password);
}

void DataLineEdit::showField()
{
    // Must come first: the length chosen below depends on whether a mask is in effect.
    applyMask();
    Field* f = field();
    if (!f || holdsBytes(f)) {
        QLineEdit::setText(QString());
        return;
    }
    // Setting the length lays the text out again even when it stays: a
    // dataset shows each control several times while a form opens.
    const int length = inputMask().isEmpty()
            && (f->dataType() == FieldType::String || f->dataType() == FieldType::FixedChar) && f->size() > 0
        ? f->size()
        : 32767;
    // An unmasked String or FixedChar field of size 20 takes at most 20 typed characters;
    // otherwise the limit is 32767, Qt's default.
    if (maxLength() != length)
        setMaxLength(length);
    // Edit text while the user works in the control, the display text
    // otherwise (formats apply).
    const bool focused = hasFocus();
    // A focused control the user may not change keeps the display text, since there is nothing to
    // edit.
    const QString t = focused && canEdit() ? f->text() : f->displayText();
    // The same text again changes nothing in an unfocused, unmasked control
    // left as showing last put it (no edits, undo steps or selection).
    if (focused || !inputMask().isEmpty() || t != text() || isModified() || hasSelectedText()
        || isUndoAvailable() || isRedoAvailable())
        QLineEdit::setText(t);
    setCursorPosition(0);
}

void DataLineEdit::writeField(Field& f)
{
    if (holdsBytes(&f))
        return;
    QString t = text();
    if (!inputMask().isEmpty()) {
        // Without this an untouched date mask would write its bare separators, "--", instead of
        // the empty text.
        if (t == m_emptyMaskedText) {
            t.clear();
        } else if (!m_saveLiterals) {
            // Literals are where the display text shows the mask's own
            // characters: drop the positions that were not typed into.
            const QString empty = m_emptyMaskedText;
            QString stripped;
            for (QChar c : std::as_const(t))
                if (!empty.contains(c))
                    stripped += c;
            t = stripped;
        }
    }
    f.setText(t);
}

void DataLineEdit::editableChanged(bool canEdit)
{
    setReadOnly(!canEdit || holdsBytes(field()));
}

// Binary content (a document, a picture) has no text to show or to type:
// the control over it stays empty and takes no keys, whatever it holds.
bool DataLineEdit::holdsBytes(const Field* f)
{
    return f && f->dataType() == FieldType::Blob;
}

void DataLineEdit::userEdited()
{
    if (showing())
        return;
    beginUserEdit(*this);
}

void DataLineEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    dataLink().refreshEditable();
    // A pending edit is left as it stands, so a text the field refused on leaving is still there
    // when the user comes back to correct it.
    if (!valueModified() && canEdit() && field() && !holdsBytes(field())) {
        // Switch from the display text to the edit text.
        const QString t = field()->text();
        if (t != text()) {
            // setText() removes the selection Qt made on entry by Tab, so it is made again below.
            QLineEdit::setText(t);
            if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason)
                selectAll();
        }
    }
    if (isRealExit(e))
        emit entered();
}

void DataLineEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (!isRealExit(e))
        return;
    // After a refusal the text stays pending and exited() is not sent, so handlers do not take the
    // old field value for the new one.
    if (!writeOnExit(*this))
        return;
    // The control no longer has the focus here, so showField() picks the display text. This comes
    // before exited(), whose handlers then see the final text.
    if (!valueModified())
        dataLink().reset(); // back to the display text
    emit exited();
}

void DataLineEdit::keyPressEvent(QKeyEvent* e)
{
    // Esc is taken only while an edit is pending; otherwise it goes on as usual, for example to
    // close a dialog.
    if (e->key() == Qt::Key_Escape && valueModified()) {
        dataLink().reset();
        selectAll();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void DataLineEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    QLineEdit::mouseDoubleClickEvent(e);
    emit doubleClicked();
}

// --- DataComboBox ------------------------------------------------------------

DataComboBox::DataComboBox(QWidget* parent) : QComboBox(parent), DataControl(this)
{
    // The line edit exists only once the combo is editable, so this precedes the connection to
    // lineEdit(). NoInsert keeps typed texts out of the item list.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::activated, this, [this](int i) { itemChosen(i); });
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { userEdited(); });
    editableChanged(false);
}

DataComboBox::~DataComboBox() = default;

QStringList DataComboBox::items() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

void DataComboBox::setItems(const QStringList& items)
{
    {
        // Refilling the list changes the current item; the blocker hides these passing states from
        // listeners, and reset() then shows the field against the new items.
        const QSignalBlocker block(this);
        clear();
        addItems(items);
    }
    dataLink().reset();
}

void DataComboBox::setItemsCoded(bool on)
{
    m_itemsCoded = on;
    dataLink().reset();
}

QString DataComboBox::valueForText(const QString& text) const
{
    if (!m_itemsCoded)
        return text;
    // With coded items "01:Open" gives "01"; a typed text without a colon is the value itself.
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? text : text.left(colon);
}

QString DataComboBox::textForValue(const QString& value) const
{
    if (!m_itemsCoded || value.isEmpty())
        return value;
    // For items "01:Open" and "02:Closed" the value "02" shows "02:Closed". The first match wins,
    // and a value without a match is shown unchanged.
    const QString code = trim_right(value);
    for (int i = 0; i < count(); ++i) {
        const QString item = itemText(i);
        if (item == value)
            return item;
        const qsizetype colon = item.indexOf(u':');
        if (colon >= 0 && item.left(colon) == code)
            return item;
    }
    return value;
}

void DataComboBox::showPopup()
{
    if (!m_canEdit)
        return;
    QComboBox::showPopup();
}

void DataComboBox::showField()
{
    const Field* f = field();
    const QString t = f ? textForValue(f->text()) : QString();
    const QSignalBlocker block(this);
    setCurrentIndex(findText(t, Qt::MatchExactly));
    // Comes after setCurrentIndex(), which replaces the edit text. A value matching no item has
    // index -1 and is visible only through this line.
    setEditText(t);
    lineEdit()->setCursorPosition(0);
}

void DataComboBox::writeField(Field& f)
{
    // currentText() of an editable combo is what its line edit holds, so typed texts and chosen
    // items take the same way.
    f.setText(valueForText(currentText()));
}

void DataComboBox::editableChanged(bool canEdit)
{
    m_canEdit = canEdit;
    lineEdit()->setReadOnly(!canEdit);
}

void DataComboBox::itemChosen(int)
{
    if (showing())
        return;
    if (!beginUserEdit(*this))
        return;
    // A refused choice is replaced by the field's value at once, unlike typed text refused on
    // leaving, which stays in the control.
    writeOrShowAgain();
}

void DataComboBox::userEdited()
{
    if (showing())
        return;
    beginUserEdit(*this);
}

void DataComboBox::focusInEvent(QFocusEvent* e)
{
    QComboBox::focusInEvent(e);
    dataLink().refreshEditable();
    if (isRealExit(e))
        emit entered();
}

void DataComboBox::focusOutEvent(QFocusEvent* e)
{
    QComboBox::focusOutEvent(e);
    if (!isRealExit(e))
        return;
    if (!writeOnExit(*this))
        return;
    emit exited();
}

void DataComboBox::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && valueModified()) {
        dataLink().reset();
        e->accept();
        return;
    }
    // The read-only line edit stops typing but not the combo's own keys, which would change the
    // shown item without an edit of the field.
    if (!m_canEdit) {
        // Keys that would choose another item.
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_F4:
            e->accept();
            return;
        default:
            break;
        }
    }
    QComboBox::keyPressEvent(e);
}

void DataComboBox::wheelEvent(QWheelEvent* e)
{
    if (!m_canEdit) {
        // Ignoring the event passes the wheel to the parent, so a surrounding scroll area can
        // still scroll.
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

// --- DataMemo ----------------------------------------------------------------

DataMemo::DataMemo(QWidget* parent) : QPlainTextEdit(parent), DataControl(this)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { userEdited(); });
    setReadOnly(true);
}

DataMemo::~DataMemo() = default;

void DataMemo::showField()
{
    const Field* f = field();
    setPlainText(f ? f->text() : QString());
}

void DataMemo::writeField(Field& f)
{
    f.setText(toPlainText());
}

void DataMemo::editableChanged(bool canEdit)
{
    setReadOnly(!canEdit);
}

void DataMemo::userEdited()
{
    // Unlike a line edit's textEdited, textChanged also comes for the setPlainText() in
    // showField(). Without this test merely showing a record would start an edit.
    if (showing())
        return;
    beginUserEdit(*this);
}

void DataMemo::focusInEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusInEvent(e);
    dataLink().refreshEditable();
    if (isRealExit(e))
        emit entered();
}

void DataMemo::focusOutEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusOutEvent(e);
    if (!isRealExit(e))
        return;
    // No reset follows a successful write as in the line edit: the memo shows the same text with
    // and without the focus.
    if (!writeOnExit(*this))
        return;
    emit exited();
}

void DataMemo::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        if (e->modifiers() & Qt::ControlModifier) {
            // Inserting through a text cursor bypasses the widget's read-only setting, so it is
            // checked here. The insertion raises textChanged and so starts the edit like typing.
            if (!isReadOnly())
                textCursor().insertBlock();
            return;
        }
        // Moving the focus runs focusOutEvent(), so Enter also writes the pending text.
        focusNextPrevChild(!(e->modifiers() & Qt::ShiftModifier));
        return;
    }
    if (e->key() == Qt::Key_Escape && valueModified()) {
        dataLink().reset();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

} // namespace rv
