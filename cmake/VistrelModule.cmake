# Helpers that give every folder the same shape: a library of the folder's .cpp files and a test
# executable of the .cpp files in its tests/ subfolder. New files are picked up by re-running cmake
# (CONFIGURE_DEPENDS), so adding a module never means editing a list.

set(VISTREL_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# Precompiled headers: most of a test's or a window's compile time is spent reading the same
# system headers (gtest, the standard library, Qt Widgets). Each target precompiles them once.
set(VISTREL_PCH_STD <cstdint> <cstdio> <cstdlib> <cstring> <string> <vector> <algorithm> <filesystem>
    <fstream> <functional> <map> <memory> <sstream> <thread> <mutex> <chrono> <atomic>)
set(VISTREL_PCH_QT <QApplication> <QWidget> <QDialog> <QMainWindow> <QLabel> <QPushButton> <QLineEdit>
    <QCheckBox> <QComboBox> <QListWidget> <QTableWidget> <QHeaderView> <QTabWidget> <QMenu> <QMenuBar>
    <QAction> <QPlainTextEdit> <QTextEdit> <QSpinBox> <QGroupBox> <QScrollArea> <QMessageBox>
    <QVBoxLayout> <QHBoxLayout> <QGridLayout> <QTimer> <QPainter> <QImage> <QMouseEvent> <QKeyEvent>)

# vistrel_precompile_all() - called once after every folder is added: gives each window library
# and each test program its precompiled headers (the standard library; Qt Widgets for a target
# with windows; gtest and QTest for a test program). Plain runtime libraries read few system
# headers and go without.
function(vistrel_precompile_all)
  set(dirs ${CMAKE_SOURCE_DIR})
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
      if(NOT is_gui AND NOT is_test)
        continue()
      endif()
      set(headers ${VISTREL_PCH_STD})
      if(is_gui)
        list(APPEND headers ${VISTREL_PCH_QT})
      endif()
      if(is_test)
        list(APPEND headers <gtest/gtest.h>)
        if(is_gui)
          list(APPEND headers <QTest>)
        endif()
      endif()
      target_precompile_headers(${target} PRIVATE ${headers})
    endforeach()
  endwhile()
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
