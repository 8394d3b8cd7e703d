/*
 * Turns a tree of TXmlNode into XML text and back. Writing goes from serialise through the
 * recursive appendNode into one UTF-16 string, which writeXml converts to UTF-8 and
 * writeDiagnosticCopy splits into bytes itself. Reading walks the stream's tokens with a stack of
 * open elements and rebuilds the nodes through addChild and addAttribute.
 */
#include "base/XmlNode.h"

#include <halvoran/Utf.h>

#include <QFile>
#include <QXmlStreamReader>

#include <cstdio>
#include <fstream>

namespace rendorix {

using halvoran::toUtf16;
using halvoran::toUtf8;

void TXmlNode::addAttribute(std::u16string name, std::u16string value) {
    auto attribute = std::make_unique<TXmlNode>(std::move(name));
    attribute->setText(std::move(value));
    m_attributes.push_back(std::move(attribute));
}

void TXmlNode::addAttribute(std::u16string name, unsigned value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", value);
    addAttribute(std::move(name), toUtf16(digits));
}

// The reference stays valid when more children are added, since the vector moves only the
// pointers; readXmlFile's stack of open nodes relies on this.
TXmlNode& TXmlNode::addChild(std::u16string name) {
    m_children.push_back(std::make_unique<TXmlNode>(std::move(name)));
    return *m_children.back();
}

// Null means no such attribute or one whose text was never set; an empty value gives a pointer to
// an empty string. Among duplicates the first one wins.
const std::u16string* TXmlNode::attribute(std::u16string_view name) const {
    for (const auto& attribute : m_attributes)
        if (attribute->name() == name)
            return attribute->text() ? &*attribute->text() : nullptr;
    return nullptr;
}

const TXmlNode* TXmlNode::child(std::u16string_view name) const {
    for (const auto& node : m_children)
        if (node->name() == name)
            return node.get();
    return nullptr;
}

namespace {

std::u16string escaped(const std::u16string& text, bool attribute) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            // Only attribute values are written between double quotes, so a"b stays as it is in
            // text and becomes a&quot;b in a value.
            if (attribute)
                out += u"&quot;";
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Children each on their own line, indented by `indent` per level; a node with text and no
// children stays on one line so that the text is not padded with blanks.
void appendNode(std::u16string& out, const TXmlNode& node, const std::u16string& indent, int level) {
    std::u16string pad;
    for (int i = 0; i < level; ++i)
        pad += indent;
    out += pad + u"<" + node.name();
    for (const auto& attribute : node.attributes())
        out += u" " + attribute->name() + u"=\"" + escaped(attribute->text().value_or(u""), true) + u"\"";
    // Text that is set but empty does not take this short form; it gives an opening and a closing
    // tag with nothing between.
    if (node.children().empty() && !node.text()) {
        out += u" />\n";
        return;
    }
    out += u">";
    if (node.text())
        out += escaped(*node.text(), false);
    if (!node.children().empty()) {
        out += u"\n";
        for (const auto& child : node.children())
            appendNode(out, *child, indent, level + 1);
        // Each child ended with a line feed, so the closing tag needs its own indent here; after
        // text alone it must follow directly.
        out += pad;
    }
    out += u"</" + node.name() + u">\n";
}

std::u16string serialise(const TXmlNode& root, const std::u16string& indent) {
    // The indent also picks the declared encoding: a tab is what writeDiagnosticCopy passes, and
    // its bytes are UTF-16.
    std::u16string out = u"<?xml version=\"1.0\" encoding=\"" +
                         std::u16string(indent == u"\t" ? u"UTF-16" : u"UTF-8") + u"\"?>\n";
    appendNode(out, root, indent, 0);
    return out;
}

bool writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a write that fails only at that point still shows in the
    // result.
    out.close();
    return bool(out);
}

} // namespace

std::string writeXml(const TXmlNode& root) {
    return toUtf8(serialise(root, u"  "));
}

bool writeXmlFile(const TXmlNode& root, const std::filesystem::path& file) {
    return writeBytes(file, writeXml(root));
}

bool writeDiagnosticCopy(const TXmlNode& root, const std::filesystem::path& file) {
    std::u16string text = u"\uFEFF" + serialise(root, u"\t");
    std::string bytes;
    bytes.reserve(text.size() * 2);
    // Low byte first whatever the machine's own order: the mark FEFF is written as FF FE and '<'
    // as 3C 00.
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return writeBytes(file, bytes);
}

std::unique_ptr<TXmlNode> readXmlFile(const std::filesystem::path& file, std::string& error) {
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) {
        error = "Could not open " + file.string() + ": " + input.errorString().toStdString();
        return nullptr;
    }
    QXmlStreamReader reader(&input);
    std::unique_ptr<TXmlNode> root;
    // The elements not yet closed, outermost first. The last one receives new children and text;
    // an empty stack makes the next element the root.
    std::vector<TXmlNode*> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            std::u16string name = reader.name().toString().toStdU16String();
            TXmlNode* node;
            if (open.empty()) {
                root = std::make_unique<TXmlNode>(name);
                node = root.get();
            } else {
                node = &open.back()->addChild(name);
            }
            for (const auto& attribute : reader.attributes())
                node->addAttribute(attribute.name().toString().toStdU16String(),
                                   attribute.value().toString().toStdU16String());
            open.push_back(node);
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Blank runs between elements, such as the writer's own indentation, are dropped.
            // Other text is appended because the reader can deliver one element's text in several
            // pieces.
            if (!open.empty() && !reader.isWhitespace()) {
                auto text = open.back()->text().value_or(u"");
                open.back()->setText(text + reader.text().toString().toStdU16String());
            }
            break;
        default:
            break;
        }
    }
    // A parse error also ends the loop, so it is tested before the tree is handed out; a
    // half-built one is freed on this return.
    if (reader.hasError()) {
        error = file.string() + ": line " + std::to_string(reader.lineNumber()) + ": " +
                reader.errorString().toStdString();
        return nullptr;
    }
    if (!root) {
        error = file.string() + ": no element";
        return nullptr;
    }
    return root;
}

} // namespace rendorix
