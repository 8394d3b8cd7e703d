// --jobs: the presentations of a conversion into MPEG or video files, several at once. Each is
// converted by a run of this program of its own (one engine holds one job), with an office, a
// show display, a working folder and a log of its own, and writes the file a run of all of them
// would write.
#pragma once

#include "ConversionPlan.h"
#include "Options.h"

#include <filesystem>
#include <vector>

namespace halvoran::cli {

// Converts plan.decks[i] into files[i], o.jobs at a time; prints each presentation's result as
// it ends and a summary at the end. kSuccess when all were converted, kCanceled when Ctrl-C
// stopped them and none failed, else kError. `overwrite`: the runs may replace their files.
int convertInParallel(const Options& o, const ConversionPlan& plan,
                      const std::vector<std::filesystem::path>& files, bool overwrite);

} // namespace halvoran::cli
