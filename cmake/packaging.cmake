# Debian packages (cpack -G DEB in a build configured with -DBUILD_SHARED_LIBS=ON
# -DCMAKE_INSTALL_PREFIX=/usr: see scripts/package.sh, which also runs lintian), man pages, and the
# API reference.
#
#   libdadaz0        Runtime      libdadaz.so.0
#   libdadaz-dev     Development  headers, CMake package, dadaz.pc, libdadaz.so, dadaz::remote
#   dadaz-appserver  AppServer    dadaz-appserver, the private server plugin, the systemd unit
#   dadaz-tools      Tools        the dadaz command
#   dadaz-balancer   Balancer     the HAProxy configuration and the deploy guide
#   python3-dadaz    Python       the Python module and its dadaz-appserver plugin
#
# Another package (a Python module, say) is one more component: install its files with
# COMPONENT Name, then add Name to CPACK_COMPONENTS_ALL and set CPACK_DEBIAN_NAME_PACKAGE_NAME,
# CPACK_DEBIAN_NAME_DESCRIPTION and CPACK_COMPONENT_NAME_DEPENDS (upper-case NAME) below.

# ---- the service: systemd unit, its environment file and the host's settings file ----
set(DADAZ_PLUGIN_PATH ${CMAKE_INSTALL_FULL_LIBDIR}/dadaz/libdadaz_private_server.so)
configure_file(deploy/default/dadaz-appserver ${PROJECT_BINARY_DIR}/deploy/dadaz-appserver COPYONLY)
configure_file(deploy/dadaz/appserver.conf ${PROJECT_BINARY_DIR}/deploy/appserver.conf @ONLY)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(DADAZ_ETC_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR})  # /etc
else()
  set(DADAZ_ETC_DIR ${CMAKE_INSTALL_SYSCONFDIR})       # under the prefix
endif()
install(FILES ${PROJECT_BINARY_DIR}/deploy/dadaz-appserver DESTINATION ${DADAZ_ETC_DIR}/default
        COMPONENT AppServer)
install(FILES ${PROJECT_BINARY_DIR}/deploy/appserver.conf DESTINATION ${DADAZ_ETC_DIR}/dadaz
        COMPONENT AppServer)
install(FILES deploy/systemd/dadaz-appserver.service DESTINATION lib/systemd/system COMPONENT AppServer)
# Rotation of the service's logs, beside its settings (/etc/logrotate.d with the prefix /usr).
install(FILES deploy/logrotate/dadaz-appserver DESTINATION ${DADAZ_ETC_DIR}/logrotate.d COMPONENT AppServer)

# ---- the balancer: the HAProxy configuration and the deploy guide (from the README) ----
install(FILES deploy/haproxy/dadaz.cfg DESTINATION ${DADAZ_ETC_DIR}/dadaz/haproxy COMPONENT Balancer)
file(READ ${PROJECT_SOURCE_DIR}/README.md DADAZ_README)
string(FIND "${DADAZ_README}" "## Running several application servers" DADAZ_GUIDE_BEGIN)
string(SUBSTRING "${DADAZ_README}" ${DADAZ_GUIDE_BEGIN} -1 DADAZ_GUIDE)
string(FIND "${DADAZ_GUIDE}" "\n## " DADAZ_GUIDE_END)
string(SUBSTRING "${DADAZ_GUIDE}" 0 ${DADAZ_GUIDE_END} DADAZ_GUIDE)
configure_file(packaging/debian/dadaz-balancer/deploy-guide.md.in ${PROJECT_BINARY_DIR}/deploy/deploy-guide.md @ONLY)

# ---- per package: copyright, changelogs (Debian's and the project's), gzip -9n as Debian wants ----
set(DADAZ_PACKAGE_MAINTAINER "dadaz maintainers <dadaz-maintainers@example.org>" CACHE STRING
    "Maintainer of the Debian packages, \"Name <address>\" (the packages' Maintainer field and changelog)")
string(TIMESTAMP DADAZ_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH
string(TIMESTAMP DADAZ_MAN_DATE "%Y-%m-%d" UTC)
find_program(DADAZ_GZIP gzip REQUIRED)
set(DADAZ_DOC_DIR ${PROJECT_BINARY_DIR}/package-doc)
set(DADAZ_PACKAGE_FILES)
# dadaz_gzip(OUT IN): OUT is IN compressed as Debian's tools do (no name or time stamp inside).
function(dadaz_gzip out in)
  add_custom_command(OUTPUT ${out} COMMAND ${DADAZ_GZIP} -9nc ${in} > ${out} DEPENDS ${in} VERBATIM)
  set(DADAZ_PACKAGE_FILES ${DADAZ_PACKAGE_FILES} ${out} PARENT_SCOPE)
endfunction()
set(DADAZ_PACKAGES Runtime:libdadaz0 Development:libdadaz-dev AppServer:dadaz-appserver Tools:dadaz-tools
                   Balancer:dadaz-balancer)
if(TARGET dadaz_python_module)
  list(APPEND DADAZ_PACKAGES Python:python3-dadaz)
endif()
if(TARGET dadaz_qt)
  list(APPEND DADAZ_PACKAGES QtDevelopment:libdadaz-qt-dev Orders:dadaz-orders)
endif()
dadaz_gzip(${DADAZ_DOC_DIR}/CHANGELOG.md.gz ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
foreach(pair ${DADAZ_PACKAGES})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 package)
  set(DADAZ_PACKAGE ${package})
  configure_file(packaging/debian/changelog.in ${DADAZ_DOC_DIR}/${package}/changelog @ONLY)
  dadaz_gzip(${DADAZ_DOC_DIR}/${package}/changelog.gz ${DADAZ_DOC_DIR}/${package}/changelog)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} RENAME copyright
          COMPONENT ${component})
  install(FILES ${DADAZ_DOC_DIR}/${package}/changelog.gz ${DADAZ_DOC_DIR}/CHANGELOG.md.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()
dadaz_gzip(${DADAZ_DOC_DIR}/deploy-guide.md.gz ${PROJECT_BINARY_DIR}/deploy/deploy-guide.md)
install(FILES ${DADAZ_DOC_DIR}/deploy-guide.md.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dadaz-balancer
        COMPONENT Balancer)

# ---- man pages (docs/man/), compressed ----
set(DADAZ_APPSERVER_CONFIG ${CMAKE_INSTALL_FULL_SYSCONFDIR}/dadaz/appserver.conf)
set(DADAZ_MAN_PAGES dadaz.1:Tools dadaz-appserver.1:AppServer)
if(TARGET dadaz_qt)
  list(APPEND DADAZ_MAN_PAGES dadaz-orders.1:Orders)
endif()
foreach(pair ${DADAZ_MAN_PAGES})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 page)
  list(GET pair 1 component)
  configure_file(docs/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  dadaz_gzip(${PROJECT_BINARY_DIR}/man/${page}.gz ${PROJECT_BINARY_DIR}/man/${page})
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()
add_custom_target(dadaz_package_files ALL DEPENDS ${DADAZ_PACKAGE_FILES})

# ---- API reference from the header comments: cmake --build BUILD --target dadaz_docs ----
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(DADAZ_DOXYGEN_INPUT "${PROJECT_SOURCE_DIR}/docs/mainpage.md ${PROJECT_SOURCE_DIR}/docs/tour.md")
  foreach(header ${DADAZ_PUBLIC_HEADERS} ${DADAZ_REMOTE_PUBLIC_HEADERS} ${DADAZ_QT_PUBLIC_HEADERS} dadaz/appserver/plugin_api.h)
    string(APPEND DADAZ_DOXYGEN_INPUT " ${PROJECT_SOURCE_DIR}/${header}")
  endforeach()
  string(APPEND DADAZ_DOXYGEN_INPUT " ${PROJECT_BINARY_DIR}/include/dadaz/version.h")
  configure_file(docs/Doxyfile.in ${PROJECT_BINARY_DIR}/Doxyfile @ONLY)
  # Doxygen's warnings (an undocumented public member, a broken reference) fail the target.
  add_custom_target(dadaz_docs COMMAND Doxygen::doxygen ${PROJECT_BINARY_DIR}/Doxyfile
                    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM
                    COMMENT "API reference in ${PROJECT_BINARY_DIR}/docs/html")
  if(DADAZ_BUILD_TESTS)
    # The reference builds without a warning, and headless Chromium shows every public member of
    # Client, Pack and Cursor with its summary.
    add_test(NAME docs_build COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target dadaz_docs)
    set_tests_properties(docs_build PROPERTIES FIXTURES_SETUP dadaz_docs)
    add_test(NAME docs_reference
             COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/docs/reference_test.py ${PROJECT_BINARY_DIR}/docs/html
                     ${PROJECT_SOURCE_DIR})
    set_tests_properties(docs_reference PROPERTIES FIXTURES_REQUIRED dadaz_docs TIMEOUT 600)
  endif()
endif()

# ---- CPack ----
# Each package's Description: a summary line, then lines of at most 80 characters.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dadaz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Empty: each package's description below starts with its own summary line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "${DADAZ_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development AppServer Tools Balancer)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped programs and libraries, their debugging symbols in NAME-dbgsym packages (.ddeb).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# dpkg-shlibdeps looks for libdadaz.so.0 in the build tree; the packages' own dependencies on
# each other come from the component dependencies, with the exact version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libdadaz0)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "dadaz client services: shared library
The client services of the VantorERP product: session, server calls,
parameter packets, error reporting, user rights and client-side cursors.")
# shlibs (programs built against libdadaz.so.0 depend on this version or later) and the ldconfig
# trigger; scripts/package.sh drops the ldconfig calls that CPack adds to the maintainer scripts.
configure_file(packaging/debian/libdadaz0/shlibs.in ${PROJECT_BINARY_DIR}/debian/libdadaz0/shlibs @ONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/libdadaz0/shlibs
    ${PROJECT_SOURCE_DIR}/packaging/debian/libdadaz0/triggers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libdadaz-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "dadaz client services: development files
Headers, the CMake package (with the component remote), the pkg-config
modules dadaz and dadaz-remote, and the link libraries.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libicu-dev, libgrpc++-dev, libprotobuf-dev")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)

set(CPACK_DEBIAN_APPSERVER_PACKAGE_NAME dadaz-appserver)
set(CPACK_DEBIAN_APPSERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_APPSERVER_DESCRIPTION "dadaz application server
Serves server objects over gRPC from plugins; with the private server plugin,
a settings file and a systemd unit.")
set(CPACK_DEBIAN_APPSERVER_PACKAGE_DEPENDS "adduser, init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_APPSERVER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/dadaz-appserver/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/dadaz-appserver/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/dadaz-appserver/postrm
    ${PROJECT_SOURCE_DIR}/packaging/debian/dadaz-appserver/conffiles)  # settings kept on upgrade
set(CPACK_COMPONENT_APPSERVER_DEPENDS Runtime)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME dadaz-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "dadaz command-line tool
The demo, the users and rights of the private server, log-on, server calls
and the error log.")
set(CPACK_COMPONENT_TOOLS_DEPENDS Runtime)

set(CPACK_DEBIAN_BALANCER_PACKAGE_NAME dadaz-balancer)
set(CPACK_DEBIAN_BALANCER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_BALANCER_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_BALANCER_DESCRIPTION "dadaz balancer configuration for HAProxy
Keeps each client session on one of several dadaz application servers
(consistent hashing on the session header, gRPC health checks), and the
deploy guide.")
set(CPACK_DEBIAN_BALANCER_PACKAGE_DEPENDS "haproxy (>= 2.6)")
set(CPACK_DEBIAN_BALANCER_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/dadaz-balancer/conffiles)

# ---- python3-dadaz: the Python module and the dadaz-appserver plugin for Python classes ----
if(TARGET dadaz_python_module)
  list(APPEND CPACK_COMPONENTS_ALL Python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-dadaz)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "dadaz client services for Python
The dadaz module (values, Client, Pack, Cursor, late-bound objects, server
objects written in Python) and libdadaz_python.so, the dadaz-appserver plugin
that hosts Python classes.")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${DADAZ_PYTHON_NEXT_MINOR})")
  set(CPACK_COMPONENT_PYTHON_DEPENDS Runtime)
endif()

# ---- libdadaz-qt-dev and dadaz-orders: the Qt desktop layer and the order browser ----
if(TARGET dadaz_qt)
  list(APPEND CPACK_COMPONENTS_ALL QtDevelopment Orders)
  set(CPACK_DEBIAN_QTDEVELOPMENT_PACKAGE_NAME libdadaz-qt-dev)
  set(CPACK_DEBIAN_QTDEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_QTDEVELOPMENT_DESCRIPTION "dadaz client services: Qt desktop layer\nQtHost (the library's messages as message boxes, its busy pointer as Qt's\noverride cursor) and CursorTableModel (a cursor in Qt item views): headers,\nlibdadaz-qt.a, the CMake component qt and dadaz-qt.pc.")
  set(CPACK_DEBIAN_QTDEVELOPMENT_PACKAGE_DEPENDS "qt6-base-dev (>= 6.4)")
  set(CPACK_COMPONENT_QTDEVELOPMENT_DEPENDS Development)
  set(CPACK_DEBIAN_ORDERS_PACKAGE_NAME dadaz-orders)
  set(CPACK_DEBIAN_ORDERS_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_ORDERS_DESCRIPTION "dadaz order browser\nA Qt desktop program for the demo's order server on a dadaz application\nserver: log-on, a grid paging 100,000 orders, find, and an order's status\nedited and saved.")
  set(CPACK_DEBIAN_ORDERS_PACKAGE_DEPENDS "qt6-qpa-plugins")  # the platform plugins Qt loads at run time
  set(CPACK_COMPONENT_ORDERS_DEPENDS Runtime)
endif()

include(CPack)
