// Golden error messages: every golden/*.vt is a rule the engine must refuse
// without keeping anything of it; the code and message it gives, one line per
// file, must equal golden/expected.txt. After a deliberate change of messages:
//   VT_UPDATE_GOLDEN=1 ctest --test-dir BUILD -R Golden
// rewrites expected.txt; review its diff before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestFact.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGoldenDir = VT_GOLDEN_DIR;

// A second class, so that a case can pass a fact of the wrong class.
struct GoldenOther {
  long Id = 0;
};

void registerClasses() {
  vttest::registerTestFact();
  static const bool done =
      vt::ClassBuilder<GoldenOther>("GoldenOther").field<&GoldenOther::Id>("Id").registerClass();
  (void)done;
}

// Registered before each case, so that a case can reuse its name.
const char* kTakenRule = "RULE taken\n{\nFact a;\nFACT\n{\na.Kind == 1;\n}\nACT\n{\n}\n}\n";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> readLines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<fs::path> filesIn(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A case may start with "// rule-type: N" to be registered with that type.
VTEnumRuleType ruleTypeOf(const std::string& text) {
  const std::string mark = "// rule-type: ";
  if (text.rfind(mark, 0) != 0) return VT_RULE_TYPE_NORMAL;
  return static_cast<VTEnumRuleType>(std::atoi(text.c_str() + mark.size()));
}

// Control characters shown escaped, so that each case stays on one line; the
// checkout's own path shown as GOLDEN, so that the file holds on every machine.
std::string oneLine(std::string s) {
  const std::string dir = kGoldenDir.string();
  for (std::size_t at; (at = s.find(dir)) != std::string::npos;) s.replace(at, dir.size(), "GOLDEN");
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Lines removed from `want` and added in `got`, in order, as diff -u marks them.
std::string diff(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  const std::size_t n = want.size(), m = got.size();
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      common[i][j] =
          want[i] == got[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::string out = "--- expected.txt\n+++ produced\n";
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && want[i] == got[j]) {
      ++i;
      ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      out += "-" + want[i++] + "\n";
    } else {
      out += "+" + got[j++] + "\n";
    }
  }
  return out;
}

// Registers one case on a fresh engine holding one good rule and two facts;
// returns its line for expected.txt.
std::string runCase(const fs::path& file) {
  const std::string name = file.filename().string();
  VtRuleEngine engine;
  engine.setClock(std::make_shared<vt::ManualClock>(1'000'000));
  EXPECT_EQ(engine.init("", (kGoldenDir / "vt_conf.ini").c_str()), 0) << engine.lastError().toString();
  EXPECT_EQ(engine.RegisterRule(kTakenRule, VT_RULE_TYPE_NORMAL), 0) << engine.lastError().toString();
  engine.InsertElement("TestFact", new vttest::TestFact(1, 1), 60);
  engine.InsertElement("TestFact", new vttest::TestFact(2, 2), 60);

  const std::string text = readFile(file);
  const int rc = engine.RegisterRule(text.c_str(), ruleTypeOf(text));
  const vt::Error& e = engine.lastError();
  const std::string line = name + ": " + std::to_string(rc) + " " + oneLine(e.toString());

  EXPECT_NE(rc, 0) << name << " was accepted";
  EXPECT_EQ(e.code, rc) << line;
  EXPECT_FALSE(e.tag.empty() || e.message.empty()) << line;
  if (e.tag != "bad-rule-type") {  // the only refusal that is not about a place in the text
    EXPECT_TRUE(vttest::inText(text, e.line, e.column)) << line;
  }
  EXPECT_EQ(engine.ruleNames(), std::vector<std::string>{"taken"}) << line;
  EXPECT_EQ(engine.GetCurWMENum(), 2) << line;
  engine.Shoot();  // the good rule still works, and only it
  EXPECT_EQ(engine.stats().fired, 1u) << line;
  return line;
}

}  // namespace

TEST(GoldenErrors, EveryBadRuleIsRefusedWithItsMessage) {
  registerClasses();
  const std::vector<fs::path> files = filesIn(kGoldenDir, ".vt");
  ASSERT_FALSE(files.empty()) << "no .vt files in " << kGoldenDir;
  std::vector<std::string> produced;
  for (const fs::path& file : files) produced.push_back(runCase(file));

  const fs::path expectedFile = kGoldenDir / "expected.txt";
  const char* update = std::getenv("VT_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream out(expectedFile, std::ios::trunc);
    for (const std::string& line : produced) out << line << "\n";
    std::printf("rewrote %s (%zu cases)\n", expectedFile.c_str(), produced.size());
    return;
  }
  const std::vector<std::string> expected = readLines(expectedFile);
  EXPECT_TRUE(produced == expected) << diff(expected, produced)
                                    << "If the new messages are right, regenerate with\n"
                                    << "  VT_UPDATE_GOLDEN=1 ctest --test-dir <build dir> -R Golden\n"
                                    << "and review the change to " << expectedFile.string();
}

// The fuzzer's seeds are only worth their name while the engine accepts them.
TEST(GoldenErrors, EveryFuzzSeedIsAGoodRule) {
  const std::vector<fs::path> seeds = filesIn(kGoldenDir / ".." / "fuzz" / "corpus", ".vt");
  ASSERT_FALSE(seeds.empty());
  for (const fs::path& seed : seeds) {
    vttest::TestEngine t;
    EXPECT_EQ(t.engine.RegisterRule(readFile(seed).c_str(), VT_RULE_TYPE_NORMAL), 0)
        << seed.filename() << ": " << t.engine.lastError().toString();
  }
}
