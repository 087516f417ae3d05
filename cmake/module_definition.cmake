# Reads a module definition and writes the module's export table (a C++ source) and its linker
# version script. Run as: cmake -DDEF=file.def -DTABLE=out.cpp -DSCRIPT=out.map -P this file.
#
# The definition's statements, one a line, ";" starting a comment:
#   LIBRARY name          the module's name
#   HEAPSIZE bytes        the local heap size handed to the start-up routine
#   EXPORTS               followed by one export a line: name @ordinal [NONAME]
# DESCRIPTION, EXETYPE, CODE, DATA and STUB are accepted and have no effect here.

cmake_minimum_required(VERSION 3.25)

file(STRINGS ${DEF} lines)
set(module "")
set(heap 0)
set(in_exports FALSE)
set(names "")
set(ordinals "")
set(flags "")
foreach(raw IN LISTS lines)
  string(REGEX REPLACE ";.*$" "" line "${raw}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  if(line MATCHES "^LIBRARY[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
    set(module ${CMAKE_MATCH_1})
    set(in_exports FALSE)
  elseif(line MATCHES "^HEAPSIZE[ \t]+([0-9]+)$")
    set(heap ${CMAKE_MATCH_1})
    if(heap GREATER 65535)
      message(FATAL_ERROR "${DEF}: HEAPSIZE ${heap} does not fit in a WORD")
    endif()
    set(in_exports FALSE)
  elseif(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(line MATCHES "^(DESCRIPTION|EXETYPE|CODE|DATA|STUB)([ \t]|$)")
    set(in_exports FALSE)
  elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)([ \t]+NONAME)?$")
    set(name ${CMAKE_MATCH_1})
    set(ordinal ${CMAKE_MATCH_2})
    if(ordinal LESS 1 OR ordinal GREATER 65535)
      message(FATAL_ERROR "${DEF}: ${name} has ordinal ${ordinal}, not 1 to 65535")
    endif()
    if(name IN_LIST names OR ordinal IN_LIST ordinals)
      message(FATAL_ERROR "${DEF}: ${name} @${ordinal} repeats a name or an ordinal")
    endif()
    list(APPEND names ${name})
    list(APPEND ordinals ${ordinal})
    if(CMAKE_MATCH_3)
      list(APPEND flags "win16::kExportNoName")
    else()
      list(APPEND flags "0")
    endif()
  else()
    message(FATAL_ERROR "${DEF}: cannot read \"${line}\"")
  endif()
endforeach()
if(module STREQUAL "")
  message(FATAL_ERROR "${DEF}: no LIBRARY statement")
endif()
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "${DEF}: no exports")
endif()

get_filename_component(def_name ${DEF} NAME)
set(declarations "")
set(entries "")
set(exported "")
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET names ${i} name)
  list(GET ordinals ${i} ordinal)
  list(GET flags ${i} flag)
  string(APPEND declarations "void ${name}();\n")
  string(APPEND entries "     {\"${name}\", &${name}, ${ordinal}, ${flag}},\n")
  if(flag STREQUAL "0")
    string(APPEND exported "    ${name};\n")
  endif()
endforeach()

file(WRITE ${TABLE}.new
"// Written from ${def_name} by cmake/module_definition.cmake: the export table the module
// carries for the loader.

#include <cstddef>

#include \"platform/win16/module_format.h\"

// Only the addresses are taken here; each export keeps the type its own source gives it.
extern \"C\" {
${declarations}}

namespace {

struct ExportTable {
    win16::ModuleExportTable header;
    win16::ModuleExport entries[${count}];
};
static_assert(offsetof(ExportTable, entries) == sizeof(win16::ModuleExportTable));

[[gnu::used, gnu::section(\".win16_exports\")]] const ExportTable exportTable = {
    {win16::kExportTableMagic, win16::kExportTableVersion, ${count}, ${heap}, \"${module}\", &WEP},
    {
${entries}    }};

}  // namespace
")
file(WRITE ${SCRIPT}.new
"/* Written from ${def_name}: the module exports exactly these names. */
{
  global:
${exported}  local:
    *;
};
")
# Rewrite only what changed, so that an unchanged definition relinks nothing.
foreach(out ${TABLE} ${SCRIPT})
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.new)
endforeach()
