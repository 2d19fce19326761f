include(CMakePackageConfigHelpers)

# Two components, as the Debian packages split them: runtime (the shared library) and dev
# (headers, the development symlink, the CMake package and the pkg-config file).
install(TARGETS ravoved EXPORT ravovedTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT dev)

set(RAVOVED_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ravoved)
install(EXPORT ravovedTargets NAMESPACE ravoved:: DESTINATION ${RAVOVED_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ravovedConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ravovedConfig.cmake INSTALL_DESTINATION ${RAVOVED_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ravovedConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ravovedConfig.cmake ${PROJECT_BINARY_DIR}/ravovedConfigVersion.cmake
    DESTINATION ${RAVOVED_CMAKE_DIR} COMPONENT dev)

# The .pc file names the prefix it is installed under (`cmake --install --prefix` anywhere, or
# /usr in the Debian package), written at install time: a path computed from the file's own
# place would not be /usr/include, and pkg-config would hand that to every game as an -I flag.
set(RAVOVED_PC_PREFIX "@RAVOVED_PC_PREFIX@")  # kept for the install step
configure_file(${PROJECT_SOURCE_DIR}/cmake/ravoved.pc.in ${PROJECT_BINARY_DIR}/ravoved.pc.in @ONLY)
install(CODE "
    set(RAVOVED_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/ravoved.pc.in\" \"${PROJECT_BINARY_DIR}/ravoved.pc\" @ONLY)
" COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/ravoved.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT dev)
