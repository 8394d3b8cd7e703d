// The sub-picture step: adds one DVD sub-picture with the current button list and the highlight
// and select overlays to a multiplexed clip (".m1v" becomes ".m2v"): in the process, byte for byte
// as dvdauthor's spumux makes it, or through spumux where the process's writer declines.
#pragma once

#include "base/JobSettings.h"
#include "base/XmlNode.h"
#include "rendorix/Records.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace rendorix {

class ButtonRects;

// Who makes the sub-pictures: the process, with spumux where it declines (the product), or spumux
// alone (the reference the tests hold the process's writer to).
enum class SubPictureWriter { Own, Spumux };
void SetSubPictureWriter(SubPictureWriter writer);

// Adds the sub-picture to `file`, shown from `frame` on (0: from the start, else from the 90 kHz
// time of frame `frame` - 1). An empty button list leaves the clip and its name alone. On
// success the input is deleted and `file` names the output.
bool SpuMux(const JobSettings& job, RText& file, int32_t frame);

// The control tree of one run: subpictures (mode) / stream (infile, outfile) / spu (start in
// 90 kHz ticks, force, select, highlight) / one button per rectangle, in list order.
std::unique_ptr<TXmlNode> BuildSpuTree(const std::filesystem::path& infile,
                                       const std::filesystem::path& outfile, int32_t frame, double frameMs,
                                       const std::filesystem::path& selectPng,
                                       const std::filesystem::path& highlightPng, const ButtonRects& buttons);

// The kit's sub-picture multiplexer: runs spumux on the tree (the clip on its standard input,
// the result on its standard output, its messages into the engine log), into the sub-picture
// stream the root's "stream" names (0 without one); "start" and "end" are in 90 kHz ticks. False,
// with the output removed, when spumux fails, times out, is cancelled or skips a sub-picture.
bool RunSpuMux(const JobSettings& job, const TXmlNode& tree);

// Makes a pair of overlays (width x height ARGB words each) fit a DVD sub-picture: pixels outside
// every button become transparent, at most 15 colours remain besides transparent, and each
// button keeps at most 3 (highlight, select) colour pairs besides the transparent one, since
// its pixels share one 2-bit index. Rarer colours are replaced by the nearest ones kept, so
// masks drawn with the designed colours pass unchanged.
void FitOverlaysToSubPicture(std::vector<uint32_t>& highlight, std::vector<uint32_t>& select, int32_t width,
                             int32_t height, const ButtonRects& buttons);

// The part of a fitted overlay that can hold a visible pixel: from the frame's top left corner to
// the right and bottom edges of the buttons' frames (spumux places a picture at the top left and
// wants every button inside it), rounded up to even sizes.
struct OverlayExtent {
    int32_t width = 0, height = 0;
};
OverlayExtent OverlayExtentOf(const ButtonRects& buttons, int32_t width, int32_t height);

// The top left `extent` of an overlay (width x height words) as a PNG, exact colours and alphas: a
// palette picture when it has at most 256 values, else 32-bit RGBA. spumux makes the same
// sub-picture of it as of the whole overlay, since it keeps only the visible pixels' box.
bool WriteOverlayPng(const std::vector<uint32_t>& overlay, int32_t width, int32_t height,
                     const std::filesystem::path& file, OverlayExtent extent);

} // namespace rendorix
