/*
 * Delegates start-up registration to the demo form's own register function.
 */
#include "dataform/install.h"

#include "dataform/demo_dbform.h"

void install_dataform()
{
    register_demo_dbform();
}
