# SPDX-License-Identifier: MIT
# libzip as this build finds it, linked by the converter and by the tests
# that write their jars with it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
