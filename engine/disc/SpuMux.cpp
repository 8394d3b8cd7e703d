#include "disc/SpuMux.h"

#include "base/ChildProcess.h"
#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/PptObjects.h"
#include "base/WorkFiles.h"
#include "disc/ButtonSubPicture.h"
#include "encode/ClipStage.h"
#include "encode/PptEncode.h"

#include <QImage>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <unordered_map>

namespace rendorix {

namespace {

using namespace std::chrono_literals;

// Qt's PNG writer turns quality 80 into zlib's level 1, the fastest: the files live for one
// spumux run and are mostly transparent, which every level packs well.
constexpr int kFastPngQuality = 80;

std::u16string u16(const std::filesystem::path& file) {
    return toUtf16(file.string());
}

std::u16string u16(const std::string& text) {
    return toUtf16(text);
}

std::string u8(const std::u16string* text) {
    return text ? toUtf8(*text) : std::string();
}

// spumux reads a start time as seconds or [[hh:]mm:]ss.fraction; the tree holds 90 kHz ticks.
std::u16string spumuxTime(const std::u16string* ticksText) {
    const unsigned long long ticks = ticksText ? std::stoull(toUtf8(*ticksText)) : 0;
    const unsigned long long hours = ticks / (3600ull * 90000), minutes = ticks / (60ull * 90000) % 60;
    const double seconds = double(ticks % (60ull * 90000)) / 90000.0;
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%07.4f", hours, minutes, seconds);
    return u16(std::string(text));
}

// What a run has to take at most: a generous floor plus time for the clip's size.
std::chrono::milliseconds timeoutFor(const std::filesystem::path& clip) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(clip, ec);
    return 120s + std::chrono::milliseconds(ec ? 0 : bytes / 2000); // 2 MB a second at worst
}

// spumux says "N subtitles added, M subtitles skipped"; a skipped one is a lost sub-picture
// although the program exits with 0.
bool spumuxSkippedNothing(const std::string& messages) {
    if (messages.find("Cannot pick button masks") != std::string::npos ||
        messages.find("Blank image") != std::string::npos)
        return false;
    const auto at = messages.rfind("subtitles added");
    if (at == std::string::npos)
        return false;
    const auto lineStart = messages.rfind('\n', at);
    int added = 0, skipped = 0;
    const std::string line = messages.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    const auto info = line.find_first_of("0123456789");
    if (info == std::string::npos ||
        std::sscanf(line.c_str() + info, "%d subtitles added, %d subtitles skipped", &added, &skipped) != 2)
        return false;
    return added > 0 && skipped == 0;
}

void logLines(const std::string& messages) {
    std::istringstream in(messages);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            RX_LOG("spumux: %s", line.c_str());
}

uint32_t distance(uint32_t a, uint32_t b) {
    uint32_t sum = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        sum += uint32_t(d * d);
    }
    return sum;
}

// Keeps the `keep` most frequent RGB values of the visible pixels that `visit` passes; every other
// one becomes the nearest value kept, with its own alpha.
template <typename Visit> void keepMostFrequentRgb(size_t keep, Visit visit) {
    std::map<uint32_t, size_t> counts;
    visit([&](uint32_t& pixel) {
        if (pixel >> 24)
            ++counts[pixel & 0x00FFFFFFu];
    });
    if (counts.size() <= keep)
        return;
    std::vector<std::pair<size_t, uint32_t>> byCount;
    for (const auto& [colour, count] : counts)
        byCount.emplace_back(count, colour);
    std::stable_sort(byCount.begin(), byCount.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    byCount.resize(keep);
    std::map<uint32_t, uint32_t> replacement;
    for (const auto& entry : counts) {
        uint32_t best = byCount.front().second;
        for (const auto& kept : byCount)
            if (distance(entry.first, kept.second) < distance(entry.first, best))
                best = kept.second;
        replacement[entry.first] = best;
    }
    visit([&](uint32_t& pixel) {
        if (pixel >> 24)
            pixel = (pixel & 0xFF000000u) | replacement[pixel & 0x00FFFFFFu];
    });
}

SubPictureWriter& writer() {
    static SubPictureWriter chosen = SubPictureWriter::Own;
    return chosen;
}

uint32_t startTicks(int32_t frame, double frameMs) {
    return frame == 0 ? 0u : unsigned(double(frame - 1) * frameMs * 90.0);
}

// The button frames as the control tree gives them to spumux.
SpuButtonBox boxOf(const RectF& r) {
    return {int32_t(unsigned(r.X - 2.0f)), int32_t(unsigned(r.Y - 2.0f)),
            int32_t(unsigned(r.X + r.Width + 4.5f)), int32_t(unsigned(r.Y + r.Height + 4.5f))};
}

} // namespace

void SetSubPictureWriter(SubPictureWriter chosen) {
    writer() = chosen;
}

std::unique_ptr<TXmlNode> BuildSpuTree(const std::filesystem::path& infile,
                                       const std::filesystem::path& outfile, int32_t frame, double frameMs,
                                       const std::filesystem::path& selectPng,
                                       const std::filesystem::path& highlightPng,
                                       const ButtonRects& buttons) {
    auto root = std::make_unique<TXmlNode>(u"subpictures");
    root->addAttribute(u"mode", u"dvd");
    TXmlNode& stream = root->addChild(u"stream");
    stream.addAttribute(u"infile", u16(infile));
    stream.addAttribute(u"outfile", u16(outfile));
    TXmlNode& spu = stream.addChild(u"spu");
    spu.addAttribute(u"start", startTicks(frame, frameMs));
    spu.addAttribute(u"force", u"yes");
    spu.addAttribute(u"select", u16(selectPng));
    spu.addAttribute(u"highlight", u16(highlightPng));
    for (int32_t i = 0; i < buttons.count(); ++i) {
        const SpuButtonBox box = boxOf(buttons[i]);
        TXmlNode& button = spu.addChild(u"button");
        button.addAttribute(u"name", unsigned(i + 1));
        button.addAttribute(u"x0", unsigned(box.x0));
        button.addAttribute(u"y0", unsigned(box.y0));
        button.addAttribute(u"x1", unsigned(box.x1));
        button.addAttribute(u"y1", unsigned(box.y1));
    }
    return root;
}

void FitOverlaysToSubPicture(std::vector<uint32_t>& highlight, std::vector<uint32_t>& select, int32_t width,
                             int32_t height, const ButtonRects& buttons) {
    const size_t pixels = size_t(width) * size_t(height);
    if (highlight.size() != pixels || select.size() != pixels)
        return;
    struct Box {
        int x0, y0, x1, y1; // inclusive, clipped to the frame
    };
    std::vector<Box> boxes;
    std::vector<uint8_t> inside(pixels, 0);
    for (int32_t i = 0; i < buttons.count(); ++i) {
        const RectF& r = buttons[i];
        Box b{std::max(0, int(r.X - 2.0f)), std::max(0, int(r.Y - 2.0f)),
              std::min(width - 1, int(r.X + r.Width + 4.5f)),
              std::min(height - 1, int(r.Y + r.Height + 4.5f))};
        if (b.x0 > b.x1 || b.y0 > b.y1)
            continue;
        boxes.push_back(b);
        for (int y = b.y0; y <= b.y1; ++y)
            std::fill_n(inside.begin() + ptrdiff_t(size_t(y) * size_t(width) + size_t(b.x0)), b.x1 - b.x0 + 1,
                        1);
    }
    // Nothing outside the buttons is ever shown.
    for (size_t i = 0; i < pixels; ++i)
        if (!inside[i])
            highlight[i] = select[i] = 0;

    // One 16-entry palette serves the whole sub-picture; transparent takes one entry.
    auto everyPixel = [&](auto&& f) {
        for (size_t i = 0; i < pixels; ++i) {
            f(highlight[i]);
            f(select[i]);
        }
    };
    keepMostFrequentRgb(15, everyPixel);

    // A button's pixels share one 2-bit index between its highlight and its select colours, so
    // a button holds at most four (highlight, select) pairs, the transparent pair among them.
    for (const Box& b : boxes) {
        std::map<uint64_t, size_t> counts;
        auto eachPair = [&](auto&& f) {
            for (int y = b.y0; y <= b.y1; ++y)
                for (int x = b.x0; x <= b.x1; ++x) {
                    const size_t i = size_t(y) * size_t(width) + size_t(x);
                    f(highlight[i], select[i]);
                }
        };
        eachPair([&](uint32_t h, uint32_t s) {
            if ((h | s) >> 24)
                ++counts[uint64_t(h) << 32 | s];
        });
        if (counts.size() <= 3)
            continue;
        std::vector<std::pair<size_t, uint64_t>> byCount;
        for (const auto& [pair, count] : counts)
            byCount.emplace_back(count, pair);
        std::stable_sort(byCount.begin(), byCount.end(),
                         [](const auto& l, const auto& r) { return l.first > r.first; });
        byCount.resize(3);
        auto pairDistance = [](uint64_t l, uint64_t r) {
            return distance(uint32_t(l >> 32), uint32_t(r >> 32)) + distance(uint32_t(l), uint32_t(r));
        };
        eachPair([&](uint32_t& h, uint32_t& s) {
            if (!((h | s) >> 24))
                return;
            const uint64_t pair = uint64_t(h) << 32 | s;
            uint64_t best = byCount.front().second;
            for (const auto& kept : byCount)
                if (pairDistance(pair, kept.second) < pairDistance(pair, best))
                    best = kept.second;
            h = uint32_t(best >> 32);
            s = uint32_t(best);
        });
    }
}

OverlayExtent OverlayExtentOf(const ButtonRects& buttons, int32_t width, int32_t height) {
    OverlayExtent extent;
    for (int32_t i = 0; i < buttons.count(); ++i) {
        // The button's frame as the control tree writes it, its last column and row included.
        const RectF& r = buttons[i];
        extent.width = std::max(extent.width, int32_t(unsigned(r.X + r.Width + 4.5f)) + 1);
        extent.height = std::max(extent.height, int32_t(unsigned(r.Y + r.Height + 4.5f)) + 1);
    }
    extent.width = std::min(width, extent.width + (extent.width & 1));
    extent.height = std::min(height, extent.height + (extent.height & 1));
    return extent;
}

bool WriteOverlayPng(const std::vector<uint32_t>& overlay, int32_t width, int32_t height,
                     const std::filesystem::path& file, OverlayExtent extent) {
    if (overlay.size() != size_t(width) * size_t(height) || extent.width <= 0 || extent.height <= 0 ||
        extent.width > width || extent.height > height)
        return false;
    const QString name = QString::fromStdString(file.string());
    const QImage argb(reinterpret_cast<const uchar*>(overlay.data()), extent.width, extent.height,
                      qsizetype(width) * 4, QImage::Format_ARGB32);
    // A fitted overlay has a handful of colours: as a palette picture, a quarter of the bytes go
    // through the PNG filters and zlib, and spumux reads back the very same colours. Each value
    // keeps its own entry, alpha included, so nothing is quantised.
    QImage indexed(extent.width, extent.height, QImage::Format_Indexed8);
    if (indexed.isNull())
        return false;
    QList<QRgb> table{0u};
    std::unordered_map<uint32_t, uchar> index{{0u, 0}};
    for (int32_t y = 0; y < extent.height; ++y) {
        const uint32_t* from = overlay.data() + size_t(y) * size_t(width);
        uchar* to = indexed.scanLine(y);
        for (int32_t x = 0; x < extent.width; ++x) {
            if (from[x] == 0) {
                to[x] = 0;
                continue;
            }
            auto [at, added] = index.try_emplace(from[x], uchar(table.size()));
            if (added) {
                if (table.size() == 256) // more than a palette holds: the full colour picture
                    return argb.save(name, "PNG", kFastPngQuality);
                table.push_back(from[x]);
            }
            to[x] = at->second;
        }
    }
    indexed.setColorTable(table);
    return indexed.save(name, "PNG", kFastPngQuality);
}

bool RunSpuMux(const JobSettings& job, const TXmlNode& tree) {
    const TXmlNode* stream = tree.child(u"stream");
    if (!stream || !stream->attribute(u"infile") || !stream->attribute(u"outfile")) {
        RX_LOG("spumux: the control tree names no stream.");
        return false;
    }
    const std::filesystem::path infile(u8(stream->attribute(u"infile")));
    const std::filesystem::path outfile(u8(stream->attribute(u"outfile")));
    const std::string mode = tree.attribute(u"mode") ? u8(tree.attribute(u"mode")) : "dvd";
    const std::string streamNumber = tree.attribute(u"stream") ? u8(tree.attribute(u"stream")) : "0";

    // spumux's own dialect: the mode goes on the command line and the files through standard
    // input and output; the format fixes the picture size.
    TXmlNode control(u"subpictures");
    control.addAttribute(u"format", job.tvStandard == RENDORIX_NTSC ? u"NTSC" : u"PAL");
    TXmlNode& controlStream = control.addChild(u"stream");
    for (const auto& spu : stream->children()) {
        TXmlNode& copy = controlStream.addChild(spu->name());
        for (const auto& attribute : spu->attributes()) {
            const std::u16string value = attribute->text().value_or(u"");
            const bool time = attribute->name() == u"start" || attribute->name() == u"end";
            copy.addAttribute(attribute->name(), time ? spumuxTime(&value) : value);
        }
        for (const auto& button : spu->children()) {
            TXmlNode& b = copy.addChild(button->name());
            for (const auto& attribute : button->attributes())
                b.addAttribute(attribute->name(), attribute->text().value_or(u""));
        }
    }
    const auto controlFile = workFile(job.workFolder, "spumux.xml");
    if (!writeXmlFile(control, controlFile)) {
        RX_LOG("Faild to write %s", controlFile.c_str());
        return false;
    }

    ChildProcess spumux;
    ChildProcess::Options options;
    options.inputFile = infile;
    options.stdoutFile = outfile;
    options.captureErrors = true;
    if (!spumux.start({"spumux", "-m", mode, "-s", streamNumber, controlFile.string()}, options)) {
        RX_LOG("Faild to start spumux for %s", infile.c_str());
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeoutFor(infile);
    const auto end = spumux.waitOrStop(deadline, [] { return engine().bCancel != 0; });
    const std::string messages = spumux.errorText();
    logLines(messages);
    const int status = spumux.exitStatus();
    std::string failure;
    if (end == ChildProcess::WaitEnd::Cancelled)
        failure = "cancelled";
    else if (end == ChildProcess::WaitEnd::TimedOut)
        failure = "timed out";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failure = "ended with status " + std::to_string(status);
    else if (!spumuxSkippedNothing(messages))
        failure = "did not add the sub-picture";
    if (failure.empty())
        return true;
    RX_LOG("spumux %s on %s", failure.c_str(), infile.c_str());
    std::error_code ec;
    std::filesystem::remove(outfile, ec);
    return false;
}

bool SpuMux(const JobSettings& job, RText& file, int32_t frame) {
    const ButtonRects& buttons = g_ButtonRects();
    // The step is sent with or without buttons: the job's total counts one for every clip.
    if (!SetRunMessageEx(1, ht_processing)) {
        RX_FAILED("SetRunMessageEx(1, ht_processing)");
        return false;
    }
    if (buttons.count() == 0) {
        RX_LOG("No button .");
        return SendSubProgress(1);
    }
    RX_LOG("spumux with button:%s", toUtf8(textOf(file)).c_str());
    const std::filesystem::path input(toUtf8(textOf(file)));
    const auto output = clipStageName(input, ClipStage::SubPicture);
    if (!output || clipStageOf(input) != ClipStage::Muxed) {
        RX_LOG("Not a multiplexed clip: %s", input.c_str());
        return false;
    }

    // The shared overlays stay as drawn: the same masks may serve a second clip. The copies reuse
    // their buffers from run to run, where fresh ones cost more in page faults than in copying.
    const int32_t width = job.frameWidth, height = job.frameHeight;
    static std::vector<uint32_t> highlight, select; // only the job thread makes clips
    highlight.assign(HighlightImage().begin(), HighlightImage().end());
    select.assign(SelectImage().begin(), SelectImage().end());
    FitOverlaysToSubPicture(highlight, select, width, height, buttons);
    const OverlayExtent extent = OverlayExtentOf(buttons, width, height);
    bool made = false;
    if (writer() == SubPictureWriter::Own) {
        ButtonSubPictureJob request;
        request.highlight = highlight.data();
        request.select = select.data();
        request.width = extent.width;
        request.height = extent.height;
        request.stride = width;
        request.startTicks = startTicks(frame, job.frameMs);
        for (int32_t i = 0; i < buttons.count(); ++i)
            request.buttons.push_back(boxOf(buttons[i]));
        std::string why;
        made = MuxButtonSubPicture(input, *output, request, why);
        if (!made)
            RX_LOG("The sub-picture goes through spumux: %s.", why.c_str());
    }
    if (!made) {
        const auto highlightPng = workFile(job.workFolder, "spu-highlight.png"),
                   selectPng = workFile(job.workFolder, "spu-select.png");
        if (!WriteOverlayPng(highlight, width, height, highlightPng, extent) ||
            !WriteOverlayPng(select, width, height, selectPng, extent)) {
            RX_LOG("Faild to write the sub-picture overlays to %s", highlightPng.parent_path().c_str());
            return false;
        }
        const auto tree = BuildSpuTree(input, *output, frame, job.frameMs, selectPng, highlightPng, buttons);
        if (!RunSpuMux(job, *tree))
            return false;
    }

    std::error_code ec;
    if (!std::filesystem::remove(input, ec) && ec)
        RX_LOG("Faild to delete %s: %s", input.c_str(), ec.message().c_str());
    copyText(file, output->string());
    if (!SendSubProgress(1))
        return false;
    return true;
}

} // namespace rendorix
