// Picture and document fields of the data form: the content lives in a blob
// column of the row, in a separate store read and written through the
// field's blob_sql, or in a file whose path the field holds.
//
// Documents are written into the form's private folder under a plain file
// name made from the key text and the extension, and handed to the desktop's
// opener; files that would run as programs are not opened.

#include "dataform/dbchild.h"

#include "dataform/ctrl_classes.h"

#include "core/config.h"
#include "core/dm_data.h"
#include "core/globals.h"
#include "platform/data/provider.h"
#include "platform/sys/messages.h"
#include "platform/sys/process.h"
#include "platform/ui/data_controls.h"
#include "shell/dialogs.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>

#include <exception>

namespace {

// True for the Picture kind alone; an image editor also shows pictures but is a different kind and
// is handled apart.
bool is_picture_field(const TField_property_rec* rec)
{
    return ctrl_class_of(rec).kind == CtrlKind::Picture;
}

// Entries are lower case and without a dot, matching what blob_is_program compares; a new one must
// follow that form.
const QStringList& program_suffixes()
{
    static const QStringList list{
        QStringLiteral("desktop"), QStringLiteral("sh"),   QStringLiteral("bash"),    QStringLiteral("zsh"),
        QStringLiteral("csh"),     QStringLiteral("ksh"),  QStringLiteral("run"),     QStringLiteral("bin"),
        QStringLiteral("appimage"), QStringLiteral("exe"), QStringLiteral("com"),     QStringLiteral("bat"),
        QStringLiteral("cmd"),     QStringLiteral("msi"),  QStringLiteral("scr"),     QStringLiteral("pif"),
        QStringLiteral("vbs"),     QStringLiteral("js"),   QStringLiteral("jse"),     QStringLiteral("wsf"),
        QStringLiteral("ps1"),     QStringLiteral("jar"),  QStringLiteral("py"),      QStringLiteral("pl"),
        QStringLiteral("rb"),      QStringLiteral("so"),   QStringLiteral("deb"),     QStringLiteral("rpm"),
        QStringLiteral("lnk"),     QStringLiteral("url"),  QStringLiteral("command"), QStringLiteral("action"),
        QStringLiteral("apk"),     QStringLiteral("elf"),  QStringLiteral("out"),     QStringLiteral("x86_64")};
    return list;
}

// Clicks on document boxes, which have no click signals of their own.
class Blob_filter : public QObject {
public:
    // The form is the parent, so Qt deletes the filter together with it and m_form stays valid for
    // the filter's lifetime.
    explicit Blob_filter(TF_dbchild* form) : QObject(form), m_form(form) {}
    // A true result from blob_event ends the event here; otherwise the default filter answers and
    // the control gets it as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return m_form->blob_event(watched, event) || QObject::eventFilter(watched, event);
    }

private:
    TF_dbchild* m_form;
};

} // namespace

// Judges by the last suffix of the name, then by the first bytes, so a program renamed to
// "report.txt" is still recognised by its signature. With an empty head the suffix alone decides.
bool blob_is_program(const QString& file_name, const QByteArray& head)
{
    const QString suffix = QFileInfo(file_name).suffix().toLower();
    if (program_suffixes().contains(suffix))
        return true;
    // The ELF literal is split on purpose: written as one string, the hex escape would take the E
    // as a further hex digit.
    return head.startsWith("#!") || head.startsWith("\x7f" "ELF") || head.startsWith("MZ");
}

// Builds a plain file name: key "+A01/7" with extension ".PDF" gives "+A01_7.pdf". The plus sign
// is kept because get_blob_key joins the key values with it. Dots in the key become underscores,
// so the sole dot is the one put before the extension.
QString blob_temp_name(const QString& key, const QString& ext)
{
    // Only characters that cannot leave the folder or hide the name.
    static const QRegularExpression bad(QStringLiteral("[^\\w+\\-\\x{4e00}-\\x{9fff}]"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    QString base = key;
    base.replace(bad, QStringLiteral("_"));
    while (base.startsWith(u'.'))
        base.remove(0, 1);
    base = base.left(100);
    // An empty key still needs a file name.
    if (base.isEmpty())
        base = QStringLiteral("temp");
    QString e = ext.trimmed();
    while (e.startsWith(u'.'))
        e.remove(0, 1);
    // An extension must be one to ten ASCII letters or digits. Something like "tar.gz" or "a/b"
    // fails, and the name goes without an extension.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    if (!plain.match(e).hasMatch())
        return base;
    return base + u'.' + e.toLower();
}

// Hands out a reference to one shared function, so assigning to it replaces the file dialog for
// all forms. Callers treat an empty result as cancelled; the flag chooses between saving and
// opening.
std::function<QString(QWidget*, const QString&, bool)>& TF_dbchild::blob_file_dialog()
{
    static std::function<QString(QWidget*, const QString&, bool)> dialog = [](QWidget* parent,
                                                                              const QString& caption, bool save) {
        return save ? QFileDialog::getSaveFileName(parent, caption) : QFileDialog::getOpenFileName(parent, caption);
    };
    return dialog;
}

// --- records and keys ------------------------------------------------------------------------

TField_property_rec* TF_dbchild::blob_field_of(QWidget* ctrl)
{
    if (!ctrl)
        return nullptr;
    const QString name = ctrl->objectName();
    // The field number is what follows the first underscore, so "img_mat_pic" names the field
    // mat_pic with its own underscore intact. A name without an underscore belongs to no field.
    const qsizetype cut = name.indexOf(u'_');
    if (cut < 0)
        return nullptr;
    // The control's tag holds the table number: tag 1 becomes "01", the two-digit form used for
    // table_no.
    const QString table_no = QStringLiteral("%1").arg(ctrl->property("tag").toInt(), 2, 10, QLatin1Char('0'));
    return get_field_property(table_no, name.mid(cut + 1));
}

// Joins the row's values of the blob_key fields into one text, which names temporary files and
// tells refresh_vimg_fields whether the row's picture has changed. With "mat_no,cur_no" and the
// values A1 and USD the result is "+A1+USD". Without the option it is empty; a field missing from
// the row throws.
QString TF_dbchild::get_blob_key(TField_property_rec* rec)
{
    const QString keys = rec ? rec->option(QStringLiteral("blob_key")) : QString();
    if (keys.trimmed().isEmpty())
        return QString();
    Ttable_property_rec* table = get_table_property(rec->table_no);
    rv::Dataset* ds = table ? table->dataset : nullptr;
    QString text;
    for (const QString& item : keys.split(u',', Qt::SkipEmptyParts)) {
        // An item may read "field:column"; the row is read by the part before the colon, and the
        // store's column plays no role in the key.
        const QString f = item.section(u':', 0, 0).trimmed();
        rv::Field* field = ds ? ds->findField(f) : nullptr;
        if (!field)
            throw rv::Error(QStringLiteral("BLOB关建字段有误!"));
        text += u'+' + field->asString().trimmed();
    }
    return text;
}

// Fills the key columns of a store row just appended by load_blob_file, so that blob_sql can find
// it again for this record. The store must be in an editable state.
void TF_dbchild::fill_blob_keys(TField_property_rec* rec, rv::Dataset* store)
{
    Ttable_property_rec* table = get_table_property(rec->table_no);
    rv::Dataset* ds = table ? table->dataset : nullptr;
    const QString keys = rec->option(QStringLiteral("blob_key"));
    // Without blob_key the field itself is the key: its text in the row is copied to the column of
    // the same name in the store.
    if (keys.trimmed().isEmpty()) {
        rv::Field* to = store->findField(rec->field_no);
        rv::Field* from = ds ? ds->findField(rec->field_no) : nullptr;
        if (!to)
            throw rv::Error(QStringLiteral("BLOB关建字段有误!"));
        to->setAsString(from ? from->asString().trimmed() : QString());
        return;
    }
    for (const QString& item : keys.split(u',', Qt::SkipEmptyParts)) {
        const QString f = item.section(u':', 0, 0).trimmed();
        // "mat_no:item" copies the row's mat_no into the store's item; a plain "mat_no" uses the
        // same name on both sides.
        const QString c = item.contains(u':') ? item.section(u':', 1).trimmed() : f;
        rv::Field* from = ds ? ds->findField(f) : nullptr;
        if (!from && !item.contains(u':'))
            throw rv::Error(QStringLiteral("BLOB关建字段不存在!"));
        rv::Field* to = store->findField(c);
        if (!to || !from)
            throw rv::Error(QStringLiteral("BLOB关建字段有误!"));
        // Copies the value with its type, not its text, so numbers and dates arrive unchanged.
        to->setValue(from->value());
    }
}

// The field of the row that holds the content itself (written back with it).
static rv::Field* row_blob_field(TF_dbchild& form, TField_property_rec* rec)
{
    Ttable_property_rec* table = form.get_table_property(rec->table_no);
    rv::Field* f = table && table->dataset ? table->dataset->findField(rec->field_no) : nullptr;
    // A field that is not written back with the row yields null, which sends show_blob and
    // load_blob_file to the blob_sql store instead.
    return f && f->providerFlags().testFlag(rv::ProviderFlag::InUpdate) ? f : nullptr;
}

// The store's command opened with the row's values for its parameters.
static void open_store(TF_dbchild& form, TField_property_rec* rec, const QString& sql)
{
    // dbs is shared through Dm_Data, so a command left open is closed before the new one is set.
    // Whoever calls this has to close it again.
    rv::ClientDataset& dbs = Dm_Data->dbs;
    dbs.close();
    dbs.setCommandText(sql);
    Ttable_property_rec* table = form.get_table_property(rec->table_no);
    // The parameters are there once the command text is set. "@mat_no" takes the row's field
    // mat_no; a name with no such field gets a null value.
    for (rv::db::Param& p : dbs.params()) {
        const QString name = p.name.startsWith(u'@') ? p.name.mid(1) : p.name;
        rv::Field* f = table && table->dataset ? table->dataset->findField(name) : nullptr;
        p.setValue(f ? f->value() : QVariant());
    }
    dbs.open();
}

// --- placeholders and showing ------------------------------------------------------------------

void TF_dbchild::draw_blob_placeholder(QWidget* image, TField_property_rec* rec)
{
    auto* box = qobject_cast<rv::ImageBox*>(image);
    // A DataImage draws the field it is bound to and takes no placeholder.
    if (!box || qobject_cast<rv::DataImage*>(image) || !rec)
        return;
    // The two texts tell an empty content from one that has not been asked for yet; blob_shown
    // makes the difference.
    box->showPlaceholder(rec->blob_shown ? QStringLiteral("无内容...") : QStringLiteral("未显示,双击显示..."));
}

// Prepares the picture and document controls: placeholders, handlers, following of the row and the
// popup menus. It can be called again, since handlers, row following and menus are each marked
// once attached, while the placeholders are drawn anew.
void TF_dbchild::clear_image_placeholders()
{
    if (!field_props)
        return;
    for (const auto& rec : *field_props) {
        const Tctrl_class& cls = ctrl_class_of(rec.get());
        if (!cls.blob() || !rec->ctrl)
            continue;
        if (cls.picture_box)
            draw_blob_placeholder(rec->ctrl, rec.get());
        attach_blob_handlers(rec->ctrl);
        // A shown picture follows the row: the row moved to, and the row
        // under the cursor after a change of the rows as a whole (a new
        // row, a cancel, rows put in while the controls were held), which
        // moves no cursor the user sees as a scroll. The key decides
        // whether the picture is read again.
        Ttable_property_rec* table = get_table_property(rec->table_no);
        // The mark sits on the data source, so several pictures of one table share a single pair
        // of connections; refresh_vimg_fields then goes through all pictures of that table.
        if (cls.kind == CtrlKind::Picture && table && table->data_source
            && !table->data_source->property("rv_vimg_follow").toBool()) {
            table->data_source->setProperty("rv_vimg_follow", true);
            // Copied by value into the lambda, which outlives this loop.
            const QString table_no = table->table_no;
            const auto follow = [this, table_no] { refresh_vimg_fields(table_no); };
            connect(table->data_source, &rv::DataSource::scrolled, this, follow);
            connect(table->data_source, &rv::DataSource::dataChanged, this, follow);
        }
    }
    // The flag is set even if a menu or action is absent, so the menus must exist by the first
    // call.
    if (!blob_menu_attached) {
        blob_menu_attached = true;
        if (QAction* down = p_select ? p_select->findChild<QAction*>(QStringLiteral("P_down")) : nullptr)
            connect(down, &QAction::triggered, this, [this] { P_downClick(); });
        if (QAction* out = p_img ? p_img->findChild<QAction*>(QStringLiteral("p_output_img")) : nullptr)
            connect(out, &QAction::triggered, this, [this] { p_output_imgClick(); });
    }
}

// The mark on the control keeps a second call from connecting again, which would run each handler
// twice per click. blob_event relies on the same mark.
void TF_dbchild::attach_blob_handlers(QWidget* ctrl)
{
    if (!ctrl || ctrl->property("rv_blob_attached").toBool())
        return;
    ctrl->setProperty("rv_blob_attached", true);
    if (auto* box = qobject_cast<rv::ImageBox*>(ctrl)) {
        connect(box, &rv::ImageBox::clicked, this, [this, box](Qt::KeyboardModifiers m) { blobfield_click(box, m); });
        connect(box, &rv::ImageBox::mousePressed, this,
                [this, box](Qt::MouseButton b, Qt::KeyboardModifiers m, bool dbl) { blobfield_MouseDown(box, b, m, dbl); });
        // The toggle between shown and hidden is left out for a DataImage, which shows its own
        // field.
        if (!qobject_cast<rv::DataImage*>(ctrl))
            connect(box, &rv::ImageBox::doubleClicked, this, [this, box] { blobfield_dbclick(box); });
        // Remembers which box the popup menu was opened on, for p_output_imgClick.
        connect(box, &QWidget::customContextMenuRequested, this, [this, box] { img_popup_ctrl = box; });
        return;
    }
    // One filter, created at first need, serves the controls that are not image boxes.
    if (!blob_filter)
        blob_filter = new Blob_filter(this);
    ctrl->installEventFilter(blob_filter);
}

// Turns raw mouse events of document boxes into the calls an image box makes through its signals.
// A release is passed on to the control as well, a double click is consumed.
bool TF_dbchild::blob_event(QObject* watched, QEvent* event)
{
    auto* ctrl = qobject_cast<QWidget*>(watched);
    if (!ctrl || !ctrl->property("rv_blob_attached").toBool())
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        blobfield_click(ctrl, QGuiApplication::keyboardModifiers());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        blobfield_MouseDown(ctrl, Qt::LeftButton, QGuiApplication::keyboardModifiers(), true);
        blobfield_dbclick(ctrl);
        return true;
    }
    return false;
}

void TF_dbchild::open_blob_file(const QString& path)
{
    QFile f(path);
    QByteArray head;
    // Four bytes cover the longest signature tested. If the file cannot be read, head stays empty
    // and the name alone is judged.
    if (f.open(QIODevice::ReadOnly))
        head = f.read(4);
    if (blob_is_program(path, head)) {
        rv::msg::error(QStringLiteral("该类型的文件不允许直接打开:") + QFileInfo(path).fileName());
        return;
    }
    if (!rv::shell_open(path))
        rv::msg::error(QStringLiteral("没有可以打开该文件的程序:") + path);
}

// Writes the content to the form's private folder and hands it to the desktop's opener. Content
// taken from the row or store arrives here; a file named by its path goes through open_blob_file.
void TF_dbchild::open_blob_content(TField_property_rec* rec, const QByteArray& content, const QString& ext)
{
    if (content.isEmpty()) {
        rv::msg::info(QStringLiteral("空白内容!"));
        return;
    }
    if (local_folder.isEmpty()) {
        rv::msg::error(QStringLiteral("临时目录不可用,不能打开该内容!"));
        return;
    }
    const QString key = rec->options ? get_blob_key(rec) : QString();
    const QString name = blob_temp_name(key.isEmpty() ? QStringLiteral("temp") : key, ext);
    // Judged by the built name, since the extension comes from data: ".SH" ends up as ".sh" and is
    // refused, as is content beginning with a program signature.
    if (blob_is_program(name, content.left(4))) {
        rv::msg::error(QStringLiteral("该类型的文件不允许直接打开:") + name);
        return;
    }
    const QString path = QDir(local_folder).filePath(name);
    // The same key gives the same name, so a copy from an earlier opening is removed before the
    // new one is written.
    QFile::remove(path);
    QFile out(path);
    // A short write counts as a failure, so a partly written document is not opened.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size()) {
        rv::msg::error(QStringLiteral("写入文件失败:") + path);
        return;
    }
    // Owner read and write, with no execute permission.
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // Closing flushes the buffered data; the opener could otherwise read an incomplete file.
    out.close();
    if (!rv::shell_open(path))
        rv::msg::error(QStringLiteral("没有可以打开该文件的程序:") + path);
}

// Gets the content from the row, or from the store when the row does not hold it, and then shows
// it: bytes go to the picture box or a temporary file, anything else is taken as a path. Fields
// the user may not see are passed over silently. after_load is set by load_blob_file after a
// successful write.
void TF_dbchild::show_blob(QWidget* ctrl, TField_property_rec* rec, bool after_load)
{
    if (!ctrl || !rec || !rec->can_show || !Dm_Data)
        return;
    QVariant content;
    bool blob = false;
    QString ext;
    const QString ext_field = rec->option(QStringLiteral("ext_field")).trimmed();
    Ttable_property_rec* table = get_table_property(rec->table_no);
    if (rv::Field* f = row_blob_field(*this, rec)) {
        // The field's type, not its content, chooses between bytes and path, so an empty blob is
        // still treated as a blob.
        blob = f->isBlob();
        content = f->isNull() ? QVariant() : f->value();
        if (rv::Field* e = !ext_field.isEmpty() && table ? table->dataset->findField(ext_field) : nullptr)
            ext = e->asString().trimmed();
    } else {
        const QString sql = rec->option(QStringLiteral("blob_sql"));
        if (sql.trimmed().isEmpty())
            return;
        QString command = sql;
        try {
            open_store(*this, rec, sql);
            rv::Field* f = Dm_Data->dbs.findField(rec->field_no);
            blob = f && f->isBlob();
            // No row in the store leaves the content empty while blob stays true, which ends in
            // the placeholder or the message for blank content.
            if (f && !Dm_Data->dbs.isEmpty())
                content = f->isNull() ? QVariant() : f->value();
            if (rv::Field* e = !ext_field.isEmpty() ? Dm_Data->dbs.findField(ext_field) : nullptr)
                ext = e->asString().trimmed();
            Dm_Data->dbs.close();
        } catch (const std::exception& e) {
            // The shared dataset is closed on the failing way too, before the message is shown.
            Dm_Data->dbs.close();
            rv::msg::error(lang_msg(QStringLiteral("opr_err")) + u'\n' + rv::error_text(e) + u'\n' + command);
            return;
        }
        // After a load into the store, a bound image gets the content read back put into its own
        // field, because the load itself wrote to the store and not to the row.
        if (after_load && blob)
            if (auto* image = qobject_cast<rv::DataImage*>(ctrl); image && image->field())
                image->field()->setValue(content);
    }
    auto* box = qobject_cast<rv::ImageBox*>(ctrl);
    if (blob) {
        if (qobject_cast<rv::DataImage*>(ctrl))
            return; // it shows its own field
        if (box) {
            // Bytes are drawn for the Picture kind alone; other boxes are left as they are.
            if (!is_picture_field(rec))
                return;
            // Cleared first, so empty or unreadable content does not leave the previous row's
            // picture standing.
            box->clearPicture();
            if (!content.toByteArray().isEmpty() && box->setPictureBytes(content.toByteArray()))
                return;
            draw_blob_placeholder(box, rec);
            return;
        }
        open_blob_content(rec, content.toByteArray(), ext);
        return;
    }
    // A path.
    const QString path = content.toString().trimmed();
    // A folder or a missing file fails this test and falls through to the placeholder or the
    // message below.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        if (box) {
            if (!box->loadPicture(path)) {
                rv::msg::error(QStringLiteral("图片读取失败:") + path);
                draw_blob_placeholder(box, rec);
            }
            return;
        }
        open_blob_file(path);
        return;
    }
    if (box)
        draw_blob_placeholder(box, rec);
    else
        rv::msg::error(QStringLiteral("文件不存在:") + path);
}

void TF_dbchild::show_blob_viewer(TField_property_rec* rec, rv::DataSource* source)
{
    const Tctrl_class& cls = ctrl_class_of(rec);
    if (!rec || !cls.blob())
        return;
    if (cls.document) {
        // Documents have no viewer and are opened directly. For a field without a control the form
        // stands in: it passes the null test in show_blob and, not being an image box, leads to
        // the opener.
        show_blob(rec->ctrl ? rec->ctrl.data() : this, rec, false);
        return;
    }
    Timg_field_ref ref;
    ref.table_no = rec->table_no;
    ref.field_no = rec->field_no;
    ref.image_field = cls.kind == CtrlKind::ImageEditor;
    ref.field_name = rec->field_no;
    ref.control = rec->ctrl;
    // One viewer at a time: the former one is deleted before the new one is made.
    delete img_viewer.data();
    auto* viewer = new TF_img(this, source, &ref);
    // Closing the window deletes the viewer, so img_viewer has to become null with it, or the
    // delete on the next call would hit freed memory.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    img_viewer = viewer;
    viewer->show();
}

// Shows the pictures of one table again after the row moved or changed. Scrolls and data changes
// both arrive here, often for the same row, so the key last shown is kept per field and a repeat
// of "+A1" reads nothing. Hidden pictures are skipped.
void TF_dbchild::refresh_vimg_fields(const QString& table_no)
{
    if (!field_props)
        return;
    for (const auto& rec : *field_props) {
        if (rec->table_no != table_no || !is_picture_field(rec.get()) || !rec->blob_shown)
            continue;
        if (!qobject_cast<rv::ImageBox*>(rec->ctrl.data()))
            continue;
        QString key;
        try {
            key = get_blob_key(rec.get());
        } catch (const std::exception& e) {
            rv::msg::error(rv::error_text(e));
            // A bad key setting is reported and the other pictures are still refreshed.
            continue;
        }
        QString& shown = blob_key_values[rec.get()];
        // An empty key says nothing about the row, so a field without blob_key is read again at
        // each call.
        if (!key.isEmpty() && key == shown)
            continue;
        // Stored before the read, so a failing read is not repeated with each further change of
        // the same row.
        shown = key;
        show_blob(rec->ctrl, rec.get(), false);
    }
}

void TF_dbchild::toggle_blob_view(TField_property_rec* rec)
{
    if (!rec)
        return;
    auto* box = qobject_cast<rv::ImageBox*>(rec->ctrl.data());
    // Hiding applies to an unbound image box that is currently shown; other controls go on to be
    // shown again.
    if (box && !qobject_cast<rv::DataImage*>(box) && rec->options && rec->blob_shown) {
        rec->blob_shown = false;
        draw_blob_placeholder(box, rec);
        return;
    }
    rec->blob_shown = true;
    // Forgetting the key forces the read. Hidden and shown again on the same row, the key is still
    // "+A1", and refresh_vimg_fields would otherwise skip the field and leave the placeholder.
    blob_key_values[rec].clear();
    refresh_vimg_fields(rec->table_no);
}

// --- loading a file ----------------------------------------------------------------------------

bool TF_dbchild::load_blob_file(QWidget* ctrl, const QString& file, TField_property_rec* rec)
{
    // An empty file name is valid and means that the content is to be removed; a name that is no
    // existing file is refused. The result is true once the row or the store has taken the change.
    if (!file.isEmpty() && !QFileInfo(file).isFile()) {
        rv::msg::error(lang_msg(QStringLiteral("file_noexists")));
        return false;
    }
    if (!rec || !rec->can_show || !Dm_Data)
        return false;
    // The edit right is tested here, so loading and clearing through blobfield_click both pass it.
    if (!rec->can_edit) {
        rv::msg::error(QStringLiteral("你没有权限修改该内容!"));
        return false;
    }
    QByteArray bytes;
    if (!file.isEmpty()) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            rv::msg::error(lang_msg(QStringLiteral("file_noexists")));
            return false;
        }
        bytes = in.readAll();
        // A picture bound for an image box is decoded first, which refuses files that are no
        // image, and is stored as JPEG whatever its source format. Other fields keep the file's
        // bytes as they are.
        if (is_picture_field(rec) && qobject_cast<rv::ImageBox*>(ctrl)) {
            QImage picture;
            if (!picture.loadFromData(bytes)) {
                rv::msg::error(QStringLiteral("图片读取失败:") + file);
                return false;
            }
            bytes = rv::DataImage::encodeJpeg(picture, 90);
        }
    }
    // Kept with its dot, as in ".PDF" for "scan.PDF", or empty if the file has no suffix;
    // blob_temp_name drops the dot when the document is opened.
    const QString suffix = file.isEmpty() || QFileInfo(file).suffix().isEmpty()
                               ? QString()
                               : u'.' + QFileInfo(file).suffix();
    const QString ext_field = rec->option(QStringLiteral("ext_field")).trimmed();
    // Writes the content into either the row or the store. It leaves posting to the caller.
    const auto put = [&](rv::Dataset* ds, rv::Field* target) {
        // A dataset already in edit or insert stays in that state, so a new row is not disturbed.
        if (ds->state() != rv::DatasetState::Edit && ds->state() != rv::DatasetState::Insert)
            ds->edit();
        // A field that is not a blob keeps the file's path, and an empty path clears it.
        if (!target->isBlob()) {
            target->setAsString(file);
            return;
        }
        if (file.isEmpty()) {
            target->clear();
            return;
        }
        target->setValue(bytes);
        // The extension is saved beside the bytes, which carry no name, so show_blob can later
        // give the temporary file a fitting one.
        if (rv::Field* e = ext_field.isEmpty() ? nullptr : ds->findField(ext_field))
            e->setAsString(suffix);
    };
    // Content held by the row is only put into the edited row here and is saved along with it;
    // cancelling the row drops it.
    if (rv::Field* target = row_blob_field(*this, rec)) {
        put(target->dataset(), target);
        blob_changed = true;
    } else {
        // Content in the store is written and applied at once, independent of the row's own
        // saving.
        const QString sql = rec->option(QStringLiteral("blob_sql"));
        if (sql.trimmed().isEmpty())
            return false;
        rv::ClientDataset& dbs = Dm_Data->dbs;
        try {
            open_store(*this, rec, sql);
            rv::Field* target = dbs.findField(rec->field_no);
            if (!target)
                throw rv::Error(QStringLiteral("BLOB关建字段有误!"));
            if (dbs.isEmpty()) {
                dbs.append();
                // Keys go in before the content. Without blob_key both use the column field_no, so
                // in the other order the key text would overwrite what was loaded.
                fill_blob_keys(rec, &dbs);
            } else {
                dbs.edit();
            }
            put(&dbs, target);
            dbs.post();
            // Posting keeps the change in the client dataset; applying sends it on to the
            // database.
            dbs.applyUpdates();
            dbs.close();
            blob_changed = true;
        } catch (const std::exception& e) {
            // An open edit is cancelled and pending changes are dropped, so that the shared
            // dataset does not carry them into its next use.
            if (dbs.active()) {
                if (dbs.state() != rv::DatasetState::Browse)
                    dbs.cancel();
                dbs.cancelUpdates();
                dbs.close();
            }
            rv::msg::error(lang_msg(QStringLiteral("opr_err")) + u'\n' + rv::error_text(e) + u'\n' + sql);
            return false;
        }
    }
    // Read back through show_blob, so the box shows what was stored.
    if (qobject_cast<rv::ImageBox*>(ctrl) && ctrl_class_of(rec).picture)
        show_blob(ctrl, rec, true);
    return true;
}

// --- handlers ------------------------------------------------------------------------------------

void TF_dbchild::blobfield_click(QWidget* ctrl, Qt::KeyboardModifiers modifiers)
{
    // A plain click chooses a file to load, Ctrl clears the content after a question, and Shift
    // opens the viewer. Viewing works in any state, the other two while the record is being edited
    // or inserted.
    TField_property_rec* rec = blob_field_of(ctrl);
    if (!rec)
        return;
    // Set before the modifiers are looked at, because P_downClick works on the field clicked last.
    cur_blob_field = rec;
    if (modifiers & Qt::ShiftModifier) {
        Ttable_property_rec* table = get_table_property(rec->table_no);
        show_blob_viewer(rec, table ? table->data_source : nullptr);
        return;
    }
    Ttable_property_rec* table = get_table_property(rec->table_no);
    rv::Dataset* ds = table ? table->dataset : nullptr;
    // Either the form's state or the dataset's own state is enough. For an insert the field must
    // be enabled as well; load_blob_file tests can_edit in both cases.
    const bool editing = edit_state == es_modify || (ds && ds->state() == rv::DatasetState::Edit);
    const bool inserting = (edit_state == es_insert || (ds && ds->state() == rv::DatasetState::Insert)) && rec->enabled;
    if (!editing && !inserting)
        return;
    if (modifiers & Qt::ControlModifier) {
        if (rv::msg::box(lang_msg(QStringLiteral("blob_del")), rv::msg::caption_of(rv::msg::Kind::Question),
                         rv::msg::Kind::Question, rv::msg::Buttons::YesNo)
            == rv::msg::Result::Yes)
            load_blob_file(ctrl, QString(), rec);
        return;
    }
    const QString file = blob_file_dialog()(this, rec->field_nm, false);
    if (file.isEmpty())
        return;
    // Newly loaded content counts as shown, so the picture follows the row from now on.
    rec->blob_shown = true;
    load_blob_file(ctrl, file, rec);
}

// Reacts to a left double click alone and shows the content directly, without touching blob_shown.
void TF_dbchild::blobfield_MouseDown(QWidget* ctrl, Qt::MouseButton button, Qt::KeyboardModifiers /*modifiers*/,
                                     bool double_click)
{
    if (button != Qt::LeftButton || !double_click || !cur_table || !ctrl)
        return;
    const QString name = ctrl->objectName();
    // The field is looked up in the current table, not by the control's tag as in blob_field_of.
    // Without an underscore indexOf gives -1, so the whole name is taken as the field number.
    TField_property_rec* rec = get_field_property(cur_table->table_no, name.mid(name.indexOf(u'_') + 1));
    if (!rec)
        return;
    cur_blob_field = rec;
    show_blob(ctrl, rec, false);
}

// Finds the field by the control's own tag and name, then switches it between shown and hidden.
void TF_dbchild::blobfield_dbclick(QWidget* ctrl)
{
    TField_property_rec* rec = blob_field_of(ctrl);
    if (!rec)
        return;
    cur_blob_field = rec;
    toggle_blob_view(rec);
}

void TF_dbchild::P_downClick()
{
    if (!cur_blob_field)
        return;
    // Saves bytes held by the row itself; a field kept in the store or holding a path has nothing
    // to save here.
    rv::Field* f = row_blob_field(*this, cur_blob_field);
    if (!f || !f->isBlob())
        return;
    const QString file = blob_file_dialog()(this, cur_blob_field->field_nm, true);
    if (file.isEmpty())
        return;
    // Written beside the file and renamed over it once whole: a disk that
    // cannot take it all leaves the file the user named as it was.
    QSaveFile out(file);
    const QByteArray bytes = f->value().toByteArray();
    // commit does the renaming, and a short write never reaches it, so the target file keeps its
    // old content.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        rv::msg::error(QStringLiteral("写入文件失败:") + file);
}

void TF_dbchild::p_output_imgClick()
{
    // The box was noted when its popup menu opened. The export takes the picture as it stands in
    // the box, so a placeholder gives nothing to save.
    auto* box = qobject_cast<rv::ImageBox*>(img_popup_ctrl.data());
    if (!box || !box->hasPicture())
        return;
    QString file = blob_file_dialog()(this, QStringLiteral("导出图片"), true);
    if (file.isEmpty())
        return;
    // Looks at the file name without its folder: "photo" becomes "photo.jpg", "photo.png" stays,
    // and a dot in a folder name does not count.
    if (!QFileInfo(file).fileName().contains(u'.'))
        file += QStringLiteral(".jpg");
    if (!box->savePicture(file))
        rv::msg::error(QStringLiteral("写入文件失败:") + file);
}
