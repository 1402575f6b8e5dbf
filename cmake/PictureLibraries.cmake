# SPDX-License-Identifier: MIT
# The libraries that decode the smile picture formats beyond Qt's own, each
# linked into the program (none is loaded in the middle of a run): libjpeg,
# giflib, libwebp with its demuxer, and libtiff. Debian's giflib has no
# pkg-config file; CMake's own module finds it. The tests also take libwebp's
# muxer, to write animated fixtures.
find_package(PkgConfig REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
pkg_check_modules(PICTURE_WEBP REQUIRED IMPORTED_TARGET GLOBAL libwebp libwebpdemux)
pkg_check_modules(PICTURE_WEBPMUX REQUIRED IMPORTED_TARGET GLOBAL libwebpmux)
pkg_check_modules(PICTURE_TIFF REQUIRED IMPORTED_TARGET GLOBAL libtiff-4)
set(PICTURE_LIBRARIES JPEG::JPEG GIF::GIF PkgConfig::PICTURE_WEBP PkgConfig::PICTURE_TIFF)
