#include "dadaz/services/class_registry.h"

#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dadaz/common/text_case.h"

namespace dadaz {

namespace {
struct Registry {
  std::mutex mutex;
  std::unordered_map<String, ObjectFactory> classes;  // key: FoldCase(progId)
  std::map<String, ReadinessCheck> checks;            // key: the check's name
  std::unordered_set<String> library;                 // FoldCase(progId) of the library's own classes
};

// Never destroyed: objects may still be created while static objects are destroyed.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

thread_local bool t_registeringBuiltins = false;

// The library's own classes are registered once, before the first use of the registry, so that a
// program's own registration under one of their ProgIDs replaces them.
void EnsureBuiltins() {
  static std::once_flag once;
  if (t_registeringBuiltins) return;
  std::call_once(once, [] {
    t_registeringBuiltins = true;
    detail::RegisterBuiltinClasses();
    t_registeringBuiltins = false;
  });
}
}  // namespace

void RegisterClass(const String& progId, ObjectFactory factory) {
  EnsureBuiltins();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (factory) {
    r.classes[FoldCase(progId)] = std::move(factory);
  } else {
    r.classes.erase(FoldCase(progId));
  }
}

void UnregisterClass(const String& progId) {
  EnsureBuiltins();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.classes.erase(FoldCase(progId));
}

bool IsClassRegistered(const String& progId) {
  EnsureBuiltins();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.classes.count(FoldCase(progId)) != 0;
}

void RegisterReadinessCheck(const String& name, ReadinessCheck check) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (check) {
    r.checks[name] = std::move(check);
  } else {
    r.checks.erase(name);
  }
}

String CheckReadiness() {
  std::vector<ReadinessCheck> checks;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const auto& [name, check] : r.checks) checks.push_back(check);
  }
  String reasons;
  for (const ReadinessCheck& check : checks) {
    String why;
    try {
      why = check();
    } catch (const ErrorInfo& e) {
      why = e.Description();
    } catch (...) {
      why = u"the readiness check failed";
    }
    if (why.empty()) continue;
    if (!reasons.empty()) reasons += u"; ";
    reasons += why;
  }
  return reasons;
}

bool IsLibraryClass(const String& progId) {
  EnsureBuiltins();
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.library.count(FoldCase(progId)) != 0;
}

void detail::RegisterLibraryClass(const String& progId, ObjectFactory factory) {
  EnsureBuiltins();
  Registry& r = TheRegistry();
  String key = FoldCase(progId);
  std::lock_guard lock(r.mutex);
  r.library.insert(key);
  if (factory) {
    r.classes[std::move(key)] = std::move(factory);
  } else {
    r.classes.erase(key);
  }
}

ObjectRef CreateObject(const String& progId, const String& serverName) {
  (void)serverName;
  EnsureBuiltins();
  ObjectFactory factory;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(FoldCase(progId));
    if (it != r.classes.end()) factory = it->second;
  }
  // The factory runs outside the lock, so that it may itself create objects or register classes.
  if (!factory) throw PlatformError(err::kCantCreate);
  ObjectRef object = factory();
  if (!object) throw PlatformError(err::kCantCreate);
  return object;
}

}  // namespace dadaz
