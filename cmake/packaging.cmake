# Debian packages (cpack -G DEB in a build configured with -DBUILD_SHARED_LIBS=ON
# -DCMAKE_INSTALL_PREFIX=/usr: see scripts/package.sh), man pages, and the API reference.
#
#   libdadaz0        Runtime      libdadaz.so.0
#   libdadaz-dev     Development  headers, CMake package, dadaz.pc, libdadaz.so, dadaz::remote
#   dadaz-appserver  AppServer    dadaz-appserver, the private server plugin, the systemd unit
#   dadaz-tools      Tools        the dadaz command
#
# Another package (a Python module, say) is one more component: install its files with
# COMPONENT Name, then add Name to CPACK_COMPONENTS_ALL and set CPACK_DEBIAN_NAME_PACKAGE_NAME,
# CPACK_DEBIAN_NAME_DESCRIPTION and CPACK_COMPONENT_NAME_DEPENDS (upper-case NAME) below.

# ---- the service: systemd unit and its settings file ----
set(DADAZ_PLUGIN_PATH ${CMAKE_INSTALL_FULL_LIBDIR}/dadaz/libdadaz_private_server.so)
configure_file(deploy/default/dadaz-appserver ${PROJECT_BINARY_DIR}/deploy/dadaz-appserver @ONLY)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(DADAZ_DEFAULT_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default)  # /etc/default
  set(DADAZ_LOGROTATE_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d)
else()
  set(DADAZ_DEFAULT_DIR ${CMAKE_INSTALL_SYSCONFDIR}/default)       # under the prefix
  set(DADAZ_LOGROTATE_DIR ${CMAKE_INSTALL_SYSCONFDIR}/logrotate.d)
endif()
install(FILES ${PROJECT_BINARY_DIR}/deploy/dadaz-appserver DESTINATION ${DADAZ_DEFAULT_DIR}
        COMPONENT AppServer)
install(FILES deploy/systemd/dadaz-appserver.service DESTINATION lib/systemd/system COMPONENT AppServer)
# Rotation of the service's logs, beside its settings (/etc/logrotate.d with the prefix /usr).
install(FILES deploy/logrotate/dadaz-appserver DESTINATION ${DADAZ_LOGROTATE_DIR} COMPONENT AppServer)

# ---- licence and changelog, in each package's documentation folder ----
foreach(pair Runtime:libdadaz0 Development:libdadaz-dev AppServer:dadaz-appserver Tools:dadaz-tools)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} RENAME copyright
          COMPONENT ${component})
  install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} RENAME changelog
          COMPONENT ${component})
endforeach()

# ---- man pages, from each program's --help ----
find_program(DADAZ_HELP2MAN help2man)
if(DADAZ_HELP2MAN)
  set(DADAZ_MAN_DIR ${PROJECT_BINARY_DIR}/man)
  file(MAKE_DIRECTORY ${DADAZ_MAN_DIR})
  foreach(program dadaz dadaz-appserver)
    set(help_option --help)
    if(program STREQUAL "dadaz")
      set(target dadaz_cli)
      set(help_option --help-all)  # every subcommand's options in the one page
      set(what "command-line tool of the dadaz client services")
      set(component Tools)
    else()
      set(target dadaz-appserver)
      set(what "application server for dadaz server objects")
      set(component AppServer)
    endif()
    add_custom_command(OUTPUT ${DADAZ_MAN_DIR}/${program}.1
      COMMAND ${DADAZ_HELP2MAN} --no-info --no-discard-stderr --section=1
              --name=${what} --version-string=${PROJECT_VERSION} --help-option=${help_option}
              --output=${DADAZ_MAN_DIR}/${program}.1 $<TARGET_FILE:${target}>
      DEPENDS ${target} VERBATIM COMMENT "Man page of ${program}")
    list(APPEND DADAZ_MAN_PAGES ${DADAZ_MAN_DIR}/${program}.1)
    install(FILES ${DADAZ_MAN_DIR}/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT ${component} OPTIONAL)
  endforeach()
  add_custom_target(dadaz_man ALL DEPENDS ${DADAZ_MAN_PAGES})
endif()

# ---- API reference from the header comments: cmake --build BUILD --target dadaz_docs ----
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(DADAZ_DOXYGEN_INPUT ${PROJECT_SOURCE_DIR}/docs/mainpage.md)
  foreach(header ${DADAZ_PUBLIC_HEADERS} ${DADAZ_REMOTE_PUBLIC_HEADERS} dadaz/appserver/plugin_api.h)
    string(APPEND DADAZ_DOXYGEN_INPUT " ${PROJECT_SOURCE_DIR}/${header}")
  endforeach()
  string(APPEND DADAZ_DOXYGEN_INPUT " ${PROJECT_BINARY_DIR}/include/dadaz/version.h")
  configure_file(docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  add_custom_target(dadaz_docs COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/Doxyfile
                    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM
                    COMMENT "API reference in ${PROJECT_BINARY_DIR}/docs/html")
endif()

# ---- CPack ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dadaz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Empty: each package's description below starts with its own summary line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "dadaz maintainers <dadaz-maintainers@localhost>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development AppServer Tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps looks for libdadaz.so.0 in the build tree; the packages' own dependencies on
# each other come from the component dependencies, with the exact version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libdadaz0)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "dadaz client services: shared library\n${PROJECT_DESCRIPTION}.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdadaz-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "dadaz client services: development files\nHeaders, the CMake package (with the component remote), dadaz.pc and the link libraries.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libicu-dev, libgrpc++-dev, libprotobuf-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)

set(CPACK_DEBIAN_APPSERVER_PACKAGE_NAME dadaz-appserver)
set(CPACK_DEBIAN_APPSERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_APPSERVER_DESCRIPTION "dadaz application server\nServes server objects over gRPC from plugins; with the private server plugin and a systemd unit.")
set(CPACK_DEBIAN_APPSERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_APPSERVER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/dadaz-appserver/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/dadaz-appserver/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/dadaz-appserver/conffiles)  # settings kept on upgrade
set(CPACK_COMPONENT_APPSERVER_DEPENDS Runtime)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME dadaz-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "dadaz command-line tool\nThe demo, the users and rights of the private server, log-on, server calls and the error log.")
set(CPACK_COMPONENT_TOOLS_DEPENDS Runtime)

# ---- python3-dadaz: the Python module and the dadaz-appserver plugin for Python classes ----
if(TARGET dadaz_python_module)
  list(APPEND CPACK_COMPONENTS_ALL Python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-dadaz)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "dadaz client services for Python\nThe dadaz module (values, Client, Pack, Cursor, late-bound objects, server objects written in Python) and libdadaz_python.so, the dadaz-appserver plugin that hosts Python classes.")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${DADAZ_PYTHON_NEXT_MINOR})")
  set(CPACK_COMPONENT_PYTHON_DEPENDS Runtime)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-dadaz RENAME copyright COMPONENT Python)
  install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-dadaz RENAME changelog COMPONENT Python)
endif()

include(CPack)
