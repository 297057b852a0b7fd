# cmake -DROOT=<checkout> -P check_dependency_direction.cmake
# The arrows between the three sides point one way: the window side (shell/, debug/, design/) over
# the tool's host (link/, can/, net/, candb/, arxml/) over the simulated terminal (terminal/).
# Fails when a library source of the terminal includes a host or window folder, or when a library
# source of the host includes a window folder. What the terminal needs of the tool it declares in
# terminal/host/, and the host implements it. Tests may reach across; the libraries may not.
set(host_dirs link can net candb arxml)
set(window_dirs shell debug design)
set(found "")
function(vistrel_check_folder dir forbidden)
  list(JOIN forbidden "|" alternatives)
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h)
  list(FILTER sources EXCLUDE REGEX "(^|/)tests/")
  foreach(rel ${sources})
    file(STRINGS ${ROOT}/${rel} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${alternatives})/")
    foreach(line ${lines})
      string(APPEND found "${rel}: ${line}\n")
    endforeach()
  endforeach()
  set(found "${found}" PARENT_SCOPE)
endfunction()
vistrel_check_folder(terminal "${host_dirs};${window_dirs}")
foreach(dir ${host_dirs})
  vistrel_check_folder(${dir} "${window_dirs}")
endforeach()
if(found)
  message(FATAL_ERROR "an include against the direction terminal <- host <- windows:\n${found}")
endif()
