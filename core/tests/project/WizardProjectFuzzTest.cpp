// Random and mutated project files through the reader. Whatever it accepts must be a project
// the wizard can use and save again unchanged; whatever it refuses must say why.
#include "WizardTestSupport.h"
#include "halvoran/HalvoranPrjRWUnt.h"

#include <gtest/gtest.h>

#include <random>

namespace halvoran {
namespace {

// Compares the project field by field, so a field that TPrjRW gains must be added here too, or the
// round trip in check() will not notice when it gets lost.
bool sameProject(const TPrjRW& a, const TPrjRW& b) {
    return a.files == b.files && a.mainMenu == b.mainMenu && a.outputIndex == b.outputIndex &&
           a.endingPage == b.endingPage && a.effect == b.effect && a.tvFormat == b.tvFormat &&
           a.tvScale == b.tvScale && a.outputFolder == b.outputFolder;
}

class WizardProjectFuzz : public testing::Test {
protected:
    static constexpr int kRounds = 3000;

    // Builds a small project of three decks and keeps its plain, unscrambled text in m_plain,
    // where MutatedProjects starts. If ToText fails, the ASSERT keeps the test body from running.
    void SetUp() override {
        TPrjRW seed;
        seed.setCount(3);
        for (int d = 0; d < 3; ++d) {
            seed.files[size_t(d)].fileName = QStringLiteral("/decks/deck %1.odp").arg(d);
            seed.files[size_t(d)].menu.title = QStringLiteral("Deck %1").arg(d);
            seed.files[size_t(d)].menu.bgImage = "/pictures/back.png";
        }
        seed.outputFolder = "/videos";
        ASSERT_TRUE(seed.ToText(m_plain));
    }

    // The reader's answer to one input, with the properties every answer must have.
    void check(const QByteArray& scrambled) {
        TPrjRW project;
        TProjectResult r = project.ReadBytes(scrambled);
        if (!r) {
            ASSERT_EQ(r.status, TProjectResult::Failed);
            ASSERT_FALSE(r.message.isEmpty());
            ++m_refused;
            return;
        }
        ++m_accepted;
        ASSERT_TRUE(project.Validate().isEmpty()) << project.Validate().toStdString();
        ASSERT_LE(project.count(), kMaxProjectFiles);
        QByteArray again;
        // The comparison below is made with project as it stands after this write, and goes
        // through bytes and a second reader, so a value that is written in one form and read in
        // another shows up.
        TProjectResult written = project.WriteBytes(again); // also stores black as 1, as every save does
        ASSERT_TRUE(written) << written.message.toStdString();
        TPrjRW reread;
        ASSERT_TRUE(reread.ReadBytes(again));
        ASSERT_TRUE(sameProject(project, reread));
    }

    QByteArray m_plain;
    // The seed is fixed and gtest builds a new fixture for each test, so a test draws the same
    // numbers whichever others ran before it, and a reported round number can be run again.
    std::mt19937 m_rng{0x48563200};
    int m_accepted = 0;
    int m_refused = 0;
};

TEST_F(WizardProjectFuzz, RandomBytes) {
    std::uniform_int_distribution<int> size(0, 3000), byte(0, 255);
    for (int round = 0; round < kRounds; ++round) {
        // A size of 0 can be drawn, so empty input has to be refused as well. The buffer starts
        // uninitialised, and the loop below sets each byte before check() reads it.
        QByteArray bytes(size(m_rng), Qt::Uninitialized);
        for (char& b : bytes)
            b = char(byte(m_rng));
        // An ASSERT inside check() leaves just check(); this macro stops the loop as well and
        // names the round.
        ASSERT_NO_FATAL_FAILURE(check(bytes)) << "round " << round;
    }
    EXPECT_EQ(m_refused, kRounds);
}

TEST_F(WizardProjectFuzz, RandomLinesOfProjectWords) {
    // Words the reader looks for, in random order: deeper than random bytes reach.
    const QByteArray words[] = {"[Files]",
                                "[File0]",
                                "[File0Menu]",
                                "[File1]",
                                "[Pages]",
                                "[DVDMenu]",
                                "[",
                                "]",
                                "=",
                                "FileCount",
                                "Filename",
                                "Manual",
                                "AutoDuration",
                                "BGColor",
                                "FontSize",
                                "TVFormat",
                                "OutputIndex",
                                "Title",
                                "0",
                                "1",
                                "-1",
                                "3",
                                "30",
                                "999",
                                "1000",
                                "2147483648",
                                " ",
                                ";",
                                "\r",
                                "\xc3\xa9",
                                "\xff"};
    // Both ends of a range can be drawn, hence the - 1 for the last index. A line joins one to
    // four words without a gap, so FileCount, = and 3 can make FileCount=3, a second value for a
    // key the fixed start already set.
    std::uniform_int_distribution<int> lines(0, 40), perLine(1, 4), pick(0, std::size(words) - 1);
    for (int round = 0; round < kRounds; ++round) {
        QByteArray plain = "[Files]\nFileCount=1\n";
        for (int l = lines(m_rng); l > 0; --l) {
            for (int w = perLine(m_rng); w > 0; --w)
                plain += words[pick(m_rng)];
            plain += '\n';
        }
        ASSERT_NO_FATAL_FAILURE(check(scrambler::Scramble(plain))) << "round " << round << ":\n"
                                                                   << plain.toStdString();
    }
    EXPECT_GT(m_accepted, 0);
    EXPECT_GT(m_refused, 0);
}

TEST_F(WizardProjectFuzz, MutatedProjects) {
    std::uniform_int_distribution<int> kind(0, 5), byte(0, 255), count(1, 8);
    const QByteArray tokens[] = {"\n", "=", "[", "]", "-", "0", "9", "99999999999", "\r\n[File0]\n", "\0"};
    std::uniform_int_distribution<int> token(0, std::size(tokens) - 1);
    for (int round = 0; round < kRounds; ++round) {
        QByteArray plain = m_plain;
        // Up to eight edits pile up on one copy. A removal or a cut at 0 can leave it empty, and a
        // range from 0 to -1 is not allowed for the distribution, so the loop ends there.
        for (int m = count(m_rng); m > 0 && !plain.isEmpty(); --m) {
            std::uniform_int_distribution<qsizetype> at(0, plain.size() - 1);
            const qsizetype i = at(m_rng);
            switch (kind(m_rng)) {
            case 0:
                plain[i] = char(byte(m_rng));
                break;
            case 1:
                // Takes out 1 to 16 bytes: a draw of 35 gives 1 + 35 % 16 = 4. Near the end
                // remove() takes just what is left.
                plain.remove(i, 1 + at(m_rng) % 16);
                break;
            case 2:
                plain.insert(i, tokens[token(m_rng)]);
                break;
            case 3:
                plain.truncate(i);
                break;
            case 4:
                plain.insert(i, plain.mid(at(m_rng), 40));
                break;
            default:
                plain[i] = char('0' + byte(m_rng) % 10);
                break;
            }
        }
        // Mutating the plain text keeps the rest readable; a scrambled byte flip would garble
        // everything after it and only test the first error.
        ASSERT_NO_FATAL_FAILURE(check(scrambler::Scramble(plain))) << "round " << round;
        // And the raw bytes, as a file that was damaged on disk would be.
        QByteArray damaged = scrambler::Scramble(m_plain);
        std::uniform_int_distribution<qsizetype> at(0, damaged.size() - 1);
        // The byte drawn may equal the one it replaces, so check() is left to judge the result and
        // no refusal is demanded.
        damaged[at(m_rng)] = char(byte(m_rng));
        ASSERT_NO_FATAL_FAILURE(check(damaged)) << "round " << round;
    }
    EXPECT_GT(m_accepted, 0);
    EXPECT_GT(m_refused, 0);
}

} // namespace
} // namespace halvoran
