// Loading the operation-correlation plug-in from $KORVU_ROOT, and the sample
// plug-in's answers.
#include <cstdlib>

#include "EngineFixture.h"

using Korvufm::CCorrelateEngine;

class PluginLoad : public fmtest::EngineFixture {};

TEST_F(PluginLoad, WithoutKorvuRootTheDirectoryIsNotTouched) {
  ::unsetenv("KORVU_ROOT");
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
  CCorrelateEngine::Destroy();
  std::filesystem::create_directories(pluginDir());
  Korvufm::TraceClient::Instance()->clearCapture();
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  EXPECT_TRUE(traced("LoadCorreOperationdll, dirp is null."));
  EXPECT_TRUE(traced("LoadCorreOperationdll, no files load."));
  EXPECT_EQ(engine->GetCorrDllHandle(), nullptr);
}

TEST_F(PluginLoad, FilesThatAreNoPluginAreSkipped) {
  std::filesystem::create_directories(pluginDir());
  std::ofstream(pluginDir() / "readme.txt") << "not a library\n";
  addPlugin(FMC_NO_FACTORY_PLUGIN, "libnofactory.so");
  addPlugin(FMC_SAMPLE_PLUGIN, "libsample.so");
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  ASSERT_NE(engine->GetCorrDllHandle(), nullptr);
  EXPECT_TRUE(traced("readme.txt] failed! Next file."));
  EXPECT_TRUE(traced("Dll Error["));
  EXPECT_FALSE(traced("libnofactory.so] failed"));
  EXPECT_TRUE(traced("libsample.so] succeed!"));
  EXPECT_TRUE(traced("LoadCorreOperationdll,succeed!"));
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
  unsigned int index = 2;
  long value = 0;
  EXPECT_NE(a->QueryPhyVBInfo("NE=12,SH=1,SL=3,PT=4", index, value), 0);
  EXPECT_EQ(value, 3);
  index = 9;
  EXPECT_EQ(a->QueryPhyVBInfo("NE=12,SH=1", index, value), 0);
  Korvufm::OperCorrInfo_t x, y;
  x.strFDN = "NE=12,SH=1,SL=3";
  y.strFDN = "NE=12,SH=2,SL=3";
  EXPECT_TRUE(a->CheckOperationCorrelation(x, y, 1));
  EXPECT_FALSE(a->CheckOperationCorrelation(x, y, 2));
}
