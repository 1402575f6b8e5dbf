# SPDX-License-Identifier: MIT
# Debian package of both programs and their manual pages: `cpack -G DEB` in a
# build directory (scripts/package.sh does the whole round). Included after
# every install rule, since CPack packs what `cmake --install` would install.
#
# CPack also runs this file itself, on the staged package tree before packing
# it (CPACK_PRE_BUILD_SCRIPTS): that run only adds the files Debian asks of
# every package, the copyright file and the compressed changelog, which are
# not part of a plain `cmake --install`.
if(CPACK_TEMPORARY_DIRECTORY)
  set(doc_dir "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/${CPACK_PACKAGE_NAME}")
  file(MAKE_DIRECTORY "${doc_dir}")
  file(CHMOD "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc" "${doc_dir}"
       PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(COPY_FILE "${CPACK_SMILECONVERT_COPYRIGHT}" "${doc_dir}/copyright")
  # gzip -n leaves name and time out of the header, as Debian wants.
  execute_process(COMMAND gzip -9 -n -c "${CPACK_SMILECONVERT_CHANGELOG}"
                  OUTPUT_FILE "${doc_dir}/changelog.Debian.gz" COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${doc_dir}/copyright" "${doc_dir}/changelog.Debian.gz"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  return()
endif()

# The project's own role address; no person's.
set(SMILECONVERT_PACKAGE_MAINTAINER "smileconvert maintainers <maintainers@smileconvert.invalid>")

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
# from the libraries the programs link, so it follows the Qt and the libzip
# the build used.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# One changelog entry for the version packed, dated when the build was
# configured (or at SOURCE_DATE_EPOCH, for a reproducible package).
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(CPACK_SMILECONVERT_CHANGELOG "${CMAKE_BINARY_DIR}/packaging/changelog.Debian")
file(WRITE "${CPACK_SMILECONVERT_CHANGELOG}"
"smileconvert (${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}: packconvert and crlfconvert with their manual pages.

 -- ${SMILECONVERT_PACKAGE_MAINTAINER}  ${changelog_date}
")
set(CPACK_SMILECONVERT_COPYRIGHT "${PROJECT_SOURCE_DIR}/packaging/copyright")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_FILE}")

include(CPack)
