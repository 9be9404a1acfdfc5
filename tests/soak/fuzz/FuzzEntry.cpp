// The libFuzzer entry: a broken invariant aborts, so the fuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>

#include "StoredDataCase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = CheckStoredData({data, size});
  if (!failure.empty()) {
    std::fprintf(stderr, "stored-data fuzz: broken invariant: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
