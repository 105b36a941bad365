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

# The sanitizer suppressions of tests/sanitizers/ (lsan.supp, tsan.supp),
# compiled into every test program as the sanitizers' default suppressions,
# so that a program run by hand uses them as well as one run by ctest. The
# comment lines stay in the files; only the entries are compiled in.
function(tavu_suppressions_literal file out)
    file(STRINGS "${file}" lines)
    set(text "")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        string(REPLACE "\\" "\\\\" line "${line}")
        string(REPLACE "\"" "\\\"" line "${line}")
        string(APPEND text "${line}\\n")
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(tavu_add_sanitizer_suppressions)
    if(TARGET tavu_sanitizer_suppressions)
        return()
    endif()
    set(dir ${PROJECT_SOURCE_DIR}/tests/sanitizers)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/lsan.supp ${dir}/tsan.supp)
    tavu_suppressions_literal(${dir}/lsan.supp TAVU_LSAN_SUPPRESSIONS)
    tavu_suppressions_literal(${dir}/tsan.supp TAVU_TSAN_SUPPRESSIONS)
    set(generated ${PROJECT_BINARY_DIR}/tests/SanitizerSuppressions.cpp)
    configure_file(${dir}/SanitizerSuppressions.cpp.in ${generated} @ONLY)
    add_library(tavu_sanitizer_suppressions OBJECT ${generated})
endfunction()

# The test programs' smaller rings (tests/support/SmallDeviceRing.cpp, in
# every program, and SmallDataRing.cpp, in those that use the data pipeline):
# each compiled once and linked into the programs as objects.
function(tavu_add_small_rings)
    if(TARGET tavu_small_device_ring)
        return()
    endif()
    add_library(tavu_small_device_ring OBJECT ${PROJECT_SOURCE_DIR}/tests/support/SmallDeviceRing.cpp)
    target_include_directories(tavu_small_device_ring PRIVATE ${PROJECT_SOURCE_DIR}/src)
    if(TAVU_BUILD_GUI)
        add_library(tavu_small_data_ring OBJECT ${PROJECT_SOURCE_DIR}/tests/support/SmallDataRing.cpp)
        target_include_directories(tavu_small_data_ring PRIVATE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(tavu_small_data_ring PRIVATE Qt5::Core)
    endif()
endfunction()

# A folder for headers the configuration writes for the tests, on the include
# path of every test program (none is written there today; the folder stays
# on the compile lines, which the compiler cache's entries were made with).
# It must exist: ccache makes a path relative to the clone only when it
# exists, and an absolute one would tie every test compile to the clone.
set(TAVU_TEST_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/tests/include)
file(MAKE_DIRECTORY ${TAVU_TEST_GENERATED_INCLUDE_DIR})

# Where the test data is (support/TestDataDir.h): the path of the clone,
# written into one generated source file, compiled once and linked into every
# test program as an object.
function(tavu_add_test_data_dir)
    if(TARGET tavu_test_data_dir)
        return()
    endif()
    set(generated ${PROJECT_BINARY_DIR}/tests/TestDataDir.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/tests/support/TestDataDir.cpp.in ${generated} @ONLY)
    add_library(tavu_test_data_dir OBJECT ${generated})
    target_include_directories(tavu_test_data_dir PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endfunction()

# How ctest runs the cases of a GoogleTest program: one entry per case
# (OFF), or a few entries per program, each running its share of the cases
# through GoogleTest's sharding (ON). Under the sanitizers a process costs
# more than most cases (the checkers' start-up, the leak check at exit), so
# those builds run shares by default.
if(TAVU_SANITIZE)
    set(tavu_sharded_default ON)
else()
    set(tavu_sharded_default OFF)
endif()
option(TAVU_GTEST_SHARDED "Run each GoogleTest program as a few ctest entries of shared-out cases"
    ${tavu_sharded_default})

# A GoogleTest program built from every .cpp of the listed folders.
# Test cases are listed when ctest runs, so building needs no test run.
# THREADED marks a program whose tests run threads of their own: its tests
# carry the ctest label "threaded" and the target threaded_tests builds it
# (the ThreadSanitizer build runs those). SHARDS is the number of ctest
# entries the program's cases are shared out over when TAVU_GTEST_SHARDED is
# on (default 2): enough to keep the cores busy with the longest cases.
function(tavu_add_gtest name)
    cmake_parse_arguments(T "THREADED" "SHARDS" "DIRS;LIBS" ${ARGN})
    if(NOT T_SHARDS)
        set(T_SHARDS 2)
    endif()
    tavu_collect_sources(srcs ${T_DIRS})
    if(NOT srcs)
        return()
    endif()
    tavu_add_sanitizer_suppressions()
    tavu_add_small_rings()
    tavu_add_test_data_dir()
    set(rings $<TARGET_OBJECTS:tavu_small_device_ring> $<TARGET_OBJECTS:tavu_test_data_dir>)
    if(T_LIBS MATCHES "tavu_(pipeline|analysis|gui)")
        list(APPEND rings $<TARGET_OBJECTS:tavu_small_data_ring>)
    endif()
    add_executable(${name} ${srcs} $<TARGET_OBJECTS:tavu_sanitizer_suppressions> ${rings})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests
        ${TAVU_TEST_GENERATED_INCLUDE_DIR})
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <vector> <string> <memory>)
    tavu_add_test_program(${name})
    set(labels "")
    if(T_THREADED)
        set(labels threaded)
        tavu_add_threaded_program(${name})
    endif()
    if(TAVU_GTEST_SHARDED)
        math(EXPR last "${T_SHARDS} - 1")
        foreach(shard RANGE ${last})
            add_test(NAME ${name}.shard${shard} COMMAND ${name})
            set_tests_properties(${name}.shard${shard} PROPERTIES
                ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}"
                LABELS "${labels}")
        endforeach()
    else()
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${labels}"
            DISCOVERY_TIMEOUT 60)
    endif()
endfunction()

# The target tavu_tests builds every test program and nothing else (not the
# application, the benchmarks or the header check): the sanitizer builds need
# only those.
function(tavu_add_test_program name)
    if(NOT TARGET tavu_tests)
        add_custom_target(tavu_tests)
    endif()
    add_dependencies(tavu_tests ${name})
endfunction()

# The target threaded_tests builds every program marked as threaded.
function(tavu_add_threaded_program name)
    if(NOT TARGET threaded_tests)
        add_custom_target(threaded_tests)
    endif()
    add_dependencies(threaded_tests ${name})
endfunction()

# One QTest program per source file (QTEST_MAIN gives each its own main).
# THREADED names the source files (without extension) whose tests run
# threads of their own, as for tavu_add_gtest.
function(tavu_add_qtests prefix)
    cmake_parse_arguments(T "" "" "DIRS;LIBS;THREADED" ${ARGN})
    tavu_add_sanitizer_suppressions()
    tavu_add_small_rings()
    tavu_add_test_data_dir()
    foreach(dir IN LISTS T_DIRS)
        file(GLOB files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
        foreach(src IN LISTS files)
            get_filename_component(base "${src}" NAME_WE)
            set(target "${prefix}_${base}")
            add_executable(${target} ${src} $<TARGET_OBJECTS:tavu_sanitizer_suppressions>
                $<TARGET_OBJECTS:tavu_small_device_ring> $<TARGET_OBJECTS:tavu_small_data_ring>
                $<TARGET_OBJECTS:tavu_test_data_dir>)
            set_target_properties(${target} PROPERTIES AUTOMOC ON)
            target_link_libraries(${target} PRIVATE ${T_LIBS} Qt5::Test Threads::Threads)
            target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src
                ${PROJECT_SOURCE_DIR}/tests ${TAVU_TEST_GENERATED_INCLUDE_DIR})
            target_precompile_headers(${target} REUSE_FROM tavu_qt_pch)
            tavu_add_test_program(${target})
            add_test(NAME ${target} COMMAND ${target})
            set_tests_properties(${target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
            if(base IN_LIST T_THREADED)
                set_tests_properties(${target} PROPERTIES LABELS threaded)
                tavu_add_threaded_program(${target})
            endif()
        endforeach()
    endforeach()
endfunction()
