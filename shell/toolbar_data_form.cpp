/*
 * Cross-casts a widget to its data-form interface at run time.
 */
#include "shell/toolbar_data_form.h"

#include <QWidget>

Tdata_form_ops* data_form_of(QWidget* form)
{
    return dynamic_cast<Tdata_form_ops*>(form);
}
