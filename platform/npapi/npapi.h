// The plug-in interface between a browser and a plug-in library: the records both sides share,
// the two function tables they exchange, and the interface's codes.
//
// The interface was defined for 16-bit Windows with far (4-byte) pointers. Here pointers have the
// host's width, so the byte counts of the tables follow it: they are expressed with sizeof and
// offsetof, and on a 32-bit target they come out at the original numbers (the browser table is 52
// bytes up to its plug-in reload slot, the plug-in table 44 up to its event slot).
//
// Only C headers are included, so that the layout can be checked for a 32-bit target without a
// C++ library for it.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- Basic types -------------------------------------------------------------------------------

typedef int16_t NPError;
typedef int16_t NPReason;
typedef unsigned char NPBool;
typedef char* NPMIMEType;

// Version of the interface the tables speak: major in the high byte, minor in the low byte.
#define NP_VERSION_MAJOR 0
#define NP_VERSION_MINOR 6

// ---- Error codes -------------------------------------------------------------------------------

#define NPERR_BASE 0
#define NPERR_NO_ERROR (NPERR_BASE + 0)
#define NPERR_GENERIC_ERROR (NPERR_BASE + 1)
#define NPERR_INVALID_INSTANCE_ERROR (NPERR_BASE + 2)
#define NPERR_INVALID_FUNCTABLE_ERROR (NPERR_BASE + 3)
#define NPERR_MODULE_LOAD_FAILED_ERROR (NPERR_BASE + 4)
#define NPERR_OUT_OF_MEMORY_ERROR (NPERR_BASE + 5)
#define NPERR_INVALID_PLUGIN_ERROR (NPERR_BASE + 6)
#define NPERR_INVALID_PLUGIN_DIR_ERROR (NPERR_BASE + 7)
#define NPERR_INCOMPATIBLE_VERSION_ERROR (NPERR_BASE + 8)
#define NPERR_INVALID_PARAM (NPERR_BASE + 9)
#define NPERR_INVALID_URL (NPERR_BASE + 10)
#define NPERR_FILE_NOT_FOUND (NPERR_BASE + 11)
#define NPERR_NO_DATA (NPERR_BASE + 12)
#define NPERR_STREAM_NOT_SEEKABLE (NPERR_BASE + 13)

// ---- Reason codes of a stream's end ------------------------------------------------------------

#define NPRES_BASE 0
#define NPRES_DONE (NPRES_BASE + 0)
#define NPRES_NETWORK_ERR (NPRES_BASE + 1)
#define NPRES_USER_BREAK (NPRES_BASE + 2)

// ---- Instance modes and stream types -----------------------------------------------------------

#define NP_EMBED 1  // the plug-in is embedded in a page
#define NP_FULL 2   // the plug-in fills the browser window

#define NP_NORMAL 1      // data arrives through write calls as it comes
#define NP_SEEK 2        // the plug-in reads ranges on request
#define NP_ASFILE 3      // data arrives through write calls and as a local file at the end
#define NP_ASFILEONLY 4  // data arrives only as a local file

// ---- Records -----------------------------------------------------------------------------------

// One plug-in instance: pdata belongs to the plug-in, ndata to the browser.
struct _NPP {
    void* pdata;
    void* ndata;
};
typedef struct _NPP* NPP;

typedef struct NPRect {
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
} NPRect;

// The plug-in's window and its placement in the page. On Windows `window` carries the window
// handle.
typedef struct NPWindow {
    void* window;
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
} NPWindow;

// A stream of data from the browser: pdata belongs to the plug-in, ndata to the browser.
typedef struct NPStream {
    void* pdata;
    void* ndata;
    const char* url;
    uint32_t end;           // length in bytes, 0 when unknown
    uint32_t lastmodified;  // seconds since 1 January 1970, 0 when unknown
} NPStream;

typedef struct NPByteRange {
    int32_t offset;  // negative: counted from the end
    uint32_t length;
    struct NPByteRange* next;
} NPByteRange;

// Data a plug-in hands back at its end and receives again when the page is revisited. The
// browser owns it once handed over.
typedef struct NPSavedData {
    int32_t len;
    void* buf;
} NPSavedData;

// Printing a full-page plug-in: it sets pluginPrinted when it printed the page itself.
typedef struct NPFullPrint {
    NPBool pluginPrinted;
    NPBool printOne;      // print one copy to the default printer, no dialog
    void* platformPrint;  // platform-specific print data
} NPFullPrint;

// Printing an embedded plug-in: its place on the printed page, and the printer's device context
// (on Windows, the HDC in platformPrint).
typedef struct NPEmbedPrint {
    NPWindow window;
    void* platformPrint;
} NPEmbedPrint;

typedef struct NPPrint {
    uint16_t mode;  // NP_FULL or NP_EMBED
    union {
        NPFullPrint fullPrint;
        NPEmbedPrint embedPrint;
    } print;
} NPPrint;

// ---- The plug-in's functions, called by the browser --------------------------------------------

typedef NPError (*NPP_NewProcPtr)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc,
                                  char* argn[], char* argv[], NPSavedData* saved);
typedef NPError (*NPP_DestroyProcPtr)(NPP instance, NPSavedData** save);
typedef NPError (*NPP_SetWindowProcPtr)(NPP instance, NPWindow* window);
typedef NPError (*NPP_NewStreamProcPtr)(NPP instance, NPMIMEType type, NPStream* stream,
                                        NPBool seekable, uint16_t* stype);
typedef NPError (*NPP_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPP_StreamAsFileProcPtr)(NPP instance, NPStream* stream, const char* fname);
typedef int32_t (*NPP_WriteReadyProcPtr)(NPP instance, NPStream* stream);
typedef int32_t (*NPP_WriteProcPtr)(NPP instance, NPStream* stream, int32_t offset, int32_t len,
                                    void* buffer);
typedef void (*NPP_PrintProcPtr)(NPP instance, NPPrint* platformPrint);
typedef int16_t (*NPP_HandleEventProcPtr)(NPP instance, void* event);

// Filled by the plug-in's NP_GETENTRYPOINTS. The browser sets `size` to the bytes it provides.
typedef struct NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPP_NewProcPtr newp;
    NPP_DestroyProcPtr destroy;
    NPP_SetWindowProcPtr setwindow;
    NPP_NewStreamProcPtr newstream;
    NPP_DestroyStreamProcPtr destroystream;
    NPP_StreamAsFileProcPtr asfile;
    NPP_WriteReadyProcPtr writeready;
    NPP_WriteProcPtr write;
    NPP_PrintProcPtr print;
    NPP_HandleEventProcPtr event;
} NPPluginFuncs;

// ---- The browser's functions, called by the plug-in --------------------------------------------

typedef NPError (*NPN_GetURLProcPtr)(NPP instance, const char* url, const char* window);
typedef NPError (*NPN_PostURLProcPtr)(NPP instance, const char* url, const char* window,
                                      uint32_t len, const char* buf, NPBool file);
typedef NPError (*NPN_RequestReadProcPtr)(NPStream* stream, NPByteRange* rangeList);
typedef NPError (*NPN_NewStreamProcPtr)(NPP instance, NPMIMEType type, const char* window,
                                        NPStream** stream);
typedef int32_t (*NPN_WriteProcPtr)(NPP instance, NPStream* stream, int32_t len, void* buffer);
typedef NPError (*NPN_DestroyStreamProcPtr)(NPP instance, NPStream* stream, NPReason reason);
typedef void (*NPN_StatusProcPtr)(NPP instance, const char* message);
typedef const char* (*NPN_UserAgentProcPtr)(NPP instance);
typedef void* (*NPN_MemAllocProcPtr)(uint32_t size);
typedef void (*NPN_MemFreeProcPtr)(void* ptr);
typedef uint32_t (*NPN_MemFlushProcPtr)(uint32_t size);
typedef void (*NPN_ReloadPluginsProcPtr)(NPBool reloadPages);

// Handed to the plug-in's NP_INITIALIZE; the plug-in keeps the pointer, not a copy.
typedef struct NPNetscapeFuncs {
    uint16_t size;
    uint16_t version;
    NPN_GetURLProcPtr geturl;
    NPN_PostURLProcPtr posturl;
    NPN_RequestReadProcPtr requestread;
    NPN_NewStreamProcPtr newstream;
    NPN_WriteProcPtr write;
    NPN_DestroyStreamProcPtr destroystream;
    NPN_StatusProcPtr status;
    NPN_UserAgentProcPtr uagent;
    NPN_MemAllocProcPtr memalloc;
    NPN_MemFreeProcPtr memfree;
    NPN_MemFlushProcPtr memflush;
    NPN_ReloadPluginsProcPtr reloadplugins;
} NPNetscapeFuncs;

// ---- Byte counts -------------------------------------------------------------------------------

// Bytes of a table up to and including a slot: what a `size` field must reach for the slot to be
// there.
#define NP_TABLE_SIZE_THROUGH(type, slot) (offsetof(type, slot) + sizeof(((type*)0)->slot))

// The plug-in table through its event slot, the browser table through its plug-in reload slot:
// the tables of this interface version.
#define NP_PLUGIN_FUNCS_SIZE NP_TABLE_SIZE_THROUGH(NPPluginFuncs, event)
#define NP_NETSCAPE_FUNCS_SIZE NP_TABLE_SIZE_THROUGH(NPNetscapeFuncs, reloadplugins)

// The function slots follow the two 16-bit words one pointer apart, in the order above.
#define NP_FIRST_SLOT_OFFSET offsetof(NPPluginFuncs, newp)
static_assert(offsetof(NPNetscapeFuncs, geturl) == NP_FIRST_SLOT_OFFSET, "same table head");
static_assert(offsetof(NPPluginFuncs, version) == 2 && offsetof(NPNetscapeFuncs, version) == 2,
              "size and version are the first two 16-bit words");
static_assert(NP_PLUGIN_FUNCS_SIZE == NP_FIRST_SLOT_OFFSET + 10 * sizeof(void (*)(void)),
              "ten plug-in function slots, no gaps");
static_assert(NP_NETSCAPE_FUNCS_SIZE == NP_FIRST_SLOT_OFFSET + 12 * sizeof(void (*)(void)),
              "twelve browser function slots, no gaps");
static_assert(sizeof(NPPluginFuncs) == NP_PLUGIN_FUNCS_SIZE, "nothing after the event slot");
static_assert(sizeof(NPNetscapeFuncs) == NP_NETSCAPE_FUNCS_SIZE, "nothing after the reload slot");

// With 4-byte pointers, the layout of the original interface.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(NP_PLUGIN_FUNCS_SIZE == 44, "plug-in table through event");
static_assert(NP_NETSCAPE_FUNCS_SIZE == 52, "browser table through reloadplugins");
static_assert(offsetof(NPNetscapeFuncs, geturl) == 4, "geturl slot");
static_assert(offsetof(NPNetscapeFuncs, status) == 28, "status slot");
static_assert(offsetof(NPNetscapeFuncs, memalloc) == 36, "memalloc slot");
static_assert(offsetof(NPNetscapeFuncs, memfree) == 40, "memfree slot");
static_assert(offsetof(NPPluginFuncs, newp) == 4 && offsetof(NPPluginFuncs, event) == 40,
              "first and last plug-in slots");
static_assert(sizeof(NPSavedData) == 8, "saved-data record");
static_assert(sizeof(NPP) == 4 && sizeof(struct _NPP) == 8, "instance record");
#endif
