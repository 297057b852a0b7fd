# cmake -DROOT=<checkout> -P check_dependency_direction.cmake
# Fails when a library source below the window side includes shell/, debug/ or design/. Tests of
# these folders may drive the tool side; the libraries may not.
set(found "")
foreach(dir terminal can candb arxml link net)
  file(GLOB_RECURSE sources ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h)
  list(FILTER sources EXCLUDE REGEX "/tests/")
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(shell|debug|design)/")
    foreach(line ${lines})
      file(RELATIVE_PATH rel ${ROOT} ${source})
      string(APPEND found "${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the simulated terminal includes the window side:\n${found}")
endif()
