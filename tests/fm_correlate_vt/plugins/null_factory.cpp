// A plug-in whose factory gives no object.
#include "fm/operation_correlation.h"

extern "C" Korvufm::OperationCorrelation* createCorreOperationDllRef() { return nullptr; }
