// The walker against a small disc made here by FFmpeg, spumux and dvdauthor: a main menu with
// two buttons, each playing a title that returns to the menu.
#include "DvdWalk.h"
#include "discwright/DiscTasks.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>

namespace {

// Runs a tool without a shell and reports success only if it started, ended by itself within two
// minutes and returned 0. `log` receives its standard error on failure too, so that an assertion
// can print it.
bool run(const QString& program, const QStringList& args, const QString& in = {}, const QString& out = {},
         QString* log = nullptr) {
    QProcess p;
    if (!in.isEmpty())
        p.setStandardInputFile(in);
    if (!out.isEmpty())
        p.setStandardOutputFile(out);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // dvdauthor and spumux take the television standard from this variable; it has to agree with
    // the 720x576 PAL clips made below.
    env.insert("VIDEO_FORMAT", "PAL");
    p.setProcessEnvironment(env);
    p.start(program, args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (log)
        *log = QString::fromUtf8(p.readAllStandardError());
    return ok;
}

// Makes a one-colour clip with silent stereo sound. The sound source has no end of its own, so
// "-t" is what stops it. A failure is recorded by EXPECT_TRUE and the file name is still returned,
// because a fatal assertion cannot be used in a function that returns a value.
QString clip(const QTemporaryDir& dir, const char* name, const char* colour, double seconds) {
    const QString file = dir.filePath(name);
    EXPECT_TRUE(run("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                               QString("color=c=%1:s=720x576:r=25:d=%2").arg(colour).arg(seconds), "-f",
                               "lavfi", "-i", QString("anullsrc=r=48000:cl=stereo"), "-t",
                               QString::number(seconds), "-target", "pal-dvd", "-b:v", "2M", file}));
    return file;
}

// Draws the highlight picture for both buttons. The rectangles have to match the button corners in
// the spumux control text: 100 + 200 = 300 and 200 + 80 = 280 for b1, 420 + 200 = 620 for b2.
QString overlay(const QTemporaryDir& dir, const char* name, QColor colour) {
    QImage image(720, 576, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(100, 200, 200, 80, colour);
    painter.fillRect(420, 200, 200, 80, colour);
    // Painting has to end before the image is saved.
    painter.end();
    const QString file = dir.filePath(name);
    image.save(file, "PNG");
    return file;
}

class Walker : public ::testing::Test {
protected:
    // Builds the disc once for the whole suite, as the external tools are slow to run; the tests
    // share the "disc" folder. The order matters: the menu clip gets its button overlay from
    // spumux first, and dvdauthor then takes that result together with the two title clips.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        const QTemporaryDir& d = *s_dir;
        const QString menu = clip(d, "menu.mpg", "navy", 1);
        const QString xml = d.filePath("spu.xml");
        {
            // The block closes the stream, so the text is fully written before spumux reads it.
            // The two overlay calls also create their PNG files while the text is being put
            // together.
            std::ofstream out(xml.toStdString());
            out << "<subpictures><stream><spu start=\"00:00:00.00\" force=\"yes\" highlight=\""
                << overlay(d, "hl.png", Qt::yellow).toStdString() << "\" select=\""
                << overlay(d, "sel.png", Qt::red).toStdString() << "\">"
                << "<button name=\"b1\" x0=\"100\" y0=\"200\" x1=\"300\" y1=\"280\" right=\"b2\"/>"
                << "<button name=\"b2\" x0=\"420\" y0=\"200\" x1=\"620\" y1=\"280\" left=\"b1\"/>"
                << "</spu></stream></subpictures>";
        }
        const QString menuSpu = d.filePath("menu-spu.mpg");
        QString log;
        ASSERT_TRUE(run("spumux", {xml}, menu, menuSpu, &log)) << log.toStdString();
        const QString a = clip(d, "a.mpg", "green", 1), b = clip(d, "b.mpg", "maroon", 1);
        const QString control = d.filePath("dvd.xml");
        {
            std::ofstream out(control.toStdString());
            // The endless pause gives the menu the still with buttons at which settle stops. Each
            // title's post command calls the menu, so pressing a button leads through a title and
            // back.
            out << "<dvdauthor><vmgm><menus><pgc entry=\"title\"><vob file=\"" << menuSpu.toStdString()
                << "\" pause=\"inf\"/><button name=\"b1\">jump title 1;</button><button name=\"b2\">jump "
                   "title 2;</button>"
                << "</pgc></menus></vmgm><titleset><titles>"
                << "<pgc><vob file=\"" << a.toStdString() << "\"/><post>call vmgm menu;</post></pgc>"
                << "<pgc><vob file=\"" << b.toStdString() << "\"/><post>call vmgm menu;</post></pgc>"
                << "</titles></titleset></dvdauthor>";
        }
        ASSERT_TRUE(run("dvdauthor", {"-o", d.filePath("disc"), "-x", control}, {}, {}, &log))
            << log.toStdString();
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir also removes the disc and every clip in it.
        delete s_dir;
        s_dir = nullptr;
    }
    static QTemporaryDir* s_dir;
};
QTemporaryDir* Walker::s_dir = nullptr;

// Covers the circular case: both buttons return to the starting key, so no second place is queued
// and the walk ends after one menu.
TEST_F(Walker, EveryButtonOfTheMenuIsFollowed) {
    const dvdwalk::Walk w = dvdwalk::walk(s_dir->filePath("disc").toStdString());
    ASSERT_TRUE(w.error.empty()) << w.error;
    const auto& menu = w.places.at(w.start);
    EXPECT_EQ(menu.name, "menu vmgm 1") << w.report();
    ASSERT_EQ(menu.buttons, 2);
    ASSERT_EQ(menu.leadsTo.size(), 2u);
    // Each title plays to its end and calls the menu again.
    EXPECT_EQ(menu.leadsTo[0], w.start) << w.report();
    // Equal keys mean the same program chain and the same still sector, not merely a menu of the
    // same name.
    EXPECT_EQ(menu.leadsTo[1], w.start) << w.report();
}

TEST_F(Walker, TheIsoImageNavigatesLikeTheFolder) {
    const std::string iso = s_dir->filePath("disc.iso").toStdString();
    std::string error;
    ASSERT_EQ(discwright::SaveDvdVideoIso(s_dir->filePath("disc").toStdString(), "WALK", iso, {}, &error), 0)
        << error;
    const dvdwalk::Walk folder = dvdwalk::walk(s_dir->filePath("disc").toStdString());
    const dvdwalk::Walk image = dvdwalk::walk(iso);
    ASSERT_TRUE(image.error.empty()) << image.error;
    // The report contains the keys, so this compares still sectors and the titles played on the
    // way as well as the menu structure.
    EXPECT_EQ(image.report(), folder.report());
    EXPECT_EQ(image.places.at(image.start).buttons, 2);
}

// The failure to open comes back through replay into the walk's error, before any place is
// recorded.
TEST_F(Walker, AMissingDiscIsAnError) {
    EXPECT_FALSE(dvdwalk::walk(s_dir->filePath("nothing-here").toStdString()).error.empty());
}

} // namespace

int main(int argc, char** argv) {
    // Must be set before the application object exists, since Qt picks its platform then;
    // "offscreen" lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
