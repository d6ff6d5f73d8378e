// Examining the lines of an update's output.
#include <gtest/gtest.h>

#include "cmd/root.h"

namespace {

// One row of the table: the raw output to examine and the two results expected from it.
struct Case {
  const char* name;
  std::string output;
  bool nothingToDo;
  // Lines joined last to first with their newlines gone, so "a\nb" gives "ba"; the line holding
  // the phrase and those after it are left out.
  std::string gathered;
};

// The 65536-character row puts the phrase after the long line, so a false flag there shows that
// reading stopped rather than skipped ahead.
TEST(UpdateOutput, GathersLinesNewestInFront) {
  const Case cases[] = {
      {"nothing written", "", false, ""},
      {"lines in reverse order, no separator", "one\ntwo\nthree\n", false, "threetwoone"},
      {"one carriage return dropped per line", "a\r\nb\r\r\nc\r", false, "cb\ra"},
      {"last line without newline", "a\nb", false, "ba"},
      {"an early end on \"Nothing to do.\"", "Looking for updates…\nNothing to do.\nlater\n", true,
       "Looking for updates…"},
      {"the phrase anywhere in a line", "x Nothing to do. y\n", true, ""},
      {"case matters", "nothing to do.\n", false, "nothing to do."},
      {"a line of 64 KiB ends the reading", "a\n" + std::string(65536, 'x') + "\nNothing to do.\n", false,
       "a"},
      {"a line just under 64 KiB is read", std::string(65535, 'x') + "\n", false, std::string(65535, 'x')},
  };
  for (const Case& c : cases) {
    // EXPECT failures don't end the loop, so the row's name is needed to tell which case failed.
    SCOPED_TRACE(c.name);
    const rollwise::UpdateOutput examined = rollwise::examineUpdateOutput(c.output);
    EXPECT_EQ(examined.nothingToDo, c.nothingToDo);
    EXPECT_EQ(examined.gathered, c.gathered);
  }
}

}  // namespace
