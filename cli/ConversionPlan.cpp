#include "ConversionPlan.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace halvoran::cli {

namespace {

constexpr int kGoOn = -1;

int tooManyForADisc(qsizetype given) {
    return fail(QString("a DVD takes at most %1 presentations; %2 were given.")
                    .arg(MaxPresentations(oiDvd))
                    .arg(given));
}

// A colour as the wizard's settings store it: 0x00BBGGRR, black as 1.
int32_t colorRefOf(const QColor& c) {
    const int32_t value = c.red() | (c.green() << 8) | (c.blue() << 16);
    return value == 0 ? kStoredBlack : value;
}

int openProject(const Options& o, ConversionPlan& plan) {
    TPrjRW stored;
    if (const auto read = stored.Read(o.project); !read)
        return fail(QString("cannot open the project: %1").arg(read.message));
    const auto opened = plan.project.OpenProject(o.project);
    if (!opened)
        return fail(QString("cannot open the project: %1").arg(opened.message));
    // A project from elsewhere may name files this machine does not have.
    for (const auto& entry : stored.files)
        if (std::none_of(plan.project.presentations.begin(), plan.project.presentations.end(),
                         [&](const TPPTMenu& p) { return p.fileName == entry.fileName; }))
            std::fprintf(stderr,
                         "halvoran-convert: the project's presentation %s cannot be read; it is left out.\n",
                         qPrintable(entry.fileName));
    // The output folder is the wizard's, never one the project names: the disc's authoring
    // empties VIDEO_TS there, and a project may come from anyone.
    if (!o.mpeg)
        plan.mpeg = plan.project.outputIndex == oiMpeg;
    if (plan.mpeg && (!o.isoFile.isEmpty() || !o.burnDevice.isEmpty()))
        return fail("the project writes MPEG files; --iso and --burn take a DVD-Video folder.");
    return kGoOn;
}

int newProject(const Options& o, ConversionPlan& plan) {
    TWizardProject& project = plan.project;
    project.NewProject();
    project.endingPage = true;
    project.outputIndex = plan.mpeg ? oiMpeg : oiDvd;
    if (!plan.mpeg && o.decks.size() > MaxPresentations(oiDvd))
        return tooManyForADisc(o.decks.size());
    for (const QString& deck : o.decks) {
        QFileInfo info(deck);
        if (!info.isFile() || !info.isReadable())
            return fail(QString("cannot read presentation %1").arg(deck));
        if (!project.AddPresentation(info.absoluteFilePath()))
            return fail(QString("the project cannot take %1").arg(deck));
        project.presentations.back().flags = {true, !plan.mpeg, true, true, false};
    }
    return kGoOn;
}

// The layout: the wizard's, with what the command line says on top.
void applyLayout(const Options& o, ConversionPlan& plan) {
    TSettingsValues& values = plan.values;
    if (o.slidePercent)
        values.slidePercent = *o.slidePercent;
    else if (!plan.fromProject)
        values.slidePercent = 100;
    if (!o.backgroundImage.isEmpty())
        values.borderBackground = o.backgroundImage;
    if (o.backgroundColour) {
        values.borderBackground.clear();
        values.borderBackgroundColor = colorRefOf(*o.backgroundColour);
    } else if (!plan.fromProject && o.backgroundImage.isEmpty()) {
        values.borderBackground.clear();
        values.borderBackgroundColor = kStoredBlack;
    }
    // A project keeps the step buttons where the wizard's layout placed them.
    if (!plan.fromProject || !StepButtonsPlaced(values))
        PlaceStepButtons(values, plan.project.wide);
}

} // namespace

int buildPlan(const Options& o, ConversionPlan& plan) {
    plan.fromProject = !o.project.isEmpty();
    plan.mpeg = o.mpegGiven();
    if (const int status = plan.fromProject ? openProject(o, plan) : newProject(o, plan); status != kGoOn)
        return status;

    TWizardProject& project = plan.project;
    if (plan.mpeg)
        project.outputIndex = oiMpeg;
    else if (project.outputIndex == oiMpeg)
        project.outputIndex = oiDvd;
    if (o.pal || !plan.fromProject)
        project.pal = o.pal.value_or(true);
    // A video file is 16:9 unless asked otherwise: a 16:9 deck fills it, a 4:3 one is shown in
    // its middle.
    if (o.wide || !plan.fromProject)
        project.wide = o.wide.value_or(o.video.has_value());
    if (o.audioFormat)
        project.audioFormat = *o.audioFormat;
    // The kind asked for wins; else a project's own (its video file's height and rate).
    if (o.video) {
        project.videoHeight = o.video->height;
        project.videoFps = o.video->fps;
    } else if (!plan.fromProject || o.mpeg.has_value() || !plan.mpeg) {
        project.videoHeight = 0;
    }
    plan.video = project.videoHeight > 0;
    if (o.noEndingPage)
        project.endingPage = false;
    project.captions = o.captions || (plan.fromProject && project.captions);
    project.captionsLanguage = o.captionsLanguage;
    for (auto& entry : project.presentations) {
        entry.flags.automatic = entry.flags.automatic && !o.noAutomatic;
        entry.flags.manual = entry.flags.manual && !plan.mpeg && !o.noManual;
        entry.flags.thumbnail = entry.flags.thumbnail && !o.noThumbnails;
        entry.flags.listView = entry.flags.listView && !o.noList;
        if (o.loop)
            entry.flags.loopVideo = true;
        // The project keeps whole seconds; the engine takes the exact value.
        if (o.slideSeconds)
            entry.autoDuration = std::max(1, int(*o.slideSeconds + 0.5));
        if (!entry.flags.automatic && !entry.flags.manual)
            return fail(QString("%1 has no play mode left to convert.").arg(entry.fileName));
    }
    if (!o.out.isEmpty())
        project.outputFolder = o.out;
    if (!plan.mpeg && project.presentations.size() > size_t(MaxPresentations(oiDvd)))
        return tooManyForADisc(project.presentations.size());
    applyLayout(o, plan);

    for (const auto& entry : project.presentations)
        plan.decks.push_back(entry.fileName.toStdString());
    plan.outputFolder = QDir(project.outputFolder).absolutePath().toStdString();
    plan.outputFile = o.outputFile.toStdString();
    return kGoOn;
}

} // namespace halvoran::cli
