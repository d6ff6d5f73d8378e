// SPDX-License-Identifier: MIT
// The one CMake minimum: what the top-level CMakeLists.txt asks for is
// what every other CMake file and script of the tree, the presets and the
// RPM recipe ask for, so that a CMake that configures the build also runs
// its scripts and its presets, and a packager and a user are told the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <utility>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using harness::ReadFile;
using harness::SourceDir;

const std::regex kRequired(R"(cmake_(minimum_required|policy)\s*\(\s*VERSION\s+([0-9.]+))");

// The versions a file asks for, in order.
std::vector<std::string> versionsIn(const std::string& text) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), kRequired), end; it != end; ++it)
    found.push_back((*it)[2]);
  return found;
}

// Every CMakeLists.txt and *.cmake of the tree, from its top; build
// folders and hidden ones are not the tree's.
std::vector<std::string> cmakeFiles() {
  std::vector<std::string> files;
  const fs::path top = SourceDir();
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name.starts_with("build") || name.starts_with("."))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && (name == "CMakeLists.txt" || it->path().extension() == ".cmake"))
      files.push_back(fs::relative(it->path(), top).string());
  }
  return files;
}

std::string minimum() {
  const std::vector<std::string> top = versionsIn(ReadFile(SourceDir() + "/CMakeLists.txt"));
  return top.empty() ? "" : top.front();
}

TEST(CMakeMinimum, IsTheSameInEveryCMakeFileAndScript) {
  const std::string wanted = minimum();
  ASSERT_THAT(wanted, testing::MatchesRegex("[0-9]+\\.[0-9]+(\\.[0-9]+)?"));
  std::vector<std::string> asking;
  for (const std::string& file : cmakeFiles())
    for (const std::string& version : versionsIn(ReadFile(SourceDir() + "/" + file))) {
      EXPECT_EQ(version, wanted) << file;
      asking.push_back(file);
    }
  // The scripts the build runs with -P set their own policies.
  for (const char* script : {"cmake/Layers.cmake", "cmake/EmbedScripts.cmake", "cmake/GenerateCompletion.cmake"})
    EXPECT_THAT(asking, testing::Contains(script));
}

TEST(CMakeMinimum, IsWhatThePresetsTheRpmRecipeAndTheReadmeAskFor) {
  const std::string wanted = minimum();
  const std::string presets = ReadFile(SourceDir() + "/CMakePresets.json");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(presets, match,
                                std::regex(R"re("cmakeMinimumRequired"\s*:\s*\{\s*"major"\s*:\s*(\d+)\s*,)re"
                                           R"re(\s*"minor"\s*:\s*(\d+)\s*,\s*"patch"\s*:\s*(\d+)\s*\})re")));
  std::string asked = match[1].str() + "." + match[2].str();
  if (match[3] != "0") asked.append(".").append(match[3].str());
  EXPECT_EQ(asked, wanted) << "CMakePresets.json";

  // The newest preset schema each CMake reads.
  const std::vector<std::pair<std::string, int>> schemaOf = {
      {"3.19", 1}, {"3.20", 2}, {"3.21", 3}, {"3.22", 3}, {"3.23", 4}, {"3.24", 5}, {"3.25", 6}};
  ASSERT_TRUE(std::regex_search(presets, match, std::regex(R"re(^\{\s*"version"\s*:\s*(\d+))re")));
  const int schema = std::stoi(match[1]);
  const auto row = std::find_if(schemaOf.begin(), schemaOf.end(),
                                [&](const auto& entry) { return wanted.starts_with(entry.first); });
  ASSERT_NE(row, schemaOf.end()) << "no preset schema known for CMake " << wanted;
  EXPECT_LE(schema, row->second) << "CMake " << wanted << " cannot read presets of schema " << schema;

  const std::string recipe = ReadFile(SourceDir() + "/packaging/rollwise-rpm.recipe");
  ASSERT_TRUE(std::regex_search(recipe, match, std::regex(R"(BuildRequires:\s*cmake\s*>=\s*([0-9.]+))")));
  EXPECT_EQ(match[1], wanted) << "packaging/rollwise-rpm.recipe";

  const std::string readme = ReadFile(SourceDir() + "/README.md");
  ASSERT_TRUE(std::regex_search(readme, match, std::regex(R"(CMake ([0-9.]+)\s+or\s+later)")));
  EXPECT_EQ(match[1], wanted) << "README.md";
}

}  // namespace
