/*
 * Checks that an XML tree survives being written and read back, in the form meant for the
 * authoring tool and in the diagnostic copy, and that bad input yields an error text and no tree.
 * One sample tree is written both ways, each file is read again, and the result is compared node
 * by node. The diagnostic copy is also checked byte by byte, since its encoding and indentation
 * matter to whoever opens it.
 */
#include "base/XmlNode.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

namespace rendorix {
namespace {

// A PGC shaped like the ones the authoring writes, with texts that need escaping.
std::unique_ptr<TXmlNode> samplePgc() {
    auto root = std::make_unique<TXmlNode>(u"dvdauthor");
    root->addAttribute(u"dest", u"/tmp/out & \"more\"");
    auto& pgc = root->addChild(u"vmgm").addChild(u"menus").addChild(u"pgc");
    pgc.addAttribute(u"entry", u"title");
    // The largest unsigned 32-bit value; it must be written as 4294967295 and not as -1.
    pgc.addAttribute(u"pause", 4294967295u);
    pgc.addChild(u"pre").setText(u"if (g0 < 2) { g1 = 0; jump menu 2; }");
    pgc.addChild(u"vob").addAttribute(u"file", u"Präsentation 1.mpg");
    pgc.addChild(u"button").setText(u"jump title 1;");
    pgc.addChild(u"post").setText(u"call vmgm menu 1;");
    return root;
}

// Compares names, texts, attributes and children in order. The size checks are fatal so that the
// loops never index past the shorter side. A fatal failure leaves only the current call, so the
// nodes beside it are still compared.
void expectSameTree(const TXmlNode& a, const TXmlNode& b) {
    ASSERT_EQ(a.name(), b.name());
    EXPECT_EQ(a.text(), b.text());
    ASSERT_EQ(a.attributes().size(), b.attributes().size());
    for (size_t i = 0; i < a.attributes().size(); ++i) {
        EXPECT_EQ(a.attributes()[i]->name(), b.attributes()[i]->name());
        EXPECT_EQ(a.attributes()[i]->text(), b.attributes()[i]->text());
    }
    ASSERT_EQ(a.children().size(), b.children().size());
    for (size_t i = 0; i < a.children().size(); ++i)
        expectSameTree(*a.children()[i], *b.children()[i]);
}

TEST(XmlNode, BothWrittenFormsReadBackAsTheSameTreeInOrder) {
    auto tree = samplePgc();
    QTemporaryDir temp;
    std::filesystem::path dir(temp.path().toStdString());
    auto utf8 = dir / "dvdauthor.xml";
    auto utf16 = dir / "diagnostic.xml";
    ASSERT_TRUE(writeXmlFile(*tree, utf8));
    ASSERT_TRUE(writeDiagnosticCopy(*tree, utf16));

    // The same reader takes both files, so it has to find out the encoding by itself.
    for (const auto& file : {utf8, utf16}) {
        std::string error;
        auto back = readXmlFile(file, error);
        ASSERT_TRUE(back) << error;
        expectSameTree(*tree, *back);
    }
    EXPECT_EQ(*tree->attribute(u"dest"), u"/tmp/out & \"more\"");
    EXPECT_EQ(*tree->child(u"vmgm")->child(u"menus")->child(u"pgc")->attribute(u"pause"), u"4294967295");

    QFile copy(QString::fromStdString(utf16.string()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    QByteArray bytes = copy.readAll();
    ASSERT_GE(bytes.size(), 2);
    // FF FE is the byte order mark of little-endian UTF-16. The text after it is read from offset
    // 2, two bytes to a unit.
    EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
    EXPECT_EQ(uint8_t(bytes[1]), 0xFE);
    // pre lies four levels below the root (vmgm, menus, pgc, pre), hence four tabs.
    EXPECT_TRUE(
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2)
            .contains("\n\t\t\t\t<pre>"));
}

TEST(XmlNode, MalformedOrMissingFilesGiveAnErrorNotATree) {
    QTemporaryDir temp;
    std::filesystem::path dir(temp.path().toStdString());
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        {"unclosed.xml", "<dvdauthor><vmgm>"},
        {"mismatched.xml", "<a><b></a></b>"},
        {"empty.xml", ""},
        {"text-only.xml", "just words"},
    };
    for (const auto& c : cases) {
        auto file = dir / c.name;
        QFile out(QString::fromStdString(file.string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.content);
        // Closing flushes the text to disk before the reader opens the file by name.
        out.close();
        std::string error;
        EXPECT_FALSE(readXmlFile(file, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    std::string error;
    EXPECT_FALSE(readXmlFile(dir / "absent.xml", error));
    // For a missing file the error has to name it, as there is no position in the text to report.
    EXPECT_NE(error.find("absent.xml"), std::string::npos);
}

} // namespace
} // namespace rendorix
