# Warnings as errors for our own code.
function(vexa4_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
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
        vexa4_speed_up(${target} lib)
    endif()
endfunction()

# vexa4_add_test(NAME n SOURCES ... [LIBS ...] [LABELS unit|widget|e2e|files]
#                [TIMEOUT s] [QT_CORE | WIDGETS | XVFB] [ENVIRONMENT K=V ...])
# One GoogleTest executable registered as one CTest test.
# QT_CORE: main() runs the tests inside a QCoreApplication.
# WIDGETS: main() runs them inside a QApplication (offscreen); the test is
#          skipped when the widget targets are not built.
# XVFB:    as WIDGETS, but on the xcb platform of a private X server:
#          tests/support/xvfb_test.sh runs the executable under
#          `xvfb-run --auto-servernum` with a fresh XDG_RUNTIME_DIR, the ASan
#          options the X libraries need and the xcb leak suppressions
#          (tests/support/lsan-xcb.supp); it fails when xvfb-run is missing.
function(vexa4_add_test)
    cmake_parse_arguments(T "WIDGETS;QT_CORE;XVFB" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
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
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_WIDGETS)
        set(main_lib vexa4_test_main_widgets)
        # Qt 5's offscreen platform plugin never frees its screen: suppress
        # that leak only (full unwinding puts the plugin on the stack, Qt is
        # built without frame pointers). Ignored without the sanitizers.
        # Under Xvfb the script gives the xcb suppressions instead.
        if(NOT T_XVFB)
            list(APPEND T_ENVIRONMENT
                "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-offscreen.supp:fast_unwind_on_malloc=0")
        endif()
    elseif(T_QT_CORE)
        set(main_lib vexa4_test_main_core)
    else()
        set(main_lib GTest::gtest_main)
    endif()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} ${main_lib} GTest::gtest GTest::gmock Threads::Threads)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    vexa4_warnings(${T_NAME})
    vexa4_speed_up(${T_NAME} test)
    if(T_XVFB)
        add_test(NAME ${T_NAME}
            COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/xvfb_test.sh
                ${PROJECT_SOURCE_DIR}/tests/support/lsan-xcb.supp $<TARGET_FILE:${T_NAME}>)
        set(platform xcb)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set(platform offscreen)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS "${T_LABELS}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=${platform};${T_ENVIRONMENT}")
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
#
# Unity builds (tests of two or more sources; VEXA4_UNITY_BATCH sources per
# compile, off by default): the sources of a test target are compiled
# together, so two files of one test target must not define the same name at
# file scope, in an anonymous namespace included. Several test folders do
# (helpers such as build() or slope() in two files of one target), so it is
# off until they do not. A file that must compile on its own opts out with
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
    if(role STREQUAL "test" AND VEXA4_UNITY_BATCH GREATER 1 AND count GREATER 1)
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
