# vk_library(NAME DIR) : one static library made of every .cpp in the calling folder.
# Sources are globbed so that adding a file needs no edit here.
function(vk_library name)
  cmake_parse_arguments(A "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  if(NOT srcs)
    # A folder whose sources come in a later step still gets its target.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "namespace { [[maybe_unused]] int ${name}_empty = 0; }\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# vk_test(NAME SOURCES ... LIBS ... [OWN_MAIN] [LABEL l]) : a GoogleTest program registered with ctest,
# one ctest entry per test case. OWN_MAIN: the sources bring main() (GUI tests start wx there).
# GUI tests use the display that scripts/test provides with one xvfb-run.
function(vk_test name)
  cmake_parse_arguments(A "OWN_MAIN" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_OWN_MAIN)
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  else()
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(A_LABEL STREQUAL "unit" OR A_LABEL STREQUAL "integration")
    set_property(GLOBAL APPEND PROPERTY VK_HEADLESS_TESTS ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${A_LABEL}
    ENVIRONMENT "VK_SOURCE_DIR=${PROJECT_SOURCE_DIR};VK_BIN_DIR=${VK_RUNTIME_DIR};VK_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()
include(GoogleTest)

# vk_fuzz_target(NAME SOURCES ...) : a libFuzzer program (clang, VK_FUZZ). List the code under test among
# the sources so that it carries the fuzzer's coverage instrumentation; the rest comes from the libraries.
function(vk_fuzz_target name)
  cmake_parse_arguments(A "" "" "SOURCES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE vk_transfer_engine vk_platform_core)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
