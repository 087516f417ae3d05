# Fails when a source file includes a header of a layer it must not know, so that the
# dependencies keep pointing one way:
#
#   front ends (tools/, web/) -> browser/ -> platform/        player/ -> platform/
#
# The browser never includes the player: it knows it only through the library's exports and its
# version block. Inside the player each folder includes only its own floor and those beneath it.
# The front ends reach the player through the browser and the library, except for what they read
# of an animation file itself: the file format's byte views, and `klavox info`, which describes a
# file without a browser and so loads it in a player of its own.
#
# SOURCE_DIR: the project's root. Tests, fuzz targets and benchmarks may include anything.

# Each rule: a folder or file, "|", then the folders and headers its includes may name, separated
# by commas. The longest matching folder or file applies.
cmake_policy(VERSION 3.25)
set(core "platform/,player/core/")
set(rules
    "platform/|platform/"
    "player/core/|${core}"
    "player/sound/|${core},player/sound/"
    "player/nmz/|${core},player/nmz/"
    "player/render/|${core},player/nmz/,player/sound/,player/render/"
    "player/navigation/|${core},player/nmz/,player/sound/,player/render/,player/navigation/"
    "player/playback/|${core},player/nmz/,player/sound/,player/render/,player/navigation/,player/playback/"
    "player/host/|platform/,player/"
    "player/resources/|${core},player/resources/"
    "browser/|platform/,browser/"
    "tools/|platform/,browser/,tools/,examples/,player/core/nmz_format.h,player/core/little_endian.h"
    "tools/klavox/info/animation_load.cpp|platform/,tools/,player/"
    "tools/klavox/info/nmz_summary.cpp|platform/,tools/,player/"
    "web/|platform/,web/,player/host/entry_points.h"
    "examples/|examples/,tools/nmzwriter/,player/core/nmz_format.h")
set(layers platform player browser tools web examples tests fuzz bench)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/platform/*.[ch]" "${SOURCE_DIR}/platform/*.cpp"
     "${SOURCE_DIR}/player/*.h" "${SOURCE_DIR}/player/*.cpp"
     "${SOURCE_DIR}/browser/*.h" "${SOURCE_DIR}/browser/*.cpp"
     "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/tools/*.cpp"
     "${SOURCE_DIR}/web/*.h" "${SOURCE_DIR}/web/*.cpp"
     "${SOURCE_DIR}/examples/*.h" "${SOURCE_DIR}/examples/*.cpp")
list(FILTER sources EXCLUDE REGEX "(^|/)node_modules/")

set(wrong "")
foreach(source IN LISTS sources)
  # The rule of the longest folder or file that holds the source.
  set(allowed "")
  set(best 0)
  foreach(rule IN LISTS rules)
    string(FIND "${rule}" "|" bar)
    string(SUBSTRING "${rule}" 0 ${bar} place)
    string(LENGTH "${place}" length)
    string(FIND "${source}" "${place}" at)
    if(at EQUAL 0 AND length GREATER best)
      math(EXPR from "${bar} + 1")
      string(SUBSTRING "${rule}" ${from} -1 allowed)
      string(REPLACE "," ";" allowed "${allowed}")
      set(best ${length})
    endif()
  endforeach()
  if(best EQUAL 0)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" top "${header}")
    if(NOT top IN_LIST layers)
      continue()  # a header beside the source, or of a library
    endif()
    set(ok FALSE)
    foreach(prefix IN LISTS allowed)
      string(FIND "${header}" "${prefix}" at)
      if(at EQUAL 0)
        set(ok TRUE)
        break()
      endif()
    endforeach()
    if(NOT ok)
      string(APPEND wrong "  ${source}: ${header}\n")
    endif()
  endforeach()
endforeach()
if(NOT wrong STREQUAL "")
  message(FATAL_ERROR "Includes that run against the layers' direction:\n${wrong}")
endif()
