// SPDX-License-Identifier: MIT
// The manual page (doc/rollwise.1) against the flatpak calls that the end-
// to-end tests hold the program to (support/calls.h): the page shows every
// command line rollwise runs, with its options, and no other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/calls.h"
#include "support/harness.h"

namespace {

using calls::Args;

// The words of a roff line after its macro, as the page renders them: "Ar"
// and "Fl" mark the next word, "Ns" joins two words, a closing delimiter
// after a space ends the quote, and the escapes stand for what they print.
Args renderedWords(const std::string& line) {
  std::string text = line;
  for (const auto& [escape, shown] : {std::pair<std::string, std::string>{"\\(aq", "'"}, {"\\(dq", "\""},
                                      {"\\-", "-"}, {"\\&", ""}})
    for (size_t at; (at = text.find(escape)) != std::string::npos;) text.replace(at, escape.size(), shown);
  std::istringstream in(text);
  Args words;
  bool join = false;
  for (std::string word; in >> word;) {
    if (word == "Ar") continue;
    if (word == "Fl") {
      words.emplace_back("-");
      join = true;
      continue;
    }
    if (word == "Ns") {
      join = true;
      continue;
    }
    if (word == "." || word == "," || word == ";" || word == ")") break;
    if (join && !words.empty())
      words.back() += word;
    else
      words.push_back(word);
    join = false;
  }
  return words;
}

// Every flatpak command line the page quotes (.Ql), without "flatpak".
std::vector<Args> quotedFlatpakCommands(const std::string& page) {
  std::vector<Args> commands;
  for (const std::string& line : harness::Lines(page)) {
    if (line.empty() || line[0] != '.') continue;
    const size_t quote = line.find("Ql flatpak ");
    if (quote == std::string::npos) continue;
    Args words = renderedWords(line.substr(quote + 3));
    words.erase(words.begin());
    commands.push_back(words);
  }
  return commands;
}

bool leadingPartOf(const Args& part, const Args& call) {
  return part.size() <= call.size() && std::equal(part.begin(), part.end(), call.begin());
}

std::string shown(const Args& words) { return calls::Describe({words}); }

TEST(ManualPage, ShowsEveryFlatpakCommandLineRollwiseRunsAndNoOther) {
  // Every call, with the page's names for what the user gives, in each form
  // whose options the page names.
  const calls::Run program =
      calls::List() + calls::History("application-id") + calls::NewestCommit("application-id") +
      calls::Update("commit", "application-id") + calls::Check("application-id") + calls::Mask("application-id") +
      calls::Mask("application-id", "--user") + calls::Mask("application-id", "--installation=name") +
      calls::MaskListing("--user");
  const std::vector<Args> runs = program.flat();
  std::set<std::string> kinds;
  for (const Args& call : runs) kinds.insert(calls::KindOf(call));
  EXPECT_EQ(kinds, std::set<std::string>(calls::Kinds().begin(), calls::Kinds().end()))
      << "a kind of call is missing above, or unknown to support/calls.h";

  const std::vector<Args> quoted = quotedFlatpakCommands(harness::ReadFile(harness::SourceDir() + "/doc/rollwise.1"));
  ASSERT_FALSE(quoted.empty());
  // The page quotes each call whole, or its subcommand and first option
  // where the rest depends on the copy.
  for (const Args& call : runs) {
    const bool quotedWhole = std::find(quoted.begin(), quoted.end(), call) != quoted.end();
    const bool quotedStart =
        call.size() > 2 && std::find(quoted.begin(), quoted.end(), Args(call.begin(), call.begin() + 2)) != quoted.end();
    EXPECT_TRUE(quotedWhole || quotedStart) << "the manual page does not show\n" << shown(call);
  }
  // And it quotes nothing else of flatpak but the leading part of one, and
  // the mask removals that the messages advise.
  for (const Args& command : quoted) {
    const bool run = std::any_of(runs.begin(), runs.end(), [&](const Args& call) { return leadingPartOf(command, call); });
    const bool advised = leadingPartOf({"mask", "--remove"}, command);
    EXPECT_TRUE(run || advised) << "the manual page shows a command line rollwise does not run:\n" << shown(command);
  }
}

}  // namespace
