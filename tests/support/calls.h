// SPDX-License-Identifier: MIT
// The flatpak calls that rollwise makes, named once for every suite that
// runs it with the fake: each call's exact command line, the steps of a
// run built from them ("the list beside the history", "the update", "the
// check", "the mask", ...), and a matcher that holds the fake's record to
// a whole run, exact arguments and order. A new call, or a call that
// changes, is one change here, and every table that pins a run follows.
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/harness.h"

namespace calls {

using Args = std::vector<std::string>;  // one call's arguments, after the program name

// Calls in the order a run makes them. A step holds one call, or the calls
// that run at once (the list started beside the history query), which the
// fake may record in either order.
class Run {
 public:
  Run() = default;
  // One step of one call.
  explicit Run(Args call) : steps_{{std::move(call)}} {}
  // One step of calls that run at once.
  static Run Beside(std::vector<Args> calls);

  // This run, then the other.
  Run operator+(const Run& then) const;
  Run& operator+=(const Run& then);

  // Every call, in order: the calls of a step as given.
  std::vector<Args> flat() const;
  // The recorded calls, with the calls of each step of this run put in this
  // run's order where they are the same calls in another order.
  std::vector<Args> arrange(std::vector<Args> recorded) const;

 private:
  std::vector<std::vector<Args>> steps_;
};

// An installation as the commands name it: "--system", "--user",
// "--installation=NAME"; "" for flatpak's own choice.
using In = std::string;

// One call each, with its exact command line.
Run List();                                                // every installed ref, and where
Run History(const std::string& word, const In& in = "");   // remote-info --log, from "flathub"
Run NewestCommit(const std::string& ref, const In& in = "");  // the newest commit whole
Run Update(const std::string& commit, const std::string& word);  // on the user's terminal
Run Check(const std::string& word, const In& in = "");     // the commit installed now
// A mask in the system installation names none: it is flatpak's default.
Run Mask(const std::string& pattern, const In& in = "");
Run MaskListing(const In& in = "");  // the mask patterns of one installation

// The steps of a run.
// The list of installed refs started beside the history query: the
// listing, a rollback without -v, the refusal of an ambiguous word.
Run ListBesideHistory(const std::string& word);
// After a check that could not tell, whether the copy is installed still.
Run StillInstalled();

// The kinds of call, each named by what it is for ("the list", "the
// check"), for the tests that must reach every one of them. KindOf names
// the kind of a recorded call; "" for a call that no kind describes.
const std::vector<std::string>& Kinds();
std::string KindOf(const Args& call);

// The arguments of each recorded call, in order.
std::vector<Args> Recorded(const harness::FakeFlatpak& flatpak);

// The recorded call of that kind ("the update"), the first or the one
// given, for a look at its streams and locale; a failure of the test, and
// a call of no arguments, where the fake recorded none such.
harness::FakeFlatpak::Call Find(const harness::FakeFlatpak& flatpak, const std::string& kind, size_t nth = 0);

// The calls but the history query's.
std::vector<Args> WithoutTheHistory(std::vector<Args> calls);

// A call or a run, one call a line, as a report shows them.
std::string Describe(const std::vector<Args>& calls);

// EXPECT_THAT(flatpak, calls::Made(calls::List() + calls::Update("c", "ID")))
// holds the fake's record to the run: every call with its exact
// arguments, in order, and nothing more.
MATCHER_P(Made, run, std::string(negation ? "did not make" : "made exactly") + " these flatpak calls:\n" +
                         Describe(run.flat())) {
  const std::vector<Args> made = run.arrange(Recorded(arg));
  *result_listener << "made these:\n" << Describe(made);
  return made == run.flat();
}

// As Made, but for the history query, which may or may not be in the
// record: a refusal as soon as the list beside it has answered can end it
// before the fake has recorded it.
MATCHER_P(MadeApartFromTheHistory, run,
          std::string(negation ? "did not make" : "made exactly") + " these flatpak calls, the history's aside:\n" +
              Describe(WithoutTheHistory(run.flat()))) {
  const std::vector<Args> made = WithoutTheHistory(Recorded(arg));
  *result_listener << "made these:\n" << Describe(made);
  return made == WithoutTheHistory(run.flat());
}

}  // namespace calls

namespace harness {
// So that a failed expectation shows which fake it was.
inline void PrintTo(const FakeFlatpak& flatpak, std::ostream* out) { *out << "the fake in " << flatpak.dir(); }
}  // namespace harness
