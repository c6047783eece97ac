// Collects what the engines and the product entry handed back to the output
// queue and gives each record its correlation IDs (the product entry's
// function type 2: a record's corr_id stays empty until then).
//
// Threads: one collecting thread at a time (the output queue is shared);
// any thread while the engine tasks run.
#pragma once

#include <string>

#include "host/AlmRecord.h"

namespace fmlive {

// Appends the records handed back since the last call to `records`, with
// their correlation IDs. False with `error` when the IDs could not be
// merged: the records drained are appended all the same, without them.
bool collectRecords(Korvufm::AlmList& records, std::string& error);

}  // namespace fmlive
