// Menu pages, the video layout picture and the chapter buttons that a conversion needs, drawn
// into the working folder before the engine is set up, and the reuse of converted menu music.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace halvoran::composition {

enum class Aspect { Standard, Wide }; // 4:3, 16:9

// Height of a menu page and of the layout canvas: 540 for 4:3, 405 for 16:9; always 720 wide.
constexpr int kPageWidth = 720;
int pageHeight(Aspect aspect);
// The part of a page that every television shows whole, in page pixels: where titles and
// labelled buttons go.
QRect titleSafeArea(Aspect aspect);

// What composition needs of one presentation entry (or of the main-menu entry).
struct MenuEntry {
    QString title;
    QFont titleFont;
    QColor titleColour = Qt::white;
    int menuTemplate = 0;       // index into Templates::menu; -1: no template
    int menuButtonTemplate = 0; // index into Templates::menuButton
    QColor backgroundColour = QColor(1, 0, 0);
    QString backgroundImage; // overrides template and colour when it names an existing file
    bool automatic = true;
    bool manual = true;
    bool thumbnail = true;
    bool listView = true;
    bool loop = false;
    QString menuMusic;
    QString convertedMusic; // wave file in the working folder; empty until converted
    int convertedLength = 0;
};

// A Windows-style rectangle: right and bottom lie one past the last pixel.
struct ButtonRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const ButtonRect&, const ButtonRect&) = default;
};

// Button rectangles of one menu page, in DVD button order. Slots past buttonCount may still hold
// the navigation buttons of a single presentation, which are laid out but not used.
struct MenuLayout {
    static constexpr int kMaxButtons = 8;
    int buttonCount = 0;
    std::array<ButtonRect, kMaxButtons> rects{};
};

// A counted button as the engine's menu record holds it: position and size in page pixels.
struct DvdButton {
    float x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const DvdButton&, const DvdButton&) = default;
};
std::vector<DvdButton> dvdButtons(const MenuLayout& layout);

// The shipped template folders below the application folder, each a list of "*.bmp" files sorted
// by name so that a stored index names the same template on every start.
struct Templates {
    QString appDir;
    QStringList menu;          // MenuTemplate/
    QStringList menuButton;    // MenuButtonTemplate/
    QStringList chapterButton; // ButtonTemplate/
    static Templates scan(const QString& appDir);
    // MenuButton/<j>.bmp: 0 next, 1 menu, 2 previous.
    QString navigationButton(int j) const;
};

// The 24 x 24 chapter buttons of a button template: previous at (0, 0), next at (25, 0).
struct ChapterButtons {
    QImage previous;
    QImage next;
};

int playModeCount(const MenuEntry& entry);
MenuLayout layoutPresentationMenu(const MenuEntry& entry, int presentationCount, Aspect aspect);
MenuLayout layoutMainMenu(int presentationCount, Aspect aspect);

// A presentation gets a menu of its own when it is not written as an MPEG file and there is
// something to choose, either another presentation or more than one play mode.
bool needsMenu(bool outputIsMpeg, int presentationCount, int buttonCount);
// Automatic play with nothing to return to must loop, or the disc would stop on a black screen.
bool loopAutomaticPlay(const MenuEntry& entry, bool hasMainMenu, bool needsMenu);

// Loads a picture; anything that is not a ".bmp" is decoded and kept in the working folder as a
// bitmap of the same base name, which is then the picture loaded. Failures are logged.
std::optional<QImage> loadImage(const QString& name, const QString& workingDir);

// Copies src onto dst at `at`, leaving out the pixels of the key colour.
void copyKeyed(QImage& dst, const QImage& src, QPoint at, QRgb key);

QImage composePresentationMenu(const MenuEntry& entry, int presentationCount, Aspect aspect,
                               const Templates& templates, const QString& workingDir, MenuLayout* layout);
QImage composeMainMenu(const MenuEntry& mainMenu, const std::vector<MenuEntry>& presentations, Aspect aspect,
                       const Templates& templates, const QString& workingDir, MenuLayout* layout);

struct VideoLayoutInput {
    QString borderBackground; // picture; empty: the colour
    QColor borderBackgroundColour = QColor(1, 0, 0);
    int buttonIndex = 0; // index into Templates::chapterButton
};
QImage composeVideoLayout(const VideoLayoutInput& input, Aspect aspect, const QString& workingDir);
std::optional<ChapterButtons> cutChapterButtons(const QImage& buttonTemplate);

struct CompositionInput {
    std::vector<MenuEntry> presentations;
    MenuEntry mainMenu;
    VideoLayoutInput videoLayout;
    Aspect aspect = Aspect::Standard;
};

struct CompositionResult {
    bool ok = true; // false when a page could not be written
    std::vector<MenuLayout> presentationMenus;
    MenuLayout mainMenu;
    QStringList errors;
};

// Writes Menu<i>.bmp for every presentation, DVDMenu.bmp with more than one presentation,
// Videolayout.bmp, Prebutton.bmp and Nextbutton.bmp into the working folder.
CompositionResult composeAll(const CompositionInput& input, const Templates& templates,
                             const QString& workingDir);

QString presentationMenuMusicName(const QString& workingDir, int index); // PPTMenu<i>.wav
QString mainMenuMusicName(const QString& workingDir);                    // DVDMenu.wav

// Before converting the menu music of presentation `target` (-1: the main menu), looks for
// another entry with the same music that is already converted and copies its wave file to the
// target's name. On success the target entry holds that name and the source's length.
bool reuseMenuMusic(std::vector<MenuEntry>& presentations, MenuEntry& mainMenu, int target,
                    const QString& workingDir);

// A Windows colour value (0x00BBGGRR) as a colour.
QColor colourFromColorRef(quint32 value);

} // namespace halvoran::composition
