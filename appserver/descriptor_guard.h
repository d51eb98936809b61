#ifndef DADAZ_APPSERVER_DESCRIPTOR_GUARD_H_
#define DADAZ_APPSERVER_DESCRIPTOR_GUARD_H_

#include <cstddef>
#include <cstdint>

namespace dadaz::appserver {

// Raises this process's soft limit of open descriptors to its hard limit; returns the soft limit
// now in force.
size_t RaiseDescriptorLimit();

// Keeps the host's listeners alive when descriptors run short. From the first call on, a
// connection accepted while fewer than a reserve of descriptors (an eighth of the limit, 16 to
// 1024) would be left is closed at once, so that objects still find descriptors for their files
// and channels; and when accepting fails because the process or the system is out of
// descriptors, the pending connections are taken off the queue with a descriptor kept spare for
// this and closed, and the listener reports "try again" instead of failing, so it accepts again
// as soon as descriptors free up. Idempotent; the reserve follows the limit of the latest call.
void GuardListeners();

// Connections closed at once because they would have taken the reserve, since the process started.
uint64_t ConnectionsRefusedForReserve();

}  // namespace dadaz::appserver

#endif  // DADAZ_APPSERVER_DESCRIPTOR_GUARD_H_
