/*
 * Shows a picture held in a dataset field, either in a label that follows its data source or in a
 * resizable dialog around such a label. The label decodes the field's bytes again whenever its
 * source signals a change. The dialog works on one current widget, image_control, which is its own
 * label or a control borrowed from another form, and a double click on it switches between
 * stretched and natural size. Closing the dialog hands a borrowed control back first and then
 * stores the dialog's geometry, which the constructor reads at the next opening for the same table
 * and field.
 */
#include "shell/dialogs.h"

#include "core/globals.h"

#include "platform/data/dataset.h"

#include <QCloseEvent>
#include <QEvent>
#include <QImage>
#include <QPixmap>

// ---------------------------------------------------------------------------

Tdb_image::Tdb_image(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setScaledContents(true);
}

void Tdb_image::bind(rv::DataSource* source, const QString& field_name)
{
    // Rebinding first drops every connection from the old source to this label, the lambda one
    // included, so changes there no longer cause a reload.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_field_name = field_name;
    if (source) {
        connect(source, &rv::DataSource::dataChanged, this, &Tdb_image::reload);
        connect(source, &rv::DataSource::scrolled, this, &Tdb_image::reload);
        connect(source, &rv::DataSource::stateChanged, this, &Tdb_image::reload);
        connect(source, &rv::DataSource::recordChanged, this, [this](rv::Field*) { reload(); });
    }
    reload();
}

void Tdb_image::reload()
{
    QImage image;
    rv::Dataset* ds = m_source ? m_source->dataset() : nullptr;
    // With no source, a closed or empty dataset, an unknown field, a null value or bytes that
    // cannot be decoded, image stays null and the label is cleared, so the previous record's
    // picture does not linger.
    if (ds && ds->active() && !ds->isEmpty()) {
        if (const rv::Field* f = ds->findField(m_field_name))
            if (!f->isNull())
                image.loadFromData(f->asBytes()); // the format is told by the bytes
    }
    setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    if (m_auto_size)
        adjustSize();
}

void Tdb_image::set_auto_size(bool on)
{
    m_auto_size = on;
    setScaledContents(!on);
    if (on)
        adjustSize();
}

// ---------------------------------------------------------------------------

namespace {

bool is_picture_control(QWidget* w)
{
    return qobject_cast<QLabel*>(w) != nullptr;
}

bool auto_size_of(QWidget* w)
{
    // Tdb_image is itself a QLabel, so it must be tested first. A plain label has no flag of its
    // own, and unscaled contents stand for natural size.
    if (auto* img = qobject_cast<Tdb_image*>(w))
        return img->auto_size();
    if (auto* l = qobject_cast<QLabel*>(w))
        return !l->hasScaledContents();
    return false;
}

void set_auto_size(QWidget* w, bool on)
{
    if (auto* img = qobject_cast<Tdb_image*>(w)) {
        img->set_auto_size(on);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setScaledContents(!on);
        if (on)
            l->adjustSize();
    }
}

} // namespace

TF_img::TF_img(QWidget* owner, rv::DataSource* source, const Timg_field_ref* field) : QDialog(owner)
{
    setObjectName(QStringLiteral("F_img"));
    setWindowTitle(QStringLiteral("图片查看"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    resize(176, 196);
    DBImage1 = new Tdb_image(this);
    DBImage1->setObjectName(QStringLiteral("DBImage1"));
    DBImage1->setGeometry(rect());
    DBImage1->installEventFilter(this);
    image_control = DBImage1;

    if (!field)
        return;
    m_has_field = true;
    m_field = *field;
    if (m_field.image_field) {
        DBImage1->bind(source, m_field.field_name);
    } else if (m_field.control) {
        // The field's own control is shown here while the viewer is open.
        DBImage1->hide();
        QWidget* c = m_field.control;
        // Parent, geometry and property are noted before the move so that give_back() can restore
        // them. setParent() hides a widget, hence the show() that follows.
        m_borrowed = c;
        m_old_parent = c->parentWidget();
        m_old_geometry = c->geometry();
        m_old_client_aligned = c->property("client_aligned").toBool();
        c->setParent(this);
        c->move(0, 0);
        c->show();
        if (is_picture_control(c)) {
            // The dialog takes the size the picture had on its form, and the last call leaves the
            // picture stretched, whatever its scaling was before.
            set_auto_size(c, true);
            resize(m_old_geometry.width(), m_old_geometry.height());
            set_auto_size(c, false);
        }
        c->installEventFilter(this);
        image_control = c;
    }
    image_control->setGeometry(rect());

    // The current geometry serves as the default, so this must follow the resizing above: a
    // borrowed 300 by 200 picture opens at that size when nothing is stored.
    if (float_set_ini) {
        const QString s = QStringLiteral("SYS");
        const int left = float_set_ini->readInteger(s, key("_left"), x());
        const int top = float_set_ini->readInteger(s, key("_top"), y());
        const int w = float_set_ini->readInteger(s, key("_width"), width());
        const int h = float_set_ini->readInteger(s, key("_height"), height());
        setGeometry(left, top, w, h);
    }
}

TF_img::~TF_img()
{
    // A borrowed control still held here would be deleted as a child of the dialog. After
    // closeEvent() this call does nothing.
    give_back();
}

QString TF_img::key(const char* suffix) const
{
    // Table "T1" and field "F2" give "T1_F2_left" for the suffix "_left", so each field keeps its
    // own window position.
    return m_field.table_no + QLatin1Char('_') + m_field.field_no + QString::fromLatin1(suffix);
}

void TF_img::toggle()
{
    if (!image_control)
        return;
    const bool on = !auto_size_of(image_control);
    set_auto_size(image_control, on);
    if (on) {
        image_control->move(0, 0); // natural size
    } else {
        image_control->setGeometry(rect());
    }
}

bool TF_img::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == image_control) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            toggle();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TF_img::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Client-aligned unless the picture shows at its natural size.
    if (image_control && !auto_size_of(image_control))
        image_control->setGeometry(rect());
}

void TF_img::give_back()
{
    QWidget* c = m_borrowed;
    // Cleared before the work, so a second call returns at once.
    m_borrowed = nullptr;
    if (!c)
        return;
    c->removeEventFilter(this);
    c->setParent(m_old_parent);
    c->setGeometry(m_old_geometry);
    if (auto* l = qobject_cast<QLabel*>(c))
        l->setScaledContents(true); // stretched, as it was placed on its form
    c->setProperty("client_aligned", m_old_client_aligned);
    // Without an old parent the control stays hidden, as show() would open it as a window of its
    // own.
    if (m_old_parent)
        c->show();
    // Later resizing or toggling must no longer touch the returned control.
    image_control = DBImage1;
}

void TF_img::closeEvent(QCloseEvent* event)
{
    give_back();
    // A maximized or minimized window is not stored, so the last normal geometry survives.
    if (m_has_field && float_set_ini && windowState() == Qt::WindowNoState) {
        const QString s = QStringLiteral("SYS");
        float_set_ini->writeInteger(s, key("_left"), x());
        float_set_ini->writeInteger(s, key("_top"), y());
        float_set_ini->writeInteger(s, key("_width"), width());
        float_set_ini->writeInteger(s, key("_height"), height());
    }
    QDialog::closeEvent(event);
}
