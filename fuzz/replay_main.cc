// Runs the fuzz entry without libFuzzer: on the built-in seeds, on every byte-wise truncation and
// single-bit flip of each seed, and on the files named on the command line. With
// --write-seeds DIR it writes the seeds to DIR as a starting corpus for the fuzzer instead.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/wire_decode_fuzz.h"

namespace {

void Run(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> seeds = dadaz::fuzz::SeedMessages();
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
    for (size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream out(std::string(argv[2]) + "/seed-" + std::to_string(i), std::ios::binary);
      out << seeds[i];
      if (!out) {
        std::fprintf(stderr, "cannot write the seeds to %s\n", argv[2]);
        return 1;
      }
    }
    return 0;
  }
  size_t runs = 0;
  for (const std::string& seed : seeds) {
    Run(seed);
    for (size_t n = 0; n < seed.size(); ++n, ++runs) Run(seed.substr(0, n));
    for (size_t bit = 0; bit < seed.size() * 8; ++bit, ++runs) {
      std::string flipped = seed;
      flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
      Run(flipped);
    }
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    Run(std::string(std::istreambuf_iterator<char>(in), {}));
    ++runs;
  }
  std::printf("%zu inputs decoded without fault\n", runs + seeds.size());
  return 0;
}
