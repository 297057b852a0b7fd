# Helpers that give every folder the same shape: a library of the folder's .cpp files and a test
# executable of the .cpp files in its tests/ subfolder. New files are picked up by re-running cmake
# (CONFIGURE_DEPENDS), so adding a module never means editing a list.

set(VISTREL_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# Precompiled headers: most of a file's compile time is spent reading the same system headers (the
# standard library, gtest, Qt Widgets); they are precompiled once (see vistrel_precompile_all).
set(VISTREL_PCH_STD <cstdint> <cstdio> <cstdlib> <cstring> <string> <vector> <algorithm> <filesystem>
    <fstream> <functional> <map> <memory> <sstream> <thread> <mutex> <chrono> <atomic>)
set(VISTREL_PCH_QT <QApplication> <QWidget> <QDialog> <QMainWindow> <QLabel> <QPushButton> <QLineEdit>
    <QCheckBox> <QComboBox> <QListWidget> <QTableWidget> <QHeaderView> <QTabWidget> <QMenu> <QMenuBar>
    <QAction> <QPlainTextEdit> <QTextEdit> <QSpinBox> <QGroupBox> <QScrollArea> <QMessageBox>
    <QVBoxLayout> <QHBoxLayout> <QGridLayout> <QTimer> <QPainter> <QImage> <QMouseEvent> <QKeyEvent>)
# The plain libraries and programs get the standard headers without <memory>, <thread> and <atomic>:
# in C++20 these bring in <unistd.h>, whose macros (F_TEST, ...) would replace names of the
# terminal's own in every file.
set(VISTREL_PCH_STD_PLAIN ${VISTREL_PCH_STD})
list(REMOVE_ITEM VISTREL_PCH_STD_PLAIN <memory> <thread> <atomic>)

# _vistrel_compile_usage(TARGET OUT [IMPORTED_OUT]) - what decides whether two targets may share a
# precompiled header: the compile definitions and options the target gets from itself and,
# transitively, from what it links (Qt's modules bring QT_*_LIB, -fPIC and per-folder test
# definitions). A generator expression that reads a target property may take another value in
# another folder, so the target's folders join the key then. IMPORTED_OUT receives the imported
# targets met on the way (they carry the usage).
function(_vistrel_compile_usage target out)
  set(usage "")
  foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS POSITION_INDEPENDENT_CODE
                   QT_TESTCASE_BUILDDIR)
    get_target_property(values ${target} ${property})
    if(NOT values)
      continue()
    endif()
    foreach(value IN LISTS values)
      # The project's own definitions (VISTREL_*) are read by none of the precompiled headers: they
      # stay out of the key, and a shared header is precompiled without them.
      if(property STREQUAL "COMPILE_DEFINITIONS" AND value MATCHES "^VISTREL_")
        continue()
      endif()
      list(APPEND usage "${property}=${value}")
    endforeach()
  endforeach()
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending "")
  endif()
  set(seen "")
  set(imported "")
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST seen OR lib MATCHES "^\\$<LINK_ONLY:")
      continue()
    endif()
    list(APPEND seen "${lib}")
    if(NOT TARGET "${lib}")
      if(lib MATCHES "\\$<")
        list(APPEND usage "${lib}")   # a usage a generator expression decides: kept as written
      endif()
      continue()
    endif()
    get_target_property(is_imported ${lib} IMPORTED)
    if(is_imported)
      list(APPEND imported ${lib})
    endif()
    foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_POSITION_INDEPENDENT_CODE)
      get_target_property(values ${lib} ${property})
      if(NOT values)
        continue()
      endif()
      foreach(value IN LISTS values)
        list(APPEND usage "${property}=${value}")
      endforeach()
    endforeach()
    get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND pending ${next})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES usage)
  list(SORT usage)
  if(usage MATCHES "\\$<TARGET_PROPERTY:")
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    list(APPEND usage "SOURCE_DIR=${source_dir}" "BINARY_DIR=${binary_dir}")
  endif()
  set(${out} "${usage}" PARENT_SCOPE)
  if(ARGC GREATER 2)
    set(${ARGV2} "${imported}" PARENT_SCOPE)
  endif()
endfunction()

# vistrel_precompile_all() - called once after every folder is added: gives each target its
# precompiled headers (the standard library; Qt Widgets for a target with windows; gtest and QTest
# for a test program; the standard library for the plain libraries and programs with
# VISTREL_PCH_PLAIN). A header is precompiled once per set of headers and compile usage (see above),
# and the targets of that set reuse it: all test programs without windows share one, so do the
# window libraries of the same Qt modules. A set used by fewer than three sources gets none:
# precompiling costs more than it saves there.
function(vistrel_precompile_all)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(groups "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "EXECUTABLE")
        continue()
      endif()
      get_target_property(libs ${target} LINK_LIBRARIES)
      get_target_property(is_gui ${target} AUTOMOC)
      set(is_test OFF)
      if("GTest::gtest" IN_LIST libs OR "GTest::gtest_main" IN_LIST libs)
        set(is_test ON)
      endif()
      set(headers ${VISTREL_PCH_STD})
      set(kind std)
      if(NOT is_gui AND NOT is_test)
        # ccache takes the file of another checkout only when the command line is the same, and a
        # file compiled with a precompiled header names it by its absolute path: the plain
        # libraries, which are compiled without one, are what a new checkout finds in the cache.
        if(NOT VISTREL_PCH_PLAIN)
          continue()
        endif()
        set(headers ${VISTREL_PCH_STD_PLAIN})
      endif()
      if(is_gui)
        list(APPEND headers ${VISTREL_PCH_QT})
        set(kind qt)
      endif()
      if(is_test)
        list(APPEND headers <gtest/gtest.h>)
        string(APPEND kind _test)
        if(is_gui)
          list(APPEND headers <QTest>)
        endif()
      endif()
      _vistrel_compile_usage(${target} usage imported)
      string(SHA1 key "${kind};${usage}")
      string(SUBSTRING ${key} 0 12 key)
      get_target_property(sources ${target} SOURCES)
      list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
      list(LENGTH sources count)
      if(is_gui)
        math(EXPR count "${count} + 1")   # the file of the moc output
      endif()
      if(NOT key IN_LIST groups)
        list(APPEND groups ${key})
        set(headers_${key} ${headers})
        set(kind_${key} ${kind})
        set(usage_${key} "${usage}")
        set(imported_${key} ${imported})
        set(targets_${key} "")
        set(count_${key} 0)
      endif()
      list(APPEND targets_${key} ${target})
      math(EXPR count_${key} "${count_${key}} + ${count}")
    endforeach()
  endwhile()
  foreach(key ${groups})
    if(count_${key} LESS 3)
      continue()
    endif()
    list(GET targets_${key} 0 first)
    list(LENGTH targets_${key} members)
    if(members GREATER 1)
      # The shared header is precompiled by a target of its own, with the group's usage and nothing
      # else to build: a target that reuses another's header waits until that whole target is
      # built, and the members of a group link each other.
      set(anchor vistrel_pch_${kind_${key}}_${key})
      set(anchor_source ${CMAKE_BINARY_DIR}/pch/${anchor}.cpp)
      file(CONFIGURE OUTPUT ${anchor_source} CONTENT "// Written by CMake: the target that precompiles a shared header.\n")
      add_library(${anchor} OBJECT ${anchor_source})
      target_link_libraries(${anchor} PRIVATE ${imported_${key}})
      foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS POSITION_INDEPENDENT_CODE)
        get_target_property(values ${first} ${property})
        if(property STREQUAL "COMPILE_DEFINITIONS")
          list(FILTER values EXCLUDE REGEX "^VISTREL_")
        endif()
        if(values)
          set_property(TARGET ${anchor} PROPERTY ${property} "${values}")
        endif()
      endforeach()
      _vistrel_compile_usage(${anchor} anchor_usage)
      if(anchor_usage STREQUAL usage_${key})
        target_precompile_headers(${anchor} PRIVATE ${headers_${key}})
        foreach(target ${targets_${key}})
          target_precompile_headers(${target} REUSE_FROM ${anchor})
        endforeach()
        continue()
      endif()
      message(AUTHOR_WARNING "${targets_${key}}: no shared precompiled header, the usage differs:\n"
                             "${usage_${key}}\n${anchor_usage}")
    endif()
    foreach(target ${targets_${key}})
      target_precompile_headers(${target} PRIVATE ${headers_${key}})
    endforeach()
  endforeach()
endfunction()

# vistrel_library(NAME [DEPS targets...])
function(vistrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder whose modules have not landed yet still offers its target.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${VISTREL_ROOT})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${VISTREL_ROOT})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  # Runtime modules call each other across folders in both directions; let the linker see the
  # static libraries several times.
  set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 8)
endfunction()

# vistrel_add_sources(TARGET [SUBDIR]) - adds a sub-folder's .cpp files to an existing library.
function(vistrel_add_sources target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  target_sources(${target} PRIVATE ${sources})
endfunction()

# vistrel_tests(NAME DEPS targets...) - tests/*.cpp of the current folder as one gtest executable.
function(vistrel_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT VISTREL_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE VISTREL_SOURCE_DIR="${VISTREL_ROOT}" VISTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  vistrel_gtest_program(${name})
endfunction()

# vistrel_gtest_program(TARGET) - registers a gtest program with CTest as one test per program (or
# per shard where VISTREL_TEST_SHARDS_<TARGET> says so), not one process per case: start-up costs
# (sanitizer run-time, Qt, the harness's tables) are paid once. The cases run in shuffled order with
# a fixed seed, so a test that leans on what ran before it shows up at once and the run can be
# repeated; --gtest_brief keeps the output to the failing cases, which ctest prints on failure.
set(VISTREL_TEST_SEED 1 CACHE STRING "Seed of the shuffled order of the test cases in each program")
function(vistrel_gtest_program name)
  set(shards 1)
  if(DEFINED VISTREL_TEST_SHARDS_${name})
    set(shards ${VISTREL_TEST_SHARDS_${name}})
  endif()
  set(args --gtest_shuffle --gtest_random_seed=${VISTREL_TEST_SEED} --gtest_brief=1)
  if(shards EQUAL 1)
    add_test(NAME ${name} COMMAND ${name} ${args})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}_${i} COMMAND ${name} ${args})
    # A sharded program runs long: its shards start first (COST), so that short tests fill in beside them.
    set_tests_properties(${name}_${i} PROPERTIES COST 500 ENVIRONMENT
                         "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()

# vistrel_thread_shards(TARGET FILTER...) - the ThreadSanitizer run's tests of a program: one test
# TARGET_threads_<i> per gtest filter (the suites that start threads), each a long one started first.
function(vistrel_thread_shards name)
  set(i 0)
  foreach(filter IN LISTS ARGN)
    add_test(NAME ${name}_threads_${i}
             COMMAND ${name} --gtest_shuffle --gtest_random_seed=${VISTREL_TEST_SEED} --gtest_brief=1
                     "--gtest_filter=${filter}")
    set_tests_properties(${name}_threads_${i} PROPERTIES COST 500 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    math(EXPR i "${i} + 1")
  endforeach()
endfunction()
