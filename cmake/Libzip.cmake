# SPDX-License-Identifier: MIT
# libzip as this build finds it: its headers, and the file name it is loaded
# by when the first jar is read (its soname). The program and the package's
# dependency both take that name from here, so a libzip of another soname
# changes both together.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
find_library(LIBZIP_LIBRARY_FILE NAMES zip HINTS ${LIBZIP_LIBRARY_DIRS} REQUIRED)
find_program(READELF_PROGRAM NAMES ${CMAKE_READELF} readelf REQUIRED)
execute_process(COMMAND ${READELF_PROGRAM} -d ${LIBZIP_LIBRARY_FILE}
                OUTPUT_VARIABLE libzip_dynamic_section RESULT_VARIABLE libzip_readelf_status)
if(NOT libzip_readelf_status EQUAL 0
   OR NOT libzip_dynamic_section MATCHES "Library soname: \\[([^]]+)\\]")
  message(FATAL_ERROR "cannot read the soname of ${LIBZIP_LIBRARY_FILE}")
endif()
set(LIBZIP_SONAME ${CMAKE_MATCH_1})
get_filename_component(LIBZIP_LIBRARY_DIRECTORY ${LIBZIP_LIBRARY_FILE} DIRECTORY)
set(LIBZIP_SONAME_FILE ${LIBZIP_LIBRARY_DIRECTORY}/${LIBZIP_SONAME})
message(STATUS "libzip is loaded as ${LIBZIP_SONAME}")
