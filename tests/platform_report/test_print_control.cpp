// The preview's print command with the report's print control: permission
// and its refusal text, the guard against printing twice, the statement run
// before printing, the print counter, Cancel told from closing, the events,
// and the buttons chosen per print.

#include "helpers.h"

#include "platform/report/file_choice.h"
#include "platform/report/preview.h"
#include "platform/report/print_dialog.h"
#include "platform/sys/messages.h"
#include "support/db.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>

using namespace rpt;

namespace {

// Cancel clicks the dialog's button while Close rejects the dialog directly; the print count
// differs between the two.
enum class Answer { Ok, Cancel, Close };
// What the handler before printing does: not set at all, returning normally, or throwing
// rv::Abort.
enum class Before { None, Allow, Abort };

// One row of the table below: the settings first, then from messages on what is expected, with
// zero or empty as the default. The rows use designated initializers, which C++ requires in
// declaration order, so reordering fields means reordering the rows.
struct PrintCase {
    const char* name;
    bool isMulPrint = true;
    // Copied to the report's Printed flag, which acts as the permission to print.
    bool printed = true;
    Before before = Before::None;
    const char* updateSql = nullptr; // with isbtnPrintUpdate
    std::vector<Answer> answers;     // one print command per answer
    QStringList messages;
    int dialogs = 0;
    int files = 0;
    int afterEvents = 0;
    // The click counter after all commands. In every row it equals the number of dialogs opened,
    // whatever the answers were.
    int counter = 0;
    // Follows the click counter except that Cancel leaves it at its earlier value: OK then Cancel
    // gives a counter of 2 and a print count of 1.
    int rtnPrintCount = 0;
    int marks = 0; // rows the statement before printing wrote
};

// Runs print commands without a visible dialog: a hook answers each one from a queue, and OK
// prints to numbered PDF files that can be counted afterwards.
class PrintControl : public testsupport::DbTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the next statement already uses the connection.
        DbTest::SetUp();
        // Gives the statement before printing something to write to, so a test can tell from the
        // row count whether it ran.
        conn->execute(QStringLiteral("create table print_marks (n integer)"));
        memo(band(report.design(), BandType::ReportTitle, QStringLiteral("T"), 40), QStringLiteral("M"),
             QRectF(0, 0, 300, 30), QStringLiteral("单据 [1+1]"));
        report.prepareReport();
        report.isMulPrint = true;
    }
    // The hook is static and its lambda captures this fixture, so it has to be removed before the
    // fixture is destroyed.
    void TearDown() override { PrintDialog::setExecHook({}); }

    // Answers the print dialogs in turn; OK prints to a new PDF file.
    void answerWith(std::vector<Answer> answers)
    {
        m_answers = std::move(answers);
        PrintDialog::setExecHook([this](PrintDialog& d) {
            ++dialogs;
            copiesEnabled = d.spn_copies->isEnabled();
            // Once the queue is empty a further dialog is cancelled, so an unexpected one prints
            // nothing but still shows up in the dialog count.
            const Answer a = m_answers.empty() ? Answer::Cancel : m_answers.front();
            if (!m_answers.empty())
                m_answers.erase(m_answers.begin());
            switch (a) {
            case Answer::Ok:
                d.cmb_printer->setCurrentIndex(d.cmb_printer->findText(PrintDialog::pdfEntryText()));
                // The number is that of the dialog, not of the print: a cancelled dialog uses one
                // up too. Tests that set dialogs back to 0 start again at out1.pdf and have to
                // delete the old files.
                d.edt_file->setText(dir.filePath(QStringLiteral("out%1.pdf").arg(dialogs)));
                // Zero leaves the field at the value the dialog itself put there.
                if (copies > 0)
                    d.spn_copies->setValue(copies);
                d.bt_ok->click();
                break;
            case Answer::Cancel:
                d.bt_cancel->click();
                break;
            case Answer::Close:
                d.reject(); // the window's close button
                break;
            }
            // The clicks and reject() above have already finished the dialog, so its result code
            // stands in for the one exec() would return.
            return d.result();
        });
    }

    // Looks for the first ten numbers only, which is enough as long as no test opens more dialogs
    // than that. Each existing file adds 1, as a bool converted to int.
    int pdfFiles() const
    {
        int n = 0;
        for (int i = 1; i <= 10; ++i)
            n += QFileInfo::exists(dir.filePath(QStringLiteral("out%1.pdf").arg(i)));
        return n;
    }

    TRMReport report;
    int dialogs = 0;
    bool copiesEnabled = true;
    int copies = 0;

private:
    std::vector<Answer> m_answers;
};

} // namespace

TEST_F(PrintControl, PrintCommandSequences)
{
    const QString refusal = QStringLiteral("您没有权限打印！");
    const QString twice = QStringLiteral("您已经多次点击该按钮");
    const QString sqlFailure = QStringLiteral("打印机连接错误或网络已断开或sql语句错误！");
    // Together the rows fix an order. The handler before printing can stop everything before a
    // dialog opens, and so can the guard against a second print. Permission is checked only after
    // OK, then the statement runs, and a failure of either leaves no file and no device event.
    PrintCase cases[] = {
        {.name = "one print", .answers = {Answer::Ok}, .dialogs = 1, .files = 1, .afterEvents = 1, .counter = 1,
         .rtnPrintCount = 1},
        {.name = "second print refused without isMulPrint", .isMulPrint = false,
         .answers = {Answer::Ok, Answer::Ok}, .messages = {twice}, .dialogs = 1, .files = 1, .afterEvents = 1,
         .counter = 1, .rtnPrintCount = 1},
        {.name = "isMulPrint prints again", .answers = {Answer::Ok, Answer::Ok}, .dialogs = 2, .files = 2,
         .afterEvents = 2, .counter = 2, .rtnPrintCount = 2},
        {.name = "Cancel raises the counter only", .answers = {Answer::Cancel}, .dialogs = 1, .counter = 1,
         .rtnPrintCount = 0},
        {.name = "closing the dialog is no Cancel", .answers = {Answer::Close}, .dialogs = 1, .counter = 1,
         .rtnPrintCount = 1},
        {.name = "cancel after a print keeps the earlier count", .answers = {Answer::Ok, Answer::Cancel},
         .dialogs = 2, .files = 1, .afterEvents = 1, .counter = 2, .rtnPrintCount = 1},
        {.name = "no permission", .printed = false, .answers = {Answer::Ok}, .messages = {refusal}, .dialogs = 1,
         .counter = 1, .rtnPrintCount = 1},
        {.name = "before-print handler allows", .before = Before::Allow, .answers = {Answer::Ok}, .dialogs = 1,
         .files = 1, .afterEvents = 1, .counter = 1, .rtnPrintCount = 1},
        {.name = "before-print handler aborts silently", .before = Before::Abort, .answers = {Answer::Ok}},
        {.name = "statement before printing fails", .updateSql = "update no_such_table set n = 1",
         .answers = {Answer::Ok}, .messages = {sqlFailure}, .dialogs = 1, .counter = 1, .rtnPrintCount = 1},
        {.name = "statement before printing runs", .updateSql = "insert into print_marks values (1)",
         .answers = {Answer::Ok}, .dialogs = 1, .files = 1, .afterEvents = 1, .counter = 1, .rtnPrintCount = 1,
         .marks = 1},
        {.name = "no statement without permission", .printed = false,
         .updateSql = "insert into print_marks values (1)", .answers = {Answer::Ok}, .messages = {refusal},
         .dialogs = 1, .counter = 1, .rtnPrintCount = 1},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        // File numbers restart with each case, so an out2.pdf left by an earlier one would be
        // counted as a print of this one.
        for (int i = 1; i <= 10; ++i)
            QFile::remove(dir.filePath(QStringLiteral("out%1.pdf").arg(i)));
        conn->execute(QStringLiteral("delete from print_marks"));
        dialogs = 0;
        // All cases share one report, so every setting is written anew, including those a case
        // leaves at its default.
        report.isMulPrint = c.isMulPrint;
        report.Printed = c.printed;
        report.isbtnPrintUpdate = c.updateSql != nullptr;
        report.updateSqlstr = c.updateSql ? QString::fromUtf8(c.updateSql) : QString();
        report.rmConnection = conn.get();
        report.rtnPrintCount = 0;
        QStringList events;
        // The previous handler holds references to locals of an iteration that has ended, so it
        // must not remain in place for a case without one.
        report.OnPrintToBeforeEvent = nullptr;
        if (c.before != Before::None)
            report.OnPrintToBeforeEvent = [&, abort = c.before == Before::Abort](TRMCustomReport&) {
                events << QStringLiteral("before");
                if (abort) {
                    // The handler withdraws the permission before it aborts; the check further
                    // down makes sure the preview does not restore it.
                    report.Printed = false;
                    throw rv::Abort();
                }
            };
        int after = 0;
        report.OnPrintToDeviceEvent = [&](TRMCustomReport& r) {
            EXPECT_EQ(&r, &report);
            ++after;
        };
        answerWith(c.answers);
        rv::msg::Recorder rec;
        std::unique_ptr<PreviewWindow> preview(report.createPreview());
        // The case before this one usually left the counter above zero, so this shows that
        // creating a preview resets it.
        EXPECT_EQ(print_click_counter(), 0);
        // A command refused before its dialog takes no answer from the queue; answerWith replaces
        // the remainder for the next case.
        for (size_t i = 0; i < c.answers.size(); ++i)
            preview->printCommand();
        EXPECT_EQ(rec.texts(), c.messages);
        EXPECT_EQ(dialogs, c.dialogs);
        EXPECT_EQ(pdfFiles(), c.files);
        EXPECT_EQ(after, c.afterEvents);
        EXPECT_EQ(print_click_counter(), c.counter);
        EXPECT_EQ(report.rtnPrintCount, c.rtnPrintCount);
        // The loop never resets isPrinted, so the Cancel case, which follows one that printed,
        // also shows that the flag does not carry over from an earlier preview.
        EXPECT_EQ(report.isPrinted, c.files > 0);
        EXPECT_EQ(conn->scalar(QStringLiteral("select count(*) from print_marks")).toInt(), c.marks);
        if (c.before == Before::Abort) {
            EXPECT_FALSE(report.Printed);
        }
        // The refusal is a question box with OK as its only button. The size is asserted first
        // because calls[0] is read next.
        if (!c.printed) {
            ASSERT_EQ(rec.calls.size(), 1);
            EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Question);
            EXPECT_EQ(rec.calls[0].buttons, rv::msg::Buttons::Ok);
        }
    }
}

// The guard belongs to the preview and not to the report: the second command of the first window
// is refused, yet a new window on the same report prints. Three commands thus give one message,
// two dialogs and two files.
TEST_F(PrintControl, ANewPreviewAllowsOnePrintAgain)
{
    report.isMulPrint = false;
    answerWith({Answer::Ok, Answer::Ok, Answer::Ok});
    rv::msg::Recorder rec;
    {
        std::unique_ptr<PreviewWindow> p(report.createPreview());
        p->printCommand();
        p->printCommand();
    }
    std::unique_ptr<PreviewWindow> p(report.createPreview());
    p->printCommand();
    EXPECT_EQ(rec.texts(), QStringList{QStringLiteral("您已经多次点击该按钮")});
    EXPECT_EQ(dialogs, 2);
    EXPECT_EQ(pdfFiles(), 2);
}

TEST_F(PrintControl, CopiesFieldFollowsTheReportAndCopiesPrint)
{
    rv::msg::Recorder rec;
    for (bool enabled : {false, true}) {
        report.PrintCopiesEnable = enabled;
        report.defaultCopies = 3;
        // With the field enabled the user enters 2; with it disabled the dialog is left alone, so
        // the 3 of defaultCopies has to come through.
        copies = enabled ? 2 : 0;
        answerWith({Answer::Ok});
        // Makes this pass print to out1.pdf again; together with the removal below it ensures that
        // pdfinfo reads the file of this pass.
        dialogs = 0;
        QFile::remove(dir.filePath(QStringLiteral("out1.pdf")));
        std::unique_ptr<PreviewWindow> p(report.createPreview());
        p->printCommand();
        EXPECT_EQ(copiesEnabled, enabled);
        // The report has one page, so the page count of the PDF is the number of copies: 3 when
        // disabled, 2 when enabled. The blanks after the label are pdfinfo's own column padding.
        const ToolResult info = run_tool(QStringLiteral("pdfinfo"), {dir.filePath(QStringLiteral("out1.pdf"))});
        // Disabled, the report's own copies print.
        EXPECT_TRUE(QString::fromUtf8(info.out).contains(QStringLiteral("Pages:           %1").arg(enabled ? 2 : 3)))
            << info.out.toStdString();
    }
}

TEST_F(PrintControl, ButtonsAreChosenPerPrint)
{
    // Replaces the whole set instead of adding to it, which is what leaves the print, save and
    // export buttons out.
    report.previewButtons = PreviewButton::Zoom | PreviewButton::Exit | PreviewButton::Navigator;
    answerWith({Answer::Ok});
    std::unique_ptr<PreviewWindow> p(report.createPreview());
    for (PreviewButton b : {PreviewButton::Print, PreviewButton::Save, PreviewButton::Export, PreviewButton::SaveToXls})
        EXPECT_FALSE(p->buttonVisible(b));
    EXPECT_TRUE(p->buttonVisible(PreviewButton::Navigator));
    // Without its button the print command does nothing.
    p->printCommand();
    EXPECT_EQ(dialogs, 0);

    report.previewButtons |= PreviewButton::Print | PreviewButton::Export;
    // The changed set is checked on a new preview, not on the one already open.
    std::unique_ptr<PreviewWindow> q(report.createPreview());
    EXPECT_TRUE(q->buttonVisible(PreviewButton::Print));
    EXPECT_TRUE(q->buttonVisible(PreviewButton::Export));
    q->action(PreviewButton::Print)->trigger();
    // Also confirms that the command on the first preview opened nothing, since the count has not
    // been reset in between.
    EXPECT_EQ(dialogs, 1);
}

TEST_F(PrintControl, ExportAndSaveFireTheirEvent)
{
    int fired = 0;
    report.OnSavtetoExceltEvent = [&](TRMCustomReport&) { ++fired; };
    // The replies in the order of the three commands below; an empty string stands for a dialog
    // closed without a choice.
    QStringList answers{dir.filePath(QStringLiteral("x.xlsx")), QString(), dir.filePath(QStringLiteral("p"))};
    QString filterSeen;
    set_file_choice_hook([&](bool, const QString&, const QString& filter, QString* selected) {
        filterSeen = filter;
        // The pointer may be null. Setting an empty filter leaves the name's own extension to
        // decide the kind of export.
        if (selected)
            *selected = QString();
        return answers.takeFirst();
    });
    std::unique_ptr<PreviewWindow> p(report.createPreview());
    p->exportCommand(); // to a spreadsheet, by its name
    p->exportCommand(); // no file chosen: the event still fires
    p->saveCommand();   // a prepared report, ".rvp" added
    // The hook refers to locals of this test, so it is cleared before they go out of scope.
    set_file_choice_hook({});
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("x.xlsx"))));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("p.rvp"))));
}

// The preview's 导出, 保存为Excel and 保存 add the extension to a name typed
// without it; a file of that name already there is asked about first (the
// file dialog only asked about the name as typed), and No keeps it.
TEST_F(PrintControl, PreviewFilesTypedWithoutExtensionAskBeforeReplacing)
{
    struct Case {
        PreviewButton button;
        const char* filter; // the kind chosen in the dialog, empty for none
        const char* typed;
        const char* written;
    };
    const Case cases[] = {
        {PreviewButton::Export, "PDF文件 (*.pdf)", "单据", "单据.pdf"},
        {PreviewButton::Export, "Excel文件 (*.xlsx)", "单据", "单据.xlsx"},
        {PreviewButton::Export, "JPEG图片 (*.jpg)", "单据", "单据.jpg"},
        {PreviewButton::SaveToXls, "", "单据", "单据.xlsx"},
        {PreviewButton::Save, "", "单据", "单据.rvp"},
    };
    report.previewButtons |= PreviewButton::Export | PreviewButton::SaveToXls | PreviewButton::Save;
    std::unique_ptr<PreviewWindow> p(report.createPreview());
    // The window has to be shown, because the test clicks the real tool bar buttons with the
    // mouse.
    p->show();
    for (const Case& c : cases) {
        const QString written = dir.filePath(QString::fromUtf8(c.written));
        for (const rv::msg::Result answer : {rv::msg::Result::No, rv::msg::Result::Yes}) {
            SCOPED_TRACE(std::string(c.written) + (answer == rv::msg::Result::Yes ? " Yes" : " No"));
            {
                // Written again for each answer, since Yes replaces the file. The inner block
                // closes it, so the content is on disk before the preview looks at it.
                QFile old(written);
                ASSERT_TRUE(old.open(QIODevice::WriteOnly));
                old.write("old");
            }
            set_file_choice_hook([&](bool, const QString&, const QString&, QString* selected) {
                if (selected)
                    *selected = QString::fromUtf8(c.filter);
                return dir.filePath(QString::fromUtf8(c.typed));
            });
            rv::msg::Recorder rec;
            rec.answers = {answer};
            QAction* a = p->action(c.button);
            ASSERT_NE(a, nullptr);
            auto* bar = p->findChild<QToolBar*>();
            ASSERT_TRUE(bar && bar->widgetForAction(a));
            // A click on the tool bar's widget goes the way a user does, so a disabled button
            // would make the test fail.
            QTest::mouseClick(bar->widgetForAction(a), Qt::LeftButton);
            set_file_choice_hook({});
            // Exactly one question is expected, naming the full path with the added extension; a
            // second message would appear after a "|" and break the comparison.
            EXPECT_EQ(rec.texts().join(u'|').toStdString(), (written + QStringLiteral(" 已存在,是否覆盖?")).toStdString());
            QFile now(written);
            ASSERT_TRUE(now.open(QIODevice::ReadOnly));
            // The content is still "old" if and only if the answer was No, so Yes has to have
            // really written a new file.
            EXPECT_EQ(now.readAll() == "old", answer == rv::msg::Result::No);
        }
    }
}

TEST_F(PrintControl, PreviewNavigatesAndFinds)
{
    ReportDesign& d = report.design();
    // Two bands of 600 after the title's 40 need 1240 units, more than the roughly 1123 of an A4
    // page, so the second one moves to page 2 and prints 第2页.
    for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")})
        memo(band(d, BandType::MasterData, name, 600), name, QRectF(0, 0, 100, 20), QStringLiteral("第[PAGE#]页"));
    report.prepareReport();
    std::unique_ptr<PreviewWindow> p(report.createPreview());
    ASSERT_EQ(p->pageCount(), 2);
    EXPECT_TRUE(p->findText(QStringLiteral("第2页")));
    EXPECT_EQ(p->currentPage(), 2);
    EXPECT_FALSE(p->findText(QStringLiteral("第9页")));
    // A number beyond the last page leaves the view on page 2 instead of failing.
    p->setPage(99);
    EXPECT_EQ(p->currentPage(), 2);
    p->setZoom(2);
    // The zoom is a factor: 210 mm is about 794 units wide, so at 2 the page image is about 1587
    // pixels wide.
    EXPECT_NEAR(p->pageImage().width(), 2 * mm_to_units(210), 2);
}
