# cmake -DROOT=<checkout> -DWORK=<scratch folder> -P check_dependency_direction_test.cmake
# The direction check against small planted trees: each include against the direction fails it,
# tests and the allowed directions pass.
set(cases
  "terminal/core/planted.cpp|#include \"link/ser_win.h\"|fail"
  "terminal/host/planted.h|  #  include \"can/ucan_layer.h\"|fail"
  "terminal/display/planted.cpp|#include \"shell/main_window.h\"|fail"
  "arxml/planted.cpp|#include \"design/pages/page_editor.h\"|fail"
  "can/planted.cpp|#include \"debug/trace_window.h\"|fail"
  "terminal/core/tests/planted_test.cpp|#include \"link/ser_win.h\"|pass"
  "terminal/net/planted.cpp|#include <net/if.h>|pass"
  "link/planted.cpp|#include \"terminal/host/pc_serial.h\"|pass"
  "shell/planted.cpp|#include \"link/ser_win.h\"|pass")
set(n 0)
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 line)
  list(GET parts 2 expected)
  math(EXPR n "${n} + 1")
  set(tree ${WORK}/tree${n})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/terminal/core/clean.cpp "#include \"terminal/core/main_task.h\"\n")
  file(WRITE ${tree}/${file} "// planted\n${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${tree} -P ${ROOT}/cmake/check_dependency_direction.cmake
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(expected STREQUAL "fail" AND result EQUAL 0)
    message(SEND_ERROR "the check let through ${file}: ${line}")
  elseif(expected STREQUAL "fail" AND NOT errors MATCHES "${file}")
    message(SEND_ERROR "the check failed on ${file} without naming it:\n${errors}")
  elseif(expected STREQUAL "pass" AND NOT result EQUAL 0)
    message(SEND_ERROR "the check refused ${file}: ${line}\n${errors}")
  endif()
endforeach()
