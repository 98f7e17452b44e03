# Helpers shared by every directory of the build.

# Code linked into pkgsetup.exe is built small, each function and datum in a
# section of its own so that the linker drops what the stub does not use
# (Windows builds only; native builds keep the usual flags).
function(pkg_small_code target)
  if(WIN32)
    target_compile_options(${target} PRIVATE -Os -ffunction-sections -fdata-sections)
  endif()
endfunction()

# Copies a built product to dist/ at the repository root.
# Only the product trees copy: the sanitizer tree's binaries and the 64-bit
# Windows test tree's programs never replace what dist/ ships.
function(copy_to_dist target)
  if(UPS_SANITIZE OR (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8))
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_SOURCE_DIR}/dist
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${PROJECT_SOURCE_DIR}/dist/
    VERBATIM)
endfunction()

# add_gtest(NAME SOURCES... LIBS libs...) builds one GoogleTest executable and
# registers it with ctest as one test. Windows test executables are run by
# ctest through the cross-compiling emulator (Wine).
function(add_gtest name)
  cmake_parse_arguments(T "" "WORKING_DIRECTORY" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TEST_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(WIN32)
    # Tests use exceptions through GoogleTest; only the products are built without.
    target_compile_options(${name} PRIVATE -fexceptions)
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++)
  endif()
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${T_WORKING_DIRECTORY})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
