# Fails when a test program lists a parameterised case by the bytes of its value
# ("72-byte object <A3-F1 ...>") instead of by its name: every case type needs a PrintTo.
# PROGRAMS: the test programs, separated by "|".
string(REPLACE "|" ";" programs "${PROGRAMS}")
set(unnamed "")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${program}" --gtest_list_tests OUTPUT_VARIABLE listing
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed: ${result}")
  endif()
  string(REGEX MATCHALL "[^\n]*GetParam\\(\\) = [0-9]+-byte object <" lines "${listing}")
  foreach(line IN LISTS lines)
    get_filename_component(name "${program}" NAME)
    string(APPEND unnamed "  ${name}: ${line} ...\n")
  endforeach()
endforeach()
if(NOT unnamed STREQUAL "")
  message(FATAL_ERROR "Parameterised cases without a printed name:\n${unnamed}")
endif()
