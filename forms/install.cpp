#include "forms/install.h"

#include "forms/carddata_format.h"
#include "forms/tempcarddata.h"

#include "shell/form_registry.h"

void install_forms()
{
    register_form_class(QString::fromLatin1(carddata_format_class),
                        [](QWidget* owner) -> TF_child* { return new TF_carddata_format(owner); });
    register_form_class(QString::fromLatin1(tempcarddata_class),
                        [](QWidget* owner) -> TF_child* { return new TF_tempcarddata(owner); });
}
