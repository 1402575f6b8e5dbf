# Debian package of both programs and their manual pages: `cpack -G DEB` in a
# build directory (scripts/package.sh does the whole round). Included after
# every install rule, since CPack packs what `cmake --install` would install.

set(SMILECONVERT_PACKAGE_MAINTAINER
    "Seed 31af12aa maintainers <maintainers@users.noreply.c-seed-31af12aa.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME smileconvert)
set(CPACK_PACKAGE_VENDOR "smileconvert developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "packconvert turns a Kalvoq smile pack (a smile picture with the icons in
square cells, 16 to a row, and a smile list of their text codes) into a
Tuvren icon set: a directory holding icondef.xml and one PNG file per icon.
crlfconvert copies a file, putting a carriage return before every line feed.")
# A package installs into /usr whatever prefix the build was configured with.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SMILECONVERT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Named name_version-release_arch.deb, as Debian's tools expect.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends is worked out by dpkg-shlibdeps (from dpkg-dev, which needs `file`)
# from the libraries the programs link, so it follows the Qt the build used.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
