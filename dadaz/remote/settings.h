#ifndef DADAZ_REMOTE_SETTINGS_H_
#define DADAZ_REMOTE_SETTINGS_H_

#include <cstdint>

namespace dadaz::remote {

// The largest message a client sends or receives.
inline constexpr int kClientMaxMessageBytes = 64 * 1024 * 1024;

// The deadline that a timeout of 0 stands for: the environment variable DADAZ_REMOTE_TIMEOUT_MS
// (milliseconds), read once; unset, 0 or not a number: no deadline, so a call waits as long as
// the server takes (a host that vanishes is still noticed through keep-alive pings).
int32_t DefaultTimeoutMs();

// How long a channel to a host stays open after its last call, in milliseconds: the environment
// variable DADAZ_REMOTE_IDLE_MS, read once; unset or not a number: kDefaultIdleMs. 0 keeps no
// idle channel: it closes with the last object that uses it.
inline constexpr int32_t kDefaultIdleMs = 300000;
int32_t IdleMs();

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_SETTINGS_H_
