/*
 * The plug-in library interface of RV_ERP.
 *
 * A plug-in is a Linux shared library in the installation's dll/ folder,
 * named by a plain file name. It exports three C functions:
 *
 *   void get_version(char* text, size_t size);
 *       writes RV_PLUGIN_VERSION (with its terminating zero) into text;
 *   void get_params(rv_plugin_list* list, const rv_plugin_api* api);
 *       adds the name=value lines it needs to the (emptied) list;
 *   void get_result(rv_plugin_list* list, const rv_plugin_api* api);
 *       reads the filled lines, does its work and leaves its answer in the
 *       same list.
 *
 * Lines keep their order. Reserved names:
 *   "$error"   a non-empty value aborts the call; it is the error text;
 *   "$result"  shown to the user as the outcome of an extension run;
 *   "!name"    before get_result the host attaches an object to the line:
 *              for a connection of the data module named "name" its
 *              Firebird IAttachment*, else nothing (null);
 *   "$..."     never asked of the user.
 * Every other name is a value the library asks for; the host fills it.
 *
 * Texts are UTF-8. A text the host hands out stays valid until the list is
 * changed or the call returns. No exception may leave a plug-in function:
 * report errors through a "$error" line.
 */
#ifndef RV_PLUGIN_H
#define RV_PLUGIN_H

#include <stddef.h>

#define RV_PLUGIN_VERSION "RV_ERP plug-in interface v01"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rv_plugin_list rv_plugin_list;

typedef struct rv_plugin_api {
    /* Number of lines. */
    int (*count)(const rv_plugin_list* list);
    /* Name and value of line index (0 based); null when out of range. */
    const char* (*name)(const rv_plugin_list* list, int index);
    const char* (*value)(const rv_plugin_list* list, int index);
    /* Index of the first line of that name (case-insensitive), or -1. */
    int (*find)(const rv_plugin_list* list, const char* name);
    /* Value of the first line of that name, or null when there is none. */
    const char* (*get)(const rv_plugin_list* list, const char* name);
    /* Sets the value of the first line of that name; adds the line at the
       end when there is none. */
    void (*set)(rv_plugin_list* list, const char* name, const char* value);
    /* Adds a line at the end. */
    void (*add)(rv_plugin_list* list, const char* name, const char* value);
    /* The object attached to line index, or null. */
    void* (*object)(const rv_plugin_list* list, int index);
} rv_plugin_api;

typedef void (*rv_plugin_get_version)(char* text, size_t size);
typedef void (*rv_plugin_step)(rv_plugin_list* list, const rv_plugin_api* api);

#ifdef __cplusplus
}
#endif

#endif
