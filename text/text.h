// SPDX-License-Identifier: MIT
// The rules for text that rollwise writes but did not write itself (what
// flatpak answers, what the user typed): what may reach a terminal as it
// is, how the rest is shown escaped, and how a word is written for a shell
// to read back.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Whether the text holds a character that a terminal may obey as a
// control: a C0 control (below 0x20), DEL (0x7f), or a C1 control, either
// as U+0080 to U+009F in UTF-8 (0xc2 0x80 to 0xc2 0x9f) or as a raw byte of
// 0x80 to 0x9f outside any UTF-8 character, which a terminal in 8-bit mode
// takes for one. Letters of other scripts, whose UTF-8 bytes may fall in
// that range, are no controls.
bool HoldsControlByte(std::string_view text);

// The text with each of those controls made a space, for a line that
// must stay one line and show what it can.
std::string ControlsMadeSpaces(std::string_view text);

// Whether the text is valid UTF-8 that prints as itself: no control, no
// separator but the ASCII space, no format character, no private-use
// character or noncharacter.
bool IsPrintableText(std::string_view text);

// Values as the error texts show them, so that no raw control character
// ever reaches the terminal. QuoteText puts the text in double quotes;
// QuoteByte puts one byte, read as the character of that number, in single
// quotes. Inside, a printable character stands as itself, the quote and
// the backslash get a backslash before them, \a \b \f \n \r \t \v stand for
// those controls, and every other character is written \xHH (below 0x80),
// \uHHHH or \UHHHHHHHH; a byte that is not part of valid UTF-8 is \xHH.
std::string QuoteText(std::string_view text);
std::string QuoteByte(unsigned char c);

// The text as it is when it is printable (IsPrintableText), otherwise as
// QuoteText shows it.
std::string ShownText(std::string_view text);

// Whether the text is printable ASCII alone (a space to "~"): the only
// text that every supported shell's line editor reads back unchanged,
// typed or pasted. Beyond it, zsh's editor turns U+E000 to U+E0FF into raw
// bytes when the line runs (U+E027 becomes a quote) and fish's drops
// U+F600 to U+F6FF and U+FDD0 to U+FDEF, so a word holding anything else
// is never offered as a command to paste, nor as a completion.
bool IsPrintableAscii(std::string_view text);

// The word written so that bash, zsh, fish and POSIX sh all read it back
// as this one word, with nothing expanded or run: as it is when it holds
// only letters, digits and marks no shell treats specially, otherwise in
// single quotes, with each quote and backslash outside them behind a
// backslash (inside single quotes fish takes \' and \\ for escapes, the
// others do not); "$", "`", "!" and every other mark stay inside the
// quotes. Safe to paste only for a word that IsPrintableAscii: other
// characters read back the same from a script, but not from every line
// editor.
std::string ShellWord(std::string_view word);

// The length of the UTF-8 character at text[at], and its code point in
// `c`; 0 where the bytes there begin no character (an overlong form, a
// surrogate, a byte of no sequence, a sequence cut short).
size_t Utf8CharacterAt(std::string_view text, size_t at, char32_t& c);

}  // namespace text
