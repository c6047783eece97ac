// Engine start-up ends in one of four states, and shutdown releases what the
// start-up made. Whether a rule engine exists shows in the wrappers: -1 when
// there is none, the rule engine's own answer otherwise.
#include "Deadline.h"
#include "EngineFixture.h"
#include "fm/correlate_engine_vt.h"
#include "host/RuleParser.h"
#include "host/Settings.h"

using Korvufm::CCorrelateEngine;

// Starts engines under different configuration files, switches, plug-ins and trace settings, and
// judges the outcome by return values, the plug-in handle and the captured trace. Everything a
// start-up depends on is set before CCorrelateEngine::Instance, which starts the engine it is
// asked for. Tests that loop over cases call Destroy after each one, so the next case starts a new
// engine. Trace capture, trace settings and the two start-up switches belong to process-wide
// objects and carry over between cases, so each case sets them itself.
class EngineStartup : public fmtest::EngineFixture {};

namespace {

const int kNoRuleEngine = -1;
const int kUnknownRule = vt::kErrNotFound;

}  // namespace

// Each row sets the inputs of one start-up and lists what must show afterwards. The last row
// leaves the restriction failure off and the engine switch on, which the later tests rely on for a
// full start.
TEST_F(EngineStartup, EndsInOneOfFourStates) {
  struct Case {
    const char* name;
    bool failRestriction;
    bool engineSwitch;
    bool plugin;
    int unregister;  // what unregisterRule answers afterwards
    bool hasPlugin;
    const char* mustTrace;
    const char* mustNotTrace;
  };
  const Case cases[] = {
      {"restriction fails", true, true, true, kNoRuleEngine, false,
       "CCorrelateEngineVt::InitEngine LoadFormRestriction fail !", " m_RuleEngine->init1."},
      {"switch off", false, false, true, kNoRuleEngine, false, "the engine switch is off",
       " m_RuleEngine->init1."},
      {"full start, no plug-in", false, true, false, kUnknownRule, false,
       "InitEngine, CorrDllHandle is null! Continue.", "LoadCorreOperationdll,succeed!"},
      {"full start with plug-in", false, true, true, kUnknownRule, true,
       "InitEngine, CorrDll init return value[0].Continue.", "CorrDllHandle is null"},
  };
  for (const Case& c : cases) {
    // Without this, text from the previous row would count: row three must trace that the plug-in
    // handle is null, and row four must not.
    Korvufm::TraceClient::Instance()->clearCapture();
    Korvufm::CRuleParser::Instance()->setFailLoadFormRestriction(c.failRestriction);
    Korvufm::CCorrelateMaintain::Instance()->setEngineSwitchTag(c.engineSwitch);
    // The first two rows supply a plug-in too, so their null handle shows that start-up ended
    // before loading it, not that the file was absent.
    if (c.plugin) addPlugin(FMC_SAMPLE_PLUGIN, "libsample.so");
    CCorrelateEngine* engine = CCorrelateEngine::Instance(1);
    ASSERT_NE(engine, nullptr) << c.name;
    // The rule was never registered, so a rule engine answers "not found", while -1 means that
    // none exists.
    EXPECT_EQ(engine->unregisterRule("tesk_adv_cor_1"), c.unregister) << c.name;
    EXPECT_EQ(engine->GetCorrDllHandle() != nullptr, c.hasPlugin) << c.name;
    EXPECT_TRUE(traced(c.mustTrace)) << c.name;
    EXPECT_FALSE(traced(c.mustNotTrace)) << c.name;
    CCorrelateEngine::Destroy();
    EXPECT_TRUE(traced("Enter CCorrelateEngineVt::~CCorrelateEngineVt")) << c.name;
    // Row three expects no plug-in, so the library added for row two has to be gone by then.
    std::filesystem::remove_all(pluginDir());
  }
}

// The rule engine's init reports 5 for the missing file, yet the wrappers still reach it: they
// give its own answers, not -1.
TEST_F(EngineStartup, ARuleEngineThatCannotReadItsConfigurationIsUsedAsStarted) {
  std::filesystem::remove(configDir() / "vt_conf.ini");
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  EXPECT_TRUE(traced(" m_RuleEngine->init3, lret:5"));
  EXPECT_TRUE(traced("config-missing"));
  EXPECT_EQ(engine->unregisterRule("tesk_adv_cor_1"), kUnknownRule);
  EXPECT_EQ(engine->unregisterAllRule(), 0);
}

TEST_F(EngineStartup, AMissingStringExtensionFieldIsTracedAndStartUpGoesOn) {
  // Replaces the fixture's file with one that names no extension field, hence the size 0 in the
  // trace.
  writeFile("alarm_lconf.xml", "<tesk><correlate/></tesk>");
  CCorrelateEngine* engine = CCorrelateEngine::Instance(2);
  EXPECT_EQ(tracedCount("CCorrelateEngineVt::InitEngine initStrExtFields fail !"), 1u);
  EXPECT_TRUE(traced("CCorrelateEngine::initStrExtFields,only one extField supported,size:0"));
  EXPECT_EQ(engine->unregisterRule("x"), kUnknownRule);
}

TEST_F(EngineStartup, TheBundledExampleConfigurationStartsAnEngineFully) {
  // Overrides the path chosen in SetUp, so the files copied into the test's own directory are not
  // the ones read here.
  Korvufm::setLocalStaticCfgPath(std::string(FMC_EXAMPLES_DIR) + "/config");
  CCorrelateEngine* engine = CCorrelateEngine::Instance(0);
  EXPECT_TRUE(traced(" m_RuleEngine->init3, lret:0"));
  EXPECT_TRUE(traced("CCorrelateEngine::initStrExtFields,strExt:boardName,m_bIsExtFieldsEnable:1"));
  EXPECT_EQ(engine->unregisterRule("tesk_adv_cor_1"), kUnknownRule);
}

// The plug-in reports its number of Init calls through the third argument of QueryPhyVBInfo. That
// count must be 1 even when the trace settings suppress the line that shows Init's result, so the
// call cannot depend on tracing. The result 7 does not stop the engine from keeping the plug-in.
TEST_F(EngineStartup, ThePluginIsStartedOnceWhateverTheTraceSettings) {
  struct Case {
    const char* name;
    int level;
    bool module16;
    bool traced;  // whether the result of Init shows in the trace
  };
  const Case cases[] = {
      {"default trace settings", Korvufm::TraceClient::kDefaultLevel, true, true},
      {"level above 5", 6, true, false},
      {"module 16 off", 2, false, false},
  };
  addPlugin(FMC_INIT_FLAG_PLUGIN, "libinitflag.so");
  for (const Case& c : cases) {
    Korvufm::TraceClient::Instance()->clearCapture();
    Korvufm::TraceClient::Instance()->setLevel(c.level);
    Korvufm::TraceClient::Instance()->setModuleEnabled(16, c.module16);
    Korvufm::OperationCorrelation* plugin = CCorrelateEngine::Instance(0)->GetCorrDllHandle();
    // Start-up is over, so the settings are restored before any assertion can leave the test.
    // SetUp resets only the level, so a disabled module 16 would last into later tests.
    Korvufm::TraceClient::Instance()->setLevel(2);
    Korvufm::TraceClient::Instance()->setModuleEnabled(16, true);
    ASSERT_NE(plugin, nullptr) << c.name;
    // Starts at a value the plug-in must overwrite, so the check for 0 below cannot pass by
    // default.
    unsigned int paramLength = 99;
    long initCalls = 0;
    plugin->QueryPhyVBInfo("", paramLength, initCalls);
    EXPECT_EQ(initCalls, 1) << c.name;
    EXPECT_EQ(paramLength, 0u) << c.name;
    EXPECT_EQ(traced("InitEngine, CorrDll init return value[7].Continue."), c.traced) << c.name;
    CCorrelateEngine::Destroy();
  }
}

// A plug-in's factory and Init run inside the engine's start-up, under the
// registry's creation lock: asking for the engine being started, or for another
// one, must answer instead of waiting for itself.
TEST_F(EngineStartup, APluginThatAsksForEnginesWhileStartingGetsThem) {
  addPlugin(FMC_ASKS_ENGINES_PLUGIN, "libasks.so");
  // Start-up runs on a helper thread with a deadline, so a plug-in waiting on the creation lock
  // ends the process instead of hanging it.
  CCorrelateEngine* engine0 =
      fmtest::returnsWithin10s("CCorrelateEngine::Instance(0)", [] { return CCorrelateEngine::Instance(0); });
  ASSERT_NE(engine0, nullptr);
  Korvufm::OperationCorrelation* plugin = engine0->GetCorrDllHandle();
  ASSERT_NE(plugin, nullptr);
  // Both answers start at 99, so the expected 0 and 1 can only come from the plug-in.
  unsigned int initAnswer = 99;
  long factoryAnswer = 99;
  plugin->QueryPhyVBInfo("", initAnswer, factoryAnswer);
  EXPECT_EQ(factoryAnswer, 0);  // its own engine, as it stands
  EXPECT_EQ(initAnswer, 1u);    // engine 1, started on the way
  EXPECT_EQ(CCorrelateEngine::Instance(1)->getEngineID(), 1);
  EXPECT_NE(CCorrelateEngine::Instance(1), engine0);
}
