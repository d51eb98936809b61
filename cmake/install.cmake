# What `cmake --install` (and every package) lays down. Components, so that the Debian packages can
# take their parts: Runtime (libdadaz.so.0), Development (headers, CMake package, pkg-config, link
# libraries), AppServer (dadaz-appserver and its plugins), Tools (the dadaz command). A new package
# adds a component here and a block in packaging.cmake.
set(DADAZ_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/dadaz)
set(DADAZ_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/dadaz)

foreach(header ${DADAZ_PUBLIC_HEADERS} ${DADAZ_REMOTE_PUBLIC_HEADERS})
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${dir} COMPONENT Development)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/include/dadaz/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dadaz COMPONENT Development)
# Plugins of dadaz-appserver include <dadaz/appserver/plugin_api.h>, in the tree and installed.
install(FILES dadaz/appserver/plugin_api.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dadaz/appserver
        COMPONENT Development)

install(TARGETS dadaz EXPORT dadazTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
                NAMELINK_COMPONENT Development)
install(EXPORT dadazTargets NAMESPACE dadaz:: DESTINATION ${DADAZ_CMAKE_DIR} COMPONENT Development)

# dadaz::remote and the static libraries under it (wire codec, generated messages and stubs).
# The generated headers stay in the build tree: no installed remote header includes them.
set_property(TARGET dadaz_wire_proto dadaz_remote_grpc_proto PROPERTY INTERFACE_INCLUDE_DIRECTORIES
             $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/proto/gen>)
set_property(TARGET dadaz_wire_proto dadaz_remote_grpc_proto PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
             $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/proto/gen>)
set_target_properties(dadaz_remote PROPERTIES EXPORT_NAME remote)
target_compile_features(dadaz_remote PUBLIC cxx_std_20)
set_target_properties(dadaz_wire_codec PROPERTIES EXPORT_NAME remote_wire_codec)
set_target_properties(dadaz_wire_proto PROPERTIES EXPORT_NAME remote_wire_proto)
set_target_properties(dadaz_remote_grpc_proto PROPERTIES EXPORT_NAME remote_grpc_proto)
install(TARGETS dadaz_remote dadaz_wire_codec dadaz_wire_proto dadaz_remote_grpc_proto
        EXPORT dadazRemoteTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/dadaz-remote
        COMPONENT Development)
install(EXPORT dadazRemoteTargets NAMESPACE dadaz:: DESTINATION ${DADAZ_CMAKE_DIR} COMPONENT Development)

include(CMakePackageConfigHelpers)
set(DADAZ_SHARED ${BUILD_SHARED_LIBS})
if(NOT DADAZ_SHARED)
  set(DADAZ_SHARED OFF)
endif()
configure_package_config_file(cmake/dadazConfig.cmake.in ${PROJECT_BINARY_DIR}/dadazConfig.cmake
                              INSTALL_DESTINATION ${DADAZ_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/dadazConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/dadazConfig.cmake ${PROJECT_BINARY_DIR}/dadazConfigVersion.cmake
        DESTINATION ${DADAZ_CMAKE_DIR} COMPONENT Development)

# pkg-config: the prefix follows the file (${pcfiledir}), so a moved tree still works. A static
# libdadaz.a needs ICU and the threads library on every link line, so they go to Libs/Requires;
# libdadaz.so carries them itself, so Requires.private is enough there. Cflags name no -std=:
# the consumer picks its standard (C++20 or later), and a -std= here would override -std=c++23.
file(RELATIVE_PATH DADAZ_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" DADAZ_PC_TO_PREFIX "${DADAZ_PC_TO_PREFIX}")
if(DADAZ_SHARED)
  set(DADAZ_PC_REQUIRES "Requires.private: icu-uc")
else()
  set(DADAZ_PC_REQUIRES "Requires: icu-uc")
endif()
configure_file(cmake/dadaz.pc.in ${PROJECT_BINARY_DIR}/dadaz.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dadaz.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)
# dadaz-remote.pc: dadaz::remote and its static libraries, in link order, with the symbol that
# pulls the class-registering initializer into the program (as the CMake target does).
configure_file(cmake/dadaz-remote.pc.in ${PROJECT_BINARY_DIR}/dadaz-remote.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dadaz-remote.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT Development)

# The programs, and the private server plugin where the installed dadaz-appserver finds it.
install(TARGETS dadaz-appserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT AppServer)
install(TARGETS dadaz_private_server_plugin LIBRARY DESTINATION ${DADAZ_PLUGIN_DIR} COMPONENT AppServer)
install(TARGETS dadaz_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
install(TARGETS dadaz_demo_plugin LIBRARY DESTINATION ${DADAZ_PLUGIN_DIR} COMPONENT Tools)

# The Qt desktop layer and the order browser, when the build has them (-DDADAZ_QT=ON).
if(TARGET dadaz_qt)
  include(cmake/install_qt.cmake)
endif()
