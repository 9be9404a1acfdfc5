// Ending the real rousely.exe at any moment: Exit, a log-off and a close request, each in every
// state the program can be in. Without arguments: every state with every request once, at fixed
// instants (the short version). With --soak: random states, requests and instants for a while,
// then the figures.
//   shutdown_soak --soak [--seconds=N] [--seed=S] [--state=S] [--request=R] [--delay=MS] [--trace]
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "ShutdownRuns.h"

namespace shutdown_soak {
namespace {

std::string Joined(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

// ---- the short version ----------------------------------------------------------------------

struct Case {
  State state;
  Request request;
};

std::vector<Case> EveryCase() {
  std::vector<Case> cases;
  for (State state : kStates)
    for (Request request : kRequests) cases.push_back({state, request});
  return cases;
}

class EndAtAnyMoment : public testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { s_runner = new ShutdownRunner(); }
  static void TearDownTestSuite() {
    delete s_runner;
    s_runner = nullptr;
  }
  static inline ShutdownRunner* s_runner = nullptr;
};

TEST_P(EndAtAnyMoment, GoesPromptlyAndLeavesEverythingWhole) {
  const Case c = GetParam();
  // Three fixed instants in the first five eighths of the state's range, one for each request.
  const DelayRange range = DelaysFor(c.state);
  const int index = static_cast<int>(c.request);
  const int delay = range.low + (range.high - range.low) * (2 * index + 1) / 8;
  // Every other state gets its close request sent rather than posted.
  const bool sendClose = static_cast<int>(c.state) % 2 == 0;
  const Outcome outcome = s_runner->Run({c.state, c.request, delay, sendClose});
  EXPECT_TRUE(outcome.stateReached);
  EXPECT_TRUE(outcome.problems.empty()) << NameOf(c.state) << ", " << NameOf(c.request)
                                        << (c.request == Request::Close && sendClose ? " (sent)" : "") << " after " << delay
                                        << " ms: " << Joined(outcome.problems);
  // The 2 s goal is the long version's figure; here only that it ended by itself.
  EXPECT_GE(outcome.exitMs, 0);
  std::printf("%s, %s%s after %d ms: ended %lld ms after the request\n", NameOf(c.state), NameOf(c.request),
              c.request == Request::Close && sendClose ? " (sent)" : "", delay, outcome.exitMs);
}

INSTANTIATE_TEST_SUITE_P(EveryStateAndRequest, EndAtAnyMoment, testing::ValuesIn(EveryCase()),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = std::string(NameOf(info.param.state)) + "_" + NameOf(info.param.request);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// ---- the long version -----------------------------------------------------------------------

const char* ArgumentValue(int argc, char** argv, const char* name) {
  const std::size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') return argv[i] + length + 1;
  return nullptr;
}

template <class Item, std::size_t count>
bool FindByName(const Item (&items)[count], const char* name, Item& found) {
  for (const Item& item : items)
    if (std::strcmp(NameOf(item), name) == 0) {
      found = item;
      return true;
    }
  return false;
}

int Soak(int argc, char** argv) {
  const char* secondsText = ArgumentValue(argc, argv, "--seconds");
  const char* seedText = ArgumentValue(argc, argv, "--seed");
  // Narrowing the series down, to look at one case closely: --state=ramp --request=exit --delay=900.
  const char* onlyState = ArgumentValue(argc, argv, "--state");
  const char* onlyRequest = ArgumentValue(argc, argv, "--request");
  const char* onlyDelay = ArgumentValue(argc, argv, "--delay");
  const long seconds = secondsText ? std::strtol(secondsText, nullptr, 10) : 420;
  const unsigned seed =
      seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
  std::fprintf(stderr, "shutdown: seed %u (--seed=%u runs the same series again)\n", seed, seed);
  std::mt19937 random(seed);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

  ShutdownRunner runner;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--trace") == 0) runner.Trace(true);
  int runs = 0, failures = 0;
  long long slowest = 0, slowestBehindStart = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    State state = kStates[pick(0, std::size(kStates) - 1)];
    Request request = kRequests[pick(0, std::size(kRequests) - 1)];
    if (onlyState && !FindByName(kStates, onlyState, state)) return 2;
    if (onlyRequest && !FindByName(kRequests, onlyRequest, request)) return 2;
    const DelayRange range = DelaysFor(state);
    int delay = pick(range.low, range.high);
    if (onlyDelay) delay = static_cast<int>(std::strtol(onlyDelay, nullptr, 10));
    const bool sendClose = pick(0, 1) == 1;
    Outcome outcome = runner.Run({state, request, delay, sendClose});
    const char* requestName = request != Request::Close ? NameOf(request) : sendClose ? "close (sent)" : "close";
    ++runs;
    slowest = std::max(slowest, outcome.ExitAfterStartMs());
    if (outcome.playerStartMs >= 0) slowestBehindStart = std::max(slowestBehindStart, outcome.exitMs);
    std::string ended = "ended in " + std::to_string(outcome.exitMs) + " ms";
    if (outcome.playerStartMs >= 0)
      ended += ", " + std::to_string(outcome.ExitAfterStartMs()) + " ms after a player start under way had finished";
    if (outcome.exitMs < 0) outcome.problems.push_back("it never ended by itself");
    if (outcome.ExitAfterStartMs() > kExitGoalMs) outcome.problems.push_back(ended);
    if (outcome.problems.empty()) {
      std::fprintf(stderr, "run %d: %s, %s after %d ms: %s\n", runs, NameOf(state), requestName, delay,
                   ended.c_str());
    } else {
      ++failures;
      std::fprintf(stderr, "run %d FAILED (seed %u): %s, %s after %d ms: %s\n", runs, seed, NameOf(state),
                   requestName, delay, Joined(outcome.problems).c_str());
    }
  }
  std::printf("shutdown: runs: %d, failures: %d (goal: 0)\n", runs, failures);
  std::printf("shutdown: slowest exit: %lld ms (goal: < %lld ms)\n", slowest, kExitGoalMs);
  // An Exit while the player is being started waits for that start: it cannot be abandoned.
  std::printf("shutdown: slowest exit behind a player start under way: %lld ms (goal: none, the start's own time "
              "comes first)\n",
              slowestBehindStart);
  std::fflush(stdout);
  return failures == 0 && slowest < kExitGoalMs ? 0 : 1;
}

}  // namespace
}  // namespace shutdown_soak

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--soak") == 0) return shutdown_soak::Soak(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
