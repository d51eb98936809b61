/*
 * Runs each keyed creation once and gives its outcome to repeats. Begin either hands out a Claim
 * or treats the caller as a repeat, and Finish settles the Claim and answers the waiters queued on
 * its slot. One mutex guards the key map, the age-ordered queue and the slots, and waiters run
 * outside it.
 */
#include "appserver/create_ledger.h"

#include <optional>
#include <utility>
#include <vector>

#include "dadaz/remote/remote_errors.h"

namespace dadaz::appserver {

struct CreateLedger::Slot {
  std::string Key;
  std::chrono::steady_clock::time_point Began;
  std::optional<Outcome> Result;  // set by Finish
  std::vector<Waiter> Waiters;    // repeats that arrived before Finish
  bool Remembered = true;         // false once expired, evicted or forgotten
};

CreateLedger::CreateLedger(Options options) : m_Options(options) {}

void CreateLedger::Expire(std::chrono::steady_clock::time_point now) {
  while (!m_Order.empty()) {
    const Claim& oldest = m_Order.front();
    const bool over = m_ByKey.size() > m_Options.MaxEntries;
    // A creation still under way stays while the count allows: its repeats wait for it.
    if (oldest->Remembered && !over && (!oldest->Result || now - oldest->Began < m_Options.Lifetime)) break;
    // A forgotten slot's key may since belong to a newer claim, so only a remembered slot may
    // erase it.
    if (oldest->Remembered) {
      m_ByKey.erase(oldest->Key);
      oldest->Remembered = false;
    }
    m_Order.pop_front();
  }
}

CreateLedger::Claim CreateLedger::Begin(const std::string& key, Waiter waiter) {
  std::unique_lock lock(m_Mutex);
  const auto now = std::chrono::steady_clock::now();
  Expire(now);
  auto it = m_ByKey.find(key);
  if (it != m_ByKey.end()) {
    Claim first = it->second;
    if (!first->Result) {
      first->Waiters.push_back(std::move(waiter));
      return nullptr;
    }
    const Outcome result = *first->Result;
    // The waiter may call back into the ledger, and the mutex is not recursive.
    lock.unlock();
    waiter(result, false);  // a remembered outcome made something
    return nullptr;
  }
  auto slot = std::make_shared<Slot>();
  slot->Key = key;
  slot->Began = now;
  m_ByKey.emplace(key, slot);
  m_Order.push_back(slot);
  // With MaxEntries 3, a fourth key makes the size 4, so the front slot goes. The claim stays
  // valid even if its own slot is dropped.
  Expire(now);  // the count bound: the oldest makes room
  return slot;
}

bool CreateLedger::Refusal(const Outcome& outcome) {
  const auto* error = std::get_if<ErrorInfo>(&outcome);
  return error != nullptr &&
         (error->Number() == remote::ErrRemoteHostFull || error->Number() == remote::ErrRemoteHostBusy);
}

void CreateLedger::Finish(const Claim& claim, const Outcome& outcome, bool madeNothing) {
  madeNothing = madeNothing || Refusal(outcome);
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(m_Mutex);
    // An evicted claim skips the erase but still gets its result and answers its waiters.
    if (madeNothing && claim->Remembered) {
      m_ByKey.erase(claim->Key);
      claim->Remembered = false;
    }
    claim->Result = outcome;
    // Setting Result and taking the waiters under one lock means no repeat can queue too late to
    // be answered.
    waiters.swap(claim->Waiters);
  }
  for (const Waiter& waiter : waiters) waiter(outcome, madeNothing);
}

size_t CreateLedger::Size() const {
  std::lock_guard lock(m_Mutex);
  return m_ByKey.size();
}

}  // namespace dadaz::appserver
