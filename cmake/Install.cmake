include(CMakePackageConfigHelpers)

install(TARGETS ravoved EXPORT ravovedTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(RAVOVED_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ravoved)
install(EXPORT ravovedTargets NAMESPACE ravoved:: DESTINATION ${RAVOVED_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ravovedConfig.cmake.in
    ${PROJECT_BINARY_DIR}/ravovedConfig.cmake INSTALL_DESTINATION ${RAVOVED_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ravovedConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ravovedConfig.cmake ${PROJECT_BINARY_DIR}/ravovedConfigVersion.cmake
    DESTINATION ${RAVOVED_CMAKE_DIR})

# The .pc file finds its prefix from its own place, so `cmake --install --prefix` anywhere works.
file(RELATIVE_PATH RAVOVED_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/ravoved.pc.in ${PROJECT_BINARY_DIR}/ravoved.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/ravoved.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
