# Warnings as errors for our own code.
function(vexa4_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The test code's own optimisation (VEXA4_TEST_OPTIMIZATION, e.g. -O0; empty:
# the build type's). The AddressSanitizer build compiles the tests
# unoptimised: the code whose speed matters runs in the libraries, which keep
# their level, and an unoptimised test file compiles in a third to half of the
# time. Under ThreadSanitizer, which checks every memory access, the tests'
# own loops ran that much slower unoptimised: it keeps the build type's level.
function(vexa4_test_optimization target)
    if(VEXA4_TEST_OPTIMIZATION)
        target_compile_options(${target} PRIVATE ${VEXA4_TEST_OPTIMIZATION})
    endif()
endfunction()

# Sources include each other by their folder from the top of the tree, e.g.
# "devicelib/measurement.h". vexa4_library(target) gives a library of ours
# that path for itself and for everything that links it, and the warnings.
# Executables get the path from the libraries they link (tests and
# benchmarks from their helpers); which folder may include which is
# README.md's folder table, checked by scripts/check-layers.py.
function(vexa4_library target)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    else()
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        vexa4_warnings(${target})
        if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/tests(/|$)")
            vexa4_test_optimization(${target})
        endif()
        vexa4_speed_up(${target} lib)
    endif()
endfunction()

# vexa4_add_test(NAME n SOURCES ... [LIBS ...] [LABELS unit|widget|e2e|files]
#                [TIMEOUT s] [QT_CORE | WIDGETS | XVFB] [ENVIRONMENT K=V ...]
#                [EXECUTABLE x])
# One GoogleTest executable registered as one CTest test.
# QT_CORE: main() runs the tests inside a QCoreApplication.
# WIDGETS: main() runs them inside a QApplication (offscreen); the test is
#          skipped when the widget targets are not built.
# XVFB:    as WIDGETS, but on the xcb platform of an X server of its own:
#          tests/support/xvfb_test.sh starts an Xvfb that picks a free
#          display itself (-displayfd), with an authority file and cookie of
#          its own, and runs the executable there with a fresh
#          XDG_RUNTIME_DIR, the ASan options the X libraries need and the xcb
#          leak suppressions (tests/support/lsan-xcb.supp); it fails when
#          Xvfb or xauth is missing or the server does not start.
# EXECUTABLE: the test's sources and libraries go into the executable x,
#          shared with the other tests of the same x (and the same main: all
#          plain, QT_CORE, WIDGETS or XVFB), so the libraries they link are
#          linked once. The CTest test n keeps its name, labels, time-out and
#          environment and runs only its own tests: a --gtest_filter of the
#          suites its sources define (TEST, TEST_F, TEST_P at the start of a
#          line). Two tests of one x must not define the same suite. Compile
#          definitions and properties are set on x.
function(vexa4_add_test)
    cmake_parse_arguments(T "WIDGETS;QT_CORE;XVFB" "NAME;TIMEOUT;EXECUTABLE" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    if(T_XVFB)
        set(T_WIDGETS TRUE)
    endif()
    if(T_WIDGETS AND NOT VEXA4_WITH_WIDGETS)
        return()
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(T_XVFB)
        set(main_kind xvfb)
    elseif(T_WIDGETS)
        set(main_kind widgets)
    elseif(T_QT_CORE)
        set(main_kind core)
    else()
        set(main_kind plain)
    endif()
    set(args)
    if(T_EXECUTABLE)
        set(exe ${T_EXECUTABLE})
        _vexa4_test_filter(${T_NAME} ${exe} filter ${T_SOURCES})
        set(args "--gtest_filter=${filter}")
    else()
        set(exe ${T_NAME})
    endif()
    if(TARGET ${exe})
        get_target_property(exe_kind ${exe} VEXA4_TEST_MAIN)
        if(NOT exe_kind STREQUAL main_kind)
            message(FATAL_ERROR "test ${T_NAME}: executable ${exe} runs its tests with the ${exe_kind} main, not ${main_kind}")
        endif()
        target_sources(${exe} PRIVATE ${T_SOURCES})
        target_link_libraries(${exe} PRIVATE ${T_LIBS})
    else()
        _vexa4_test_executable(${exe} ${main_kind} ${T_SOURCES})
        target_link_libraries(${exe} PRIVATE ${T_LIBS})
    endif()
    if(NOT T_XVFB AND T_WIDGETS)
        # Qt 5's offscreen platform plugin never frees its screen: suppress
        # that leak only. Ignored without the sanitizers. Under Xvfb the
        # script gives the xcb suppressions instead. Allocation stacks stay on
        # the fast unwinder: the suppressions match with it, and full
        # unwinding made the widget tests about six times slower under ASan.
        list(APPEND T_ENVIRONMENT
            "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-offscreen.supp")
    endif()
    if(T_XVFB)
        add_test(NAME ${T_NAME}
            COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/xvfb_test.sh
                ${PROJECT_SOURCE_DIR}/tests/support/lsan-xcb.supp $<TARGET_FILE:${exe}> ${args})
        set(platform xcb)
    else()
        add_test(NAME ${T_NAME} COMMAND ${exe} ${args})
        set(platform offscreen)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS "${T_LABELS}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=${platform};${T_ENVIRONMENT}")
endfunction()

# The test executable exe with the main of kind (plain, core, widgets, xvfb).
function(_vexa4_test_executable exe kind)
    add_executable(${exe} ${ARGN})
    set_target_properties(${exe} PROPERTIES VEXA4_TEST_MAIN ${kind})
    if(kind STREQUAL "widgets" OR kind STREQUAL "xvfb")
        set(main_lib vexa4_test_main_widgets)
    elseif(kind STREQUAL "core")
        set(main_lib vexa4_test_main_core)
    else()
        set(main_lib GTest::gtest_main)
    endif()
    target_link_libraries(${exe} PRIVATE ${main_lib} GTest::gtest GTest::gmock Threads::Threads)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
    vexa4_warnings(${exe})
    vexa4_test_optimization(${exe})
    # A test folder whose sources compile together sets VEXA4_TEST_UNITY.
    if(VEXA4_TEST_UNITY)
        set_target_properties(${exe} PROPERTIES VEXA4_UNITY ON)
    endif()
    vexa4_speed_up(${exe} test)
endfunction()

# Sets out to the --gtest_filter that selects the suites the sources of test
# define, and records them on exe: a suite two tests of one executable both
# define would run in both, so that is an error, and so is a test without any.
function(_vexa4_test_filter test exe out)
    set(suites)
    foreach(source IN LISTS ARGN)
        if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
            continue()
        endif()
        get_filename_component(path "${source}" ABSOLUTE)
        file(STRINGS "${path}" lines REGEX "^[ \t]*(TEST|TEST_F|TEST_P)\\([ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*,")
        file(STRINGS "${path}" wrapped REGEX "^[ \t]*(TEST|TEST_F|TEST_P)\\([ \t]*$")
        if(wrapped)
            message(FATAL_ERROR "${source}: the suite of a test shares the line of its TEST, TEST_F or TEST_P")
        endif()
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*TEST(_F|_P)?\\([ \t]*([A-Za-z0-9_]+).*$" "\\2" suite "${line}")
            list(APPEND suites ${suite})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES suites)
    if(NOT suites)
        message(FATAL_ERROR "test ${test}: no TEST, TEST_F or TEST_P in its sources")
    endif()
    get_property(taken GLOBAL PROPERTY VEXA4_SUITES_${exe})
    set(patterns)
    foreach(suite IN LISTS suites)
        if(suite IN_LIST taken)
            message(FATAL_ERROR "test ${test}: suite ${suite} is defined by another test of executable ${exe} too")
        endif()
        # Plain and fixture tests (Suite.Name), parameterised ones
        # (Prefix/Suite.Name/Param).
        list(APPEND patterns "${suite}.*" "*/${suite}.*")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VEXA4_SUITES_${exe} ${suites})
    list(JOIN patterns ":" filter)
    set(${out} "${filter}" PARENT_SCOPE)
endfunction()

# ---------------------------------------------------------------------------
# Build time. CI builds three configurations from a cold compiler cache on as
# few as two cores; these keep that short without leaving anything out. Every
# target of vexa4_library and vexa4_add_test gets them on its own, so a new
# source or test needs nothing extra.
#
# Precompiled headers (VEXA4_PCH, off by default): one small donor target per
# kind of target builds the standard, GoogleTest and Qt headers once per
# configuration, and every target of that kind reuses them (REUSE_FROM needs
# the same compile flags, so libraries, built position-independent, and
# executables have donors of their own). The kind is chosen at the end of the
# configure step from what the target links, directly or through other
# targets: `qwt` (Qt Widgets and Qwt), `widgets`, `core` (Qt Core), `plain`
# (the standard library); with GoogleTest for tests. With GCC 12 a compile
# spends about a fifth less in the compiler but maps a 60-130 MB header
# file, and on two busy cores the whole build took as long or longer; a
# compile that uses one also misses the compiler cache of other checkouts.
# Since the test files compile in unity batches, the heavy headers are read
# once per batch anyway: with the precompiled header the plot widget tests'
# batch took 47 s of processor time instead of 42, the eight window tests'
# 68 s instead of 59, and the header itself 18 s and 167 MB; off it stays.
#
# Unity builds (tests of two or more sources in a folder that sets
# VEXA4_TEST_UNITY; VEXA4_UNITY_BATCH sources per compile, 0 or 1: off): the
# sources of a test executable are compiled together, so two files of one
# executable must not define the same name at file scope, in an anonymous
# namespace included (helpers two files need go into a header of the folder),
# and a `using namespace` reaches the files after it. A folder sets
#   set(VEXA4_TEST_UNITY ON)
# at its top once its test files keep to that; a file that must compile on its
# own opts out with
#   set_source_files_properties(file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The headers are the ones most sources include: a bigger precompiled header
# costs more to load than it saves (measured with GCC 12).
set(VEXA4_PCH_STD <algorithm> <atomic> <chrono> <cmath> <cstdint> <functional> <map> <memory> <mutex> <string> <vector>)
set(VEXA4_PCH_GTEST <gtest/gtest.h>)
set(VEXA4_PCH_CORE <QObject> <QString> <QList> <QVariant> <QTimer> <QCoreApplication>)
set(VEXA4_PCH_WIDGETS <QWidget> <QLabel> <QPushButton> <QApplication> <QVBoxLayout>)
set(VEXA4_PCH_QWT <qwt_plot.h>)

# Walks the link libraries of target (ours, and imported ones) and sets out to
# `qwt`, `widgets`, `core` or `plain`.
function(_vexa4_link_kind target out)
    set(queue ${target})
    set(seen)
    set(kind plain)
    while(queue)
        list(POP_FRONT queue item)
        if(item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${item})
        if(item STREQUAL "Qwt::Qwt")
            set(${out} qwt PARENT_SCOPE)
            return()
        elseif(item STREQUAL "Qt5::Widgets")
            set(kind widgets)
        elseif(item STREQUAL "Qt5::Core" AND kind STREQUAL "plain")
            set(kind core)
        endif()
        if(NOT TARGET ${item})
            continue()
        endif()
        get_target_property(libs ${item} INTERFACE_LINK_LIBRARIES)
        if(item STREQUAL target)
            get_target_property(own ${item} LINK_LIBRARIES)
            list(APPEND libs ${own})
        endif()
        foreach(lib IN LISTS libs)
            # Drop the directory markers CMake puts around libraries linked
            # from another folder, and unwrap $<LINK_ONLY:...>.
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
            if(lib AND NOT lib MATCHES "^::@" AND NOT lib MATCHES "NOTFOUND$" AND NOT lib MATCHES "^\\$<")
                list(APPEND queue ${lib})
            endif()
        endforeach()
    endwhile()
    set(${out} ${kind} PARENT_SCOPE)
endfunction()

# The donor of one kind: a target of one empty source that builds the
# precompiled headers. `role` is `lib` or `test`.
function(_vexa4_pch_donor role kind out)
    set(donor vexa4_pch_${role}_${kind})
    set(${out} ${donor} PARENT_SCOPE)
    if(TARGET ${donor})
        return()
    endif()
    set(source "${PROJECT_BINARY_DIR}/vexa4_pch_donor.cpp")
    if(NOT EXISTS "${source}")
        file(WRITE "${source}" "// Builds the precompiled headers that the targets of its kind reuse.\nint main() { return 0; }\n")
    endif()
    set(headers ${VEXA4_PCH_STD})
    if(role STREQUAL "test")
        add_executable(${donor} EXCLUDE_FROM_ALL "${source}")
        target_link_libraries(${donor} PRIVATE GTest::gtest Threads::Threads)
        list(APPEND headers ${VEXA4_PCH_GTEST})
    else()
        add_library(${donor} OBJECT EXCLUDE_FROM_ALL "${source}")
    endif()
    if(NOT kind STREQUAL "plain")
        target_link_libraries(${donor} PRIVATE Qt5::Core)
        list(APPEND headers ${VEXA4_PCH_CORE})
    endif()
    if(kind STREQUAL "widgets" OR kind STREQUAL "qwt")
        target_link_libraries(${donor} PRIVATE Qt5::Widgets)
        list(APPEND headers ${VEXA4_PCH_WIDGETS})
    endif()
    if(kind STREQUAL "qwt")
        target_link_libraries(${donor} PRIVATE Qwt::Qwt)
        list(APPEND headers ${VEXA4_PCH_QWT})
    endif()
    target_precompile_headers(${donor} PRIVATE ${headers})
    vexa4_warnings(${donor})
endfunction()

# Runs at the end of the configure step, when every target's links are known.
function(_vexa4_speed_up target role)
    # A target that hides its symbols (a shared library's objects) keeps its
    # headers' own visibility: no shared precompiled headers there.
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(VEXA4_PCH AND NOT visibility)
        get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(NOT own_pch AND NOT reused)
            _vexa4_link_kind(${target} kind)
            _vexa4_pch_donor(${role} ${kind} donor)
            target_precompile_headers(${target} REUSE_FROM ${donor})
        endif()
    endif()
    # A target of one source compiles as it is: through a unity file it would
    # only miss the compiler cache of other checkouts.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    list(LENGTH sources count)
    get_target_property(unity ${target} VEXA4_UNITY)
    if(role STREQUAL "test" AND unity AND VEXA4_UNITY_BATCH GREATER 1 AND count GREATER 1)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VEXA4_UNITY_BATCH})
    endif()
endfunction()

# Queues _vexa4_speed_up for target (role `lib` or `test`).
function(vexa4_speed_up target role)
    cmake_language(EVAL CODE
        "cmake_language(DEFER DIRECTORY \"${PROJECT_SOURCE_DIR}\" CALL _vexa4_speed_up \"${target}\" \"${role}\")")
endfunction()

# Links with mold or lld where installed and working with this
# configuration's flags (the sanitizers included), else with the compiler's
# default linker. VEXA4_LINKER picks one: auto, mold, lld or default.
function(vexa4_choose_linker)
    include(CheckLinkerFlag)
    if(VEXA4_LINKER STREQUAL "auto")
        set(candidates mold lld)
    elseif(VEXA4_LINKER STREQUAL "default")
        set(candidates)
    else()
        set(candidates ${VEXA4_LINKER})
    endif()
    foreach(linker IN LISTS candidates)
        check_linker_flag(CXX "-fuse-ld=${linker}" VEXA4_LINKER_${linker}_WORKS)
        if(VEXA4_LINKER_${linker}_WORKS)
            add_link_options("-fuse-ld=${linker}")
            message(STATUS "Linker: ${linker}")
            return()
        endif()
    endforeach()
    message(STATUS "Linker: the compiler's default")
endfunction()
