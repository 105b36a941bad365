# Helpers shared by the source, test and benchmark trees.
#
# Sources are collected per folder so that a new class needs no edit of a
# CMake list; CONFIGURE_DEPENDS makes the build notice added files.

function(tavu_collect_sources out)
    set(files)
    foreach(dir IN LISTS ARGN)
        file(GLOB found CONFIGURE_DEPENDS
            "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
            "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h")
        list(APPEND files ${found})
    endforeach()
    set(${out} ${files} PARENT_SCOPE)
endfunction()

# The leak-check suppressions that every test program carries, compiled once
# for all of them.
function(tavu_add_leak_suppressions)
    if(NOT TARGET tavu_leak_suppressions)
        add_library(tavu_leak_suppressions OBJECT ${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.cpp)
    endif()
endfunction()

# A GoogleTest program built from every .cpp of the listed folders.
# Test cases are listed when ctest runs, so building needs no test run.
function(tavu_add_gtest name)
    cmake_parse_arguments(T "" "" "DIRS;LIBS" ${ARGN})
    tavu_collect_sources(srcs ${T_DIRS})
    if(NOT srcs)
        return()
    endif()
    tavu_add_leak_suppressions()
    add_executable(${name} ${srcs} $<TARGET_OBJECTS:tavu_leak_suppressions>)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE TAVU_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <vector> <string> <memory>)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60)
endfunction()

# One QTest program per source file (QTEST_MAIN gives each its own main).
function(tavu_add_qtests prefix)
    cmake_parse_arguments(T "" "" "DIRS;LIBS" ${ARGN})
    tavu_add_leak_suppressions()
    foreach(dir IN LISTS T_DIRS)
        file(GLOB files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
        foreach(src IN LISTS files)
            get_filename_component(base "${src}" NAME_WE)
            set(target "${prefix}_${base}")
            add_executable(${target} ${src} $<TARGET_OBJECTS:tavu_leak_suppressions>)
            set_target_properties(${target} PROPERTIES AUTOMOC ON)
            target_link_libraries(${target} PRIVATE ${T_LIBS} Qt5::Test Threads::Threads)
            target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
            target_compile_definitions(${target} PRIVATE TAVU_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
            target_precompile_headers(${target} REUSE_FROM tavu_qt_pch)
            add_test(NAME ${target} COMMAND ${target})
            set_tests_properties(${target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
        endforeach()
    endforeach()
endfunction()
