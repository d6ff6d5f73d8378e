// SPDX-License-Identifier: MIT
// Driving the real shells for completion tests.
#include "completion/shells.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "process/run.h"

namespace completion {
namespace {

using namespace std::chrono_literals;
using harness::Env;
using harness::Lines;
using harness::ReadFile;
using harness::WriteFile;

constexpr const char* kPrompt = "READY> ";
// tmux drops trailing spaces from what it captures, the prompt's too.
constexpr const char* kPromptMark = "READY>";
constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";
constexpr int kColumns = 120;  // wide enough for a commit id and its date on one line
constexpr int kRows = 50;

bool onPath(const std::string& program) { return !process::MakeCommand(program, {}).path.empty(); }

std::string run(const std::vector<std::string>& argv) {
  process::Command command = process::MakeCommand(argv.front(), {argv.begin() + 1, argv.end()});
  command.out = process::Stream::Capture;
  command.timeout = 20s;
  const process::Result result = process::Run(command);
  return std::string(result.out.view());
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> found;
  for (std::string word; in >> word;) found.push_back(word);
  return found;
}

bool isPromptLine(const std::string& line) { return line.rfind(kPromptMark, 0) == 0; }

// bash's list: "value  (description)" one a line where there are
// descriptions, otherwise values in columns.
void readBashLine(const std::string& line, std::vector<Item>& items) {
  static const std::regex described(R"(^(\S+)\s+\((.*)\)$)");
  std::smatch match;
  if (std::regex_match(line, match, described)) {
    items.push_back({match[1], match[2]});
    return;
  }
  for (const std::string& value : words(line)) items.push_back({value, ""});
}

// zsh's list: "value  -- description", where values sharing a description
// stand together before it; otherwise values in columns.
void readZshLine(const std::string& line, std::vector<Item>& items) {
  const size_t dashes = line.find(" -- ");
  const std::string description = dashes == std::string::npos ? "" : line.substr(dashes + 4);
  for (const std::string& value : words(line.substr(0, dashes))) items.push_back({value, description});
}

// The key the harness presses after its own keys. Each shell binds it to
// the mark its prompt hook makes: a shell reads keys in order, so once it
// has marked this one it has done all it does for the keys before it, and
// waits for the next. (tmux's names for Ctrl-X Ctrl-Y, which the marks
// below bind.)
constexpr const char* kMarkKeys[] = {"C-x", "C-y"};

// Marks one line in the file, from each shell's prompt hook and from the
// key above.
std::string bashMarks(const std::string& file) {
  return "__harness_mark() { echo >>'" + file + "'; }\n"
         "PROMPT_COMMAND=__harness_mark\n"
         "bind -x '\"\\C-x\\C-y\": __harness_mark'\n";
}
std::string zshMarks(const std::string& file) {
  return "__harness_mark() { print >>'" + file + "'; }\n"
         "precmd_functions+=(__harness_mark)\n"
         "zle -N __harness_mark\n"
         "bindkey '^X^Y' __harness_mark\n";
}
std::string fishMarks(const std::string& file) {
  return "function __harness_mark --on-event fish_prompt; echo >>'" + file + "'; end\n"
         "function fish_user_key_bindings; bind \\cx\\cy __harness_mark; end\n";
}

std::string scriptCommand(const char* shell, bool descriptions) {
  return std::string("rollwise completion ") + shell + (descriptions ? "" : " --no-descriptions");
}

}  // namespace

std::string Name(Shell shell) {
  switch (shell) {
    case Shell::Bash: return "Bash";
    case Shell::BashSourced: return "BashSourced";
    case Shell::BashPlain: return "BashWithoutBashCompletion";
    case Shell::Zsh: return "Zsh";
    case Shell::ZshSourced: return "ZshSourced";
    case Shell::Fish: return "Fish";
    case Shell::FishSourced: return "FishSourced";
  }
  return "?";
}

bool UsesTmux(Shell shell) { return shell != Shell::Fish && shell != Shell::FishSourced; }

std::string Missing(Shell shell, bool underTmux) {
  const bool bash = shell == Shell::Bash || shell == Shell::BashSourced || shell == Shell::BashPlain;
  const bool zsh = shell == Shell::Zsh || shell == Shell::ZshSourced;
  if (bash && !onPath("bash")) return "bash is not installed (apt-get install bash)";
  if (zsh && !onPath("zsh")) return "zsh is not installed (apt-get install zsh)";
  if (!bash && !zsh && !onPath("fish")) return "fish is not installed (apt-get install fish)";
  if ((underTmux || UsesTmux(shell)) && !onPath("tmux")) return "tmux is not installed (apt-get install tmux)";
  if ((shell == Shell::Bash || shell == Shell::BashSourced) && !harness::Exists(kBashCompletion))
    return "bash-completion is not installed (apt-get install bash-completion)";
  return {};
}

World::World(Shell shell, bool descriptions, Env env, std::string extraPath) : shell_(shell) {
  WriteFile(dir_ / "bin/rollwise",
            "#!/bin/sh\nanswer=\n"
            "case ${1-} in __complete*) [ -f '" + (dir_ / "answer") + "' ] && answer='" + (dir_ / "answer") + "' ;; esac\n"
            "if [ -n \"$answer\" ]; then cat \"$answer\"; else \"" + harness::RollwiseBinary() + "\" \"$@\"; fi\n"
            "status=$?\n"
            "case ${1-} in __complete*) echo >>\"" + (dir_ / "answers") + "\" ;; esac\n"
            "exit $status\n",
            true);
  WriteFile(dir_ / "answers", "");
  WriteFile(dir_ / "marks", "");
  // The shells start in this folder. A script that fell back to file names
  // would offer this one for "rollwise __" or "rollwise org.".
  WriteFile(dir_ / "home/__stray-file", "");
  WriteFile(dir_ / "home/org.stray-file", "");

  const auto script = [&](const char* name) {
    std::vector<std::string> argv = {harness::RollwiseBinary(), "completion", name};
    if (!descriptions) argv.push_back("--no-descriptions");
    const harness::Outcome made = harness::RunInFiles(argv, {});
    if (made.status != 0) throw std::runtime_error("rollwise completion " + std::string(name) + " failed");
    return made.out;
  };
  WriteFile(dir_ / "bashrc",
            std::string("PS1='") + kPrompt + "'\n" +
                (shell == Shell::Bash || shell == Shell::BashSourced
                     ? std::string(". ") + kBashCompletion + "\n"
                     : "") +
                (shell == Shell::BashSourced || shell == Shell::BashPlain
                     ? "source <(" + scriptCommand("bash", descriptions) + ")\n"
                     : "") +
                bashMarks(dir_ / "marks"));
  if (shell == Shell::Bash)
    WriteFile(dir_ / "share/bash-completion/completions/rollwise", script("bash"));
  WriteFile(dir_ / "zdot/.zshrc",
            std::string("PS1='") + kPrompt + "'\n" +
                (shell == Shell::Zsh ? "fpath=(" + (dir_ / "share/zsh/vendor-completions") + " $fpath)\n"
                                     : "") +
                "autoload -U compinit && compinit -u -d " + (dir_ / "zcompdump") + "\n" +
                (shell == Shell::ZshSourced ? "source <(" + scriptCommand("zsh", descriptions) + ")\n"
                                            : "") +
                zshMarks(dir_ / "marks"));
  if (shell == Shell::Zsh) WriteFile(dir_ / "share/zsh/vendor-completions/_rollwise", script("zsh"));
  if (shell == Shell::Fish)
    WriteFile(dir_ / "share/fish/vendor_completions.d/rollwise.fish", script("fish"));
  WriteFile(dir_ / "fish-source", shell == Shell::FishSourced ? scriptCommand("fish", descriptions) + " | source\n" : "");
  // An interactive fish's first run starts making completions out of every
  // manual page on the machine, in the background, unless their folder is
  // there: a long job that would only compete with the test.
  WriteFile(dir_ / "data/fish/generated_completions/.keep", "");
  // Read by every fish, also the one that `complete -C` asks; the prompt
  // only matters to the one under tmux.
  WriteFile(dir_ / "config/fish/config.fish",
            std::string("set -g fish_greeting\nfunction fish_prompt; printf '%s' '") + kPrompt + "'; end\n" +
                "source " + (dir_ / "fish-source") + "\n" + fishMarks(dir_ / "marks"));

  env_ = {"HOME=" + (dir_ / "home"),
          "TERM=screen",
          "LANG=C.UTF-8",
          "PATH=" + (extraPath.empty() ? "" : extraPath + ":") + (dir_ / "bin") + ":/usr/bin:/bin",
          "XDG_DATA_DIRS=" + (dir_ / "share") + ":/usr/share",
          "XDG_DATA_HOME=" + (dir_ / "data"),
          "XDG_CONFIG_HOME=" + (dir_ / "config"),
          "ZDOTDIR=" + (dir_ / "zdot")};
  env_.insert(env_.end(), env.begin(), env.end());
}

void World::answerWith(const std::string& answer) const { WriteFile(dir_ / "answer", answer); }

int World::answers() const { return static_cast<int>(Lines(ReadFile(dir_ / "answers")).size()); }

int World::marks() const { return static_cast<int>(Lines(ReadFile(dir_ / "marks")).size()); }

std::vector<std::string> World::shellCommand() const {
  // tmux runs its server apart from the test; should the test be killed
  // before it ends the server, the shell still ends in time, and the
  // server with it.
  std::vector<std::string> argv = {"timeout", "--foreground", "120", "/usr/bin/env", "-i"};
  argv.insert(argv.end(), env_.begin(), env_.end());
  if (shell_ == Shell::Zsh || shell_ == Shell::ZshSourced) {
    argv.insert(argv.end(), {"zsh", "-i"});
  } else if (shell_ == Shell::Fish || shell_ == Shell::FishSourced) {
    argv.insert(argv.end(), {"fish", "-i"});
  } else {
    argv.insert(argv.end(), {"bash", "--noprofile", "--rcfile", dir_ / "bashrc", "-i"});
  }
  return argv;
}

Shown World::complete(const std::string& typed, Expect expect) const {
  return UsesTmux(shell_) ? viaTmux("rollwise " + typed, expect) : viaFish(typed);
}

Shown World::completeAndRun(const std::string& typed) const {
  return viaTmux("rollwise " + typed, Expect::Insert, true);
}

Shown World::typeAndRun(const std::string& line) const { return viaTmux(line, Expect::Insert, true, false); }

Shown World::viaFish(const std::string& typed) const {
  std::vector<std::string> argv = {"/usr/bin/env", "-i"};
  argv.insert(argv.end(), env_.begin(), env_.end());
  argv.insert(argv.end(), {"fish", "-c", "cd " + (dir_ / "home") + "; complete -C $argv[1]", "rollwise " + typed});
  const harness::Outcome outcome = harness::RunInFiles(argv, {});
  Shown shown;
  shown.screen = outcome.out + outcome.err;
  for (const std::string& line : Lines(outcome.out)) {
    const size_t tab = line.find('\t');
    shown.items.push_back({line.substr(0, tab), tab == std::string::npos ? "" : line.substr(tab + 1)});
  }
  return shown;
}

Shown World::viaTmux(const std::string& line, Expect expect, bool thenRun, bool tab) const {
  const std::string socket = dir_ / "tmux";
  const auto tmux = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket, "-f", "/dev/null"});
    return run(args);
  };
  const auto capture = [&] { return tmux({"capture-pane", "-p", "-t", "0"}); };
  struct Server {
    std::function<std::string(std::vector<std::string>)> tmux;
    ~Server() { tmux({"kill-server"}); }
  } server{tmux};

  std::vector<std::string> start = {"new-session", "-d", "-c", dir_ / "home", "-x", std::to_string(kColumns),
                                    "-y", std::to_string(kRows), "--"};
  const std::vector<std::string> command = shellCommand();
  start.insert(start.end(), command.begin(), command.end());
  tmux(start);

  const auto waitFor = [&](const std::function<bool()>& done, std::chrono::milliseconds limit,
                           const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("timed out waiting for " + what + "; the screen:\n" + capture());
      std::this_thread::sleep_for(30ms);
    }
  };
  // The prompt hook has run, and the prompt is drawn: the shell reads keys
  // one at a time from here on, rather than the terminal a line at a time.
  waitFor([&] { return marks() > 0 && capture().find(kPromptMark) != std::string::npos; }, 15s, "the prompt");

  const int before = answers();
  tmux({"send-keys", "-t", "0", "-l", line});
  // bash lists the candidates on the second press; zsh on the first, where a
  // second would already pick one of them.
  const bool twice = expect == Expect::List && shell_ != Shell::Zsh && shell_ != Shell::ZshSourced;
  if (tab) {
    tmux({"send-keys", "-t", "0", "Tab"});
    waitFor([&] { return answers() > before; }, 15s, "the completion answer");
  }
  if (tab && twice) {
    tmux({"send-keys", "-t", "0", "Tab"});
    waitFor([&] { return answers() > before + 1; }, 15s, "the second completion answer");
  }
  // The answer is in; what is left is the shell drawing it. It has drawn
  // all once it has marked the key pressed after the others, and tmux has
  // shown all of that once two looks at the screen agree.
  const auto settled = [&] {
    const int marked = marks();
    tmux({"send-keys", "-t", "0", kMarkKeys[0], kMarkKeys[1]});
    waitFor([&] { return marks() > marked; }, 15s, "the shell to read the key after the others");
    std::string screen = capture();
    for (std::string again;; screen = again) {
      std::this_thread::sleep_for(50ms);
      if ((again = capture()) == screen) return screen;
    }
  };
  std::string screen = settled();
  if (thenRun) {
    const auto prompts = [&] {
      const std::vector<std::string> lines = Lines(capture());
      return std::count_if(lines.begin(), lines.end(), isPromptLine);
    };
    const auto shownBefore = prompts();
    const int marked = marks();
    tmux({"send-keys", "-t", "0", "Enter"});
    // Keys pressed while the line runs would go to what it runs.
    waitFor([&] { return marks() > marked && prompts() > shownBefore; }, 15s, "the prompt after the line ran");
    screen = settled();
  }

  Shown shown;
  shown.screen = screen;
  const std::vector<std::string> lines = Lines(screen);
  size_t first = 0;
  while (first < lines.size() && !isPromptLine(lines[first])) ++first;
  size_t last = first;
  for (size_t i = first + 1; i < lines.size(); ++i) {
    if (isPromptLine(lines[i])) {
      last = i;
      continue;
    }
    if (last != first || lines[i].empty()) continue;
    if (shell_ == Shell::Zsh || shell_ == Shell::ZshSourced) readZshLine(lines[i], shown.items);
    else readBashLine(lines[i], shown.items);
  }
  if (last < lines.size()) {
    shown.line = lines[last].substr(std::min(lines[last].size(), std::string(kPrompt).size()));
    // tmux drops trailing spaces; the cursor says whether one was inserted.
    const std::vector<std::string> cursor = words(tmux({"display-message", "-p", "-t", "0", "#{cursor_x} #{cursor_y}"}));
    if (cursor.size() == 2 && std::stoul(cursor[1]) == last) {
      const size_t column = std::stoul(cursor[0]) - std::string(kPrompt).size();
      if (column > shown.line.size()) shown.line.resize(column, ' ');
    }
  }
  return shown;
}

}  // namespace completion
