// Compiled for a 32-bit target only (syntax check): the plug-in interface's records and tables
// must have the byte layout the interface was defined with, where pointers are 4 bytes.
#include "platform/npapi/npapi.h"

static_assert(sizeof(void*) == 4, "compile this file for a 32-bit target");

static_assert(NP_PLUGIN_FUNCS_SIZE == 44);
static_assert(NP_NETSCAPE_FUNCS_SIZE == 52);

// The browser services the player calls sit at these byte offsets.
static_assert(offsetof(NPNetscapeFuncs, geturl) == 4);
static_assert(offsetof(NPNetscapeFuncs, status) == 28);
static_assert(offsetof(NPNetscapeFuncs, memalloc) == 36);
static_assert(offsetof(NPNetscapeFuncs, memfree) == 40);
static_assert(offsetof(NPNetscapeFuncs, reloadplugins) == 48);

// The plug-in table's slots in order.
static_assert(offsetof(NPPluginFuncs, newp) == 4);
static_assert(offsetof(NPPluginFuncs, destroy) == 8);
static_assert(offsetof(NPPluginFuncs, setwindow) == 12);
static_assert(offsetof(NPPluginFuncs, newstream) == 16);
static_assert(offsetof(NPPluginFuncs, destroystream) == 20);
static_assert(offsetof(NPPluginFuncs, asfile) == 24);
static_assert(offsetof(NPPluginFuncs, writeready) == 28);
static_assert(offsetof(NPPluginFuncs, write) == 32);
static_assert(offsetof(NPPluginFuncs, print) == 36);
static_assert(offsetof(NPPluginFuncs, event) == 40);

// Records: the saved data is 8 bytes, the instance data 20 bytes hang on an 8-byte _NPP.
static_assert(sizeof(NPSavedData) == 8);
static_assert(sizeof(struct _NPP) == 8);
static_assert(sizeof(NPWindow) == 28);
static_assert(offsetof(NPWindow, x) == 4 && offsetof(NPWindow, height) == 16);
static_assert(offsetof(NPStream, url) == 8 && sizeof(NPStream) == 20);
static_assert(offsetof(NPPrint, print) == 4);
static_assert(offsetof(NPEmbedPrint, platformPrint) == 28);
