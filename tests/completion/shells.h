// SPDX-License-Identifier: MIT
// Driving the real shells for completion tests: a folder laid out like an
// installation prefix (bin/rollwise, share/.../completions), each shell
// started on its own tmux server or asked with fish's `complete -C`, and
// what the shell showed read back as candidates, or the completed line run.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "support/harness.h"

namespace completion {

// One candidate as a shell showed it.
struct Item {
  std::string value;
  std::string description;  // empty where the shell showed none
  bool operator==(const Item&) const = default;
};
inline void PrintTo(const Item& item, std::ostream* out) {
  *out << '"' << item.value << '"';
  if (!item.description.empty()) *out << " (" << item.description << ')';
}

struct Shown {
  std::vector<Item> items;  // the list the shell displayed, in its order
  std::string line;         // the command line afterwards (tmux shells only)
  std::string screen;       // everything seen, for failure messages
};

// How a shell gets the script.
enum class Shell {
  Bash,         // bash-completion loads share/bash-completion/completions/rollwise
  BashSourced,  // bash-completion, then `source <(rollwise completion bash)`
  BashPlain,    // no bash-completion at all, `source <(rollwise completion bash)`
  Zsh,          // share/zsh/vendor-completions/_rollwise on $fpath, then compinit
  ZshSourced,   // compinit, then `source <(rollwise completion zsh)`
  Fish,         // share/fish/vendor_completions.d/rollwise.fish, found by fish
  FishSourced,  // `rollwise completion fish | source`
};
std::string Name(Shell shell);
bool UsesTmux(Shell shell);

// Why the shell cannot be tested here, or empty text; `underTmux` for a
// test that runs every shell under tmux.
std::string Missing(Shell shell, bool underTmux = false);

// What a keypress should lead to: a displayed list, or the word completed
// in place (a single candidate).
enum class Expect { List, Insert };

// A prefix like an installed one, with bin/rollwise first on PATH. The
// rollwise there passes everything to the real binary and notes each
// completion request it answered, so that a test knows when the shell has
// its answer.
class World {
 public:
  // `env` holds what the shell should see besides PATH, HOME and the like
  // (the sandbox's FLATPAK_* variables); `extraPath` goes before bin/ on PATH.
  World(Shell shell, bool descriptions, harness::Env env, std::string extraPath = "");

  // Types "rollwise <typed>" and asks for completion.
  Shown complete(const std::string& typed, Expect expect) const;

  // Types "rollwise <typed>", presses Tab once, and then Enter; returns
  // once the shell has run the line and shows its prompt again. Every
  // shell, fish too, runs under tmux for this.
  Shown completeAndRun(const std::string& typed) const;

  // Types the whole line as it is, as a user pasting it would, and presses
  // Enter; returns once the shell shows its prompt again (under tmux, as
  // above).
  Shown typeAndRun(const std::string& line) const;

  // From now on every completion request gets this answer, whatever is
  // typed, rather than the program's own.
  void answerWith(const std::string& answer) const;

  const std::string& dir() const { return dir_.path(); }

 private:
  // `line` is typed, then Tab pressed where `tab`, then Enter where `thenRun`.
  Shown viaTmux(const std::string& line, Expect expect, bool thenRun = false, bool tab = true) const;
  Shown viaFish(const std::string& typed) const;
  int answers() const;
  int marks() const;  // how often the shell's prompt hook or marking key ran
  std::vector<std::string> shellCommand() const;

  Shell shell_;
  harness::TempDir dir_;
  harness::Env env_;
};

}  // namespace completion
