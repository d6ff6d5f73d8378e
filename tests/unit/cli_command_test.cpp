// SPDX-License-Identifier: MIT
// The commands the framework adds to every program (help, completion and the
// hidden completion requests), through cli::Execute on a made-up tree: what
// they print, the status when standard output fails, and how a line is
// decided on without changing the tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "cli/command.h"
#include "cli/completion.h"
#include "cli/internal.h"
#include "support/harness.h"

namespace {

// Where standard output leads while the tree runs.
enum class Out {
  File,
  Closed,      // no descriptor 1 at all
  Full,        // /dev/full: every write fails with ENOSPC
  BrokenPipe,  // a pipe whose reader has gone, with SIGPIPE ignored
};

// The status stays -1 when cli::Execute throws, and out stays empty unless standard output led to
// a file.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tree inside the test process, with descriptors 1 and 2 themselves redirected, so that
// real write errors can be provoked. Both are put back before anything is reported. The files live
// in a folder of this call alone, so runs cannot mix their output.
Ran execute(const cli::Command& root, const std::vector<std::string>& args, Out to = Out::File) {
  harness::TempDir dir;
  // Text the test framework has buffered must go out now; flushed later, it would land in the
  // captured files or in a broken stream.
  std::fflush(stdout);
  std::fflush(stderr);
  // These copies keep the test's own streams open while 1 and 2 lead elsewhere; they are the only
  // way back to them.
  const int savedOut = ::dup(STDOUT_FILENO);
  const int savedErr = ::dup(STDERR_FILENO);
  const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(err, STDERR_FILENO);
  ::close(err);
  switch (to) {
    case Out::File: {
      // The descriptor is close-on-exec, but the copy that dup2 makes as descriptor 1 is not, just
      // like an ordinary standard output.
      const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(out, STDOUT_FILENO);
      ::close(out);
      break;
    }
    case Out::Closed:
      ::close(STDOUT_FILENO);
      break;
    case Out::Full: {
      const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
      ::dup2(full, STDOUT_FILENO);
      ::close(full);
      break;
    }
    // With the read end closed before the tree starts, the very first write already fails with
    // EPIPE; no timing is involved.
    case Out::BrokenPipe: {
      int ends[2];
      if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
      ::close(ends[0]);
      ::dup2(ends[1], STDOUT_FILENO);
      ::close(ends[1]);
      break;
    }
  }
  // By default, writing to a pipe without a reader kills the process, which here is the whole test
  // program. Ignored, the signal leaves only the EPIPE error for cli::Execute to handle.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  Ran ran;
  bool threw = false;
  try {
    ran.status = cli::Execute(root, args);
  } catch (...) {
    // A failure reported at this point would be written to the redirected streams, and an
    // exception let through would leave them redirected for the tests that follow.
    threw = true;  // reported once the test's own streams are back
  }
  std::signal(SIGPIPE, previous);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedOut);
  ::close(savedErr);
  // Only the File case creates "out"; the others have nothing to read back.
  if (to == Out::File) ran.out = harness::ReadFile(dir / "out");
  ran.err = harness::ReadFile(dir / "err");
  EXPECT_FALSE(threw) << "cli::Execute threw";
  return ran;
}

// A small program for the framework to work on. The root points at its neighbours quiet and sub,
// so a Tree must not be copied or moved: the copy's pointers would still lead into the first one.
// The run functions do nothing, so whatever is printed comes from the framework.
struct Tree {
  bool quiet = false;
  cli::Command sub{.name = "sub", .shortDescription = "does a thing", .run = [](auto&, auto&) {}};
  cli::Command root{
      .name = "tool",
      .shortDescription = "A tool.",
      .positionalCount = 1,
      .run = [](auto&, auto&) {},
      .flags = {{.name = "quiet", .shorthand = 'q', .kind = cli::FlagKind::Switch, .description = "say less",
                 .switchValue = &quiet}},
      .subcommands = {&sub},
  };
};

// Compared byte for byte. "tool" comes from the name of Tree's root, and the names are padded to
// the longest, "powershell", plus two spaces, so a longer command would shift the whole column.
const std::string kCompletionHelp =
    "Generate the autocompletion script for tool for the specified shell.\n"
    "See each sub-command's help for details on how to use the generated script.\n"
    "\n"
    "Usage:\n"
    "  tool completion [command]\n"
    "\n"
    "Available Commands:\n"
    "  bash        Generate the autocompletion script for the bash shell\n"
    "  fish        Generate the autocompletion script for the fish shell\n"
    "  powershell  Generate the autocompletion script for powershell\n"
    "  zsh         Generate the autocompletion script for the zsh shell\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for completion\n"
    "\n"
    "Use \"tool completion [command] --help\" for more information about a command.\n";

TEST(BuiltIns, CompletionWithoutAShellShowsItsHelp) {
  // The first list spells out its type because a loop over a braced list takes the element type
  // from it; the bare lists after it are then read as the same type.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"completion"}, {"completion", "--help"}, {"help", "completion"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Tree tree;
    const Ran ran = execute(tree.root, args);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, kCompletionHelp);
    EXPECT_EQ(ran.err, "");
  }
}

// Each shell's help, whole: how to load its script, and where a package
// installs it, with the program's name filled in.
TEST(BuiltIns, EachShellsHelpSaysHowToLoadItsScript) {
  struct Case {
    std::string shell;
    std::string help;
  };
  // The texts are not one template: zsh's file is named _tool, with an underscore, and the
  // PowerShell text says "for powershell" where the others say "for the bash shell" and so on.
  const Case cases[] = {
      {"bash",
       "Generate the autocompletion script for tool for the bash shell.\n"
       "\n"
       "To load completions in your current shell session:\n"
       "\n"
       "    source <(tool completion bash)\n"
       "\n"
       "To load completions for every new session, save the script where bash-completion\n"
       "finds it by itself:\n"
       "\n"
       "    tool completion bash > ~/.local/share/bash-completion/completions/tool\n"
       "\n"
       "A package puts it in /usr/share/bash-completion/completions/tool for every user.\n"
       "The script is at its best with the bash-completion package installed.\n"
       "\n"
       "With --no-descriptions the script offers the candidates without their descriptions.\n"
       "\n"
       "Usage:\n"
       "  tool completion bash [flags]\n"
       "\n"
       "Flags:\n"
       "  -h, --help              help for bash\n"
       "      --no-descriptions   disable completion descriptions\n"},
      {"zsh",
       "Generate the autocompletion script for tool for the zsh shell.\n"
       "\n"
       "Completion must be enabled in zsh first; if it is not, put this in ~/.zshrc:\n"
       "\n"
       "    autoload -U compinit; compinit\n"
       "\n"
       "To load completions in your current shell session:\n"
       "\n"
       "    source <(tool completion zsh)\n"
       "\n"
       "To load completions for every new session, save the script as _tool in a\n"
       "directory of $fpath, for example:\n"
       "\n"
       "    mkdir -p ~/.zfunc\n"
       "    tool completion zsh > ~/.zfunc/_tool\n"
       "\n"
       "with \"fpath=(~/.zfunc $fpath)\" in ~/.zshrc before compinit, and start a new shell.\n"
       "A package puts it in /usr/share/zsh/vendor-completions/_tool (Debian's)\n"
       "or in /usr/share/zsh/site-functions/_tool (Fedora's) for every user.\n"
       "\n"
       "With --no-descriptions the script offers the candidates without their descriptions.\n"
       "\n"
       "Usage:\n"
       "  tool completion zsh [flags]\n"
       "\n"
       "Flags:\n"
       "  -h, --help              help for zsh\n"
       "      --no-descriptions   disable completion descriptions\n"},
      {"fish",
       "Generate the autocompletion script for tool for the fish shell.\n"
       "\n"
       "To load completions in your current shell session:\n"
       "\n"
       "    tool completion fish | source\n"
       "\n"
       "To load completions for every new session:\n"
       "\n"
       "    tool completion fish > ~/.config/fish/completions/tool.fish\n"
       "\n"
       "and start a new shell. A package puts it in\n"
       "/usr/share/fish/vendor_completions.d/tool.fish for every user.\n"
       "\n"
       "With --no-descriptions the script offers the candidates without their descriptions.\n"
       "\n"
       "Usage:\n"
       "  tool completion fish [flags]\n"
       "\n"
       "Flags:\n"
       "  -h, --help              help for fish\n"
       "      --no-descriptions   disable completion descriptions\n"},
      {"powershell",
       "Generate the autocompletion script for tool for powershell.\n"
       "\n"
       "To load completions in your current shell session:\n"
       "\n"
       "    tool completion powershell | Out-String | Invoke-Expression\n"
       "\n"
       "To load completions for every new session, add the line above to your\n"
       "PowerShell profile ($PROFILE).\n"
       "\n"
       "With --no-descriptions the script offers the candidates without their descriptions.\n"
       "\n"
       "Usage:\n"
       "  tool completion powershell [flags]\n"
       "\n"
       "Flags:\n"
       "  -h, --help              help for powershell\n"
       "      --no-descriptions   disable completion descriptions\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    Tree tree;
    const Ran ran = execute(tree.root, {"completion", c.shell, "--help"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, c.help);
  }
}

TEST(BuiltIns, HelpNeverTellsOfTheHiddenRequests) {
  Tree tree;
  const std::string rootHelp = execute(tree.root, {"--help"}).out;
  // Stops the test if the root's help is itself wrong or empty, since the comparisons below would
  // otherwise match one bad text with another.
  ASSERT_THAT(rootHelp, testing::StartsWith("A tool.\n\nUsage:\n  tool [flags]\n"));
  // The names come from the framework's own table, so a request added there is tested here without
  // a change.
  for (const cli::internal::Request& request : cli::internal::kRequests) {
    const std::string name(request.name);
    // The second form adds a real subcommand after the request: that must not lead to the help of
    // "sub" either, but to the root's.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"help", name}, {"help", name, "sub"}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      const Ran ran = execute(tree.root, args);
      EXPECT_EQ(ran.status, 0);
      EXPECT_EQ(ran.out, rootHelp);
    }
  }
}

// A script that writes the completion file must learn that it failed.
TEST(BuiltIns, EndWithStatusOneWhenStandardOutputFails) {
  // Each line prints something when all is well, so each has a write that can fail. A plain run of
  // "tool" is left out, as its run function prints nothing.
  const std::vector<std::string> lines[] = {
      {"help"},
      {"--help"},
      {"help", "sub"},
      {"completion"},
      {"completion", "bash"},
      {"completion", "zsh", "--no-descriptions"},
      {"completion", "fish"},
      {"completion", "powershell"},
      {"__complete", ""},
  };
  // The reasons are the system's texts for EBADF, ENOSPC and EPIPE, so the message must carry the
  // error of the failed write itself and not a general one.
  const std::pair<Out, std::string> failures[] = {
      {Out::Closed, "Bad file descriptor"},
      {Out::Full, "No space left on device"},
      {Out::BrokenPipe, "Broken pipe"},
  };
  for (const std::vector<std::string>& args : lines) {
    for (const auto& [to, reason] : failures) {
      SCOPED_TRACE(testing::PrintToString(args) + " " + reason);
      Tree tree;
      const Ran ran = execute(tree.root, args, to);
      EXPECT_EQ(ran.status, 1);
      // The whole of standard error is compared, so a second report of the same failure, or a
      // usage text after it, would fail the test.
      EXPECT_EQ(ran.err, "Error: cannot write to standard output: " + reason + "\n");
    }
  }
}

TEST(Decide, TakesARequestOnlyAsTheFirstWordAndLeavesTheTreeAsItIs) {
  Tree tree;
  const cli::internal::Tree built(tree.root);
  // A copy of the list of pointers, taken before any decision; comparing it after each line shows
  // a command added, removed or moved.
  const std::vector<const cli::Command*> subcommands = built.root().subcommands;
  struct Case {
    std::vector<std::string> args;
    bool request;
    std::vector<std::string> handed;  // what the handler gets
  };
  // After a leading request every word is handed on raw, even "-q", an unknown flag and the empty
  // last word. Anywhere else the same name is a plain argument: in {"-q", "__complete"} the flag
  // is consumed and "__complete" is left, and "--" is dropped likewise.
  const Case cases[] = {
      {{"__complete", "-q", "--bogus", ""}, true, {"-q", "--bogus", ""}},
      {{"x"}, false, {"x"}},
      {{"__completeNoDesc"}, true, {}},
      {{"-q", "__complete"}, false, {"__complete"}},
      {{"--", "__complete"}, false, {"__complete"}},
      {{"__completePowerShell", "sub", ""}, true, {"sub", ""}},
  };
  // One tree for every line, in turn: each is decided as on a fresh one.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.args));
      const cli::internal::Decision decision = cli::internal::Decide(built, c.args);
      EXPECT_EQ(decision.kind, cli::internal::Decision::Kind::Run);
      // The last command on the path is the one decided on; Kind::Run alone does not tell a
      // completion request from the root.
      EXPECT_EQ(built.isCompletionRequest(decision.path.back()), c.request);
      EXPECT_EQ(decision.args, c.handed);
      EXPECT_EQ(built.root().subcommands, subcommands);
    }
  }
}

}  // namespace
