// What the jobs work on: the wizard's settings and a project, built from a saved project or from
// the decks on the command line, with the command line's choices on top.
#pragma once

#include "Options.h"

#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/ProjectCommands.h"

#include <string>
#include <vector>

namespace halvoran::cli {

struct ConversionPlan {
    // The wizard's choices are the starting point; nothing here writes them back.
    TReadWrite settings{{}, TReadWrite::ReadOnly};
    TSettingsValues values = settings.values();
    TWizardProject project{settings};
    bool fromProject = false;
    bool mpeg = false;              // MPEG files instead of a DVD-Video folder
    bool video = false;             // with mpeg: MP4 video files instead of MPEG files
    std::vector<std::string> decks; // the project's presentations, in order
    std::string outputFolder;       // absolute
    std::string outputFile;         // absolute: the one presentation's file, when named (--output-file)
};

// Builds the plan; an exit status when there is nothing to convert or something is wrong (named
// on standard error), else -1.
int buildPlan(const Options& options, ConversionPlan& plan);

} // namespace halvoran::cli
