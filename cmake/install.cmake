# Install rules: bin/ostrelin and bin/ostrelin-plot, the man page, and the
# library as a CMake package. The library carries all of the system's code but
# installs only its public headers (include/ostrelin); it is exported as
# ostrelin::ostrelin (libostrelin.a).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(ostrelinlib PROPERTIES OUTPUT_NAME ostrelin EXPORT_NAME ostrelin)
target_compile_features(ostrelinlib PUBLIC cxx_std_20)
target_include_directories(ostrelinlib INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(OSTRELIN_SANITIZE)
  # A program linking the instrumented library needs the sanitizer run-times.
  target_link_options(ostrelinlib INTERFACE
    $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()

install(TARGETS ostrelin ostrelin-plot ostrelin-anchors RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ostrelinlib EXPORT ostrelinTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ostrelin
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.hpp")

set(OSTRELIN_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ostrelin)
install(EXPORT ostrelinTargets NAMESPACE ostrelin:: DESTINATION ${OSTRELIN_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/ostrelinConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ostrelinConfig.cmake INSTALL_DESTINATION ${OSTRELIN_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ostrelinConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ostrelinConfig.cmake
  ${CMAKE_BINARY_DIR}/ostrelinConfigVersion.cmake DESTINATION ${OSTRELIN_CMAKEDIR})

# The man page, with the version of this build.
configure_file(${CMAKE_SOURCE_DIR}/man/ostrelin.1.in ${CMAKE_BINARY_DIR}/man/ostrelin.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/man/ostrelin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
configure_file(${CMAKE_SOURCE_DIR}/man/ostrelin-anchors.1.in ${CMAKE_BINARY_DIR}/man/ostrelin-anchors.1
  @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/man/ostrelin-anchors.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
