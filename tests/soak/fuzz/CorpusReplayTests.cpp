// Every input of the fuzz corpus through the fuzz target's own checks: what the long run found
// keeps holding in every CI run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "StoredDataCase.h"

namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StoredDataCorpus, EveryInputKeepsEveryInvariant) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(ROUSELY_FUZZ_CORPUS))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no corpus in " << ROUSELY_FUZZ_CORPUS;
  for (const std::filesystem::path& file : files) {
    const std::vector<std::uint8_t> input = ReadFile(file);
    EXPECT_EQ("", CheckStoredData(input)) << file.filename();
  }
}

}  // namespace
