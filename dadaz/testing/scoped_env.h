/*
 * Changes environment variables and remembers what each held before its first change, so that the
 * destructor can put it back. The environment belongs to the whole process, so child processes
 * started meanwhile can inherit the changes.
 */
#ifndef DADAZ_TESTING_SCOPED_ENV_H_
#define DADAZ_TESTING_SCOPED_ENV_H_

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dadaz::testing {

// Sets environment variables for one test and restores them, in reverse order, when it goes.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it) Apply(it->first, it->second);
  }
  // nullopt unsets the variable.
  void Set(const std::string& name, const std::optional<std::string>& value) {
    bool saved = false;
    // Only the first Set of a name saves: with X at "1", setting "2" and then "3" still restores
    // "1".
    for (const auto& s : m_Saved) saved = saved || s.first == name;
    if (!saved) {
      const char* old = std::getenv(name.c_str());
      // nullopt records a variable that did not exist, so restoring unsets it.
      m_Saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    Apply(name, value);
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> m_Saved;
};

}  // namespace dadaz::testing

#endif  // DADAZ_TESTING_SCOPED_ENV_H_
