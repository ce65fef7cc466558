// Texts of memos: fields, variables, operators, built-in functions, function
// libraries (which see the view being evaluated), the report's user function
// and the views' scripts.

#include "helpers.h"

#include "platform/report/report_expr.h"

using namespace rpt;

namespace {

// Answers tag(x) with "<view>:<arg text>" and echo(a, b) with its argument texts.
class TagLibrary : public TRMCustomFunctionLibrary {
public:
    // The index handed to run_function follows the order of these calls: tag is 0, echo is 1 and
    // logo is 2. Adding a function in between shifts the numbers tested below.
    TagLibrary()
    {
        addFunction(QStringLiteral("tag"), QStringLiteral("其它"), QStringLiteral("标记"), QStringLiteral("N"));
        addFunction(QStringLiteral("echo"), QStringLiteral("其它"), QStringLiteral("回显"), QStringLiteral("N"));
        addFunction(QStringLiteral("logo"), QStringLiteral("其它"), QStringLiteral("签名"), QStringLiteral("N"));
    }
    // Works on the source text of the arguments, not their values, so tag(BILL_NO) gives the name
    // BILL_NO itself. Only a part in square brackets is evaluated first: tag([BILL_NO]) gives
    // SO-001.
    QVariant run_function(int index, FunctionCall& call) override
    {
        if (index == 0)
            return (call.view ? call.view->name : QStringLiteral("-")) + u':' + call.argText(0);
        if (index == 2) {
            // Acts on the picture view being printed, as a signature does.
            if (call.view && call.view->kind() == ViewKind::Picture) {
                // One flat colour over the whole image lets a test sample a pixel anywhere in it.
                QImage img(8, 4, QImage::Format_RGB32);
                img.fill(QColor(call.argText(0)));
                // The cast holds because kind() was checked just above. The picture is set on the
                // view the call carries, and the last test of this file checks that the design's
                // own view stays without one.
                static_cast<PictureView*>(call.view)->picture = img;
            }
            return QVariant();
        }
        // Reads three arguments whatever number was given. A missing one comes out as empty text,
        // so echo([1+1], RAW_NAME) ends in a bar: 2|RAW_NAME|.
        return call.argText(0) + u'|' + call.argText(1) + u'|' + call.argText(2);
    }
};

// One bill with one line, a report with a single master band and a registered function library,
// built anew for each test. The report is declared after the data, so it is destroyed before the
// datasets it reads.
struct ExprFixture : ::testing::Test {
    BillData data;
    TRMReport report;
    TagLibrary lib;
    // Points into the design held by report and is not owned here. Its views come and go with each
    // print, while the band itself stays.
    Band* master = nullptr;

    void SetUp() override
    {
        // The address of a member is registered, so TearDown has to take it out again before the
        // fixture is destroyed.
        register_function_library(&lib);
        // The variables are shared beyond one report, so they are emptied here and in TearDown.
        // Otherwise a value such as counter, set by a script, would reach the next test.
        RMVariables().clear();
        RMVariables().setValue(QStringLiteral("@user_nm"), QStringLiteral("张三"));
        // Named like a field but holding 7 where the field holds 3, so that printing 7 proves the
        // variable was the one read.
        RMVariables().setValue(QStringLiteral("~RMdbs_D.qty"), QStringLiteral("7"));
        RMVariables().setValue(QStringLiteral("empty"), QVariant());
        data.addBill(QStringLiteral("SO-001"), QStringLiteral("甲公司"));
        data.addLine(QStringLiteral("SO-001"), 1, QStringLiteral("螺丝"), QStringLiteral("3"), QStringLiteral("8.2300"));
        // Both datasets stand on a record before anything prints, as the memos read detail fields
        // too although the design has no detail band.
        data.lines.first();
        data.bills.first();
        master = band(report.design(), BandType::MasterData, QStringLiteral("MasterData1"), 30,
                      QStringLiteral("RMdbs_M"));
        // Returning false leaves a name unanswered, which is how nofunc(1) ends as an error. The
        // arguments arrive here as values, unlike those of a library function, so twice(BILL_NO)
        // doubles SO-001.
        report.OnUserFunction = [](const QString& name, const QVariantList& args, QVariant& value) {
            if (name.compare(u"twice", Qt::CaseInsensitive) != 0)
                return false;
            value = value_text(args.value(0)) + value_text(args.value(0));
            return true;
        };
    }
    void TearDown() override
    {
        unregister_function_library(&lib);
        RMVariables().clear();
    }

    // The text of a memo of that text printed on the master band.
    QString print(const QString& text, const QString& format = QString())
    {
        // Takes the front view until none is left, since taking one changes the list being walked.
        // A view left from an earlier case would add its text to the result.
        while (!master->views().empty())
            master->takeView(master->views().front().get());
        // The name is fixed because the tag cases and the error messages are checked for Memo1.
        MemoView* m = memo(master, QStringLiteral("Memo1"), QRectF(0, 0, 300, 20), text);
        m->displayFormat = format;
        report.prepareReport();
        const QStringList t = all_texts(report.preparedReport());
        // One row and one memo should give one text. The slash makes an extra one show as a
        // mismatch.
        return t.isEmpty() ? QString() : t.join(u'/');
    }
    // Returns the message of the fault, or an empty string when the text printed without one,
    // which then fails the caller's search for Memo1. Exceptions of other types pass through.
    QString errorOf(const QString& text)
    {
        try {
            print(text);
        } catch (const ReportError& e) {
            return e.message();
        }
        return QString();
    }
};

} // namespace

TEST_F(ExprFixture, MemoTexts)
{
    // The quantity and the price carry four decimals each, so their product prints with eight,
    // 24.69000000, unless a format rounds it. COPY counts from 1 and takes a length, so 2, 3 of
    // abcdef is bcd, and LENGTH counts characters, giving 3 for three Chinese ones. In the IIF
    // with not, or and and, the and binds before the or: false or (true and true) gives 1.
    const struct {
        const char* text;
        const char* format;
        const char* expected;
    } cases[] = {
        {"单号:[BILL_NO] 客户:[CUST]", "", "单号:SO-001 客户:甲公司"},
        {"[RMdbs_M.\"BILL_NO\"]", "", "SO-001"},
        {"[RMdbs_D.ITEM] [RMdbs_D.QTY]*[RMdbs_D.PRICE]", "", "螺丝 3.0000*8.2300"},
        {"[RMdbs_D.QTY*RMdbs_D.PRICE]", "", "24.69000000"},
        {"[RMdbs_D.QTY*RMdbs_D.PRICE]", "#,##0.00", "24.69"},
        {"[1234567.891]", "#,##0.00", "1,234,567.89"},
        {"[DAY]", "", "2024-05-06"},
        {"[DAY]", "yyyy年mm月dd日", "2024年05月06日"},
        {"[@user_nm]", "", "张三"},
        {"[~RMdbs_D.qty]", "", "7"},
        {"[empty]x", "", "x"},
        {"[1+2*3] [(1+2)*3] [7 div 2] [7 mod 2] [-2+1]", "", "7 9 3 1 -1"},
        {"[1/4]", "", "0.25"},
        {"['a'+'b''c'] [CUST+'!']", "", "ab'c 甲公司!"},
        {"[IIF(BILL_NO = 'SO-001', '是', '否')] [IIF(1 > 2, 'x', 'y')]", "", "是 y"},
        {"[IIF(not (1 = 1) or (2 >= 2) and ('a' < 'b'), 1, 0)]", "", "1"},
        {"[FORMATFLOAT('0.0', 2.26)] [FORMATDATETIME('yyyy/mm', DAY)]", "", "2.3 2024/05"},
        {"[COPY('abcdef', 2, 3)][LENGTH('中文字')][UPPERCASE('ab')][TRIM('  x ')]", "", "bcd3ABx"},
        {"[tag(BILL_NO)] [tag([BILL_NO])] [tag('quoted')]", "", "Memo1:BILL_NO Memo1:SO-001 Memo1:quoted"},
        {"[echo([1+1], RAW_NAME)]", "", "2|RAW_NAME|"},
        {"[twice(BILL_NO)]", "", "SO-001SO-001"},
        {"a [unclosed", "", "a [unclosed"},
        {"[PAGE#]/[LINE#]", "", "1/1"},
        {"[page#]/[Line#]/[totalPages]", "", "1/1/1"},
        {"[page#+1] [RMdbs_D.LINE]", "", "2 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The literals are UTF-8, so text, format and expected value are all converted before they
        // are compared.
        EXPECT_EQ(print(QString::fromUtf8(c.text), QString::fromUtf8(c.format)), QString::fromUtf8(c.expected));
    }
    // The day's date, in any case of its name.
    const QString before = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // The clock is read before and after the print, because midnight may pass in between. The
    // printed day has to match one of the two readings.
    const QString shown = print(QStringLiteral("[date]"));
    const QString after = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_TRUE(shown == before || shown == after) << shown.toStdString();
}

TEST_F(ExprFixture, FaultsNameTheViewAndTheCause)
{
    // Each part is a piece of the message that tells the cause: the unknown name, the wrongly used
    // function, or the wording for an unfinished expression, a stray second operand and a division
    // by zero.
    const struct {
        const char* text;
        const char* part;
    } cases[] = {
        {"[NO_SUCH]", "NO_SUCH"},
        {"[nofunc(1)]", "nofunc"},
        {"[1 +]", "不完整"},
        {"[1 2]", "有误"},
        {"[1/0]", "除数为零"},
        {"[SUM(1)]", "SUM"},
        {"[IIF(1)]", "IIF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString e = errorOf(QString::fromUtf8(c.text));
        // The view's name is looked for apart from the cause, since a user with many memos needs
        // both to find the fault.
        EXPECT_TRUE(e.contains(QStringLiteral("Memo1"))) << e.toStdString();
        EXPECT_TRUE(e.contains(QString::fromUtf8(c.part))) << e.toStdString();
    }
    // A nesting beyond the limit is refused, not a crash.
    const QString deep = QStringLiteral("[") + QString(5000, u'(') + u'1' + QString(5000, u')') + u']';
    // The parentheses balance around a single 1, so only their depth can draw the error.
    EXPECT_TRUE(errorOf(deep).contains(QStringLiteral("嵌套")));
}

TEST_F(ExprFixture, ScriptsChangeTheirViewAndAskTheReport)
{
    QStringList asked;
    report.OnScriptGetValue = [&](ReportView* sender, const QString& id, QVariant& value, const QVariantList& args,
                                  bool& done) {
        // Notes every question with the view that asked it. MemoB reads BILL_NO and CUST and sets
        // counter, yet the list must end with MemoA's one entry: what the report can answer itself
        // does not come here.
        asked << (sender ? sender->name : QString()) + u':' + id + u'(' + value_text(args.value(0)) + u')';
        if (id.compare(u"getvalue", Qt::CaseInsensitive) == 0) {
            value = QStringLiteral("值-") + value_text(args.value(0));
            // Marks the question as answered. For any other name both value and done are left as
            // they came.
            done = true;
        }
    };
    while (!master->views().empty())
        master->takeView(master->views().front().get());
    MemoView* a = memo(master, QStringLiteral("MemoA"), QRectF(0, 0, 100, 20), QStringLiteral("A"));
    MemoView* b = memo(master, QStringLiteral("MemoB"), QRectF(100, 0, 100, 20), QStringLiteral("B"));
    MemoView* c = memo(master, QStringLiteral("MemoC"), QRectF(200, 0, 100, 20), QStringLiteral("C [BILL_NO]"));
    // MemoA hides a view that comes after it on the same band, so its script has to take effect
    // before MemoC is printed.
    a->script = QStringLiteral("Text := getvalue('amount'); MemoC.Visible := false");
    // Memo stands for the script's own view. The name counter is declared nowhere, and assigning
    // to it creates a report variable, which is read back below.
    b->script = QStringLiteral("if BILL_NO = 'SO-001' then begin Memo.Text := 'B=' + CUST; counter := 5 end "
                               "else Visible := false");
    report.prepareReport();
    EXPECT_EQ(all_texts(report.preparedReport()), (QStringList{QStringLiteral("值-amount"), QStringLiteral("B=甲公司")}));
    EXPECT_EQ(asked, QStringList{QStringLiteral("MemoA:getvalue(amount)")});
    EXPECT_EQ(value_text(RMVariables().value(QStringLiteral("counter"))), QStringLiteral("5"));
    // The design is as it was once the report is prepared.
    EXPECT_EQ(a->memo, QStringList{QStringLiteral("A")});
    // The script hid this view in the print only. If the change stayed in the design, a second run
    // would start without MemoC.
    EXPECT_TRUE(c->visible);
}

// A script may give its memo another text on any row, a text with fields in
// it: each row prints the text the memo holds on that row, also when a later
// row goes back to an earlier text or sets the same text again.
TEST_F(ExprFixture, AMemoTextAScriptChangesIsTheOneEachRowPrints)
{
    data.addBill(QStringLiteral("SO-002"), QStringLiteral("乙公司"));
    data.addBill(QStringLiteral("SO-003"), QStringLiteral("丙公司"));
    data.addBill(QStringLiteral("SO-004"), QStringLiteral("丁公司"));
    data.bills.first();
    while (!master->views().empty())
        master->takeView(master->views().front().get());
    MemoView* m = memo(master, QStringLiteral("MemoA"), QRectF(0, 0, 200, 20), QStringLiteral("[BILL_NO] [CUST]"));
    // Rows 1 and 3 match neither branch. Row 1 prints the design text, while row 3 keeps what row
    // 2 set and prints it with its own customer. Row 4 sets the design text again.
    m->script = QStringLiteral("if BILL_NO = 'SO-002' then Text := '二号 [CUST]' "
                               "else if BILL_NO = 'SO-004' then Text := '[BILL_NO] [CUST]'");
    // A second memo of the first one's design text and no script.
    memo(master, QStringLiteral("MemoB"), QRectF(200, 0, 200, 20), QStringLiteral("[BILL_NO] [CUST]"));
    report.prepareReport();
    // Reads in pairs, MemoA then MemoB for each of the four bills. MemoB shares the first design
    // text, so a text mixed up between the two memos would show in the second of a pair.
    EXPECT_EQ(all_texts(report.preparedReport()).join(u'|').toStdString(),
              "SO-001 甲公司|SO-001 甲公司|二号 乙公司|SO-002 乙公司|二号 丙公司|SO-003 丙公司|SO-004 丁公司|SO-004 丁公司");
    // A design text changed between two runs is the one the next run prints.
    m->script.clear();
    // The two entries are the lines of one memo and print joined by a line break, with the fields
    // of each line filled in.
    m->memo = QStringList{QStringLiteral("第[LINE#]行"), QStringLiteral("[CUST]")};
    report.prepareReport();
    const QStringList texts = all_texts(report.preparedReport());
    // Four rows of two memos. The size must hold before indexing, and index 6 is the first memo of
    // the fourth row.
    ASSERT_EQ(texts.size(), 8);
    EXPECT_EQ(texts[0].toStdString(), "第1行\n甲公司");
    EXPECT_EQ(texts[6].toStdString(), "第4行\n丁公司");
}

TEST_F(ExprFixture, LibraryFunctionsActOnThePictureBeingPrinted)
{
    auto pic = std::make_unique<PictureView>();
    pic->name = QStringLiteral("Sign");
    pic->rect = QRectF(0, 0, 80, 40);
    // A call standing alone as a statement: its empty result is dropped, and the effect on the
    // view is all that counts.
    pic->script = QStringLiteral("logo('#00ff00')");
    // The band owns the view from here on. The pointer is kept for the check on the design at the
    // end.
    auto* view = static_cast<PictureView*>(master->addView(std::move(pic)));
    report.prepareReport();
    const auto& items = report.preparedReport().pages[0].items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].image.pixelColor(1, 1), QColor(0, 255, 0));
    // The design keeps no picture of a print.
    EXPECT_TRUE(view->picture.isNull());
}
