// The rules the presentation analysis applies, apart from the office suite that reads the
// deck: page normalisation, timing, titles, link targets and button rectangles.
#pragma once

#include "rendorix/Records.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rendorix {

// Page sizes in points. The page is widened or heightened to the job's aspect when its
// proportions differ by more than 5 %.
struct PageSize {
    double width = 0, height = 0;
};
PageSize normalisedPage(PageSize page, int32_t aspect);

// The size of the document window the slide show runs in, for a picture of `width` x `height`
// pixels taken from its top left corner. The office's show fills the whole window: it fits the
// page (in 1/100 mm) into it by whole pixels, centres it, and paints it one pixel smaller than
// the fitted size, so the window's last column and row would show the window's black and the
// white of the slide's own one-pixel margin. The window is made a few pixels larger, so that the
// page still starts at the top left corner and its painted part reaches past the picture's right
// and bottom edges. A page whose proportions differ from the picture's keeps the picture's size:
// the office shows it with bars on two sides either way.
struct WindowSize {
    int32_t width = 0, height = 0;
};
WindowSize showWindowFor(int32_t width, int32_t height, int32_t pageWidth, int32_t pageHeight);

// Seconds a slide shows: its own advance time when it advances on time within 0.5 to 900 s.
double slideSeconds(bool advanceOnTime, double advanceTime, double slideDuration);
int32_t framesFor(double seconds, double delayMs);

// Each slide's own advance time in seconds, in show order, as the deck's transitions give it
// (advTm, in milliseconds): rehearsed timings are kept to the millisecond and hold whether or
// not a click may also advance the slide. No value for a slide without one or with
// advance-after-time switched off. Empty when the package cannot be read.
std::vector<std::optional<double>>
packageSlideTimings(const std::function<std::string(const std::string&)>& readPart);

// Each slide's audio nodes in show order, as the deck's effect trees list them (p:audio): the
// package part of the sound an effect starts (p:sndTgt, PowerPoint's own sounds included), or
// empty for a sound object's node or a sound outside the package. Empty when the package
// cannot be read.
std::vector<std::vector<std::string>>
packageEffectSounds(const std::function<std::string(const std::string&)>& readPart);

// A node of a slide's effect tree, as far as its timing goes. Containers start their children
// together (parallel) or one after another (sequence); an effect runs for its duration, repeated
// and reversed as it says.
struct EffectTiming {
    enum class Kind { Parallel, Sequence, Effect, Unknown };
    Kind kind = Kind::Effect;
    std::optional<double> begin;    // seconds after the container starts it; none: waits for an event
    std::optional<double> duration; // an effect's own length; none: its media's, or indefinite
    double repeatCount = 1;         // 0: repeats until something stops it
    bool autoReverse = false;
    bool mainSequence = false; // the sequence a click steps through
    std::vector<EffectTiming> children;
};

// How long one step of a slide's show runs: step 0 is the transition and the effects that start
// by themselves, then one step per click. Unknown when its length depends on something the tree
// does not say (text revealed letter by letter, an effect that waits for an event); endless
// when an effect repeats until it is stopped.
struct StepLength {
    enum class Kind { Known, Unknown, Endless };
    Kind kind = Kind::Known;
    double seconds = 0;
};
std::vector<StepLength> stepLengths(const EffectTiming* root, double transitionSeconds);

// "-1,-1,NEXT" style and "256,3,Title" style sub-addresses.
struct LinkTarget {
    int32_t action = 0;
    int32_t linkId = 0;
};
std::optional<LinkTarget> parseSubAddress(std::u16string_view subAddress);

// Slide title as shown in menus: control characters blanked, leading blanks dropped, at most
// 255 units; "Slide %d" (hint 34) when nothing is left.
std::u16string slideTitle(std::u16string_view raw, int32_t position);

// The canvas geometry a button or movie rectangle maps into.
struct SlideGeometry {
    float scaleX = 1, scaleY = 1;   // points to canvas pixels
    float offsetX = 0, offsetY = 0; // slide area inside the canvas
    float canvasWidth = 720, canvasHeight = 540;
    float outputScale = 1; // canvas to output video, vertically
};
SlideGeometry currentGeometry(double pageWidth, double pageHeight);

// A shape's rectangle in points as a button: rcNormal and rcMask, or nothing when it comes
// closer than 3 pixels to an edge of the canvas.
std::optional<TButton> buttonFor(const SlideGeometry& g, float left, float top, float width, float height);
// A movie's rectangle (vertical values already in output pixels), or nothing when it lies
// wholly outside the canvas.
std::optional<RectF> movieRectFor(const SlideGeometry& g, float left, float top, float width, float height);

// After a capture: keeps buttons with actions 1, 2, 3, 4 and 6, and 7 when its slide exists.
void checkButtons(TPowerPoint& ppt);

} // namespace rendorix
