# Build helpers shared by every module.

if(VOXA_WINDOWS)
  # The setup stub is shipped, so every Windows object is built for size.
  add_compile_options(-Os -ffunction-sections -fdata-sections)
  add_link_options(-static -Wl,--gc-sections -s)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
else()
  add_compile_options(-Wall -Wextra)
  if(VOXA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      add_compile_options(-fsanitize=fuzzer-no-link)
      set(VOXA_FUZZ ON)
    endif()
  endif()
endif()

# The stub's code carries no exception support: errors travel as result codes,
# allocations that can fail on sizes read from input are non-throwing, and the
# stub's operator new ends the process where nothing handles a failure
# (app/runtime_memory_win32.cpp). The linker keeps every unwind table, and with it
# every function a table names, so they cost far more than their own bytes.
# Function-local statics get no guard: the runtime's guard brings its whole
# unwinder along; stub code keeps statics that need initialising at run time out
# of functions. No type information either: nothing asks for it, and the
# library's type-information classes come with it. Called after GoogleTest, which
# keeps its exceptions.
# The library's string functions, instantiated in every object that uses them
# (cmake/stub_strings.h), are shared between objects only while they stay the
# ordinary functions: at -Os GCC gives each object a private copy of every
# constructor and destructor (their one body for both variants) and of every
# function whose parameters it rewrote (IPA-SRA), and the linker cannot merge
# private copies.
# The stub's own code runs once per run, per file or per feature, and is built
# for the least size (-Oz, little inlining, and a function called from one place
# stays a function of its own); a target whose loops go over every
# byte (the extraction's, the digests') sets VOXA_HOT_CODE and keeps -Os with
# GCC's inlining, as the inflater keeps its -O3.
function(voxa_stub_compile_options)
  if(VOXA_WINDOWS)
    set(cold $<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<BOOL:$<TARGET_PROPERTY:VOXA_HOT_CODE>>>>)
    add_compile_options(-fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables
                        $<$<COMPILE_LANGUAGE:CXX>:-fno-threadsafe-statics> $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>
                        $<$<COMPILE_LANGUAGE:CXX>:-fno-declone-ctor-dtor> $<$<COMPILE_LANGUAGE:CXX>:-fno-ipa-sra>
                        $<${cold}:-Oz> $<${cold}:-finline-limit=20> $<${cold}:-fno-inline-functions-called-once>
                        -mpreferred-stack-boundary=2 -include ${CMAKE_SOURCE_DIR}/cmake/stub_strings.h)
  endif()
endfunction()
# For code that throws and catches: the Windows-side tests.
function(voxa_exception_compile_options)
  if(VOXA_WINDOWS)
    add_compile_options(-fexceptions -funwind-tables $<$<COMPILE_LANGUAGE:CXX>:-fthreadsafe-statics>
                        $<$<COMPILE_LANGUAGE:CXX>:-frtti>)
  endif()
endfunction()

set(VOXA_HARNESS_DIR ${CMAKE_SOURCE_DIR}/tests/harness)
set(VOXA_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
# A second prefix and display: end-to-end tests take turns between the two, so
# two of them run at once without sharing a display, a mouse or a registry.
set(VOXA_WINE_STATE_2 ${CMAKE_BINARY_DIR}/wine-2)

function(voxa_setup_googletest)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  if(VOXA_WINDOWS)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(VOXA_WINDOWS)
    # One Wine prefix and one Xvfb per build tree, shared by every Windows-side test.
    add_test(NAME wine_environment_up COMMAND ${VOXA_HARNESS_DIR}/wine-env.sh up ${VOXA_WINE_STATE})
    set_tests_properties(wine_environment_up PROPERTIES FIXTURES_SETUP wine)
    add_test(NAME wine_environment_down COMMAND ${VOXA_HARNESS_DIR}/wine-env.sh down ${VOXA_WINE_STATE})
    set_tests_properties(wine_environment_down PROPERTIES FIXTURES_CLEANUP wine)
    add_test(NAME wine_environment_2_up COMMAND ${VOXA_HARNESS_DIR}/wine-env.sh up ${VOXA_WINE_STATE_2})
    set_tests_properties(wine_environment_2_up PROPERTIES FIXTURES_SETUP wine_2)
    add_test(NAME wine_environment_2_down COMMAND ${VOXA_HARNESS_DIR}/wine-env.sh down ${VOXA_WINE_STATE_2})
    set_tests_properties(wine_environment_2_down PROPERTIES FIXTURES_CLEANUP wine_2)
  endif()
endfunction()

# Marks a test as needing the shared Wine prefix and display (win32 tree only).
# A program that hangs under Wine fails after 10 minutes, naming itself, instead
# of holding the whole run.
function(voxa_wine_test_properties test)
  set_tests_properties(${test} PROPERTIES
    FIXTURES_REQUIRED wine
    LABELS wine
    TIMEOUT 600
    ENVIRONMENT "VOXA_WINE_STATE=${VOXA_WINE_STATE}")
endfunction()

# voxa_add_test(name SOURCES src... [LIBS lib...])
# A GoogleTest program registered with CTest; in the win32 tree it runs under Wine.
function(voxa_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  if(VOXA_WINDOWS)
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(VOXA_WINDOWS)
    voxa_wine_test_properties(${name})
  endif()
endfunction()

# voxa_add_fuzzer(name SOURCES src... [LIBS lib...]): a libFuzzer target (sanitize tree with clang only).
function(voxa_add_fuzzer name)
  if(NOT VOXA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VOXA_FUZZERS ${name})
endfunction()

# voxa_add_language_tests(program [SHOWS_WINDOWS] [ENVIRONMENT VAR=value...])
# Registers a Windows-side test program three times, as a user of each of the
# installer's languages: English, French and Chinese (Simplified). The program
# reads VOXA_EXPECTED_VARIANT (0, 1, 2) to know which texts to expect.
# SHOWS_WINDOWS: the program puts visible windows on the shared display, so it
# must not run while an end-to-end test clicks or takes screenshots there.
function(voxa_add_language_tests program)
  cmake_parse_arguments(L "SHOWS_WINDOWS" "" "ENVIRONMENT" ${ARGN})
  target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  foreach(variant IN ITEMS "0;en_US.UTF-8" "1;fr_FR.UTF-8" "2;zh_CN.UTF-8")
    list(GET variant 0 index)
    list(GET variant 1 locale)
    string(REGEX REPLACE "_test$" "" base ${program})
    set(test ${base}_${locale})
    add_test(NAME ${test} COMMAND ${program})
    voxa_wine_test_properties(${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                 "LANG=${locale}" "LC_ALL=${locale}" "VOXA_EXPECTED_VARIANT=${index}" ${L_ENVIRONMENT})
    if(L_SHOWS_WINDOWS)
      set_property(TEST ${test} PROPERTY RESOURCE_LOCK voxa_display)
    endif()
  endforeach()
endfunction()
