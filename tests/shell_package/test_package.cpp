// A run-time package as the program loads them from an installation's bpl/
// folder: loading the library registers its program form class, unloading it
// removes the class again. The shell's own code is not linked in: the
// library takes it from the program that loads it, as every package does.

#include "shell/child.h"
#include "shell/form_registry.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

class TF_package_form : public TF_child {
public:
    explicit TF_package_form(QWidget* owner) : TF_child(owner)
    {
        auto* caption = new QLabel(QStringLiteral("来自动态包的窗体"), this);
        caption->setObjectName(QStringLiteral("lbl_package"));
        auto* l = new QVBoxLayout(this);
        l->addWidget(caption);
    }
};

const TForm_class_registration<TF_package_form> registration(QStringLiteral("TF_package_form"));

} // namespace
