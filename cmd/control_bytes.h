// SPDX-License-Identifier: MIT
// The one rule for identifiers that flatpak hands over (commits,
// application ids): which of them could carry a control to the terminal
// and so are never listed or offered.
#pragma once

#include <string_view>

namespace rollwise {

// Whether the text holds a byte that a terminal may obey as a control: a
// C0 control (below 0x20), DEL (0x7f), or a C1 control (0x80 to 0x9f),
// which a terminal in 8-bit mode takes raw and a UTF-8 one as the second
// byte of U+0080 to U+009F (0xc2 0x80 to 0xc2 0x9f). flatpak prints commits
// in hex and application ids in ASCII, so such a byte can only come from a
// crafted history or installation.
bool HoldsControlByte(std::string_view text);

}  // namespace rollwise
