// The documents that list the programs' options hold to the option tables
// the programs read their command lines with: each manual page lists every
// option of its table, with the value's name, and names no option the table
// lacks; README.md lists the options as --help does, line for line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "apps/modplay/modplay_options.h"
#include "apps/orb/orb_options.h"

namespace {

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(ORB_SOURCE_FOLDER) + "/" + path);
  EXPECT_TRUE(in) << path << " cannot be read";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The labels an option table gives its options, as a listing names them:
// "--record FILE"; an option with a letter has two, "-h" and "--help".
std::vector<std::string> TableLabels(const std::vector<host::OptionInfo>& table) {
  std::vector<std::string> labels;
  for (const host::OptionInfo& o : table) {
    if (o.letter) labels.push_back(std::string("-") + o.letter);
    labels.push_back("--" + o.name + (o.value.empty() ? "" : " " + o.value));
  }
  return labels;
}

// What is in `a` and not in `b`, each once.
std::vector<std::string> Difference(std::vector<std::string> a, std::vector<std::string> b) {
  for (std::vector<std::string>* v : {&a, &b}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// A line of a manual page as it reads: the arguments of a font macro joined
// (`.BR a ", " b` is "a, b", `.B a b` is "a b"), and the escapes for a dash,
// a font and a backslash resolved.
std::string RoffText(const std::string& line) {
  std::string joined;
  if (!line.empty() && line[0] == '.') {
    std::istringstream in(line);
    std::string macro;
    in >> macro;
    bool alternating = macro.size() == 3;  // .BR, .BI, .IR, ...
    std::vector<std::string> args;
    for (size_t i = macro.size(); i < line.size();) {
      if (line[i] == ' ') {
        ++i;
      } else if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        args.push_back(line.substr(i + 1, end - i - 1));
        i = end == std::string::npos ? line.size() : end + 1;
      } else {
        size_t end = std::min(line.find(' ', i), line.size());
        args.push_back(line.substr(i, end - i));
        i = end;
      }
    }
    for (size_t i = 0; i < args.size(); ++i) joined += (i && !alternating ? " " : "") + args[i];
  } else {
    joined = line;
  }
  std::string text;
  for (size_t i = 0; i < joined.size(); ++i) {
    char next = i + 1 < joined.size() ? joined[i + 1] : 0;
    if (joined[i] == '\\' && next == 'f') {
      i += 2;  // \fB, \fI, \fR, \fP
    } else if (joined[i] == '\\' && (next == '-' || next == 'e')) {
      text += next == '-' ? '-' : '\\';
      ++i;
    } else {
      text += joined[i];
    }
  }
  return text;
}

// The labels of the OPTIONS section of a manual page: the tags of its
// paragraphs (the line after `.TP`), split at ", ".
std::vector<std::string> ManualLabels(const std::string& page) {
  std::vector<std::string> labels;
  std::vector<std::string> lines = Lines(page);
  auto section = std::find(lines.begin(), lines.end(), ".SH OPTIONS");
  EXPECT_NE(section, lines.end()) << "no OPTIONS section";
  for (auto it = section; it != lines.end() && it + 1 != lines.end(); ++it) {
    if (it != section && it->rfind(".SH ", 0) == 0) break;
    if (*it != ".TP") continue;
    std::string tag = RoffText(*(it + 1));
    for (size_t start = 0;;) {
      size_t comma = tag.find(", ", start);
      labels.push_back(tag.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
  }
  return labels;
}

// The long options `text` names anywhere ("--wav", "--force-15"), without
// their values; `--` alone (the end of the options) is none.
std::vector<std::string> NamedOptions(const std::string& text) {
  std::vector<std::string> names;
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '-')) continue;
    size_t end = at + 2;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    if (end > at + 2) names.push_back(text.substr(at, end - at));
    at = end - 2;
  }
  return names;
}

std::vector<std::string> LongNames(const std::vector<host::OptionInfo>& table) {
  std::vector<std::string> names;
  names.reserve(table.size());
  for (const host::OptionInfo& o : table) names.push_back("--" + o.name);
  return names;
}

// The text of a README section: from its `## TITLE` line to the next `## `.
std::string ReadmeSection(const std::string& readme, const std::string& title) {
  size_t start = readme.find("\n## " + title + "\n");
  EXPECT_NE(start, std::string::npos) << "README.md has no section " << title;
  if (start == std::string::npos) return "";
  size_t end = readme.find("\n## ", start + 1);
  return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The option lines of a README listing: the indented lines under the line
// `    USAGE`, without the four spaces that indent the block.
std::string ReadmeListing(const std::vector<std::string>& lines, const std::string& usage) {
  auto it = std::find(lines.begin(), lines.end(), "    " + usage);
  EXPECT_NE(it, lines.end()) << "README.md has no listing under `" << usage << "`";
  std::string listing;
  if (it == lines.end()) return listing;
  for (++it; it != lines.end() && it->rfind("    ", 0) == 0; ++it) listing += it->substr(4) + "\n";
  return listing;
}

struct Program {
  std::string name;
  std::string manual;          // the manual page, in the source folder
  std::string readme_section;  // the README's section on it
  std::string readme_usage;    // the line over its listing of the options
  std::vector<host::OptionInfo> table;
  std::string help;  // the option lines of --help
};

std::vector<Program> Programs() {
  return {{"orb", "dist/orb.6", "Watching the show", "orb [options]", apps::OrbCommandLine().Table(),
           apps::OrbCommandLine().Help()},
          {"modplay", "dist/modplay.1", "modplay", "modplay [options] FILE...", apps::ModplayCommandLine().Table(),
           apps::ModplayCommandLine().Help()}};
}

TEST(Docs, ManualPagesListEveryOptionOfTheTableAndNoOther) {
  for (const Program& p : Programs()) {
    SCOPED_TRACE(p.manual);
    std::string page = ReadSource(p.manual);
    std::vector<std::string> table = TableLabels(p.table);
    std::vector<std::string> manual = ManualLabels(page);
    EXPECT_EQ(Difference(table, manual), std::vector<std::string>{}) << "options of the table the page does not list";
    EXPECT_EQ(Difference(manual, table), std::vector<std::string>{})
        << "options the page lists (or values it names) that the table does not have";
    std::string text;
    for (const std::string& line : Lines(page)) text += RoffText(line) + "\n";
    EXPECT_EQ(Difference(NamedOptions(text), LongNames(p.table)), std::vector<std::string>{})
        << "options the page's text names that the program does not have";
  }
}

TEST(Docs, ReadmeListsTheOptionsAsHelpDoes) {
  std::string readme = ReadSource("README.md");
  for (const Program& p : Programs()) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(ReadmeListing(Lines(readme), p.readme_usage), p.help)
        << "README.md's listing should be `" << p.name << " --help`'s option lines, indented by four spaces";
    EXPECT_EQ(Difference(NamedOptions(ReadmeSection(readme, p.readme_section)), LongNames(p.table)),
              std::vector<std::string>{})
        << "options the README's section names that the program does not have";
  }
}

// The one-sided check above passes whatever NamedOptions misses: it finds
// options in running text, and not `--` or a dash inside a word.
TEST(Docs, NamedOptionsFindsOptionsInText) {
  EXPECT_EQ(NamedOptions("`--wav -`, (--force-15); after -- every argument; xmp -o; a--b --"),
            (std::vector<std::string>{"--wav", "--force-15"}));
}

}  // namespace
