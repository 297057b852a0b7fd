# Helpers that give every folder the same shape: a library of the folder's .cpp files and a test
# executable of the .cpp files in its tests/ subfolder. New files are picked up by re-running cmake
# (CONFIGURE_DEPENDS), so adding a module never means editing a list.

set(VISTREL_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
