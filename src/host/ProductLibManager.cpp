// The FM server's global product library manager pointer.
#include "host/ProductLibManager.h"

namespace Korvufm {

ProductLibManager<ProductAlarmProcess>* g_productLibManager = nullptr;

}  // namespace Korvufm
