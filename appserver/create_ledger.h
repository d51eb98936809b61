#ifndef DADAZ_APPSERVER_CREATE_LEDGER_H_
#define DADAZ_APPSERVER_CREATE_LEDGER_H_

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "appserver/object_table.h"

namespace dadaz::appserver {

// The creations a host ran lately, by the caller's request id, so that a client which repeats a
// creation after a transport error gets the object it may already have made instead of a second
// one. A creation is remembered from its start until Lifetime after it began and while it is one
// of the last MaxEntries remembered; the oldest go first. Thread-safe.
class CreateLedger {
 public:
  struct Options {
    std::chrono::milliseconds Lifetime = std::chrono::seconds(60);
    size_t MaxEntries = 65536;
  };
  using Outcome = ObjectTable::CreateOutcome;
  // Receives the first creation's outcome for a repeat; madeNothing: the first creation made no
  // object and is forgotten (it was refused or dropped before it ran), so the repeat is to run
  // the creation itself.
  using Waiter = std::function<void(const Outcome& outcome, bool madeNothing)>;

  struct Slot;
  // A creation this caller is to run; hand its outcome to Finish.
  using Claim = std::shared_ptr<Slot>;

  explicit CreateLedger(Options options);
  CreateLedger() : CreateLedger(Options{}) {}
  CreateLedger(const CreateLedger&) = delete;
  CreateLedger& operator=(const CreateLedger&) = delete;

  // Begins the creation of key (the caller and its request id). Returns a Claim when no creation
  // of key is remembered: the caller runs it and calls Finish. Returns nullptr for a repeat:
  // waiter then runs with the first creation's outcome, at once on this thread when that is
  // known, else on the thread that calls Finish for it.
  Claim Begin(const std::string& key, Waiter waiter);

  // Records the outcome of a claimed creation and hands it to the repeats waiting for it. An
  // outcome that made nothing is forgotten, so that a repeat runs the creation again: one the
  // caller says made nothing (madeNothing), and the host's refusals as full or busy.
  void Finish(const Claim& claim, const Outcome& outcome, bool madeNothing = false);

  // Creations remembered now (those under way count).
  size_t Size() const;

 private:
  void Expire(std::chrono::steady_clock::time_point now);
  static bool Refusal(const Outcome& outcome);

  const Options m_Options;
  mutable std::mutex m_Mutex;
  std::unordered_map<std::string, Claim> m_ByKey;
  std::deque<Claim> m_Order;  // oldest first; may hold slots already forgotten
};

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_CREATE_LEDGER_H_
