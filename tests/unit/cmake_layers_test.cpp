// SPDX-License-Identifier: MIT
// The layer rule's check (cmake/Layers.cmake), run as the build runs it,
// on a small tree of its own: which includes it lets through, and what it
// says of the ones it stops.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

using harness::TempDir;
using harness::WriteFile;

TEST(LayerRule, StopsEveryIncludeAgainstTheLayersAndNamesTheRule) {
  struct Case {
    std::string file;     // in the tree, from its top
    std::string text;     // the file's whole text
    std::string breach;   // "line: rule" of the first breach; empty when the file keeps the rule
  };
  const Case cases[] = {
      {"process/run.cpp", "#include \"process/run.h\"\n\n#include \"cli/command.h\"\n",
       "3: process/ may not include cli/ (process/ may include end/)"},
      {"process/run.h", "#include <cli/command.h>\n", "1: process/ may not include cli/"},
      {"process/run.cpp", "  #  include \"../cli/command.h\"\n", "1: process/ may not include cli/"},
      {"cli/parse.cpp", "#include \"output/output.h\"\n#include \"cli/internal.h\"\n", ""},
      {"cli/parse.cpp", "#include \"output/output.h\"\n#include \"cmd/root.h\"\n",
       "2: cli/ may not include cmd/ (cli/ may include output/ text/)"},
      {"cmd/root.cpp",
       "#include \"cli/command.h\"\n#include \"dates/commit_date.h\"\n#include \"process/run.h\"\n"
       "#include \"output/output.h\"\n",
       ""},
      {"output/output.h", "#include \"dates/commit_date.h\"\n", "1: output/ may not include dates/"},
      // The program's end is at the bottom: the runner and the output stand
      // on it, apart from each other, and it stands on nothing.
      {"process/run.cpp", "#include \"end/end.h\"\n", ""},
      {"output/progress.cpp", "#include \"end/end.h\"\n#include \"process/signals.h\"\n",
       "2: output/ may not include process/ (output/ may include end/ text/)"},
      {"end/end.cpp", "#include \"output/output.h\"\n", "1: end/ may not include output/ (end/ may include no other folder)"},
      // The rules for text depend on nothing, and everything above may use them.
      {"text/text.cpp", "#include \"output/output.h\"\n", "1: text/ may not include output/ (text/ may include no other folder)"},
      {"cli/parse.cpp", "#include \"text/text.h\"\n", ""},
      {"cmd/root.cpp", "#include \"end/end.h\"\n", ""},
      {"dates/commit_date.cpp", "#include \"process/run.h\"\n", "1: dates/ may not include process/"},
      // What is no folder of the tree is none of the rule's business.
      {"output/output.cpp", "#include <sys/wait.h>\n#include <gtest/gtest.h>\n#include \"generated.h\"\n", ""},
      // The folders on top are out of a layer's reach, as cmd/ is.
      {"dates/commit_date.cpp", "#include \"tests/support/harness.h\"\n", "1: dates/ may not include tests/"},
      {"cmd/deeper/history.h", "#include \"bench/synthetic_history.h\"\n", "1: cmd/ may not include bench/"},
      // ...which may include anything.
      {"fuzz/history_fuzz.cpp", "#include \"cmd/history.h\"\n#include \"process/run.h\"\n", ""},
      // Inside cmd/, its groups: a reader runs nothing, the bridge knows no
      // command, and every file is in a group.
      {"cmd/history.cpp", "#include \"cmd/history.h\"\n#include \"cmd/flatpak.h\"\n",
       "2: the readers of cmd/ may not include the bridge (cmd/flatpak.h): the readers may include no other group"},
      {"cmd/flatpak.h", "#include \"cmd/ref.h\"\n#include \"cmd/root.h\"\n",
       "2: the bridge of cmd/ may not include the commands (cmd/root.h): the bridge may include the readers"},
      {"cmd/root.cpp", "#include \"cmd/flatpak.h\"\n#include \"cmd/getVersions.h\"\n#include \"cmd/ref.h\"\n", ""},
      {"cmd/helpers.cpp", "", "1: cmd/helpers is in none of the groups of cmd/ (name it in one in cmake/Layers.cmake)"},
      // An include that is only mentioned is none.
      {"process/run.cpp", "// #include \"cli/command.h\"\nconst char* k = \"#include \\\"cli/x.h\\\"\";\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + ":\n" + c.text);
    TempDir tree;
    for (const char* folder : {"end", "text", "output", "dates", "process", "cli", "cmd", "tests", "fuzz", "bench"})
      WriteFile(tree / (std::string(folder) + "/.keep"), "");
    WriteFile(tree / c.file, c.text);
    const harness::Outcome outcome = harness::RunInFiles(
        {ROLLWISE_CMAKE_COMMAND, "-DROLLWISE_SOURCE_DIR=" + tree.path(), "-P",
         harness::SourceDir() + "/cmake/Layers.cmake"},
        {});
    if (c.breach.empty()) {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_NE(outcome.status, 0);
      EXPECT_EQ(harness::Lines(outcome.err).at(0).rfind((tree / c.file) + ":" + c.breach, 0), 0u) << outcome.err;
      EXPECT_NE(outcome.err.find("against the layer rule, the table in cmake/Layers.cmake"), std::string::npos)
          << outcome.err;
    }
  }
}

}  // namespace
