# What `cmake --install` lays out: the bundle, the three libraries, the add-in's public headers and orlinde.pc.
include(GNUInstallDirs)

install(TARGETS Ostrana Kelvoro Vestrel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/Ostrana/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orlinde/Ostrana
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/Common/Records/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orlinde/Records
  FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_SOURCE_DIR}/src/Common/TavroExport.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orlinde)
# The bundle as built: the libraries find their programs and resources in it.
install(DIRECTORY ${CMAKE_BINARY_DIR}/bundle/ DESTINATION ${CMAKE_INSTALL_LIBDIR}/orlinde USE_SOURCE_PERMISSIONS)

# The pkg-config file finds the prefix from where it lies, so an install under any --prefix works.
file(RELATIVE_PATH TAVRO_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_SOURCE_DIR}/cmake/orlinde.pc.in ${CMAKE_BINARY_DIR}/orlinde.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/orlinde.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
