// SPDX-License-Identifier: MIT
// The flatpak calls that rollwise makes, named once.
#include "support/calls.h"

#include <algorithm>
#include <iterator>

namespace calls {
namespace {

const char* const kRemote = "flathub";

// The arguments with the installation's option, where there is one, in
// front of the rest.
Args with(Args front, const In& in, const Args& rest) {
  if (!in.empty()) front.push_back(in);
  front.insert(front.end(), rest.begin(), rest.end());
  return front;
}

bool startsWith(const Args& call, const Args& start) {
  return call.size() >= start.size() && std::equal(start.begin(), start.end(), call.begin());
}

// Every argument after the first is an option.
bool onlyOptionsAfter(const Args& call) {
  return std::all_of(call.begin() + 1, call.end(), [](const std::string& arg) { return arg.starts_with("--"); });
}

struct Kind {
  const char* name;
  bool (*is)(const Args& call);
};

// Every kind of call the calls above make, and how a recorded one is told.
const Kind kKinds[] = {
    {"the list", [](const Args& c) { return startsWith(c, {"list", "--all"}); }},
    {"the history", [](const Args& c) { return startsWith(c, {"remote-info", "--log"}); }},
    {"the newest commit", [](const Args& c) { return startsWith(c, {"remote-info", "--show-commit"}); }},
    {"the update", [](const Args& c) { return startsWith(c, {"update"}); }},
    {"the check", [](const Args& c) { return startsWith(c, {"info", "--show-commit"}); }},
    {"the mask", [](const Args& c) { return startsWith(c, {"mask"}) && !onlyOptionsAfter(c); }},
    {"the mask listing", [](const Args& c) { return startsWith(c, {"mask"}) && onlyOptionsAfter(c); }},
};

}  // namespace

Run Run::Beside(std::vector<Args> calls) {
  Run run;
  run.steps_.push_back(std::move(calls));
  return run;
}

Run Run::operator+(const Run& then) const {
  Run both = *this;
  return both += then;
}

Run& Run::operator+=(const Run& then) {
  steps_.insert(steps_.end(), then.steps_.begin(), then.steps_.end());
  return *this;
}

std::vector<Args> Run::flat() const {
  std::vector<Args> all;
  for (const std::vector<Args>& step : steps_) all.insert(all.end(), step.begin(), step.end());
  return all;
}

std::vector<Args> Run::arrange(std::vector<Args> recorded) const {
  auto at = recorded.begin();
  for (const std::vector<Args>& step : steps_) {
    if (recorded.end() - at < static_cast<std::ptrdiff_t>(step.size())) break;
    const auto end = at + static_cast<std::ptrdiff_t>(step.size());
    if (std::is_permutation(at, end, step.begin())) std::copy(step.begin(), step.end(), at);
    at = end;
  }
  return recorded;
}

Run List() { return Run({"list", "--all", "--columns=ref,installation,options"}); }
Run History(const std::string& word, const In& in) { return Run(with({"remote-info", "--log"}, in, {kRemote, word})); }
Run NewestCommit(const std::string& ref, const In& in) {
  return Run(with({"remote-info", "--show-commit"}, in, {kRemote, ref}));
}
Run Update(const std::string& commit, const std::string& word) { return Run({"update", "--commit=" + commit, word}); }
Run Check(const std::string& word, const In& in) { return Run(with({"info", "--show-commit"}, in, {word})); }
Run Mask(const std::string& pattern, const In& in) { return Run(with({"mask"}, in, {pattern})); }
Run MaskListing(const In& in) { return Run(with({"mask"}, in, {})); }

Run ListBesideHistory(const std::string& word) {
  return Run::Beside({List().flat().front(), History(word).flat().front()});
}
Run StillInstalled() { return List(); }

const std::vector<std::string>& Kinds() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Kind& kind : kKinds) all.emplace_back(kind.name);
    return all;
  }();
  return names;
}

std::string KindOf(const Args& call) {
  for (const Kind& kind : kKinds)
    if (kind.is(call)) return kind.name;
  return "";
}

std::vector<Args> WithoutTheHistory(std::vector<Args> calls) {
  std::erase_if(calls, [](const Args& call) { return KindOf(call) == "the history"; });
  return calls;
}

std::vector<Args> Recorded(const harness::FakeFlatpak& flatpak) {
  std::vector<Args> args;
  for (const harness::FakeFlatpak::Call& call : flatpak.calls()) args.push_back(call.args);
  return args;
}

harness::FakeFlatpak::Call Find(const harness::FakeFlatpak& flatpak, const std::string& kind, size_t nth) {
  if (std::find(Kinds().begin(), Kinds().end(), kind) == Kinds().end()) {
    ADD_FAILURE() << "no kind of call is named \"" << kind << "\"";
    return {};
  }
  size_t seen = 0;
  for (const harness::FakeFlatpak::Call& call : flatpak.calls())
    if (KindOf(call.args) == kind && seen++ == nth) return call;
  ADD_FAILURE() << "the fake recorded " << seen << " calls of the kind \"" << kind << "\", none numbered " << nth;
  return {};
}

std::string Describe(const std::vector<Args>& calls) {
  std::string text;
  for (const Args& call : calls) {
    text += "  flatpak";
    for (const std::string& arg : call) text += " " + arg;
    text += "\n";
  }
  return calls.empty() ? "  (none)\n" : text;
}

}  // namespace calls
