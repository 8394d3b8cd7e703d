/*
 * Reads a clip's stage from the digit in its extension and moves a clip to a later stage.
 * runClipStage derives the output name from the input name, lets the caller's function make the
 * file, and only then deletes the input and updates the record.
 */
#include "encode/ClipStage.h"

#include "base/EngineLog.h"
#include "base/PptObjects.h"

#include <system_error>

namespace rendorix {

std::optional<ClipStage> clipStageOf(const std::filesystem::path& clip) {
    const std::string ext = clip.extension().string();
    if (clip.stem().empty() || ext.size() != 4 || ext[0] != '.' || ext[1] != 'm' || ext[3] != 'v')
        return std::nullopt;
    switch (ext[2]) {
    case '0':
        return ClipStage::Video;
    case '1':
        return ClipStage::Muxed;
    case '2':
        return ClipStage::SubPicture;
    default:
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> clipStageName(const std::filesystem::path& clip, ClipStage stage) {
    if (!clipStageOf(clip))
        return std::nullopt;
    std::string name = clip.string();
    // The check above guarantees a four-character extension, so this index is its digit: "a.m0v"
    // at stage Muxed becomes "a.m1v".
    name[name.size() - 2] = char(stage);
    return std::filesystem::path(name);
}

bool runClipStage(
    RText& name, ClipStage stage,
    const std::function<bool(const std::filesystem::path&, const std::filesystem::path&)>& make) {
    const std::filesystem::path input(toUtf8(textOf(name)));
    const auto current = clipStageOf(input);
    // The digits compare in stage order, so a stage may be skipped but never repeated, which also
    // keeps output and input different files.
    if (!current || char(*current) >= char(stage)) {
        RX_LOG("Not a clip before stage %c: %s", char(stage), input.c_str());
        return false;
    }
    const std::filesystem::path output = *clipStageName(input, stage);
    std::error_code ec;
    if (!make(input, output)) {
        std::filesystem::remove(output, ec);
        return false;
    }
    // An input that cannot be deleted is only logged; the stage still counts as done.
    if (!std::filesystem::remove(input, ec) && ec)
        RX_LOG("Faild to delete %s: %s", input.c_str(), ec.message().c_str());
    copyText(name, output.string());
    return true;
}

} // namespace rendorix
