# klx_add_module(TARGET DEF): makes the shared library TARGET a module that KERNEL's LoadLibrary
# loads. From the module definition DEF (LIBRARY, HEAPSIZE and EXPORTS with ordinals) it writes
# the export table the module carries and a version script under which the dynamic symbol table
# exports exactly the names DEF lists. The module's own sources define LibMain, linked as the
# library file's entry point, and WEP (platform/win16/module_format.h).
include_guard(GLOBAL)

function(klx_add_module target def)
  get_filename_component(def ${def} ABSOLUTE)
  get_filename_component(stem ${def} NAME_WE)
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.cpp)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  add_custom_command(
    OUTPUT ${table} ${script}
    COMMAND ${CMAKE_COMMAND} -DDEF=${def} -DTABLE=${table} -DSCRIPT=${script}
            -P ${PROJECT_SOURCE_DIR}/cmake/module_definition.cmake
    DEPENDS ${def} ${PROJECT_SOURCE_DIR}/cmake/module_definition.cmake
    COMMENT "Export table and version script of ${target} from ${stem}"
    VERBATIM)
  target_sources(${target} PRIVATE ${table})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # Its own references bind inside the module, so the table's addresses are the exported symbols
  # even when the host defines the same names.
  target_link_options(${target} PRIVATE -Wl,--version-script=${script} -Wl,-e,LibMain
                      -Wl,-Bsymbolic)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
