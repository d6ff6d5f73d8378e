// The version history of an application: its commits and their dates, read
// from flatpak's remote history, newest first.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/command.h"
#include "dates/commit_date.h"

namespace rollwise {

// Commit identifier to commit date; each identifier once.
using VersionMap = std::unordered_map<std::string, dates::CommitDate>;

// One entry of the version list.
struct kv {
  std::string Key;         // commit identifier
  dates::CommitDate Value; // its commit date
};

extern const cli::Command getVersionsCmd;

// Reads every "Commit: " and "Date: " capture out of the history text and
// pairs them by position; a pair whose date is not a commit date is dropped.
VersionMap ParseHistory(std::string_view history);

// Runs the history query for the application and parses it. A failed query
// ends the process with a fatal report.
VersionMap GetVersions(const std::string& pkgName);

// The map as a list, newest first (by instant, to the nanosecond).
std::vector<kv> sortByKeys(const VersionMap& versions);

// One commit of a version list, its identifier pointing into the history
// text it was read from.
struct HistoryEntry {
  std::string_view commit;
  dates::CommitDate date;
};

// The same entries as sortByKeys(ParseHistory(history)), newest first, read
// straight off the history text, which must outlive the list. Like there,
// entries of one instant may come in any order among themselves.
std::vector<HistoryEntry> NewestFirst(std::string_view history);

// Prints the list to standard output, one line per commit:
// "Date: YYYY-MM-DD HH:MM:SS Version: <commit>".
void PrintVersions(const std::vector<HistoryEntry>& list);

// The second-newest commit of the application's history, or empty text.
std::string GetPreviousVersion(const std::string& pkgName);

// Ends the process with a fatal report when the identifier could be taken
// by flatpak for one of its options.
void RefuseOptionLikeIdentifier(const std::string& pkgName);

// Completion of the application-identifier position: the installed
// applications, or nothing when flatpak cannot say. Never reports, never ends
// the process.
std::vector<cli::Candidate> CompleteInstalledApps(const std::vector<std::string>& positionals,
                                                  std::string_view partial);

// Completion of the version option's value: the commits of the application
// named by the one positional argument, newest first, each described by its
// date; nothing when there is no such argument or the history query fails.
std::vector<cli::Candidate> CompleteVersions(const std::vector<std::string>& positionals,
                                             std::string_view partial);

}  // namespace rollwise
