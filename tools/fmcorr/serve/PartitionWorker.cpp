// PartitionWorker: not built yet.
#include "serve/PartitionWorker.h"

#include <iostream>

namespace fmcorr {

int runPartitionWorker(const WorkerOptions& options) {
  std::cerr << "fmcorr serve: partition " << options.partition << ": the partition worker is not built yet\n";
  return 1;
}

}  // namespace fmcorr
