# Helpers that give every target of our own the same language level and warnings.
# Generated code does not use them, so its warnings never break the build.

# GCC 12 at -O3 reports false positives inside libstdc++ once it inlines deeply: overlaps in
# string concatenation (-Wrestrict, GCC bug 105651) and uninitialized members of std::variant
# alternatives (-Wmaybe-uninitialized). Both are off for GCC so that Release builds stay clean.
set(KRONDO_WARNINGS -Wall -Wextra -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict -Wno-maybe-uninitialized>)

# Compile options shared by every library, test and program we write ourselves.
function(krondo_target_defaults target)
  target_compile_options(${target} PRIVATE ${KRONDO_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_23)
endfunction()

# krondo_add_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# Headers are included relative to the project root, e.g. "common/src/channel/channel.h".
function(krondo_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  krondo_target_defaults(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# krondo_add_test(name SOURCES ... [LIBS ...])
# One test executable per library; ctest learns every case through gtest_discover_tests.
function(krondo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  krondo_target_defaults(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 120 LABELS ${name})
endfunction()
