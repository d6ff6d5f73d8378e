// SPDX-License-Identifier: MIT
// The text rules: controls found eight bytes at a time (a long history
// holds one identifier per build, and each is looked at), printable text,
// escaped text, and shell words.
#include "text/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace text {
namespace {

constexpr uint64_t kLanes = 0x0101010101010101;
constexpr uint64_t kTops = 0x8080808080808080;

// The top bit of each byte lane that is zero, and of no other: subtracting
// 1 borrows into a lane's top bit only from a zero lane, and never beyond
// it when that lane's own top bit was clear.
uint64_t zeroLanes(uint64_t word) { return (word - kLanes) & ~word & kTops; }

// A byte's bits 0x60 are both clear exactly for 0x00 to 0x1f and 0x80 to
// 0x9f; DEL is the one control above them.
bool mayBeControl(unsigned char byte) { return (byte & 0x60) == 0 || byte == 0x7f; }

// Whether any byte is one that a control is made of (mayBeControl): most
// texts hold none, and need no closer look.
bool holdsControlLikeByte(std::string_view text) {
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((zeroLanes(word & (0x60 * kLanes)) | zeroLanes(word ^ (0x7f * kLanes))) != 0) return true;
  }
  return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                     [](char c) { return mayBeControl(static_cast<unsigned char>(c)); });
}

// Code points that print as themselves; controls, separators other than
// the ASCII space, format characters, and private-use characters and
// noncharacters (which stand for nothing of their own: shells use some of
// them for bytes and marks of their own) are escaped.
bool isPrintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0xa0) || c == 0xad) return false;
  if ((c >= 0x2000 && c <= 0x200f) || (c >= 0x2028 && c <= 0x202f) ||
      (c >= 0x205f && c <= 0x206f) || c == 0x3000 || c == 0xfeff)
    return false;
  if ((c >= 0xfff9 && c <= 0xfffb) || (c & 0xfffe) == 0xfffe) return false;
  if ((c >= 0xe000 && c <= 0xf8ff) || (c >= 0xfdd0 && c <= 0xfdef) || c >= 0xf0000) return false;
  return true;
}

void appendEncoded(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

void appendEscaped(std::string& out, char32_t c, char quote) {
  char buffer[16];
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  if (c == static_cast<char32_t>(quote)) {
    out += '\\';
    out += quote;
  } else if (isPrintable(c)) {
    appendEncoded(out, c);
  } else if (c < 0x80) {
    std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(c));
    out += buffer;
  } else if (c < 0x10000) {
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
    out += buffer;
  } else {
    std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(c));
    out += buffer;
  }
}

// The code point at text[at] and its length; a byte that is not part of
// valid UTF-8 stands for itself, with length 1 and `valid` false.
struct CodePoint {
  char32_t c;
  size_t length;
  bool valid;
};

CodePoint codePointAt(std::string_view text, size_t at) {
  char32_t c;
  const size_t length = Utf8CharacterAt(text, at, c);
  if (length == 0) return {static_cast<unsigned char>(text[at]), 1, false};
  return {c, length, true};
}

// A raw byte of 0x80 to 0x9f stands for the code point of its number, and
// is a C1 control as that.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

bool isPlainShellCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("._/+@:,-=").find(c) != std::string_view::npos;
}

}  // namespace

bool HoldsControlByte(std::string_view text) {
  if (!holdsControlLikeByte(text)) return false;
  for (size_t at = 0; at < text.size();) {
    const CodePoint point = codePointAt(text, at);
    if (isControl(point.c)) return true;
    at += point.length;
  }
  return false;
}

std::string ControlsMadeSpaces(std::string_view text) {
  if (!holdsControlLikeByte(text)) return std::string(text);
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    const CodePoint point = codePointAt(text, at);
    if (isControl(point.c))
      shown += ' ';
    else
      shown += text.substr(at, point.length);
    at += point.length;
  }
  return shown;
}

bool IsPrintableText(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const CodePoint point = codePointAt(text, at);
    if (!point.valid || !isPrintable(point.c)) return false;
    at += point.length;
  }
  return true;
}

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

std::string ShownText(std::string_view text) {
  return IsPrintableText(text) ? std::string(text) : QuoteText(text);
}

// "=" starts zsh's expansion of a command's path, so it is plain only
// after the start.
std::string ShellWord(std::string_view word) {
  if (!word.empty() && word.front() != '=' && std::all_of(word.begin(), word.end(), isPlainShellCharacter))
    return std::string(word);
  if (word.empty()) return "''";
  std::string written;
  bool quoted = false;
  for (const char c : word) {
    const bool escaped = c == '\'' || c == '\\';
    if (escaped == quoted) {
      written += '\'';
      quoted = !quoted;
    }
    if (escaped) written += '\\';
    written += c;
  }
  if (quoted) written += '\'';
  return written;
}

std::string QuoteText(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    char32_t c;
    const size_t length = Utf8CharacterAt(text, at, c);
    if (length == 0) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(text[at]));
      out += buffer;
      ++at;
      continue;
    }
    appendEscaped(out, c, '"');
    at += length;
  }
  return out + "\"";
}

// A byte shown as the character of the same number, as an option letter is.
std::string QuoteByte(unsigned char c) {
  std::string out = "'";
  appendEscaped(out, c, '\'');
  return out + "'";
}

size_t Utf8CharacterAt(std::string_view text, size_t at, char32_t& c) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  size_t length;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    c = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    c = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    c = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0u) != 0x80u) return 0;
    c = (c << 6) | (byte(i) & 0x3fu);
  }
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0;
  return length;
}

}  // namespace text
