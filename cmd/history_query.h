// SPDX-License-Identifier: MIT
// The history query that both commands share: flatpak's history of the
// word, read as it comes with a progress line, beside the list of installed
// refs that may refuse the word before the history is used.
#pragma once

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cmd/flatpak.h"
#include "cmd/history.h"
#include "cmd/ref.h"
#include "output/output.h"
#include "text/text.h"

namespace rollwise {

// What a caller refuses as soon as flatpak has listed the installed refs:
// the reason, or nothing.
using ListedCheck = std::function<std::optional<std::string>(const std::vector<InstalledRef>&)>;

// Runs the history query for the application and reads it as it comes,
// with a progress line on a terminal. A failed query, a word that names
// several installed refs, and what `check` refuses end the process with a
// fatal report, the refusals as soon as the list shows them; the query only
// reads, so it is ended then. The list serves a second asking of the
// history too. A newest commit cut short is asked for whole.
VersionMap QueryHistory(const std::string& pkgName, InstalledRefsQuery& installed, const ListedCheck& check);

// Whether the entry's commit may be listed, offered or installed: one the
// header cut short, and flatpak did not give whole, still counts as the
// newest build, but its commit is no commit flatpak could take.
inline bool MayBeListed(const kv& entry) { return !IsCutShort(entry.Key); }

// A history too large for the memory at hand ends the run with a report,
// never with an abort. No other failure is taken for that one: it goes on to
// main's last-resort report, under its own text. The memory runs out as
// std::bad_alloc, or as std::length_error from a container asked to grow
// past what it can hold; both are caught here, and only here.
template <typename Read>
auto WithinMemory(const std::string& pkgName, Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  output::Fatal({"not enough memory to read the history of " + text::ShownText(pkgName)});
}

}  // namespace rollwise
