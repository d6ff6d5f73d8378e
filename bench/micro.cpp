// SPDX-License-Identifier: MIT
// Micro-benchmarks of what get-versions does after flatpak has answered:
// scanning and pairing the history, reading dates, ordering the commits and
// printing the list. Each runs over synthetic histories of 1k to 1M commits;
// the per-commit figures (and the fitted complexity) show how cost grows.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bench/synthetic_history.h"
#include "support/colliding_ids.h"
#include "cmd/getVersions.h"
#include "cmd/history.h"
#include "dates/commit_date.h"

namespace {

// Memory freed by one round is kept for the next, not handed back to the
// kernel and faulted in again: the benchmarks time the code, and the whole
// runs of bench/compare.sh the first touch of every page a real run pays.
// Otherwise the allocator's moving thresholds decide, from round to round,
// how much of a round is the kernel's.
const bool kMemoryKept = [] {
  ::mallopt(M_MMAP_THRESHOLD, 1 << 30);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();

// Building a 1M-commit history takes longer than parsing it, so each size
// is built once and shared by every benchmark.
const std::string& history(size_t commits, bench::Order order = bench::Order::NewestFirst) {
  static std::map<std::pair<size_t, bench::Order>, std::string> made;
  const auto key = std::make_pair(commits, order);
  auto found = made.find(key);
  if (found == made.end()) found = made.emplace(key, bench::SyntheticHistory(commits, order)).first;
  return found->second;
}

const rollwise::VersionMap& versions(size_t commits, bench::Order order = bench::Order::NewestFirst) {
  static std::map<std::pair<size_t, bench::Order>, rollwise::VersionMap> made;
  const auto key = std::make_pair(commits, order);
  auto found = made.find(key);
  if (found == made.end()) found = made.emplace(key, rollwise::VersionMap(history(commits, order))).first;
  return found->second;
}

size_t commitsOf(const benchmark::State& state) { return static_cast<size_t>(state.range(0)); }

// Bytes or items over every iteration, in the library's signed count.
int64_t timesIterations(const benchmark::State& state, size_t perIteration) {
  return state.iterations() * static_cast<int64_t>(perIteration);
}

// Time per commit: the rate counter inverted, so it reads in seconds.
void countCommits(benchmark::State& state, size_t commits) {
  state.counters["per_commit"] = benchmark::Counter(
      static_cast<double>(commits), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetComplexityN(static_cast<int64_t>(commits));
}

// Reads the history into a map, round after round. Only the reading is
// timed: the text is read where it lies, as the reader takes each piece
// of a pipe, and the map is freed with the timing paused.
// A map read from the text. A reader that keeps the text it is given (as
// earlier revisions did, which these benchmarks also time) is given a copy
// made with the timing paused.
template <typename Map>
void readInto(benchmark::State& state, std::optional<Map>& read, const std::string& text) {
  if constexpr (std::is_constructible_v<Map, std::string_view>) {
    read.emplace(std::string_view(text));
  } else {
    state.PauseTiming();
    std::string copy = text;
    state.ResumeTiming();
    read.emplace(std::move(copy));
  }
}

void readEachRound(benchmark::State& state, const std::string& text, size_t commits) {
  for (auto _ : state) {
    std::optional<rollwise::VersionMap> read;
    readInto(state, read, text);
    benchmark::DoNotOptimize(read);
    state.PauseTiming();
    read.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(timesIterations(state, text.size()));
  countCommits(state, commits);
}

void BM_ReadHistory(benchmark::State& state) { readEachRound(state, history(commitsOf(state)), commitsOf(state)); }

// Commits solved to share one value of the standard library's string hash,
// beside random ones of the same shape (64 bytes, as flatpak's): the first
// turn the index to its keyed hash within a few dozen commits, and then
// read as fast as the others.
void BM_ReadCraftedHistory(benchmark::State& state, bool colliding) {
  const size_t commits = commitsOf(state);
  const std::string text = harness::HistoryOf(colliding ? harness::CollidingIds(commits, 64)
                                                        : harness::RandomIds(commits, 64));
  readEachRound(state, text, commits);
}

// Groups of 64 commits sharing one value of the standard library's hash,
// spread over the table so that no probe run reaches the index's longest,
// the whole list then asked for four times more (commits, here, are the
// distinct ones; the history lists five times as many), beside random ones
// of the same shape: the index turns to its keyed hash on the probing done
// on average, and reads the first no slower than about the others.
void BM_ReadSpreadCollisions(benchmark::State& state, bool colliding) {
  const size_t commits = commitsOf(state);
  const std::vector<std::string> ids =
      colliding ? harness::SpreadCollidingIds(commits / 64, 64, 64, 128) : harness::RandomIds(commits / 64 * 64, 64);
  const std::string text = harness::HistoryOf(harness::Repeated(ids, 5));
  readEachRound(state, text, ids.size());
}

void BM_ParseCommitDate(benchmark::State& state) {
  // The dates of a real-looking history, read one after another as the
  // pairing does.
  std::vector<std::string> texts;
  size_t bytes = 0;
  for (size_t build = 1; build <= 1024; ++build) {
    dates::CommitDate date;
    date.unixSeconds = 1609459200 + static_cast<int64_t>(build) * 3661;
    texts.push_back(dates::FormatDateTime(date) + " +0000");
    bytes += texts.back().size();
  }
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(dates::ParseCommitDate(text));
  }
  state.SetBytesProcessed(timesIterations(state, bytes));
  state.SetItemsProcessed(timesIterations(state, texts.size()));
  countCommits(state, texts.size());
}

// flatpak's history comes newest first already; a shuffled one shows what
// sorting adds.
void BM_SortByKeys(benchmark::State& state, bench::Order order) {
  const rollwise::VersionMap& map = versions(commitsOf(state), order);
  for (auto _ : state) {
    const rollwise::SortedVersions list = rollwise::sortByKeys(map);
    benchmark::DoNotOptimize(list);
  }
  countCommits(state, commitsOf(state));
}

// All that the listing does before it prints: the history read, each commit
// once, newest first. Freeing is not timed.
void BM_ReadAndOrder(benchmark::State& state, bench::Order order) {
  const std::string& text = history(commitsOf(state), order);
  for (auto _ : state) {
    std::optional<rollwise::VersionMap> read;
    std::optional<rollwise::SortedVersions> list;
    readInto(state, read, text);
    list.emplace(rollwise::sortByKeys(*read));
    benchmark::DoNotOptimize(list);
    state.PauseTiming();
    list.reset();
    read.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(timesIterations(state, text.size()));
  countCommits(state, commitsOf(state));
}

// Standard output sent to the null device for the length of one benchmark:
// the cost measured is ours (formatting, system calls), not a terminal's.
class StdoutToNull {
 public:
  StdoutToNull() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~StdoutToNull() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutToNull(const StdoutToNull&) = delete;
  StdoutToNull& operator=(const StdoutToNull&) = delete;

 private:
  int saved_ = -1;
};

void BM_Listing(benchmark::State& state) {
  const rollwise::SortedVersions list = rollwise::sortByKeys(versions(commitsOf(state)));
  const StdoutToNull nullOutput;
  for (auto _ : state) rollwise::PrintVersions(list);
  countCommits(state, commitsOf(state));
}

constexpr int64_t kSizes[] = {1'000, 10'000, 100'000, 1'000'000};

void sizes(benchmark::internal::Benchmark* b) {
  for (int64_t commits : kSizes) b->Arg(commits);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ReadHistory)->Apply(sizes)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_ReadCraftedHistory, colliding, true)
    ->Arg(10'000)->Arg(40'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_ReadCraftedHistory, random, false)
    ->Arg(10'000)->Arg(40'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_ReadSpreadCollisions, colliding, true)
    ->Arg(40'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_ReadSpreadCollisions, random, false)
    ->Arg(40'000)->Arg(300'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_ParseCommitDate)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SortByKeys, flatpak_order, bench::Order::NewestFirst)->Apply(sizes)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_SortByKeys, shuffled, bench::Order::Shuffled)->Apply(sizes)->Complexity(benchmark::oNLogN);
BENCHMARK_CAPTURE(BM_ReadAndOrder, flatpak_order, bench::Order::NewestFirst)->Apply(sizes)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_ReadAndOrder, shuffled, bench::Order::Shuffled)->Apply(sizes)->Complexity(benchmark::oNLogN);
BENCHMARK(BM_Listing)->Apply(sizes)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
