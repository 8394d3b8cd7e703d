/*
 * Runs spuunmux on a clip, then turns the XML description it leaves in the scratch folder into a
 * SubPicture. A tool that fails, unreadable XML, a missing stream and a stream without
 * sub-pictures each leave a text in error, so callers check that before the other fields.
 */
#include "support/SubPictureCheck.h"

#include "base/ChildProcess.h"
#include "base/XmlNode.h"

#include <halvoran/Utf.h>

#include <chrono>

namespace rendorix::test {

namespace {

// A missing attribute reads as -1; text that does not begin with a number makes std::stoi throw.
int number(const TXmlNode& node, const char16_t* name) {
    const std::u16string* value = node.attribute(name);
    return value ? std::stoi(halvoran::toUtf8(*value)) : -1;
}

} // namespace

SubPicture readSubPicture(const std::filesystem::path& clip, const std::filesystem::path& scratch) {
    SubPicture result;
    std::filesystem::create_directories(scratch);
    // A prefix rather than a file name: the description is read from sub.xml.
    const auto base = scratch / "sub";
    ChildProcess spuunmux;
    if (!spuunmux.start({"spuunmux", "-o", base.string(), clip.string()}) ||
        !spuunmux.wait(std::chrono::seconds(60)) || spuunmux.exitStatus() != 0) {
        result.error = "spuunmux failed on " + clip.string();
        return result;
    }
    auto tree = readXmlFile(base.string() + ".xml", result.error);
    if (!tree)
        return result;
    const TXmlNode* stream = tree->child(u"stream");
    if (!stream) {
        result.error = "no sub-picture stream in " + clip.string();
        return result;
    }
    for (const auto& spu : stream->children()) {
        if (spu->name() != u"spu")
            continue;
        // Later sub-pictures only raise the count. Three spu elements give count 3 with the start,
        // force flag and buttons of the first.
        if (result.count++ > 0)
            continue;
        result.start = spu->attribute(u"start") ? halvoran::toUtf8(*spu->attribute(u"start")) : "";
        result.forced = spu->attribute(u"force") && *spu->attribute(u"force") == u"yes";
        for (const auto& button : spu->children())
            if (button->name() == u"button")
                result.buttons.push_back({number(*button, u"name"), number(*button, u"x0"),
                                          number(*button, u"y0"), number(*button, u"x1"),
                                          number(*button, u"y1")});
    }
    if (result.count == 0)
        result.error = "no sub-picture in " + clip.string();
    return result;
}

} // namespace rendorix::test
