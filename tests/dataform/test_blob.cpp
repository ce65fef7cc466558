// Picture and document fields of the demo's item master on databases of the
// test's own: pictures loaded, shown on double-click, followed by the row
// and exported; documents written into the form's private folder under a
// plain name and opened through the shell-open hook, programs refused; path
// fields; the separate store and its key errors.

#include "record_fixture.h"

#include "core/sys_data.h"
#include "platform/sys/process.h"
#include "support/bounded_child.h"
#include "platform/ui/data_controls.h"
#include "platform/grid/grid_view.h"
#include "support/clicks.h"
#include "support/full_disk.h"

#include <QBuffer>
#include <QImage>
#include <QProcess>

namespace {

// Both helpers are called without a form or a database, so plain TEST is enough. In the key every
// character that could form a path turns into an underscore: the six characters of "../../" in
// "+../../etc/x" give six underscores, and the slash before x gives one more. An empty key falls
// back to "temp", so there is still a name before the extension.
TEST(BlobNames, TemporaryNamesAndRefusedTypes)
{
    struct Name {
        const char* key;
        const char* ext;
        const char* name;
    };
    // The extension counts with or without its leading point and comes out in lower case: ".PDF"
    // and "pdf" both give "+P001.pdf".
    const Name names[] = {
        {"+P001", "pdf", "+P001.pdf"},
        {"+P001", ".PDF", "+P001.pdf"},
        {"+../../etc/x", "txt", "+______etc_x.txt"},
        {"..", "txt", "__.txt"},
        {"", "txt", "temp.txt"},
        {"+产品/1", "doc", "+产品_1.doc"},
        {"+A", "p df", "+A"},          // an extension that is no plain word is dropped
        {"+A", "../sh", "+A"},
    };
    for (const Name& n : names)
        EXPECT_EQ(blob_temp_name(QString::fromUtf8(n.key), QString::fromUtf8(n.ext)), QString::fromUtf8(n.name)) << n.key;

    struct Type {
        const char* name;
        // The first bytes of the content, checked beside the name: either one alone is enough to
        // make the file a program. "a.SH" is refused for its suffix although it holds "echo",
        // "a.txt" for its "#!" although the suffix is harmless.
        QByteArray head;
        bool program;
    };
    // The ELF literal is split after \x7f because a hex escape takes in all hex digits that
    // follow, and the E would be read as one of them.
    const Type types[] = {
        {"a.pdf", "%PDF", false},     {"a.desktop", "[Des", true}, {"a.SH", "echo", true},
        {"a.exe", "MZxx", true},      {"a.txt", "#!/b", true},     {"a.txt", "\x7f" "ELF", true},
        {"a.txt", "text", false},     {"noext", "data", false},
    };
    for (const Type& t : types)
        EXPECT_EQ(blob_is_program(QString::fromLatin1(t.name), t.head), t.program) << t.name;
}

// Replaces the two places where blob code leaves the process, the shell-open call and the file
// dialog, with answers a test sets beforehand. A test sets shell_answer or dialog_answer, calls
// the form, then reads the paths in opened and the messages in rec.
class Blob : public rctest::RecordTest {
protected:
    void SetUp() override
    {
        RecordTest::SetUp();
        // The hook captures this fixture, so it must be taken out again in TearDown before the
        // fixture is destroyed. Its return value tells the form whether some program opened the
        // file.
        rv::set_shell_open_hook([this](const QString& path) {
            opened << path;
            return shell_answer;
        });
        // The dialog is shared by all forms and is answered the same way for loading and for
        // saving, since the flag and the suggested name are ignored.
        TF_dbchild::blob_file_dialog() = [this](QWidget*, const QString&, bool) { return dialog_answer; };
    }
    void TearDown() override
    {
        rv::set_shell_open_hook(nullptr);
        // A callable without captures is left behind instead of the one holding this fixture; its
        // empty path means no file was chosen.
        TF_dbchild::blob_file_dialog() = [](QWidget*, const QString&, bool) { return QString(); };
        RecordTest::TearDown();
    }

    // Opens program 102 and makes table 01 the current one, as the blob calls work on the current
    // table. A null from open_form is passed on to the caller.
    TF_dbchild* item_form()
    {
        TF_dbchild* f = open_form(program(QStringLiteral("102")));
        if (f)
            f->set_cur_table(f->get_table_property(QStringLiteral("01")));
        return f;
    }
    static TField_property_rec* field(TF_dbchild* f, const char* no)
    {
        return f->get_field_property(QStringLiteral("01"), QString::fromLatin1(no));
    }
    // The 40 by 30 size is what the export test later looks for in the decoded header, so both
    // must change together.
    QString jpeg_file(const char* name, QColor color)
    {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(color);
        const QString path = work.filePath(QString::fromLatin1(name));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(picture.save(path, "JPEG"));
        return path;
    }
    // Brings the form into modify state on one item. A failed ASSERT here leaves this helper and
    // not the calling test.
    static void edit_item(TF_dbchild* f, const char* item_no)
    {
        ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QString::fromLatin1(item_no)));
        set_edit_state(f, es_modify);
        ASSERT_TRUE(f->record_edit());
        // Calling edit() just from Browse avoids a second edit when record_edit() has already put
        // the dataset into edit state.
        if (f->dbc_m->state() == rv::DatasetState::Browse)
            f->dbc_m->edit();
    }

    // Paths handed to the shell-open hook, in order. Tests that loop over cases clear it before
    // each case.
    QStringList opened;
    // False plays a system where no program takes the file.
    bool shell_answer = true;
    QString dialog_answer;
};

// Takes one picture box through its whole life: load, hide, show, change of row, export and clear.
// The steps build on each other, since blob_shown and the saved picture carry over from one to the
// next.
TEST_F(Blob, PicturesLoadShowOnDoubleClickAndFollowTheRow)
{
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    TField_property_rec* photo = field(f, "PHOTO");
    ASSERT_NE(photo, nullptr);
    auto* box = qobject_cast<rv::ImageBox*>(photo->ctrl.data());
    ASSERT_NE(box, nullptr);
    // Before anything is asked for, the box says that the picture is not displayed, which differs
    // from the text for a row without content.
    EXPECT_EQ(box->placeholder(), QStringLiteral("未显示,双击显示..."));

    // A click while editing asks for a file and loads it.
    edit_item(f, "P001");
    // Must be set before the click, as the dialog is answered inside blobfield_click.
    dialog_answer = jpeg_file("red.jpg", Qt::red);
    f->blobfield_click(box, Qt::NoModifier);
    EXPECT_TRUE(f->blob_changed);
    EXPECT_TRUE(photo->blob_shown);
    EXPECT_TRUE(box->hasPicture());
    // FF D8 opens every JPEG stream, so the field holds the file's own bytes and not a converted
    // bitmap.
    EXPECT_TRUE(f->dbc_m->findField(QStringLiteral("PHOTO"))->value().toByteArray().startsWith("\xff\xd8"));
    ASSERT_TRUE(f->record_save(false)) << last_error.toStdString();

    // The second double-click hides it, the next one shows it again.
    f->blobfield_dbclick(box);
    // The double-click toggles blob_shown; the stored picture is untouched.
    EXPECT_FALSE(photo->blob_shown);
    EXPECT_EQ(box->placeholder(), QStringLiteral("未显示,双击显示..."));
    f->blobfield_dbclick(box);
    EXPECT_TRUE(box->hasPicture());
    // Another row without a picture: the placeholder says so.
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P002")));
    // Moving the dataset is enough to update the box, with no click in between.
    EXPECT_FALSE(box->hasPicture());
    EXPECT_EQ(box->placeholder(), QStringLiteral("无内容..."));
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P001")));
    // blob_shown stayed on while the row had no picture, so coming back displays P001's again.
    EXPECT_TRUE(box->hasPicture());
    // The same key again does not read the picture again.
    box->clearPicture();
    f->refresh_vimg_fields(QStringLiteral("01"));
    // clearPicture() emptied the box alone, so a second read would be seen here as a picture.
    EXPECT_FALSE(box->hasPicture());

    // Exported under a name without a point: ".jpg" is added.
    f->blobfield_dbclick(box);
    // The field still counts as shown after the box was emptied by hand, so the first double-click
    // hides it and this second one reads the picture again.
    f->blobfield_dbclick(box);
    ASSERT_TRUE(box->hasPicture());
    // The export handler takes no argument; it learns which box is meant from img_popup_ctrl.
    f->img_popup_ctrl = box;
    dialog_answer = work.filePath(QStringLiteral("exported"));
    f->p_output_imgClick();
    const QString out = work.filePath(QStringLiteral("exported.jpg"));
    ASSERT_TRUE(QFileInfo::exists(out));
    // A separate decoder reads the exported file, so the check does not rest on the image code
    // that wrote it.
    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-pnm"), out});
    // The exit code means something just after a normal exit, so the end of the process and its
    // status are tested first.
    if (const testsupport::Waited w = testsupport::wait_bounded(djpeg, QStringLiteral("djpeg"));
        w.ended && djpeg.exitStatus() == QProcess::NormalExit) {
        EXPECT_EQ(djpeg.exitCode(), 0);
        // P6 is the binary colour format of PNM, followed by width and height: the 40 by 30
        // picture of jpeg_file.
        EXPECT_TRUE(djpeg.readAllStandardOutput().startsWith("P6\n40 30\n"));
    } else {
        ADD_FAILURE() << "djpeg did not run: " << w.failure.toStdString();
    }

    // Ctrl+click asks before clearing; No keeps the picture.
    edit_item(f, "P001");
    // Answers for the message boxes have to be in place before the click that asks the question.
    rec.answers = {rv::msg::Result::No};
    f->blobfield_click(box, Qt::ControlModifier);
    EXPECT_FALSE(f->dbc_m->findField(QStringLiteral("PHOTO"))->isNull());
    rec.answers = {rv::msg::Result::Yes};
    f->blobfield_click(box, Qt::ControlModifier);
    EXPECT_TRUE(f->dbc_m->findField(QStringLiteral("PHOTO"))->isNull());
    EXPECT_EQ(box->placeholder(), QStringLiteral("无内容..."));
}

// A shown picture belongs to the row under it: a new row, the row a
// cancel goes back to and rows an import adds show their own content (or
// "无内容..."), never the picture of the row shown before.
TEST_F(Blob, AShownPictureFollowsNewAndCancelledRows)
{
    {
        // The picture is written straight into the database before the form opens, so P001 has one
        // from the start and no edit is needed first.
        QImage red(40, 30, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The format is named because a buffer has no file name from which it could be derived.
        ASSERT_TRUE(red.save(&buffer, "JPEG"));
        rv::db::Params p;
        p.add(QStringLiteral("P")).setValue(bytes);
        dm->morvi_erp.execute(QStringLiteral("update DEMO_ITEM set PHOTO=:P where ITEM_NO='P001'"), p);
    }
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    TField_property_rec* photo = field(f, "PHOTO");
    ASSERT_NE(photo, nullptr);
    auto* box = qobject_cast<rv::ImageBox*>(photo->ctrl.data());
    ASSERT_NE(box, nullptr);
    // Real mouse events need visible widgets with room for both the grid and the picture box.
    host.resize(1200, 700);
    f->resize(1200, 700);
    host.show();
    f->show();
    rv::GridView* view = TF_dbchild::grid_view(f->get_table_property(QStringLiteral("01"))->grid);
    ASSERT_NE(view, nullptr);
    QTableView* grid = view->tableView();
    ASSERT_TRUE(grid->isVisible());
    // The user clicks P001's row, double-clicks its picture box to show it.
    const auto click_item = [&](const QString& item_no) {
        // Rows are found by the item number in column 0, trimmed because the stored value may be
        // padded.
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toString().trimmed() == item_no) {
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                                  grid->visualRect(grid->model()->index(r, 0)).center());
                // Without the pause the next click could be joined with this one into a
                // double-click.
                testsupport::wait_past_double_click();
                return;
            }
        ADD_FAILURE() << "no row " << item_no.toStdString();
    };
    click_item(QStringLiteral("P001"));
    ASSERT_EQ(f->dbc_m->findField(QStringLiteral("ITEM_NO"))->asString().trimmed(), QStringLiteral("P001"));
    QTest::mouseDClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->hasPicture());

    // The expectation is read from the current row's PHOTO field, so one check serves a new row, a
    // cancelled one and an imported one, whichever row the dataset ends up on.
    const auto expect_own_picture = [&](const char* step) {
        const bool has = !f->dbc_m->findField(QStringLiteral("PHOTO"))->isNull();
        EXPECT_EQ(box->hasPicture(), has) << step << " on " << f->dbc_m->findField(QStringLiteral("ITEM_NO"))
                                                                    ->asString().toStdString();
        if (!has) {
            EXPECT_EQ(box->placeholder(), QStringLiteral("无内容...")) << step;
        }
    };
    set_edit_state(f, es_insert);
    ASSERT_TRUE(f->record_insert());
    // The new row's PHOTO is null, so P001's picture must have given way to the placeholder.
    expect_own_picture("增加");
    ASSERT_TRUE(f->record_cancel());
    expect_own_picture("取消");

    // Rows put in with the controls held (as an import does) show theirs
    // once the controls are back.
    click_item(QStringLiteral("P001"));
    // A picture has to be on display beforehand, or the check after the import could pass on a box
    // that was empty all along.
    ASSERT_TRUE(box->hasPicture());
    set_edit_state(f, es_insert);
    // While controls are disabled the box hears nothing of the insert and the post;
    // enableControls() has to bring it up to date in one step.
    f->dbc_m->disableControls();
    ASSERT_TRUE(f->record_insert());
    f->dbc_m->findField(QStringLiteral("ITEM_NO"))->setAsString(QStringLiteral("P901"));
    f->dbc_m->findField(QStringLiteral("ITEM_NM"))->setAsString(QStringLiteral("导入的"));
    f->dbc_m->post();
    f->dbc_m->enableControls();
    expect_own_picture("导入");
    ASSERT_TRUE(f->record_cancel());
}

// Each case stores a content and an extension, opens the document and follows the file: written
// and passed to the shell, or refused before anything reaches the disk.
TEST_F(Blob, DocumentsOpenFromThePrivateFolder)
{
    TF_dbchild* f = item_form();
    TField_property_rec* doc = field(f, "DOC_BLOB");
    ASSERT_NE(doc, nullptr);
    ASSERT_FALSE(f->local_folder.isEmpty());
    // Documents are unpacked here, so neither the group nor others may read the folder.
    EXPECT_EQ(QFileInfo(f->local_folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P001")));
    rec.calls.clear();
    // A null field gives the message and never reaches the shell.
    f->show_blob(doc->ctrl, doc, false);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("空白内容!")});
    EXPECT_TRUE(opened.isEmpty());

    const QByteArray pdf = QByteArrayLiteral("%PDF-1.4\n% demo\n");
    struct Case {
        const char* name;
        QByteArray content;
        const char* ext;
        bool shell;
        const char* message; // nullptr: opened without a word
    };
    // The refused cases use extensions of their own, so a file left by the two pdf cases cannot
    // disturb the check that nothing was written.
    const Case cases[] = {
        {"a document", pdf, "pdf", true, nullptr},
        {"nothing opens it", pdf, "pdf", false, "没有可以打开该文件的程序:"},
        {"a desktop file", "[Desktop Entry]\nExec=x\n", "desktop", true, "该类型的文件不允许直接打开:+P001.desktop"},
        {"a script behind a text name", "#!/bin/sh\necho\n", "txt", true, "该类型的文件不允许直接打开:+P001.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        erp_exec(QStringLiteral("update DEMO_ITEM set DOC_EXT='%1' where ITEM_NO='P001'").arg(QString::fromLatin1(c.ext)));
        rv::db::Params p;
        p.add(QStringLiteral("D")).setValue(c.content);
        dm->morvi_erp.execute(QStringLiteral("update DEMO_ITEM set DOC_BLOB=:D where ITEM_NO='P001'"), p);
        // The updates went past the dataset, so it is read again, and P001 is located anew in case
        // the refresh moved the row.
        f->dbc_m->refresh();
        ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P001")));
        opened.clear();
        rec.calls.clear();
        shell_answer = c.shell;
        f->show_blob(doc->ctrl, doc, false);
        const QString path = QDir(f->local_folder).filePath(QStringLiteral("+P001.") + QString::fromLatin1(c.ext));
        // Failing to find a program comes after the file has been written, so this case shares the
        // checks of the successful one.
        if (!c.message || QString::fromUtf8(c.message).startsWith(QStringLiteral("没有"))) {
            EXPECT_EQ(opened, QStringList{path});
            QFile written(path);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(written.readAll(), c.content);
            // The written copy is readable by its owner alone and cannot be executed.
            EXPECT_EQ(written.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOwner), QFile::Permissions());
        } else {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(path));
        }
        // The path is appended just for the case with shell false; the refusals already carry the
        // file name in the table.
        if (c.message)
            EXPECT_EQ(rec.texts(), QStringList{QString::fromUtf8(c.message) + (c.shell ? QString() : path)});
        else
            EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
    }

    // A path field pointing nowhere.
    TField_property_rec* path_field = field(f, "DOC_NAME");
    // DOC_NAME holds a path and not the content, so show_blob has to look for the file itself.
    erp_exec(QStringLiteral("update DEMO_ITEM set DOC_NAME='/nowhere/说明.pdf' where ITEM_NO='P001'"));
    f->dbc_m->refresh();
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P001")));
    rec.calls.clear();
    f->show_blob(path_field->ctrl, path_field, false);
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("文件不存在:/nowhere/说明.pdf")});
}

// "下载" saves the clicked document over a file the user names. On a disk
// that cannot take the whole content the file named stays as it was (no
// partial copy in its place) and the user is told.
TEST_F(Blob, ADownloadThatDoesNotFitKeepsTheFileItWasToReplace)
{
    const QByteArray content(96 * 1024, 'D');
    rv::db::Params p;
    p.add(QStringLiteral("D")).setValue(content);
    dm->morvi_erp.execute(QStringLiteral("update DEMO_ITEM set DOC_BLOB=:D, DOC_EXT='.doc' where ITEM_NO='P001'"), p);
    TF_dbchild* f = item_form();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P001")));
    TField_property_rec* doc = field(f, "DOC_BLOB");
    ASSERT_NE(doc, nullptr);
    host.resize(1200, 700);
    f->resize(1200, 700);
    host.show();
    f->show();
    ASSERT_TRUE(doc->ctrl->isVisible());
    QAction* down = f->p_select->findChild<QAction*>(QStringLiteral("P_down"));
    ASSERT_NE(down, nullptr);

    // The new content of 96 KB and the old file of 16 KB make 112 KB, which leaves room for both
    // at once on 128 KB when the filler is gone.
    testsupport::FullDisk disk(work.filePath(QStringLiteral("disk")), 128 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString older = work.filePath(QStringLiteral("disk/manual.doc"));
    const QByteArray before(16 * 1024, 'o');
    {
        // The block closes the file, so its bytes are on the disk before the rest is filled up.
        QFile out(older);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(before), before.size());
    }
    ASSERT_TRUE(disk.fill_blocks());

    // The user clicks the document's box, then "下载" of the popup.
    QTest::mouseClick(doc->ctrl, Qt::LeftButton);
    // The click records the field in cur_blob_field, from which the popup's action knows what to
    // save.
    EXPECT_EQ(f->cur_blob_field, doc);
    dialog_answer = older;
    rec.calls.clear();
    down->trigger();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("写入文件失败:") + older});
    QFile kept(older);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of bytes.
    EXPECT_TRUE(kept.readAll() == before) << "the file was replaced by a partial copy";
    // A temporary file left from the failed attempt would be listed here too.
    EXPECT_EQ(disk.files(), QStringList{QStringLiteral("manual.doc")});

    // With room, the whole content replaces it.
    disk.free_space();
    rec.calls.clear();
    down->trigger();
    EXPECT_TRUE(rec.calls.isEmpty()) << rec.texts().join(u'|').toStdString();
    // The file has to be opened again: the old handle stands at its end and may still refer to the
    // replaced file.
    kept.close();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == content);
}

// The content lives in a table of its own and is tied to the item by a key. The first half loads
// and shows a document through that table, the second half breaks the key settings one at a time.
TEST_F(Blob, TheSeparateStoreAndItsKeys)
{
    erp_exec(QStringLiteral("create table ITEM_DOC (ITEM_KEY varchar(20) not null primary key, CONTENT blob sub_type binary, "
                            "EXT varchar(10))"));
    TF_dbchild* f = item_form();
    // The field is added to the open form by hand, with the properties that the program definition
    // would otherwise supply.
    TField_property_rec* rec_store = f->add_field_property(QStringLiteral("01"), QStringLiteral("CONTENT"));
    rec_store->ctrl_class = QStringLiteral("ct_blob");
    rec_store->can_show = rec_store->can_edit = true;
    // blob_key pairs a field of the item with a column of the store, ITEM_NO:ITEM_KEY; the same
    // ITEM_NO fills the parameter of blob_sql, and ext_field names a column of the store, not of
    // the item.
    rec_store->options = std::make_unique<QStringList>(
        QStringList{QStringLiteral("blob_sql=select ITEM_KEY, CONTENT, EXT from ITEM_DOC where ITEM_KEY=:ITEM_NO"),
                    QStringLiteral("blob_key=ITEM_NO:ITEM_KEY"), QStringLiteral("ext_field=EXT")});
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P002")));
    const QString file = work.filePath(QStringLiteral("manual.pdf"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("%PDF-1.4 manual");
    }
    // ITEM_DOC is still empty, so loading has to create the row for P002 as well as fill it. No
    // control is needed for that.
    ASSERT_TRUE(f->load_blob_file(nullptr, file, rec_store)) << rec.texts().join(u'|').toStdString();
    EXPECT_EQ(dm->morvi_erp.scalar(QStringLiteral("select EXT from ITEM_DOC where ITEM_KEY='P002'")).toString(),
              QStringLiteral(".pdf"));
    QWidget doc_box;
    f->show_blob(&doc_box, rec_store, false);
    ASSERT_EQ(opened.size(), 1);
    // Key P002 gives "+P002", and the stored ".pdf" is joined without doubling the point.
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("/+P002.pdf"))) << opened[0].toStdString();

    // Key errors.
    struct Case {
        const char* keys;
        const char* error;
    };
    // A single name that does not exist has its own message; in a pair, either half being unknown
    // gives the other one.
    const Case cases[] = {
        {"NOPE", "BLOB关建字段不存在!"},
        {"ITEM_NO:NOPE", "BLOB关建字段有误!"},
        {"NOPE:ITEM_KEY", "BLOB关建字段有误!"},
    };
    // A store in memory with the key column alone, left in insert state by append() so that key
    // values could be written.
    rv::ClientDataset store;
    store.addFieldDef(QStringLiteral("ITEM_KEY"), rv::FieldType::String, 20);
    store.createDataSet();
    store.append();
    for (const Case& c : cases) {
        *rec_store->options = QStringList{QStringLiteral("blob_key=") + QString::fromLatin1(c.keys)};
        try {
            f->fill_blob_keys(rec_store, &store);
            // Reached just when no error was thrown, which is itself the failure.
            ADD_FAILURE() << c.keys;
        } catch (const rv::Error& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.error)) << c.keys;
        }
    }
    *rec_store->options = QStringList{QStringLiteral("blob_key=NOPE")};
    EXPECT_THROW(f->get_blob_key(rec_store), rv::Error);
    *rec_store->options = QStringList{QStringLiteral("blob_key=ITEM_NO,UNIT")};
    // Several keys are separated by commas and each value is put behind a plus sign: P002 and its
    // unit 张 give "+P002+张".
    EXPECT_EQ(f->get_blob_key(rec_store), QStringLiteral("+P002+张"));
}

} // namespace

namespace {

class Collections : public rctest::RecordTest {
protected:
    // Copies the collection tables into the datasets held in memory. It has to run after the
    // test's inserts and before the form opens, or the form would not find the new rows.
    void fill_collections()
    {
        fill(dm->part<TDm_sys_data>().dbc_table_collect, QStringLiteral("select * from p_table_collect where sys_id=5"),
             QString());
        fill(dm->part<TDm_sys_data>().dbc_collect_d, QStringLiteral("select * from p_collect_d where sys_id=5"), QString());
    }
};

// Opening the form adds a collection of size columns for its blob fields and puts the columns
// chosen by the user into the select. The test follows both, from the rows in the tables to the
// data shown.
TEST_F(Collections, PictureSizesAndTheUsersColumns)
{
    sys_exec(QStringLiteral("insert into P_TABLE_COLLECT (SYS_ID, COLLECT_NO, PROGRAM_NO, TABLE_NO, COLLECT_NM, TABLE_NAME) "
                            "values (5, 'C1', 102, '01', '扩展', 'DEMO_ITEM')"));
    // DATA holds an SQL expression that is selected under the name in FIELD_NO.
    sys_exec(QStringLiteral("insert into P_COLLECT_D (SYS_ID, COLLECT_NO, FIELD_NO, FIELD_NM, DATA) values "
                            "(5, 'C1', 'UNIT_UP', '单位大写', 'UPPER(DEMO_ITEM.UNIT)')"));
    // Without DATA the column stands for itself, which later reads "SECRET_NO=SECRET_NO".
    sys_exec(QStringLiteral("insert into P_COLLECT_D (SYS_ID, COLLECT_NO, FIELD_NO, FIELD_NM) values "
                            "(5, 'C1', 'SECRET_NO', '内部码')"));
    // The user chose both and a column no collection defines.
    for (const char* f : {"UNIT_UP", "SECRET_NO", "RDB$DB_KEY"})
        sys_exec(QStringLiteral("insert into P_USER_COLLECT (SYS_ID, PROGRAM_NO, USER_NO, COLLECT_NO, FIELD_NO) values "
                                "(5, 102, 'admin', 'C1', '%1')")
                     .arg(QString::fromLatin1(f)));
    fill_collections();
    TF_dbchild* f = open_form(program(QStringLiteral("102")));
    ASSERT_NE(f, nullptr);
    // One size collection for the five picture and document fields.
    rv::ClientDataset& cd = dm->part<TDm_sys_data>().dbc_collect_d;
    // Any filter left by opening the form would hide rows from the loop below.
    cd.setFiltered(false);
    QStringList sizes;
    for (cd.first(); !cd.eof(); cd.next())
        if (cd.findField(QStringLiteral("collect_no"))->asString().trimmed() == QLatin1String("sys_blob_102_01"))
            sizes << cd.findField(QStringLiteral("field_no"))->asString().trimmed() + u':'
                         + cd.findField(QStringLiteral("field_nm"))->asString().trimmed();
    // Sorted so that the comparison does not depend on the order in which the rows were added.
    sizes.sort();
    EXPECT_EQ(sizes.join(u'|'), QStringLiteral("DOC_BLOB_size:产品文档(KB)|DOC_NAME_size:说明文件(KB)|"
                                               "PHOTO_size:产品照片(KB)|PICTURE_size:图片(KB)|PIC_FILE_size:图片文件(KB)"));
    // Stored as C1 and asked for as c1: the lookup ignores case.
    Tfgroup_property_rec* c = f->get_field_collection(QStringLiteral("c1"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->collect_nm, QStringLiteral("扩展"));
    EXPECT_EQ(*c->fields, (QStringList{"UNIT_UP=UPPER(DEMO_ITEM.UNIT)", "SECRET_NO=SECRET_NO"}));
    ASSERT_NE(f->get_field_collection(QStringLiteral("sys_blob_102_01")), nullptr);
    // The chosen columns are in the select and the rows.
    Ttable_property_rec* t = f->get_table_property(QStringLiteral("01"));
    // The user's columns come first: the expression gets its field number as alias, the plain
    // column gets the table name in front.
    EXPECT_TRUE(t->query_sql.startsWith(QStringLiteral("SELECT UPPER(DEMO_ITEM.UNIT) UNIT_UP, DEMO_ITEM.SECRET_NO,")))
        << t->query_sql.toStdString();
    // A chosen column is taken over just when a collection defines it, so a name put into the
    // user's table alone never reaches the SQL.
    EXPECT_FALSE(t->query_sql.contains(QStringLiteral("RDB$DB_KEY")));
    ASSERT_TRUE(f->dbc_m->active()) << rec.texts().join(u'|').toStdString();
    ASSERT_TRUE(f->dbc_m->locate(QStringLiteral("ITEM_NO"), QStringLiteral("P001")));
    ASSERT_NE(f->dbc_m->findField(QStringLiteral("UNIT_UP")), nullptr);
    // The character has no upper case, so UPPER returns P001's unit unchanged; the point is that
    // the computed column arrives in the rows.
    EXPECT_EQ(f->dbc_m->findField(QStringLiteral("UNIT_UP"))->asString(), QStringLiteral("把"));
}

} // namespace
