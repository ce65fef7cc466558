// Plug-in libraries the plug-in tests load, one per FX_ kind (a compile
// definition): a full one, and ones that lack an export, answer a wrong
// version or report errors.

#include "plugin/rv_plugin.h"

#include <cstdio>
#include <stdexcept>
#include <string>

// C linkage keeps the plain function name in the symbol table, so a lookup by name finds it, and
// default visibility exports it even when the build hides symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef FX_NO_VERSION
EXPORT void get_version(char* text, size_t size)
{
#ifdef FX_BAD_VERSION
    // One character off.
    std::snprintf(text, size, "%s", "RV_ERP plug-in interface v02");
#else
    std::snprintf(text, size, "%s", RV_PLUGIN_VERSION);
#endif
}
#endif

#ifndef FX_NO_PARAMS
EXPORT void get_params(rv_plugin_list* list, const rv_plugin_api* api)
{
#ifdef FX_PARAMS_ERROR
    api->add(list, "bill_no", "");
    api->set(list, "$error", "参数步骤出错");
#elif defined(FX_THROW)
    (void)list;
    (void)api;
    // Leaves through a C-linkage function, so the caller meets a C++ exception instead of a
    // "$error" line.
    throw std::runtime_error("thrown inside");
#else
    api->add(list, "bill_no", "");
    api->add(list, "cust_no", "");
    api->add(list, "!morvi_erp", "");
    api->add(list, "!no_such_component", "");
#endif
}
#endif

#ifndef FX_NO_RESULT
EXPORT void get_result(rv_plugin_list* list, const rv_plugin_api* api)
{
#ifdef FX_RESULT_ERROR
    api->set(list, "$error", "结果步骤出错");
#else
    const char* bill = api->get(list, "bill_no");
    const char* cust = api->get(list, "cust_no");
    char text[64];
    // The object's address is passed back as text, so a test can compare it with the pointer it
    // expects.
    std::snprintf(text, sizeof text, "%p", api->object(list, api->find(list, "!morvi_erp")));
    api->set(list, "$att", text);
    std::snprintf(text, sizeof text, "%p", api->object(list, api->find(list, "!no_such_component")));
    api->set(list, "$none", text);
    std::string lines;
    // Runs before "$lines", "$result" and "doc_no" are set, so the joined names show the list as
    // it stands at this point.
    for (int i = 0; i < api->count(list); ++i)
        lines += std::string(i ? "," : "") + api->name(list, i);
    api->set(list, "$lines", lines.c_str());
    // A null value becomes empty text, since building a std::string from null is undefined. With
    // bill "A1" and no customer, the result is "单号:A1 客户:".
    const std::string result = std::string("单号:") + (bill ? bill : "") + " 客户:" + (cust ? cust : "");
    api->set(list, "$result", result.c_str());
    api->set(list, "doc_no", (std::string("PX-") + (cust ? cust : "")).c_str());
#endif
}
#endif
