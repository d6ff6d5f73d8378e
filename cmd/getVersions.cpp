// SPDX-License-Identifier: MIT
// The get-versions command, and the history both commands read.
#include "cmd/getVersions.h"

#include "cmd/complete.h"
#include "cmd/flatpak.h"
#include "cmd/history_query.h"
#include "dates/commit_date.h"
#include "output/output.h"

namespace rollwise {
namespace {

void listVersions(const cli::Command&, const std::vector<std::string>& args) {
  const std::string& pkgName = args.front();
  RefuseOptionLikeIdentifier(pkgName);
  RefuseUnreadableRef(pkgName);
  WithinMemory(pkgName, [&] { PrintVersions(sortByKeys(GetVersions(pkgName))); });
}

}  // namespace

const cli::Command getVersionsCmd = {
    .name = "get-versions",
    .shortDescription = "Get the versions of a flatpak by package name as commit hashes.",
    .positionalCount = 1,
    .run = listVersions,
    .completeArgs = CompleteInstalledApps,
};

VersionMap GetVersions(const std::string& pkgName, InstalledRefsQuery* installed, const ListedCheck& check) {
  // The installed refs run beside the history, when the caller has not
  // asked for them already: the check below needs them in every case.
  InstalledRefsQuery ownList;
  if (installed == nullptr) {
    ownList = StartInstalledRefsQuery();
    installed = &ownList;
  }
  return QueryHistory(pkgName, *installed, check);
}

void PrintVersions(const SortedVersions& list) {
  output::LineBatch lines;
  dates::DateTimeBuffer date;
  for (const kv& version : list)
    if (MayBeListed(version)) lines.add({"Date:", dates::FormatDateTime(version.Value, date), "Version:", version.Key});
}

std::string GetPreviousVersion(const std::string& pkgName, InstalledRefsQuery* installed, const ListedCheck& check) {
  return WithinMemory(pkgName, [&] {
    const VersionMap versions = GetVersions(pkgName, installed, check);
    const SortedVersions list = sortByKeys(versions);
    return list.size() < 2 || !MayBeListed(list[1]) ? std::string() : list[1].Key.text();
  });
}

}  // namespace rollwise
