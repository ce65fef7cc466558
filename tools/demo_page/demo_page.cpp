/*
 * Lays out a heading label and a text label in the constructor, and fills the heading later in
 * init_form, when the program record can supply it. A factory in the form registry makes the page
 * from its class name.
 */
#include "tools/demo_page/demo_page.h"

#include "shell/form_registry.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

TF_demo_page::TF_demo_page(QWidget* owner) : TF_child(owner)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    lbl_caption = new QLabel(this);
    lbl_caption->setObjectName(QStringLiteral("lbl_caption"));
    QFont big = lbl_caption->font();
    // pointSize() is -1 for a font sized in pixels, and doubling that gives no usable size, so 18
    // is used then. A 9 point font also becomes 18.
    big.setPointSize(big.pointSize() > 0 ? big.pointSize() * 2 : 18);
    big.setBold(true);
    lbl_caption->setFont(big);
    lbl_text = new QLabel(demo_text(), this);
    lbl_text->setObjectName(QStringLiteral("lbl_text"));
    lbl_text->setWordWrap(true);
    column->addWidget(lbl_caption);
    column->addWidget(lbl_text);
    // The stretch takes the spare height, which keeps both labels at the top.
    column->addStretch(1);
}

QString TF_demo_page::demo_text()
{
    return QStringLiteral("这是演示页面。它由菜单按程序资料打开,本身不读写任何业务数据;"
                          "按工具栏上的“退出(O)”可关闭本页面。");
}

void TF_demo_page::init_form()
{
    // The program record is set by now (create_for_program).
    lbl_caption->setText(program ? program->program_nm : windowTitle());
}

void register_demo_forms()
{
    register_form_class(QString::fromLatin1(demo_page_class),
                        [](QWidget* owner) -> TF_child* { return new TF_demo_page(owner); });
}

#include "moc_demo_page.cpp"
