# Debian packages, made with `cpack -G DEB` in a build configured with
# -DCMAKE_INSTALL_PREFIX=/usr: libravoved0 (the shared library) and libravoved-dev (headers,
# CMake package, pkg-config file). The runtime package's dependencies come from the binary
# (dpkg-shlibdeps); the dev package needs nothing but the runtime package of its version.
set(CPACK_PACKAGE_NAME ravoved)
set(CPACK_PACKAGE_VENDOR "the ravoved developers")
# Whoever builds packages to hand out names themselves here (the default is no real address).
set(RAVOVED_PACKAGE_CONTACT "ravoved developers <ravoved@localhost>"
    CACHE STRING "The Maintainer of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${RAVOVED_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "C++ 2D game library")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(debian_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install step sees /usr as its prefix (the pkg-config file names it), the files go below.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ravoved.invalid/")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libravoved${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only the runtime package holds a library
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "C++ 2D game library (shared library)
 ravoved draws with OpenGL, plays sound with OpenAL, reads images, fonts
 and sound files, and sends length-framed messages over TCP. This package
 holds the shared library that games load.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libravoved-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libravoved${PROJECT_VERSION_MAJOR} (= ${debian_version})")
set(CPACK_COMPONENT_DEV_DESCRIPTION "C++ 2D game library (development files)
 The headers, the CMake package (find_package(ravoved)) and the pkg-config
 file (ravoved) that a game is built with. A game needs no other library's
 development files.")

# Each package carries its copyright file and a changelog, as Debian's policy asks.
set(debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog.Debian)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${debian_changelog} "ravoved (${debian_version}) unstable; urgency=medium

  * Packaged from the ravoved source tree.

 -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}
")
file(ARCHIVE_CREATE OUTPUT ${debian_changelog}.gz PATHS ${debian_changelog} FORMAT raw
    COMPRESSION GZip COMPRESSION_LEVEL 9)
foreach(component runtime dev)
    string(TOUPPER ${component} upper)
    set(package_name ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${debian_changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package_name} COMPONENT ${component}
        EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
