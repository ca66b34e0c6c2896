# kx_include_root(TARGET FOLDER): the include folder of a library: a
# folder of the build that holds only a link to the library's source
# folder under the folder's own name, so that its headers are named by
# folder ("support/TermIO.h"). Given to the target as a public include
# folder, it reaches the libraries that declare this one among their
# DEPS and no others: a library sees its own headers and those of the
# libraries below it that it declares, and a sideways or upward include
# does not build.
function(kx_include_root target folder)
  get_filename_component(leaf ${folder} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${leaf})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${leaf} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# kx_library(NAME DEPS dep...): a static library of every .cpp in the
# calling folder, which sees its own headers and those of its DEPS.
function(kx_library name)
  cmake_parse_arguments(KX "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${name} STATIC ${srcs})
  # One section a function and a variable, so that the programs' link can
  # place the functions a start executes together, and the zeroed
  # variables it uses (apps/CMakeLists.txt).
  if(NOT KX_SANITIZE)
    target_compile_options(${name} PRIVATE -ffunction-sections -fdata-sections)
  endif()
  kx_include_root(${name} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${KX_DEPS})
endfunction()

# kx_test(NAME DEPS dep...): one GoogleTest program of every .cpp in the
# calling folder; the tests run from the build folder with KX_SOURCE_DIR
# and KX_APP_DIR in their environment. Each test carries a ctest label:
# desktop (on a display under Xvfb), e2e (the built programs run as
# processes), fuzz (seeded mutations of every reader), or unit.
# PROGRAM_SUITES names the test suites of a unit test program that start
# the built programs: they are labelled e2e, so that the unit label stays
# the fast set.
function(kx_test name)
  cmake_parse_arguments(KX "" "" "DEPS;PROGRAM_SUITES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs} ${KX_SANITIZE_SOURCES})
  target_link_libraries(${name} PRIVATE ${KX_DEPS} testutil GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KX_APP_DIR="${KX_APP_DIR}"
    KX_FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    KX_BUILD_FIXTURE_DIR="${CMAKE_BINARY_DIR}/fixtures")
  # A test's own code does little work (the libraries it calls are built
  # as the programs are), while optimising the expanded assertions doubled
  # the build of every test file. Line tables are kept for backtraces.
  target_compile_options(${name} PRIVATE -O0 -g1)
  set(label unit)
  foreach(kind e2e fuzz)
    if(name STREQUAL "test_${kind}")
      set(label ${kind})
    endif()
  endforeach()
  # The sanitizers make every program several times slower.
  set(timeout 300)
  if(KX_SANITIZE)
    set(timeout 900)
  endif()
  set(common_properties TIMEOUT ${timeout}
    ENVIRONMENT "KX_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    # A second variable by its own property: the discovery splits a list.
    ENVIRONMENT_MODIFICATION "KX_APP_DIR=set:${KX_APP_DIR}")
  if(name STREQUAL "test_desktop")
    # The frontend's program holds two kinds: tests on a display of their
    # own (named ...OnScreen...) and tests of the frontend's parts on
    # Qt's offscreen platform, which are as fast as any unit test.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "*OnScreen*"
      PROPERTIES ${common_properties} LABELS desktop)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*OnScreen*"
      PROPERTIES ${common_properties} LABELS unit)
  elseif(KX_PROGRAM_SUITES)
    list(TRANSFORM KX_PROGRAM_SUITES APPEND ".*")
    list(JOIN KX_PROGRAM_SUITES ":" suites)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${suites}"
      PROPERTIES ${common_properties} LABELS e2e)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${suites}"
      PROPERTIES ${common_properties} LABELS ${label})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ${common_properties} LABELS ${label})
  endif()
endfunction()
