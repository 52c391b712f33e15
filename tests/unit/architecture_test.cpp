// SPDX-License-Identifier: GPL-2.0-or-later
// The folders' table of docs/architecture.md held against the sources: every quoted
// include of a source file must come from a folder that the "May include" cell of the
// file's folder names. A folder's files may always include each other. A folder with
// sources but no row fails, so that whoever adds a folder adds its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* tableDocument = "docs/architecture.md";

// The core, as the document's first paragraph names it.
const std::vector<std::string> coreFolders = {"base/", "config/", "hw/", "app/"};

// One row of the table: its folders (a row may name several) and what they may include,
// folders ending in "/" or single files.
struct FolderRule {
  std::vector<std::string> folders;
  std::vector<std::string> mayInclude;
};

struct IncludeTable {
  std::vector<FolderRule> rules;
  std::string problem;  // empty: the table was read
};

std::vector<std::string> splitCells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (std::size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

std::vector<std::string> quotedNames(const std::string& cell) {
  std::vector<std::string> names;
  std::size_t open = cell.find('`');
  while (open != std::string::npos) {
    std::size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    names.push_back(cell.substr(open + 1, close - open - 1));
    open = cell.find('`', close + 1);
  }
  return names;
}

// Reads the table that starts with the header "| Folder | What it is | May include |".
// A "May include" cell names folders and files in backquotes, "the core" for the four
// core folders, and "all of the above" for every folder of the rows before it.
IncludeTable readIncludeTable(const std::string& markdown) {
  IncludeTable table;
  std::istringstream lines(markdown);
  std::string line;
  bool inTable = false;
  bool separatorSeen = false;
  std::vector<std::string> above;
  while (std::getline(lines, line)) {
    if (!inTable) {
      inTable = line.rfind("| Folder | What it is | May include |", 0) == 0;
      continue;
    }
    if (line.empty()) break;
    if (line[0] != '|') {
      table.problem = "a line in the table that is no row: " + line;
      return table;
    }
    if (!separatorSeen) {
      separatorSeen = true;
      continue;
    }
    std::vector<std::string> cells = splitCells(line);
    if (cells.size() != 3) {
      table.problem = "a row without three cells: " + line;
      return table;
    }
    FolderRule rule;
    for (const std::string& name : quotedNames(cells[0])) {
      if (!name.empty() && name.back() == '/') rule.folders.push_back(name);
    }
    if (rule.folders.empty()) {
      table.problem = "a row that names no folder: " + line;
      return table;
    }
    const std::string& allowed = cells[2];
    if (allowed.find("all of the above") != std::string::npos) {
      rule.mayInclude = above;
    }
    if (allowed.find("the core") != std::string::npos) {
      rule.mayInclude.insert(rule.mayInclude.end(), coreFolders.begin(), coreFolders.end());
    }
    for (const std::string& name : quotedNames(allowed)) rule.mayInclude.push_back(name);
    above.insert(above.end(), rule.folders.begin(), rule.folders.end());
    table.rules.push_back(rule);
  }
  if (table.rules.empty()) {
    table.problem = "no table with the header \"| Folder | What it is | May include |\"";
  }
  return table;
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The row folder a source file belongs to: the longest one its path begins with.
const FolderRule* ruleOf(const IncludeTable& table, const std::string& path,
                         std::string& folder) {
  const FolderRule* found = nullptr;
  folder.clear();
  for (const FolderRule& rule : table.rules) {
    for (const std::string& candidate : rule.folders) {
      if (startsWith(path, candidate) && candidate.size() > folder.size()) {
        folder = candidate;
        found = &rule;
      }
    }
  }
  return found;
}

bool permitted(const std::vector<std::string>& mayInclude, const std::string& included) {
  return std::any_of(mayInclude.begin(), mayInclude.end(), [&](const std::string& entry) {
    return entry.back() == '/' ? startsWith(included, entry) : included == entry;
  });
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "nothing" : text;
}

// The name of a quoted include (`#include "base/format.h"`, blanks allowed around the
// '#'); false for any other line, angle-bracket includes among them.
bool quotedIncludeOf(const std::string& line, std::string& name) {
  std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return false;
  at = line.find_first_not_of(" \t", at + 1);
  const std::string keyword = "include";
  if (at == std::string::npos || line.compare(at, keyword.size(), keyword) != 0) return false;
  at = line.find_first_not_of(" \t", at + keyword.size());
  if (at == std::string::npos || line[at] != '"') return false;
  const std::size_t end = line.find('"', at + 1);
  if (end == std::string::npos) return false;
  name = line.substr(at + 1, end - at - 1);
  return true;
}

struct SourceFile {
  std::string path;  // relative to the source tree, with "/"
  std::string text;
};

// One line per include that breaks the table, and one per file of a folder without a row.
std::vector<std::string> checkIncludes(const IncludeTable& table,
                                       const std::vector<SourceFile>& sources) {
  std::vector<std::string> problems;
  for (const SourceFile& source : sources) {
    std::string folder;
    const FolderRule* rule = ruleOf(table, source.path, folder);
    if (rule == nullptr) {
      std::string top = source.path.substr(0, source.path.find('/') + 1);
      problems.push_back(source.path + ": the folder " + top + " has no row in the table of " +
                         tableDocument + "; add one saying what it may include");
      continue;
    }
    std::istringstream lines(source.text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
      ++number;
      std::string included;
      if (!quotedIncludeOf(line, included)) continue;
      // A name without a folder is the including file's neighbour.
      if (included.find('/') == std::string::npos) continue;
      if (startsWith(included, folder) || permitted(rule->mayInclude, included)) continue;
      problems.push_back(source.path + ":" + std::to_string(number) + " includes \"" +
                         included + "\", but " + tableDocument + " lets " + folder +
                         " include " + joined(rule->mayInclude));
    }
  }
  return problems;
}

bool isSource(const fs::path& path) {
  static const std::vector<std::string> endings = {".h", ".hpp", ".c", ".cc", ".cpp", ".S",
                                                   ".h.in"};
  const std::string name = path.filename().string();
  return std::any_of(endings.begin(), endings.end(), [&](const std::string& ending) {
    return name.size() > ending.size() && name.compare(name.size() - ending.size(),
                                                       ending.size(), ending) == 0;
  });
}

// A build folder inside the source tree (build/, build-fuzz/, any BUILD=...) is not
// part of the sources.
bool isBuildFolder(const fs::path& folder) {
  const std::string name = folder.filename().string();
  return startsWith(name, "build") || name == ".git" || fs::exists(folder / "CMakeCache.txt");
}

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<SourceFile> sourcesOfTree(const fs::path& root) {
  std::vector<SourceFile> sources;
  for (const fs::directory_entry& top : fs::directory_iterator(root)) {
    if (!top.is_directory() || isBuildFolder(top.path())) continue;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top.path())) {
      if (!entry.is_regular_file() || !isSource(entry.path())) continue;
      sources.push_back({fs::relative(entry.path(), root).generic_string(),
                         readWhole(entry.path())});
    }
  }
  std::sort(sources.begin(), sources.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return sources;
}

TEST(Architecture, EveryIncludeKeepsTheFoldersTable) {
  const fs::path root = PROG9346_SOURCE_DIR;
  IncludeTable table = readIncludeTable(readWhole(root / tableDocument));
  ASSERT_EQ(table.problem, "") << tableDocument;
  std::vector<SourceFile> sources = sourcesOfTree(root);
  ASSERT_FALSE(sources.empty()) << "no sources under " << root;
  for (const std::string& problem : checkIncludes(table, sources)) ADD_FAILURE() << problem;
}

// The reading of the table and the check itself, on a small table of their own.
TEST(Architecture, TheCheckNamesTheFileAndTheInclude) {
  const std::string markdown =
      "Intro.\n\n"
      "| Folder | What it is | May include |\n"
      "|---|---|---|\n"
      "| `base/` | the bottom | `base/` |\n"
      "| `config/` | the file | `base/`, `config/` |\n"
      "| `hw/` | the card | `base/` |\n"
      "| `app/` | the run | the core |\n"
      "| `sim/` | the PC | the core, `posix/run_log.h` |\n"
      "| `tests/` | the tests | all of the above |\n"
      "| `fuzz/`, `bench/` | targets | the core, `tests/support/` |\n"
      "| `docs/` | documents | |\n"
      "\nAfter the table.\n";
  IncludeTable table = readIncludeTable(markdown);
  ASSERT_EQ(table.problem, "");
  ASSERT_EQ(table.rules.size(), 8u);

  struct Case {
    const char* path;
    const char* text;
    const char* problem;  // empty: none
  };
  const Case cases[] = {
      {"config/a.cpp", "#include \"base/x.h\"\n#include \"config/y.h\"\n#include <vector>\n", ""},
      {"config/b.cpp", "// one\n#include \"hw/card.h\"\n",
       "config/b.cpp:2 includes \"hw/card.h\", but docs/architecture.md lets config/ include "
       "base/, config/"},
      {"hw/a.cpp", "#include \"hw/own.h\"\n#include \"near.h\"\n", ""},  // its own folder
      {"hw/b.cpp", "  #  include \"config/x.h\"\n",
       "hw/b.cpp:1 includes \"config/x.h\", but docs/architecture.md lets hw/ include base/"},
      {"app/a.cpp", "#include \"hw/x.h\"\n#include \"config/x.h\"\n#include \"base/x.h\"\n", ""},
      {"sim/a.cpp", "#include \"posix/run_log.h\"\n", ""},
      {"sim/b.cpp", "#include \"posix/json_output.h\"\n",
       "sim/b.cpp:1 includes \"posix/json_output.h\", but docs/architecture.md lets sim/ "
       "include base/, config/, hw/, app/, posix/run_log.h"},
      {"tests/unit/a.cpp", "#include \"sim/x.h\"\n#include \"tests/support/s.h\"\n", ""},
      {"tests/unit/b.cpp", "#include \"fuzz/x.h\"\n",
       "tests/unit/b.cpp:1 includes \"fuzz/x.h\", but docs/architecture.md lets tests/ "
       "include base/, config/, hw/, app/, sim/"},
      {"fuzz/a.cpp", "#include \"tests/support/m.h\"\n#include \"fuzz/s.h\"\n", ""},
      {"bench/a.cpp", "#include \"fuzz/s.h\"\n",
       "bench/a.cpp:1 includes \"fuzz/s.h\", but docs/architecture.md lets bench/ include "
       "base/, config/, hw/, app/, tests/support/"},
      {"docs/x.h", "#include \"base/x.h\"\n",
       "docs/x.h:1 includes \"base/x.h\", but docs/architecture.md lets docs/ include nothing"},
      {"logs/reader.cpp", "#include \"base/x.h\"\n",
       "logs/reader.cpp: the folder logs/ has no row in the table of docs/architecture.md; "
       "add one saying what it may include"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> problems = checkIncludes(table, {{c.path, c.text}});
    if (*c.problem == '\0') {
      EXPECT_TRUE(problems.empty()) << joined(problems);
    } else {
      ASSERT_EQ(problems.size(), 1u) << joined(problems);
      EXPECT_EQ(problems[0], c.problem);
    }
  }
}

TEST(Architecture, AMalformedTableIsReported) {
  const struct {
    const char* markdown;
    const char* problem;
  } cases[] = {
      {"No table here.\n",
       "no table with the header \"| Folder | What it is | May include |\""},
      {"| Folder | What it is | May include |\n|---|---|---|\n| `a/` | two cells |\n",
       "a row without three cells: | `a/` | two cells |"},
      {"| Folder | What it is | May include |\n|---|---|---|\n| none | x | `a/` |\n",
       "a row that names no folder: | none | x | `a/` |"},
      {"| Folder | What it is | May include |\n|---|---|---|\n| `a/` | x | `a/` |\n"
       "<<<<<<< HEAD\n| `b/` | y | `b/` |\n",
       "a line in the table that is no row: <<<<<<< HEAD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readIncludeTable(c.markdown).problem, c.problem);
  }
}

}  // namespace
