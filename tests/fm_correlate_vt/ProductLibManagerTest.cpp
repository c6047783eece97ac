// The product library manager: opening the sample product library and
// reaching its object, refusing what is not a product library, holding none.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/ProductLibManager.h"
#include "host/ResultCode.h"
#include "host/Trace.h"

namespace FuncType = Korvufm::FuncType;

using Korvufm::ProductAlarmProcess;
using Korvufm::ProductLibManager;

// The object and the counter are reached separately, so a count of 1 after one handleAlarm ties
// both to the same loaded library.
TEST(ProductLibManager, LoadsTheSampleProductAndReachesItsObject) {
  ProductLibManager<ProductAlarmProcess> manager;
  ASSERT_TRUE(manager.load(FMC_SAMPLE_PRODUCT));
  ProductAlarmProcess* product = manager.getProductLib();
  ASSERT_NE(product, nullptr);
  EXPECT_EQ(manager.loadedPath(), FMC_SAMPLE_PRODUCT);
  // The symbol comes back untyped, so the compiler cannot check this cast against the library's
  // function.
  auto calls = reinterpret_cast<long (*)()>(manager.symbol("sampleProductCalls"));
  ASSERT_NE(calls, nullptr);
  Korvufm::AlmList alarms{Korvufm::makeAlarm()};
  EXPECT_EQ(product->handleAlarm(FuncType::kAlarms, alarms), 0);
  EXPECT_EQ(calls(), 1);
  manager.unload();
  EXPECT_EQ(manager.getProductLib(), nullptr);
  EXPECT_EQ(manager.symbol("sampleProductCalls"), nullptr);
}

TEST(ProductLibManager, RefusesWhatIsNoProductLibraryAndHoldsNothing) {
  // Capture must be on before the loads, or the trace checked after the loop would not be found.
  Korvufm::TraceClient::Instance()->setCapture(true);
  const char* const refused[] = {"/nonexistent/libproduct.so", FMC_NO_FACTORY_PLUGIN, FMC_SAMPLE_PLUGIN};
  for (const char* path : refused) {
    ProductLibManager<ProductAlarmProcess> manager;
    // Each round starts with a library held, so the null below shows that the refused load dropped
    // it.
    ASSERT_TRUE(manager.load(FMC_SAMPLE_PRODUCT));
    EXPECT_FALSE(manager.load(path)) << path;
    EXPECT_EQ(manager.getProductLib(), nullptr) << path;  // the earlier library is gone too
    EXPECT_EQ(manager.loadedPath(), "") << path;
  }
  EXPECT_TRUE(Korvufm::TraceClient::Instance()->hasTrace("ProductLibManager::load: open /nonexistent"));
}

// The path setting is an environment variable shared by the whole process, so it is cleared first
// and last; EXPECT checks let the final clearing run even after a failure.
TEST(ProductLibManager, ConfiguredPathOrNone) {
  ProductLibManager<ProductAlarmProcess> manager;
  ::unsetenv(ProductLibManager<ProductAlarmProcess>::kPathSetting);
  // An unset path counts as success with nothing held, unlike a refused path, which returns false.
  EXPECT_TRUE(manager.loadConfigured());
  EXPECT_EQ(manager.getProductLib(), nullptr);
  ::setenv(ProductLibManager<ProductAlarmProcess>::kPathSetting, FMC_SAMPLE_PRODUCT, 1);
  EXPECT_TRUE(manager.loadConfigured());
  EXPECT_NE(manager.getProductLib(), nullptr);
  EXPECT_TRUE(manager.load(""));  // none, on purpose
  EXPECT_EQ(manager.getProductLib(), nullptr);
  ::unsetenv(ProductLibManager<ProductAlarmProcess>::kPathSetting);
}
