# The library's build as a shared object: generated version header, hidden visibility with
# DADAZ_EXPORT on the public interface, SONAME libdadaz.so.0 (VERSION/SOVERSION above), and an
# install RPATH relative to the program, so that programs installed under any prefix (a moved
# tree, an extracted package) find the libdadaz.so.0 installed beside them.
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in ${PROJECT_BINARY_DIR}/include/dadaz/version.h @ONLY)
target_include_directories(dadaz PUBLIC $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)

# Hidden in the static library too: a program that links it whole and exports it to its plugins
# (dadaz-appserver, dadaz) exports exactly what libdadaz.so exports, so the plugin tests of the
# static build also check that plugins need nothing beyond the public interface.
set_target_properties(dadaz PROPERTIES CXX_VISIBILITY_PRESET hidden)

file(RELATIVE_PATH DADAZ_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(CMAKE_INSTALL_RPATH "$ORIGIN/${DADAZ_BIN_TO_LIB}")
