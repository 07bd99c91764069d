include(GoogleTest)

# With sanitizers, every test gets their settings for a test run built in
# (tests/sanitizers/SanitizerDefaults.cpp): stop at the first report, leaks checked.
if(VELMORA_SANITIZE AND NOT TARGET velmora_sanitizer_defaults)
  add_library(velmora_sanitizer_defaults OBJECT ${PROJECT_SOURCE_DIR}/tests/sanitizers/SanitizerDefaults.cpp)
  target_compile_definitions(velmora_sanitizer_defaults PRIVATE
    VELMORA_TSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp")
endif()

# velmora_add_test(<name> LABEL <ring> SOURCES <files...> [LIBS <targets...>])
# One executable per tested type; every case carries the label of its ring
# (unit, scenario, loopback, audio, desktop, e2e). `velmora_tests_<ring>` builds a ring's
# executables and nothing else, which the sanitizer builds use.
function(velmora_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  # An integration test gets 60 s unless it passes a longer TIMEOUT with a comment saying why;
  # ring 1 keeps 120 s for the sanitizer builds on a loaded machine.
  if(NOT T_TIMEOUT AND T_LABEL MATCHES "^(unit|scenario)$")
    set(T_TIMEOUT 120)
  elseif(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(NOT TARGET velmora_tests_${T_LABEL})
    add_custom_target(velmora_tests_${T_LABEL})
  endif()
  add_dependencies(velmora_tests_${T_LABEL} ${name})
  if(TARGET velmora_sanitizer_defaults)
    target_link_libraries(${name} PRIVATE velmora_sanitizer_defaults)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
endfunction()
