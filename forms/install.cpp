#include "forms/install.h"

#include "forms/carddata_format.h"
#include "forms/import.h"
#include "forms/input_barcode.h"
#include "dataform/dbchild.h"
#include "forms/multi_forms.h"
#include "forms/one_forms.h"
#include "forms/report_set.h"
#include "forms/tempcarddata.h"

#include "shell/form_registry.h"

namespace {

template <class T>
void add(const char* name)
{
    register_form_class(QString::fromLatin1(name), [](QWidget* owner) -> TF_child* { return new T(owner); });
}

const char* const one_classes[] = {"TF_one", "TF_one_Cxgrid", "TF_one_Cxgrid_band", "TF_one_cxdbTreelist"};
const char* const multi_classes[] = {"TF_two",          "TF_two_ext2",   "TF_two_float",  "TF_multi",
                                     "TF_multi_ext1", "TF_multi_ext2", "TF_multi_ext3"};

} // namespace

void install_forms()
{
    add<TF_one>(one_classes[0]);
    add<TF_one_Cxgrid>(one_classes[1]);
    add<TF_one_Cxgrid_band>(one_classes[2]);
    add<TF_one_cxdbTreelist>(one_classes[3]);
    add<TF_two>(multi_classes[0]);
    add<TF_two_ext2>(multi_classes[1]);
    add<TF_two_float>(multi_classes[2]);
    add<TF_multi>(multi_classes[3]);
    add<TF_multi_ext1>(multi_classes[4]);
    add<TF_multi_ext2>(multi_classes[5]);
    add<TF_multi_ext3>(multi_classes[6]);
    add<TF_carddata_format>(carddata_format_class);
    add<TF_tempcarddata>(tempcarddata_class);
    install_report_set();
    TF_dbchild::import_dialog() = [](TF_dbchild* form) {
        TF_import dialog(form, form);
        dialog.exec();
    };
    install_barcode_window();
}

void uninstall_forms()
{
    for (const char* name : one_classes)
        unregister_form_class(QString::fromLatin1(name));
    for (const char* name : multi_classes)
        unregister_form_class(QString::fromLatin1(name));
    unregister_form_class(QString::fromLatin1(carddata_format_class));
    unregister_form_class(QString::fromLatin1(tempcarddata_class));
    TF_dbchild::import_dialog() = nullptr;
    uninstall_barcode_window();
}
