// One function per job of the command line. Each answers the program's exit status.
#pragma once

#include "ConversionPlan.h"
#include "Options.h"

namespace halvoran::cli {

// Writes the plan's project (--save-project).
int saveProject(const Options& options, ConversionPlan& plan);
// Prints what the office finds in each deck (--check).
int checkDecks(const Options& options, const ConversionPlan& plan);
// Captures one deck into its frame file and prints its slides and builds (--capture-only).
int captureOnly(const Options& options, ConversionPlan& plan);
// Converts the decks into a DVD-Video folder or MPEG files, then saves the image and burns the
// disc when asked.
int convert(const Options& options, ConversionPlan& plan);
// Prints the drives that can burn, with the disc in each and its write speeds (--list-drives).
int listDrives();
// Saves the output folder's VIDEO_TS as an ISO image and burns it, as asked (--iso, --burn).
int saveImageAndBurn(const Options& options, const std::string& dvdFolder);

} // namespace halvoran::cli
