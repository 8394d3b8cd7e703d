// A prepared engine with the product's step-button images and a working folder, for the tests
// of menu clips and index pages.
#pragma once

#include "base/Engine.h"
#include "base/PptObjects.h"
#include "support/TestSupport.h"

#include <QImage>

#include <filesystem>

namespace rendorix::test {

class MenuClips : public EngineTest {
protected:
    void prepare(int32_t format, int32_t aspect) {
        initAndSetUp(format, aspect, 100);
        auto& p = g_para();
        m_work = tempDir() / "work";
        copyText(p.szTempPath, m_work.string());
        copyText(p.szAppPath, tempDir().string());
        copyText(p.szDvdPath, (tempDir() / "out").string());
        const std::filesystem::path buttons = std::filesystem::path(HALVORAN_RESOURCES) / "MenuButton";
        copyText(p.szButtonNext, (buttons / "0.bmp").string());
        copyText(p.szButtonMenu, (buttons / "1.bmp").string());
        copyText(p.szButtonPrev, (buttons / "2.bmp").string());
        ASSERT_EQ(PrepareConversion(), 1);
    }
    std::filesystem::path work() const { return m_work; }
    // A picture file of one colour in the working folder.
    std::filesystem::path picture(const std::string& name, QColor colour, int width = 320, int height = 240) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        const auto file = tempDir() / name;
        image.save(QString::fromStdString(file.string()));
        return file;
    }

private:
    std::filesystem::path m_work;
};

} // namespace rendorix::test
