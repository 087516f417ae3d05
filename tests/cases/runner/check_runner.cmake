# The case runner fails on a wrong expectation, naming the line and both texts, and its update
# flag writes the expectations a later run accepts. Played on a copy of one small case.
# RUNNER, KLAVOX, FILES: the runner, klavox and the built case files; CASE: the case's folder;
# WORK: a folder of this check's own.
get_filename_component(name "${CASE}" NAME)
set(copy "${WORK}/${name}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${CASE}" DESTINATION "${WORK}")
file(READ "${copy}/events.txt" events)
file(READ "${copy}/frames.txt" frames)

# Plays the copy; `result` and `said` (its output and errors) in the caller's scope.
function(play)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KLX_UPDATE_CASES ${ARGN}
                          "${RUNNER}" --klavox "${KLAVOX}" --files "${FILES}"
                          --work "${WORK}/run" "${copy}"
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(result "${code}" PARENT_SCOPE)
  set(said "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect_failure what)
  play()
  if(result EQUAL 0)
    message(FATAL_ERROR "${what}: the runner passed the case\n${said}")
  endif()
  foreach(text IN LISTS ARGN)
    string(FIND "${said}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${what}: the runner did not say '${text}':\n${said}")
    endif()
  endforeach()
endfunction()

play()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the case as committed fails:\n${said}")
endif()

# An event the run did not log: reported at its line, with what the run logged there.
string(REGEX REPLACE "\n0 stream ([^\n]*)K0000001" "\n0 stream \\1K0000009" wrong "${events}")
file(WRITE "${copy}/events.txt" "${wrong}")
expect_failure("a wrong event" "the events differ from" "events.txt at line 2:"
               "expected: 0 stream " "K0000009.NMZ" "got:      0 stream ")
file(WRITE "${copy}/events.txt" "${events}")

# A frame whose pixels are not the run's: its line names the frame.
string(REGEX REPLACE "\nframe 3 ([0-9x]+) [0-9a-f]+" "\nframe 3 \\1 0000" wrong "${frames}")
file(WRITE "${copy}/frames.txt" "${wrong}")
expect_failure("a wrong frame" "the frames differ from" "frames.txt at line 4:"
               "expected: frame 3 " " 0000" "got:      frame 3 ")

# A definition the runner cannot read names its line (frames.txt is still wrong: the runner stops
# at the definition).
file(APPEND "${copy}/case.txt" "framez 1\n")
expect_failure("a wrong definition" "case.txt:" "unknown directive 'framez'")
file(COPY "${CASE}/case.txt" DESTINATION "${copy}")

# The update flag writes the run's expectations over the wrong frames.txt (the committed one
# again), and a run after it passes.
play(KLX_UPDATE_CASES=1)
file(READ "${copy}/frames.txt" updated)
if(NOT result EQUAL 0 OR NOT updated STREQUAL frames)
  message(FATAL_ERROR "the update did not write the case's frames again:\n${said}\n${updated}")
endif()
play()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the case fails after its update:\n${said}")
endif()
file(REMOVE_RECURSE "${WORK}")
