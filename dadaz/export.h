#ifndef DADAZ_EXPORT_H_
#define DADAZ_EXPORT_H_

// Marks what the library exports. The library is compiled with hidden visibility, so a shared
// libdadaz.so exports only the declarations carrying this mark: the public classes (with their
// vtables and type information, so that exceptions and dynamic_cast work across the library's
// boundary) and the public functions. The same mark is right for the static library, where it
// only matters to programs that export the library to plugins they load.
#if defined(__GNUC__) || defined(__clang__)
#define DADAZ_EXPORT __attribute__((visibility("default")))
#else
#define DADAZ_EXPORT
#endif

#endif  // DADAZ_EXPORT_H_
