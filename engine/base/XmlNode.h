// The authoring control tree handed to dvdauthor and spumux. Order of attributes and children
// is the order of addition and matters to both programs (a PGC's pre command before its cells).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rendorix {

class TXmlNode {
public:
    explicit TXmlNode(std::u16string name) : m_name(std::move(name)) {}

    const std::u16string& name() const { return m_name; }
    const std::optional<std::u16string>& text() const { return m_text; }
    void setText(std::u16string text) { m_text = std::move(text); }

    void addAttribute(std::u16string name, std::u16string value);
    void addAttribute(std::u16string name, unsigned value);
    TXmlNode& addChild(std::u16string name);

    // Attributes are nodes themselves: the name and text are the attribute's name and value.
    const std::vector<std::unique_ptr<TXmlNode>>& attributes() const { return m_attributes; }
    const std::vector<std::unique_ptr<TXmlNode>>& children() const { return m_children; }
    const std::u16string* attribute(std::u16string_view name) const;
    // The first child of that name, or null.
    const TXmlNode* child(std::u16string_view name) const;

private:
    std::u16string m_name;
    std::optional<std::u16string> m_text;
    std::vector<std::unique_ptr<TXmlNode>> m_attributes;
    std::vector<std::unique_ptr<TXmlNode>> m_children;
};

// UTF-8 XML as dvdauthor and spumux read it, with text and attribute values escaped.
std::string writeXml(const TXmlNode& root);
bool writeXmlFile(const TXmlNode& root, const std::filesystem::path& file);

// The diagnostic copy kept when authoring fails: UTF-16 little endian with a byte-order mark,
// one tab per level, so that it opens in any editor beside the log.
bool writeDiagnosticCopy(const TXmlNode& root, const std::filesystem::path& file);

// Rebuilds a tree from an XML file (elements, attributes and text one to one). Returns null and
// sets `error` on a malformed or unreadable file.
std::unique_ptr<TXmlNode> readXmlFile(const std::filesystem::path& file, std::string& error);

} // namespace rendorix
