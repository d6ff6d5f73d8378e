// The flatpak bridge.
#include "cmd/flatpak.h"

namespace rollwise {
namespace {

constexpr const char* kFlatpak = "flatpak";
constexpr const char* kRemote = "flathub";

}  // namespace

process::Result RunHistoryQuery(const std::string& pkgName, std::chrono::milliseconds timeout) {
  process::Command command = process::MakeCommand(kFlatpak, {"remote-info", "--log", kRemote, pkgName});
  // flatpak translates its labels ("Date:" reads "Datum:" under German), and
  // the history is read by its English labels. Only this query is run in the
  // C locale: the update and the mask talk to the user in the user's language.
  command.env = {"LC_ALL=C"};
  command.out = process::Stream::Capture;
  command.timeout = timeout;
  return process::Run(command);
}

process::Result RunInstalledAppsQuery(std::chrono::milliseconds timeout) {
  process::Command command =
      process::MakeCommand(kFlatpak, {"list", "--app", "--columns=application"});
  // Standard input and error stay on the null device: this runs while the
  // user is typing a command line, and nothing may be read from or written
  // onto that terminal.
  command.out = process::Stream::Capture;
  command.timeout = timeout;
  return process::Run(command);
}

process::Result RunUpdate(const std::string& version, const std::string& pkgName) {
  process::Command command = process::MakeCommand(kFlatpak, {"update", "--commit=" + version, pkgName});
  // flatpak asks for confirmation, and shows its progress, only when its
  // standard input and output are terminals; given anything else it answers
  // "no" by itself. So the update gets the user's own streams.
  command.in = process::Stream::Inherit;
  command.out = process::Stream::Inherit;
  command.err = process::Stream::Inherit;
  return process::Run(command);
}

process::Result RunInstalledCommitQuery(const std::string& pkgName) {
  process::Command command = process::MakeCommand(kFlatpak, {"info", "--show-commit", pkgName});
  command.out = process::Stream::Capture;
  return process::Run(command);
}

process::Result RunMask(const std::string& pkgName) {
  return process::Run(process::MakeCommand(kFlatpak, {"mask", pkgName}));
}

std::string_view TrimmedAnswer(std::string_view answer) {
  constexpr std::string_view kPadding = " \t\r\n";
  const size_t first = answer.find_first_not_of(kPadding);
  if (first == std::string_view::npos) return {};
  return answer.substr(first, answer.find_last_not_of(kPadding) - first + 1);
}

}  // namespace rollwise
