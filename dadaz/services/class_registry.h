#ifndef DADAZ_SERVICES_CLASS_REGISTRY_H_
#define DADAZ_SERVICES_CLASS_REGISTRY_H_

#include <functional>

#include "dadaz/common/ustring.h"
#include "dadaz/export.h"
#include "dadaz/services/object.h"

namespace dadaz {

using ObjectFactory = std::function<ObjectRef()>;

// The process's classes by ProgID, compared case-insensitively. The library's own classes
// ("DADAz.Client", "DADAz.Pack", "DADAz.Cursor") are registered before the first look-up.
// A later registration replaces an earlier one. Safe to call from any thread.
DADAZ_EXPORT void RegisterClass(const String& progId, ObjectFactory factory);
DADAZ_EXPORT void UnregisterClass(const String& progId);
DADAZ_EXPORT bool IsClassRegistered(const String& progId);
// Returns whether progId was ever registered as one of the library's own classes (by
// detail::RegisterLibraryClass). The mark belongs to the ProgID: it outlives a replacement or an
// unregistration, so a host that refuses the library's classes to remote callers keeps refusing.
DADAZ_EXPORT bool IsLibraryClass(const String& progId);
// Creates an object of a registered class; an unknown ProgID, or a factory that returns no
// object, raises error 429. serverName is accepted for the platform's signature; classes are
// always created in this process (remote classes are reached through registered gateways).
DADAZ_EXPORT ObjectRef CreateObject(const String& progId, const String& serverName = u"");

// Whether the classes of one provider can do new work now: "" when they can, else why not (one
// line). A host serving them stops taking new sessions while any check fails (its health service
// answers NOT_SERVING) and takes them again once all pass.
using ReadinessCheck = std::function<String()>;
// Registers check under name, replacing one of the same name; an empty check removes it.
DADAZ_EXPORT void RegisterReadinessCheck(const String& name, ReadinessCheck check);
// Runs every check (outside the registry's lock, one after another): "" when all pass, else the
// reasons of those that fail, "; " between them.
DADAZ_EXPORT String CheckReadiness();

namespace detail {
// Registers the library's own classes; defined beside them, run once before the first look-up.
DADAZ_EXPORT void RegisterBuiltinClasses();
// RegisterClass, and marks progId as one of the library's own classes (IsLibraryClass). Every
// class of the library registers through this, so that none is missed by a list kept elsewhere.
DADAZ_EXPORT void RegisterLibraryClass(const String& progId, ObjectFactory factory);
}  // namespace detail

}  // namespace dadaz

#endif  // DADAZ_SERVICES_CLASS_REGISTRY_H_
