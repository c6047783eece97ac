// Loading the operation-correlation plug-in from $KORVU_ROOT, and the sample
// plug-in's answers.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineFixture.h"

using Korvufm::CCorrelateEngine;

// Prepares a plug-in directory, starts an engine and checks which library it took. Candidates go
// by file name until one is accepted; files that cannot be opened or lack the factory are passed
// over. A failed load does not stop the engine, it leaves GetCorrDllHandle null. The directory
// must be filled before Instance, since loading is part of start-up.
class PluginLoad : public fmtest::EngineFixture {};

TEST_F(PluginLoad, WithoutKorvuRootTheDirectoryIsNotTouched) {
  ::unsetenv("KORVU_ROOT");
  // The variable was set by SetUp and is gone by now; a later test gets it back from its own
  // SetUp.
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  EXPECT_TRUE(traced("LoadCorreOperationdll, Can't get $KORVU_ROOT"));
  EXPECT_FALSE(traced("not exist"));
  EXPECT_TRUE(traced("InitEngine, LoadCorreOperationdll fail! Continue."));
  EXPECT_EQ(engine->GetCorrDllHandle(), nullptr);
}

TEST_F(PluginLoad, MissingOrEmptyDirectory) {
  CCorrelateEngine::Instance(0);
  EXPECT_TRUE(traced("LoadCorreOperationdll, Path["));
  EXPECT_TRUE(traced("] not exist, return!"));
  // Loading happens once per engine start, so the engine has to go before the now existing, empty
  // directory can be tried.
  CCorrelateEngine::Destroy();
  std::filesystem::create_directories(pluginDir());
  Korvufm::TraceClient::Instance()->clearCapture();
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  EXPECT_TRUE(traced("LoadCorreOperationdll, dirp is null."));
  EXPECT_TRUE(traced("LoadCorreOperationdll, no files load."));
  EXPECT_EQ(engine->GetCorrDllHandle(), nullptr);
}

TEST_F(PluginLoad, FilesThatAreNoPluginAreSkipped) {
  // An ofstream creates no directories and would fail silently, so the directory must exist before
  // the text file is written.
  std::filesystem::create_directories(pluginDir());
  std::ofstream(pluginDir() / "a-readme.txt") << "not a library\n";  // tried first: by name
  addPlugin(FMC_NO_FACTORY_PLUGIN, "libnofactory.so");
  addPlugin(FMC_SAMPLE_PLUGIN, "libsample.so");
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  ASSERT_NE(engine->GetCorrDllHandle(), nullptr);
  EXPECT_TRUE(traced("a-readme.txt] failed! Next file."));
  EXPECT_TRUE(traced("Dll Error["));
  // This library opens without error and is dropped for its missing factory, so it leaves no
  // "failed" line of its own.
  EXPECT_FALSE(traced("libnofactory.so] failed"));
  EXPECT_TRUE(traced("libsample.so] succeed!"));
  EXPECT_TRUE(traced("LoadCorreOperationdll,succeed!"));
}

TEST_F(PluginLoad, CandidatesAreTriedInFileNameOrderWhateverTheListingOrder) {
  // Made in an order that is neither the names' order nor its reverse; the
  // listing order of a directory is the file system's.
  std::filesystem::create_directories(pluginDir());
  addPlugin(FMC_SAMPLE_PLUGIN, "d-sample.so");
  std::ofstream(pluginDir() / "b-notes.txt") << "not a library\n";
  addPlugin(FMC_INIT_FLAG_PLUGIN, "e-initflag.so");
  std::ofstream(pluginDir() / "a-notes.txt") << "not a library\n";
  addPlugin(FMC_INIT_FLAG_PLUGIN, "c-initflag.so");
  addPlugin(FMC_NO_FACTORY_PLUGIN, "b-nofactory.so");
  std::ofstream(pluginDir() / "f-notes.txt") << "not a library\n";
  Korvufm::TraceClient::Instance()->clearCapture();
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  std::vector<std::string> tried;
  for (const Korvufm::TraceRecord& r : Korvufm::TraceClient::Instance()->captured()) {
    // Keeps the file name and the outcome of each open trace: "...open file[/x/fm/a-notes.txt]
    // failed! Next file." becomes "a-notes.txt] failed! Next file."
    const std::string::size_type at = r.text.find("LoadCorreOperationdll, open file[");
    if (at == std::string::npos) continue;
    const std::string path = r.text.substr(at + std::strlen("LoadCorreOperationdll, open file["));
    tried.push_back(path.substr(path.rfind('/') + 1));
  }
  // b-nofactory.so sorts between the two notes but is absent, because a library that opens and
  // lacks the factory writes no such line. The d, e and f files are absent because the search
  // stops at the first success.
  EXPECT_EQ(tried, (std::vector<std::string>{"a-notes.txt] failed! Next file.",
                                             "b-notes.txt] failed! Next file.", "c-initflag.so] succeed!"}));
  ASSERT_NE(engine->GetCorrDllHandle(), nullptr);
  unsigned int paramLength = 0;
  long initCalls = 0;
  engine->GetCorrDllHandle()->QueryPhyVBInfo("", paramLength, initCalls);
  EXPECT_EQ(initCalls, 1);  // the init-flag plug-in, not the sample
}

TEST_F(PluginLoad, AFactoryWithoutObjectLeavesTheEngineWithoutPlugin) {
  addPlugin(FMC_NULL_FACTORY_PLUGIN, "libnull.so");
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  EXPECT_TRUE(traced("LoadCorreOperationdll,m_pOperateCorrHandle is NULL, return!"));
  EXPECT_EQ(engine->GetCorrDllHandle(), nullptr);
}

TEST_F(PluginLoad, EachEngineHasAnObjectOfItsOwnAndTheSampleAnswers) {
  addPlugin(FMC_SAMPLE_PLUGIN, "libsample.so");
  Korvufm::OperationCorrelation* a = CCorrelateEngine::Instance(0)->GetCorrDllHandle();
  Korvufm::OperationCorrelation* b = CCorrelateEngine::Instance(1)->GetCorrDllHandle();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Parts count from 0, so index 2 of this FDN is SL=3 and gives 3. Index 9 lies beyond the two
  // parts of the second FDN and is answered with 0, meaning failure.
  unsigned int index = 2;
  long value = 0;
  EXPECT_NE(a->QueryPhyVBInfo("NE=12,SH=1,SL=3,PT=4", index, value), 0);
  EXPECT_EQ(value, 3);
  index = 9;
  EXPECT_EQ(a->QueryPhyVBInfo("NE=12,SH=1", index, value), 0);
  Korvufm::OperCorrInfo_t x, y;
  // The two FDNs share NE=12 and differ from SH on; the last argument decides the verdict, true
  // for 1 and false for 2.
  x.strFDN = "NE=12,SH=1,SL=3";
  y.strFDN = "NE=12,SH=2,SL=3";
  EXPECT_TRUE(a->CheckOperationCorrelation(x, y, 1));
  EXPECT_FALSE(a->CheckOperationCorrelation(x, y, 2));
}
