// SPDX-License-Identifier: MIT
// The rules for text rollwise did not write: which characters a terminal
// may obey, and how a word is written so that bash, zsh, fish and POSIX sh
// all read it back as itself.
#include <gtest/gtest.h>

#include <string>

#include "text/text.h"

namespace {

using namespace std::string_literals;

TEST(Text, FindsTheControlsATerminalMayObey) {
  struct Case {
    const char* name;
    std::string text;
    bool control;
  };
  const Case cases[] = {
      {"plain", "org.test.Hello", false},
      {"escape", "a\x1b[2J", true},
      {"newline", "a\nb", true},
      {"NUL", "a\0b"s, true},
      {"DEL", "a\x7f", true},
      {"a raw C1 control", "a\x9b" "2J", true},
      {"a raw byte just below the C1 range", "a\x7e", false},
      {"a raw byte just above it", "a\xa0", false},
      {"U+0080 and U+009F in UTF-8", "a\xc2\x80", true},
      {"U+009F in UTF-8", "a\xc2\x9f", true},
      {"U+00A0 in UTF-8", "a\xc2\xa0", false},
      {"letters whose UTF-8 bytes fall in the C1 range", "\u2019\u0101\u65e5\u672c\U0001F600", false},
      {"a lone lead byte", "a\xc2", false},
      {"a lead byte before a C1 byte of a cut sequence", "a\xe2\x80", true},
      {"a control after eight plain bytes", "abcdefgh\x01", true},
      {"a C1 control in UTF-8 across the eighth byte", "abcdefg\xc2\x9b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text::HoldsControlByte(c.text), c.control);
  }
  EXPECT_EQ(text::ControlsMadeSpaces("a\tb\xc2\x9b" "c\u2019d\x9b"), "a b c\u2019d ");
}

TEST(Text, WritesAWordEveryShellReadsBackAsItself) {
  struct Case {
    std::string word;
    std::string written;
  };
  const Case cases[] = {
      {"org.test.Hello//beta", "org.test.Hello//beta"},
      {"--installation=extra", "--installation=extra"},
      {"a+b@c:d,e-f_g", "a+b@c:d,e-f_g"},
      {"a b", "'a b'"},
      {"", "''"},
      {"org.test.*", "'org.test.*'"},
      {"it's", "'it'\\''s'"},
      {"'", "\\'"},
      {"a\\b", "'a'\\\\'b'"},
      {"org.x//*\\", "'org.x//*'\\\\"},
      {"\\'", "\\\\\\'"},
      {"x;touch$IFS.PWNED;#", "'x;touch$IFS.PWNED;#'"},
      // "$", "`" and "!" never stand bare: a variable, a command or a
      // history expansion.
      {"$HOME", "'$HOME'"},
      {"org.x$y", "'org.x$y'"},
      {"`id`", "'`id`'"},
      {"a!b", "'a!b'"},
      {"=org.x", "'=org.x'"},
      {"~x", "'~x'"},
      {"%self", "'%self'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(text::ShellWord(c.word), c.written);
  }
}

// Only printable ASCII is a word to paste: every shell's line editor reads
// it back unchanged.
TEST(Text, TakesOnlyPrintableAsciiForAWordToPaste) {
  EXPECT_TRUE(text::IsPrintableAscii(" org.x~!$'\"\\"));
  EXPECT_TRUE(text::IsPrintableAscii(""));
  for (const std::string text : {"caf\u00e9", "x\ue027", "x\uf601", "x\ufdd0", "a\tb", "a\x7f", "a\x1b"})
    EXPECT_FALSE(text::IsPrintableAscii(text)) << text;
}

TEST(Text, ShowsTextAsItIsOnlyWhenItPrintsAsItself) {
  EXPECT_EQ(text::ShownText("caf\u00e9 x"), "caf\u00e9 x");
  EXPECT_EQ(text::ShownText("a\x1b]0;x\x07"), "\"a\\x1b]0;x\\a\"");
  EXPECT_EQ(text::ShownText("a\u202eb"), "\"a\\u202eb\"");
  EXPECT_EQ(text::ShownText("a\xff"), "\"a\\xff\"");
  EXPECT_EQ(text::ShownText("x\ue027;touch\ue020PWNED"), "\"x\\ue027;touch\\ue020PWNED\"");
}

}  // namespace
