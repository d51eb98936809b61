#ifndef DADAZ_FUZZ_WIRE_DECODE_FUZZ_H_
#define DADAZ_FUZZ_WIRE_DECODE_FUZZ_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The fuzz entry: takes bytes as a host request and as a host reply, decodes what parses, and
// checks that whatever decodes encodes again to a form that decodes to the same encoding. Traps
// on a violation; every refusal must be an ErrorInfo.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace dadaz::fuzz {
// Serialized requests and replies that cover every value type and the usual shapes.
std::vector<std::string> SeedMessages();
}  // namespace dadaz::fuzz

#endif  // DADAZ_FUZZ_WIRE_DECODE_FUZZ_H_
