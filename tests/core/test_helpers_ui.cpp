#include "core/helpers_ui.h"

#include "platform/sys/messages.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

class HelpersUi : public ::testing::Test {};

TEST_F(HelpersUi, FindControlByNameIsDepthFirstAndCaseBlind)
{
    QWidget form;
    auto* panel = new QWidget(&form);
    panel->setObjectName(QStringLiteral("pnl_top"));
    auto* inner = new QLineEdit(panel);
    inner->setObjectName(QStringLiteral("dedt_Name"));
    auto* later = new QLineEdit(&form);
    later->setObjectName(QStringLiteral("dcmb_name"));

    // Whole names.
    EXPECT_EQ(find_control_by_name(&form, QStringLiteral("DEDT_NAME"), 1, 256), inner);
    EXPECT_EQ(find_control_by_name(&form, QStringLiteral("pnl_top"), 1, 256), panel);
    // After the first "_": the nested control is found before the later sibling.
    EXPECT_EQ(find_control_by_name(&form, QStringLiteral("name"), 0, 256), inner);
    // A part of the name: from position 6, four characters.
    EXPECT_EQ(find_control_by_name(&form, QStringLiteral("name"), 6, 4), inner);
    EXPECT_EQ(find_control_by_name(&form, QStringLiteral("nam"), 6, 4), nullptr);
    EXPECT_EQ(find_control_by_name(&form, QStringLiteral("none"), 1, 256), nullptr);
    EXPECT_EQ(find_control_by_name(nullptr, QStringLiteral("x"), 1, 256), nullptr);
}

TEST_F(HelpersUi, FindComponentIncludesNonWidgets)
{
    QWidget owner;
    auto* timer = new QTimer(&owner);
    timer->setObjectName(QStringLiteral("tm_clock"));
    auto* panel = new QWidget(&owner);
    auto* button = new QPushButton(panel);
    button->setObjectName(QStringLiteral("bt_save"));
    EXPECT_EQ(find_component_by_name(&owner, QStringLiteral("TM_CLOCK"), 1, 256), timer);
    EXPECT_EQ(find_component_by_name(&owner, QStringLiteral("save"), 0, 256), button);
}

TEST_F(HelpersUi, ParentFormSkipsTheControlItself)
{
    QWidget window;
    auto* form = new QWidget(&window);
    form->setProperty("rv_form", true);
    auto* panel = new QWidget(form);
    auto* edit = new QLineEdit(panel);
    EXPECT_EQ(parent_form_of(edit), form);
    EXPECT_EQ(parent_form_of(form), &window);
    EXPECT_EQ(parent_form_of(&window), nullptr);
}

TEST_F(HelpersUi, MenuByTagSearchesDepthFirst)
{
    QMenuBar bar;
    QMenu* file = bar.addMenu(QStringLiteral("文件"));
    file->menuAction()->setProperty("tag", 1);
    QMenu* sub = file->addMenu(QStringLiteral("子菜单"));
    QAction* deep = sub->addAction(QStringLiteral("深"));
    deep->setProperty("tag", 1203);
    QMenu* edit = bar.addMenu(QStringLiteral("编辑"));
    QAction* dup = edit->addAction(QStringLiteral("重复"));
    dup->setProperty("tag", 1203);
    QAction* untagged = edit->addAction(QStringLiteral("无"));
    Q_UNUSED(untagged);

    EXPECT_EQ(find_menu_by_tag(&bar, 1203), deep);
    EXPECT_EQ(find_menu_by_tag(&bar, 1), file->menuAction());
    EXPECT_EQ(find_menu_by_tag(&bar, 0), nullptr);
    EXPECT_EQ(find_menu_by_tag(nullptr, 1), nullptr);
}

TEST_F(HelpersUi, KeyboardAndInputMethodStandIns)
{
    EXPECT_FALSE(caps_lock_on());
    EXPECT_EQ(ime_current_name(), QString());
    EXPECT_FALSE(ime_activate(QString()));
    EXPECT_FALSE(ime_activate(QStringLiteral("中文(简体) - 微软拼音")));
    EXPECT_FALSE(ctrl_pressed());
    EXPECT_FALSE(shift_pressed());
}

// The input box is the message service's: its hook answers it, OK giving
// the text entered and Cancel the empty text.
TEST_F(HelpersUi, InputTextIsTheMessageServicesInputBox)
{
    rv::msg::Recorder rec;
    rec.answers = {rv::msg::Result::Ok, rv::msg::Result::Cancel};
    rec.typed = {QStringLiteral("abc")};
    EXPECT_EQ(input_text(QStringLiteral("标题"), QStringLiteral("提示"), QStringLiteral("预设")), QStringLiteral("abc"));
    EXPECT_EQ(input_text(QStringLiteral("标题"), QStringLiteral("提示"), QStringLiteral("预设")), QString());
    ASSERT_EQ(rec.calls.size(), 2);
    EXPECT_EQ(rec.calls[0].kind, rv::msg::Kind::Input);
    EXPECT_EQ(rec.calls[0].caption, QStringLiteral("标题"));
    EXPECT_EQ(rec.calls[0].text, QStringLiteral("提示"));
    EXPECT_EQ(rec.calls[0].value, QStringLiteral("预设"));
}

// A label fitted to its text is as large as adjustSize makes it, whatever
// was measured before with the same text: the sizes kept for a caption are
// those of its font and style, and a label the kept sizes cannot answer for
// (settings of its own, a style sheet that may pick it by name) is measured.
TEST_F(HelpersUi, FittedLabelIsAsLargeAsAdjustSizeMakesIt)
{
    using PanelSetUp = std::function<void(QWidget*)>;
    using LabelSetUp = std::function<void(QWidget*, QLabel*)>;
    struct Case {
        const char* name;
        QString text;
        PanelSetUp panelSetUp;
        LabelSetUp labelSetUp;
        bool looksOtherwise; // differs from the caption fitted plainly first
    };
    const QString caption = QStringLiteral("客户名称&Wq");
    const PanelSetUp asIs = [](QWidget*) {};
    const LabelSetUp plainLabel = [](QWidget*, QLabel*) {};
    const PanelSetUp bigger = [](QWidget* panel) {
        QFont f = panel->font();
        f.setPointSizeF(f.pointSizeF() * 2);
        panel->setFont(f);
    };
    const PanelSetUp bold = [](QWidget* panel) {
        QFont f = panel->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.5);
        panel->setFont(f);
    };
    const Case cases[] = {
        {"the same caption again", caption, asIs, plainLabel, false},
        {"a larger font on the panel", caption, bigger, plainLabel, true},
        {"a bold font on the panel", caption, bold, plainLabel, true},
        {"a style sheet on the panel", caption,
         [](QWidget* panel) { panel->setStyleSheet(QStringLiteral("QLabel#lb_case { font-size: 40px; }")); }, plainLabel,
         true},
        {"a style sheet on the application", caption,
         [](QWidget*) { qApp->setStyleSheet(QStringLiteral("QLabel#lb_case { padding: 9px; }")); }, plainLabel, true},
        {"a buddy, so '&' marks a shortcut", caption, asIs,
         [](QWidget* panel, QLabel* label) { label->setBuddy(new QLineEdit(panel)); }, true},
        {"a margin", caption, asIs, [](QWidget*, QLabel* label) { label->setMargin(7); }, true},
        {"an indent and a frame", caption, asIs,
         [](QWidget*, QLabel* label) {
             label->setFrameShape(QFrame::Box);
             label->setIndent(11);
         },
         true},
        {"a width of its own", caption, asIs, [](QWidget*, QLabel* label) { label->setMinimumWidth(300); }, true},
        {"the caption as rich text", QStringLiteral("<b>客户名称&amp;Wq</b>"), asIs, plainLabel, true},
        {"rich text set out as it is written", QStringLiteral("<b>客户名称&amp;Wq</b>"), asIs,
         [](QWidget*, QLabel* label) { label->setTextFormat(Qt::PlainText); }, true},
    };
    // First fitted plainly: the size every later case is measured against.
    QSize plain;
    {
        QWidget panel;
        auto* first = new QLabel(caption, &panel);
        fit_label_to_text(first);
        auto* measured = new QLabel(caption, &panel);
        measured->adjustSize();
        ASSERT_EQ(first->size(), measured->size());
        plain = first->size();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        QWidget panel;
        c.panelSetUp(&panel);
        // The caption fitted first on the panel as a label of no settings.
        auto* before = new QLabel(c.text, &panel);
        before->setObjectName(QStringLiteral("lb_before"));
        before->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        fit_label_to_text(before);
        auto* fitted = new QLabel(&panel);
        auto* measured = new QLabel(&panel);
        for (QLabel* l : {fitted, measured}) {
            l->setObjectName(QStringLiteral("lb_case"));
            c.labelSetUp(&panel, l);
            l->setText(c.text);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        fit_label_to_text(fitted);
        measured->adjustSize();
        EXPECT_EQ(fitted->size(), measured->size());
        EXPECT_EQ(measured->size() != plain, c.looksOtherwise) << measured->size().width() << 'x'
                                                               << measured->size().height();
        // Fitted again in the same panel: the size kept for it now.
        auto* again = new QLabel(&panel);
        again->setObjectName(QStringLiteral("lb_case"));
        c.labelSetUp(&panel, again);
        again->setText(c.text);
        again->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        fit_label_to_text(again);
        EXPECT_EQ(again->size(), measured->size());
    }
}

// A style that gives labels a font twice as large when it polishes them.
class GrowingLabelStyle : public QProxyStyle {
public:
    void polish(QWidget* w) override
    {
        QProxyStyle::polish(w);
        if (qobject_cast<QLabel*>(w)) {
            QFont f = w->font();
            f.setPointSizeF(f.pointSizeF() * 2);
            w->setFont(f);
        }
    }
    using QProxyStyle::polish;
};

// The sizes kept are of labels measured before they were polished: a label
// polished already, whose font is the style's doing, is measured and leaves
// nothing for a label yet to be polished in the font it has now.
TEST_F(HelpersUi, FittedLabelPolishedAlreadyIsMeasured)
{
    GrowingLabelStyle style;
    const QString caption = QStringLiteral("单据日期");
    QWidget panel;
    auto* polished = new QLabel(caption, &panel);
    polished->setStyle(&style);
    polished->ensurePolished();
    ASSERT_EQ(polished->font().pointSizeF(), panel.font().pointSizeF() * 2);
    fit_label_to_text(polished);
    auto* measured = new QLabel(caption, &panel);
    measured->setStyle(&style);
    measured->adjustSize();
    EXPECT_EQ(polished->size(), measured->size());

    // Another panel in the font the first label was polished into.
    QWidget larger;
    larger.setFont(polished->font());
    auto* fitted = new QLabel(caption, &larger);
    fitted->setStyle(&style);
    fit_label_to_text(fitted);
    auto* measuredLarger = new QLabel(caption, &larger);
    measuredLarger->setStyle(&style);
    measuredLarger->adjustSize();
    EXPECT_EQ(fitted->size(), measuredLarger->size());
    EXPECT_NE(fitted->size(), polished->size());
}

} // namespace
