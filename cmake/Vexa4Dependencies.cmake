# Third-party packages. Imported targets keep their include folders as system
# includes, so warnings-as-errors applies to our own code only.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core)
if(VEXA4_WITH_WIDGETS)
    find_package(Qt5 5.15 REQUIRED COMPONENTS Gui Widgets Svg)
    # Qwt has no CMake package on Debian: wrap it in an imported target.
    find_path(QWT_INCLUDE_DIR qwt_plot.h PATH_SUFFIXES qwt qwt-qt5 REQUIRED)
    find_library(QWT_LIBRARY NAMES qwt-qt5 qwt REQUIRED)
    if(NOT TARGET Qwt::Qwt)
        add_library(Qwt::Qwt UNKNOWN IMPORTED)
        set_target_properties(Qwt::Qwt PROPERTIES
            IMPORTED_LOCATION "${QWT_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${QWT_INCLUDE_DIR}"
            INTERFACE_LINK_LIBRARIES "Qt5::Widgets;Qt5::Svg")
    endif()
endif()

pkg_check_modules(LIBFTDI1 IMPORTED_TARGET libftdi1)
pkg_check_modules(CXXSERIAL REQUIRED IMPORTED_TARGET cxx-serial)
pkg_check_modules(FFTW3 REQUIRED IMPORTED_TARGET fftw3)
pkg_check_modules(GSL REQUIRED IMPORTED_TARGET gsl)

if(VEXA4_BUILD_TESTS)
    find_package(GTest REQUIRED)
    find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
endif()
if(VEXA4_BUILD_BENCH)
    find_package(benchmark QUIET)
endif()

find_program(VEXA4_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
