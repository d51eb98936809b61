# What `cmake --install` lays down for dadaz::qt and the order browser (included from
# install.cmake when the build has them). Components: QtDevelopment (the headers, libdadaz-qt.a,
# the CMake targets of find_package(dadaz COMPONENTS qt), dadaz-qt.pc) and Orders (dadaz-orders).
foreach(header ${DADAZ_QT_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir} COMPONENT QtDevelopment)
endforeach()
install(TARGETS dadaz_qt EXPORT dadazQtTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT QtDevelopment)
install(EXPORT dadazQtTargets NAMESPACE dadaz:: DESTINATION ${DADAZ_CMAKE_DIR} COMPONENT QtDevelopment)

# pkg-config: the static libdadaz-qt.a needs dadaz and Qt Widgets on every link line (Requires).
configure_file(cmake/dadaz-qt.pc.in ${PROJECT_BINARY_DIR}/dadaz-qt.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dadaz-qt.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT QtDevelopment)

install(TARGETS dadaz-orders RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Orders)
