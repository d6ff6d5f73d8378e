// SPDX-License-Identifier: MIT
// How values stand in error texts: printable characters as they are, every
// control, separator and format character escaped, and every byte that is
// not valid UTF-8 (overlong forms, surrogates, sequences cut short or past
// U+10FFFF) written \xHH, so that no error line carries a control to the
// terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "cli/internal.h"

namespace {

using namespace std::string_literals;
using cli::internal::QuoteByte;
using cli::internal::QuoteText;

struct Case {
  const char* name;
  std::string text;
  std::string quoted;  // between the double quotes
};

TEST(QuoteText, EscapesAllThatIsNotPrintableUtf8) {
  const Case cases[] = {
      {"empty", "", ""},
      {"plain ASCII, spaces included", "org.test.Hello 1 2", "org.test.Hello 1 2"},
      {"the quote and the backslash", "a\"b\\c", "a\\\"b\\\\c"},
      {"the other quote is no quote here", "it's", "it's"},
      {"the named controls", "\a\b\f\n\r\t\v", "\\a\\b\\f\\n\\r\\t\\v"},
      {"NUL", "a\0b"s, "a\\x00b"},
      {"escape and DEL", "\x1b[2J\x7f", "\\x1b[2J\\x7f"},
      // UTF-8 of two, three and four bytes that prints.
      {"two bytes", "caf\u00e9 \u00ff", "caf\u00e9 \u00ff"},
      {"three bytes", "\u20ac \u4e2d", "\u20ac \u4e2d"},
      {"four bytes", "\U0001f600 \U000efffd", "\U0001f600 \U000efffd"},
      {"private use", "\ue027;\U0010fffd", "\\ue027;\\U0010fffd"},
      // Controls and blanks of more than one byte.
      {"C1 controls", "\u0080\u009b\u009f", "\\u0080\\u009b\\u009f"},
      {"no-break space and soft hyphen", "\u00a0\u00ad", "\\u00a0\\u00ad"},
      {"spaces and zero widths", "\u2003\u200b\u200f\u3000", "\\u2003\\u200b\\u200f\\u3000"},
      {"line and paragraph separators", "\u2028\u2029", "\\u2028\\u2029"},
      {"direction overrides", "\u202e\u2066", "\\u202e\\u2066"},
      {"byte order mark and non-characters", "\ufeff\ufffe\uffff", "\\ufeff\\ufffe\\uffff"},
      {"interlinear annotations", "\ufff9\ufffb", "\\ufff9\\ufffb"},
      // Bytes that are no valid UTF-8.
      {"a raw C1 byte", "a\x9b" "31m", "a\\x9b31m"},
      {"a lone continuation byte", "\x80", "\\x80"},
      {"bytes that never start a sequence", "\xc0\xc1\xf5\xff", "\\xc0\\xc1\\xf5\\xff"},
      {"an overlong slash of two bytes", "\xc0\xaf", "\\xc0\\xaf"},
      {"an overlong slash of three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"an overlong slash of four bytes", "\xf0\x80\x80\xaf", "\\xf0\\x80\\x80\\xaf"},
      {"the first and last surrogates", "\xed\xa0\x80\xed\xbf\xbf", "\\xed\\xa0\\x80\\xed\\xbf\\xbf"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a sequence cut short by the end", "\xe2\x82", "\\xe2\\x82"},
      {"a sequence cut short by ASCII", "\xe2\x82" "a\xf0\x9f\x98" "b", "\\xe2\\x82a\\xf0\\x9f\\x98b"},
      {"a sequence cut short by another", "\xe2\xe2\x82\xac", "\\xe2\u20ac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteText(c.text), "\"" + c.quoted + "\"");
  }
}

// UTF-8 of one code point.
std::string utf8(char32_t c) {
  std::string out;
  const auto put = [&](unsigned value) { out += static_cast<char>(value); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xc0 | (c >> 6));
    put(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    put(0xe0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3f));
    put(0x80 | (c & 0x3f));
  } else {
    put(0xf0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3f));
    put(0x80 | ((c >> 6) & 0x3f));
    put(0x80 | (c & 0x3f));
  }
  return out;
}

// Each escaped range to its first and last code point, and the code points
// just outside it, which print as themselves.
TEST(QuoteText, EscapesEachRangeToItsEdges) {
  struct Edge {
    char32_t c;
    bool escaped;
  };
  const Edge edges[] = {
      {0x7e, false},    {0x80, true},     {0x9f, true},     {0xa0, true},     {0xa1, false},    {0xac, false},    {0xad, true},
      {0xae, false},    {0x1fff, false},  {0x2000, true},   {0x200f, true},   {0x2010, false},
      {0x2027, false},  {0x2028, true},   {0x202f, true},   {0x2030, false},  {0x205e, false},
      {0x205f, true},   {0x206f, true},   {0x2070, false},  {0x2fff, false},  {0x3000, true},
      {0x3001, false},  {0xfefe, false},  {0xfeff, true},   {0xff00, false},  {0xfff8, false},
      {0xfff9, true},   {0xfffb, true},   {0xfffc, false},  {0xfffd, false},  {0xfffe, true},
      {0xffff, true},   {0x10000, false}, {0xdfff + 1, true}, {0xf8ff, true}, {0xf900, false},
      {0xfdcf, false},  {0xfdd0, true},   {0xfdef, true},   {0xfdf0, false},
  };
  for (const Edge& edge : edges) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(edge.c));
    SCOPED_TRACE(escape);
    const std::string shown = edge.escaped ? std::string(escape) : utf8(edge.c);
    EXPECT_EQ(QuoteText(utf8(edge.c)), "\"" + shown + "\"");
  }
  // Beyond the first plane: its noncharacters, and the private-use planes.
  EXPECT_EQ(QuoteText(utf8(0x1fffe) + utf8(0xefffd) + utf8(0xf0000) + utf8(0x10ffff)),
            "\"\\U0001fffe" + utf8(0xefffd) + "\\U000f0000\\U0010ffff\"");
  // The ASCII edges: the last control and the space, the tilde and DEL.
  EXPECT_EQ(QuoteText("\x1f \x7e\x7f"), "\"\\x1f ~\\x7f\"");
}

TEST(QuoteText, EscapesEveryControlByte) {
  const std::map<int, std::string> named = {{0x07, "\\a"}, {0x08, "\\b"}, {0x09, "\\t"}, {0x0a, "\\n"},
                                            {0x0b, "\\v"}, {0x0c, "\\f"}, {0x0d, "\\r"}};
  for (int byte = 0; byte < 0x80; ++byte) {
    if (byte >= 0x20 && byte < 0x7f) continue;
    SCOPED_TRACE(testing::Message() << "byte " << byte);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    const std::string escaped = named.contains(byte) ? named.at(byte) : hex;
    EXPECT_EQ(QuoteText(std::string(1, static_cast<char>(byte))), "\"" + escaped + "\"");
    EXPECT_EQ(QuoteByte(static_cast<unsigned char>(byte)), "'" + escaped + "'");
  }
}

// An option letter: the byte read as the character of that number.
TEST(QuoteByte, ShowsTheByteAsTheCharacterOfItsNumber) {
  const struct {
    unsigned char byte;
    std::string quoted;
  } cases[] = {
      {'v', "'v'"},   {'\'', "'\\''"},      {'"', "'\"'"},        {'\\', "'\\\\'"},
      {0x80, "'\\u0080'"}, {0x9f, "'\\u009f'"}, {0xa0, "'\\u00a0'"}, {0xad, "'\\u00ad'"},
      {0xe9, "'\u00e9'"},  {0xff, "'\u00ff'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(QuoteByte(c.byte), c.quoted);
  }
}

}  // namespace
