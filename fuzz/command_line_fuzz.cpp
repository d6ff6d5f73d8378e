// SPDX-License-Identifier: MIT
// Any command line to what rollwise would do with it, on rollwise's own
// command tree: the input is split at NUL bytes into words (the one byte an
// argument cannot hold) and handed to cli::internal::Decide, which finds the
// command, parses its options and checks the positional count. Nothing is
// run and nothing is printed: the texts Execute would print are built and
// checked instead.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/internal.h"
#include "cmd/root.h"
#include "fuzz/check.h"

namespace {

using cli::internal::Decision;

std::vector<std::string> wordsOf(std::string_view input) {
  std::vector<std::string> words;
  if (input.empty()) return words;
  for (size_t start = 0;;) {
    const size_t nul = input.find('\0', start);
    words.emplace_back(input.substr(start, nul - start));
    if (nul == std::string_view::npos) return words;
    start = nul + 1;
  }
}

// `part` in `whole` in the same order, each taken once.
bool isSubsequence(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  size_t at = 0;
  for (const std::string& word : whole)
    if (at < part.size() && part[at] == word) ++at;
  return at == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> words = wordsOf({reinterpret_cast<const char*>(data), size});

  rollwise::ResetRunState();
  cli::internal::Tree tree(rollwise::rootCmd);
  const Decision decision = cli::internal::Decide(tree, words);

  // A path from the root down, each step a subcommand of the one before
  // (or a completion request, named by the first word), named by a word of
  // the line, in the line's order.
  FUZZ_CHECK(!decision.path.empty());
  FUZZ_CHECK(decision.path.front() == &tree.root());
  std::vector<std::string> names;
  for (size_t i = 1; i < decision.path.size(); ++i) {
    const auto& subs = decision.path[i - 1]->subcommands;
    FUZZ_CHECK(std::find(subs.begin(), subs.end(), decision.path[i]) != subs.end() ||
               (i == 1 && tree.isCompletionRequest(decision.path[i]) && words.front() == decision.path[i]->name));
    FUZZ_CHECK(!decision.path[i]->hidden || i == 1);
    names.push_back(decision.path[i]->name);
  }
  FUZZ_CHECK(isSubsequence(names, words));

  const cli::Command& command = *decision.path.back();
  const std::vector<cli::Flag> flags = cli::internal::FlagsWithHelp(command, nullptr);
  switch (decision.kind) {
    case Decision::Kind::Run:
      FUZZ_CHECK(static_cast<bool>(command.run));
      FUZZ_CHECK(decision.error.empty());
      if (command.rawArgs) {
        // The completion request gets the rest of the line untouched.
        FUZZ_CHECK(tree.isCompletionRequest(&command));
        FUZZ_CHECK(decision.path.size() == 2);
        FUZZ_CHECK(!words.empty() && words.size() == decision.args.size() + 1);
      } else {
        FUZZ_CHECK(command.positionalCount < 0 ||
                   decision.args.size() == static_cast<size_t>(command.positionalCount));
        FUZZ_CHECK(isSubsequence(decision.args, words));
      }
      break;
    case Decision::Kind::Help:
      FUZZ_CHECK(decision.error.empty());
      FUZZ_CHECK(cli::internal::HelpText(decision.path, flags).find("Usage:") != std::string::npos);
      break;
    case Decision::Kind::Error:
      FUZZ_CHECK(!decision.error.empty());
      FUZZ_CHECK(cli::internal::UsageText(decision.path, flags).rfind("Usage:", 0) == 0);
      break;
  }

  // A value given to -v or --version is a word of the line or the end of one.
  const std::string version = rollwise::Version;
  FUZZ_CHECK(version.empty() || std::any_of(words.begin(), words.end(), [&](const std::string& word) {
               return word.size() >= version.size() &&
                      word.compare(word.size() - version.size(), version.size(), version) == 0;
             }));

  // The same line decides the same way on a fresh tree.
  const bool ignore = rollwise::IgnoreUpgrade;
  const bool given = rollwise::VersionGiven;
  rollwise::ResetRunState();
  cli::internal::Tree again(rollwise::rootCmd);
  const Decision second = cli::internal::Decide(again, words);
  FUZZ_CHECK(second.kind == decision.kind);
  FUZZ_CHECK(second.args == decision.args);
  FUZZ_CHECK(second.error == decision.error);
  FUZZ_CHECK(second.path.size() == decision.path.size());
  for (size_t i = 1; i < second.path.size(); ++i) FUZZ_CHECK(second.path[i]->name == decision.path[i]->name);
  FUZZ_CHECK(rollwise::Version == version && rollwise::IgnoreUpgrade == ignore && rollwise::VersionGiven == given);
  return 0;
}
