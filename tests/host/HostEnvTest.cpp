// The environment reader, the configuration directory, directory listing and
// text conversion.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

#include "ScratchDir.h"
#include "host/HostEnv.h"

namespace os = Korvufm::KORVU_OS;

namespace {

// Runs the environment, directory and text helpers against the real process environment and
// scratch directories. Successful listings go through listAll(), which repeats readdir_r() until
// it returns 0 with a null result: that pair means the end, while a nonzero code means an error.
// Names are gathered in a set, since the order of directory entries is not fixed. Variables and
// the path override belong to the whole process, so the tests that set them also clear them.
std::set<std::string> listAll(const std::string& path) {
  std::set<std::string> names;
  os::KDIR* dir = os::opendir(path, "UTF-8");
  // ADD_FAILURE() with a return is used because the ASSERT macros work only in functions that
  // return void.
  if (!dir) {
    ADD_FAILURE() << "cannot open " << path;
    return names;
  }
  os::dirent_t entry;
  os::dirent_t* result = nullptr;
  int rc;
  while ((rc = os::readdir_r(dir, &entry, &result, "UTF-8")) == 0 && result) {
    EXPECT_EQ(result, &entry);
    names.insert(result->d_name);
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(result, nullptr);
  // The end of a listing stays the end.
  EXPECT_EQ(os::readdir_r(dir, &entry, &result, "UTF-8"), 0);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(os::closedir(dir), 0);
  return names;
}

}  // namespace

TEST(HostEnv, EnvironmentReaderGivesTheValueOrEmpty) {
  ::unsetenv("FMHOST_TEST_NOT_SET");
  // An unset variable reads as an empty string, so callers cannot tell it from one that is set but
  // empty.
  EXPECT_EQ(Korvufm::getEnvValue("FMHOST_TEST_NOT_SET"), "");
  ::setenv("FMHOST_TEST_SET", "/opt/korvu", 1);
  EXPECT_EQ(Korvufm::getEnvValue("FMHOST_TEST_SET"), "/opt/korvu");
  ::unsetenv("FMHOST_TEST_SET");
}

TEST(HostEnv, ConfigDirectoryFromOverrideThenEnvironmentThenDefault) {
  Korvufm::setLocalStaticCfgPath("");
  const struct {
    const char* env;       // FMC_CONFIG_DIR, null: unset
    const char* override;  // setLocalStaticCfgPath, "" : none
    const char* expected;
  } cases[] = {
      {nullptr, "", "./config/"},
      {"", "", "./config/"},
      {"/etc/fm", "", "/etc/fm/"},
      {"/etc/fm/", "", "/etc/fm/"},
      {"/etc/fm", "/srv/conf", "/srv/conf/"},
      {nullptr, "/srv/conf/", "/srv/conf/"},
      {"/etc/fm", "", "/etc/fm/"},  // an empty override removes the earlier one
  };
  // The rows share one process state and depend on their order: the last expects "/etc/fm/" right
  // after a row that set "/srv/conf/". A closing slash is added only where it is missing.
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv("FMC_CONFIG_DIR", c.env, 1);
    } else {
      ::unsetenv("FMC_CONFIG_DIR");
    }
    Korvufm::setLocalStaticCfgPath(c.override);
    // The old content shows that the path is overwritten, not appended to.
    std::string path = "stale";
    Korvufm::getLocalStaticCfgPath(path);
    EXPECT_EQ(path, c.expected) << "env " << (c.env ? c.env : "(unset)") << ", override '" << c.override
                                << "'";
  }
  ::unsetenv("FMC_CONFIG_DIR");
}

TEST(HostEnvDir, ListsEveryEntryWithDotAndDotDot) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("libplugin.so", "");
  dir.write("readme.txt", "text");
  dir.makeDir("sub");
  const std::set<std::string> expected = {".", "..", "libplugin.so", "readme.txt", "sub"};
  EXPECT_EQ(listAll(dir.path()), expected);
}

TEST(HostEnvDir, BackslashSeparatorsAreReadAsSlashes) {
  ScratchDir dir;
  dir.makeDir("common/alarm/plugins");
  dir.write("common/alarm/plugins/libcorr.so", "");
  const std::set<std::string> expected = {".", "..", "libcorr.so"};
  // Both spellings must reach the directory made above, one with backslashes throughout and at the
  // end, the other with the two separators mixed.
  EXPECT_EQ(listAll(dir.path() + "\\common\\alarm\\plugins\\"), expected);
  EXPECT_EQ(listAll(dir.path() + "/common\\alarm/plugins"), expected);
}

TEST(HostEnvDir, MissingDirectoryAndNullArgumentsAreErrors) {
  ScratchDir dir;
  // A successful call need not clear errno, so it is zeroed first to make sure that ENOENT comes
  // from this opendir().
  errno = 0;
  EXPECT_EQ(os::opendir(dir.path() + "/absent", "UTF-8"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(os::opendir(dir.write("file", "x"), "UTF-8"), nullptr) << "a file is not a directory";

  os::dirent_t entry;
  os::dirent_t* result = &entry;
  EXPECT_NE(os::readdir_r(nullptr, &entry, &result, "UTF-8"), 0);
  os::KDIR* open = os::opendir(dir.path(), "GBK");  // read as UTF-8
  ASSERT_NE(open, nullptr);
  // The handle is valid here, so the errors can come only from the null entry and the null result.
  // The refused calls must leave it fit to be closed.
  EXPECT_NE(os::readdir_r(open, nullptr, &result, "UTF-8"), 0);
  EXPECT_NE(os::readdir_r(open, &entry, nullptr, "UTF-8"), 0);
  EXPECT_EQ(os::closedir(open), 0);
  EXPECT_EQ(os::closedir(nullptr), -1);
}

TEST(HostEnvText, LocalTextToUtf8) {
  // Whatever the locale, ASCII and text that already is UTF-8 come back as they were.
  EXPECT_EQ(Korvufm::LOC2UTF8(""), "");
  EXPECT_EQ(Korvufm::LOC2UTF8("cannot open shared object file"), "cannot open shared object file");
  // A hex escape swallows every hex digit after it, so the literals are split before the "b" of
  // "berpr" and the "f" of "fen".
  EXPECT_EQ(Korvufm::LOC2UTF8("Fehler: Datei \xC3\xBC"
                              "berpr\xC3\xBC"
                              "fen"),
            "Fehler: Datei \xC3\xBC"
            "berpr\xC3\xBC"
            "fen");

  // A conversion that cannot be done gives the text back unchanged: the bytes C3 A9 are not ASCII,
  // and the last code set does not exist. Where it can be done, the single byte E9 becomes C3 A9.
  const struct {
    const char* text;
    const char* codeSet;
    const char* expected;
  } cases[] = {
      {"caf\xE9", "ISO-8859-1", "caf\xC3\xA9"},
      {"\xA4", "ISO-8859-15", "\xE2\x82\xAC"},  // the euro sign
      {"plain", "ANSI_X3.4-1968", "plain"},
      {"caf\xC3\xA9", "ANSI_X3.4-1968", "caf\xC3\xA9"},  // not ASCII: unchanged
      {"caf\xC3\xA9", "utf8", "caf\xC3\xA9"},
      {"caf\xE9", "NO-SUCH-CODESET", "caf\xE9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Korvufm::convertToUtf8(c.text, c.codeSet), c.expected) << c.codeSet;
  }
  // Text that widens well beyond its own size converts whole.
  const std::string latin(1000, '\xE9');
  std::string utf8;
  for (int i = 0; i < 1000; ++i) utf8 += "\xC3\xA9";
  // Each input byte becomes two, so 1000 bytes give 2000, more than a buffer of the input's size
  // could hold.
  EXPECT_EQ(Korvufm::convertToUtf8(latin, "ISO-8859-1"), utf8);
}
