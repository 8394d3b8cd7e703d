// Runs the real halvoran-convert program as a user would.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

namespace {

struct Outcome {
    int exitCode;
    QString out;
    QString err;
};

Outcome convert(const QStringList& args) {
    QProcess p;
    p.start(HALVORAN_CONVERT, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << "halvoran-convert did not finish";
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

std::string engineLog() {
    std::ifstream in(std::string(ENGINE_FOLDER) + "/rendorix.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ConvertCli, HelpDescribesTheOptions) {
    Outcome r = convert({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"--pal", "--ntsc", "--aspect", "--slide-percent", "--out", "--work"})
        EXPECT_TRUE(r.out.contains(option)) << option;
}

struct BadArgs {
    QStringList args;
    const char* says;
};

TEST(ConvertCli, BadArgumentsAreRefusedClearly) {
    const BadArgs cases[] = {
        {{"--aspect", "5:4", "--out", "x"}, "--aspect must be 4:3 or 16:9"},
        {{"--slide-percent", "0", "--out", "x"}, "--slide-percent must be"},
        {{"--slide-percent", "ninety", "--out", "x"}, "--slide-percent must be"},
        {{"--pal", "--ntsc", "--out", "x"}, "exclude each other"},
        {{"--pal"}, "--out DIR is required"},
        {{"--out", "x", "/no/such/deck.pptx"}, "cannot read presentation /no/such/deck.pptx"},
        {{"--bogus"}, "Unknown option"},
    };
    for (const auto& c : cases) {
        Outcome r = convert(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
}

TEST(ConvertCli, AJobOverNoPresentationsRunsToItsEnd) {
    QTemporaryDir dir;
    const QString out = dir.filePath("OUT"), work = dir.filePath("WORK");
    Outcome r = convert({"--pal", "--aspect", "16:9", "--out", out, "--work", work});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("job done")) << r.out.toStdString();
    EXPECT_TRUE(QDir(out).exists());
    EXPECT_TRUE(QDir(work).exists());
    const std::string log = engineLog();
    for (const char* line : {"Set video format = 1.", "Set Aspect = 1.", "Set Percent = 100.", "ReadyToAddPowerPointFile",
                             "Account total progress ...", "Encoder ...", "End of CreateDvdImage [Success].", "Result=0"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
