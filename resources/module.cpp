// Identity of the plug-in module, as the browser sees it when it loads the library.

extern "C" {
// Name of the module and of its library file.
extern const char NPKLX16_ModuleName[];
extern const char NPKLX16_FileName[];
const char NPKLX16_ModuleName[] = "NPKLX16";
const char NPKLX16_FileName[] = "NPKlx16.dll";
}
