# Libraries of the machine that a program opens at the first call of one of their functions
# (platform/host/on_demand_library.h) rather than at its start.

# Sets `var` to the file name the dynamic loader knows the library of the imported `target` by
# (its SONAME, "libSDL2-2.0.so.0"), read from the library file the target links.
function(klx_library_soname var target)
  get_target_property(libraries ${target} INTERFACE_LINK_LIBRARIES)
  foreach(library IN LISTS libraries)
    if(library MATCHES "\\.so(\\.[0-9]+)*$" AND EXISTS "${library}")
      execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${library}" OUTPUT_VARIABLE dump
                      RESULT_VARIABLE failed)
      if(NOT failed AND dump MATCHES "SONAME +([^ \n]+)")
        set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "cannot find the shared library file of ${target} (objdump: ${CMAKE_OBJDUMP})")
endfunction()

# Makes `archive`, a static library of KLX_ON_DEMAND definitions, keep them inside whatever links
# it: they serve that program's or library's own calls and are not exported from it, so that no
# other library's calls (of a test that links the real library too) are turned to them.
function(klx_on_demand_archive archive)
  set_target_properties(${archive} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_options(${archive} INTERFACE "LINKER:--exclude-libs,lib${archive}.a")
endfunction()
