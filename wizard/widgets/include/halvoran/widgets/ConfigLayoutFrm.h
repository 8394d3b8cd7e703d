// "Video Layout": how large the slide sits in the video frame, what fills the frame around it,
// and where the previous and next step buttons of manual play go. The preview shows the frame at
// two thirds of its size, with the user's first slide when there is one, and the Full, Action
// and Safe areas a TV may cut to, named in a legend; the buttons are
// dragged there or placed by the spin fields. OK stores the choice into the settings.
#pragma once

#include "halvoran/HalvoranRWUnt.h"
#include "halvoran/widgets/HalvoranMainFrm.h"

#include <QDialog>
#include <QImage>
#include <QRect>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace halvoran::widgets {

class LayoutPreview;
class TRendorix;

// The picture the engine exported of the first slide of presentation `index` when it captured
// it, for the preview; empty before that, and without the engine.
QString FirstSlidePicture(const TRendorix* engine, int index);

// Areas of the frame, in preview pixels (two thirds of the frame).
enum class LayoutArea { Full, Action, Safe };

class TConfigLayoutForm : public QDialog {
    Q_OBJECT
public:
    // shippedFolder holds frameFront.bmp and ButtonTemplate/; hooks answer the questions and
    // pickers (the main form's). firstSlide, a picture of the user's own first slide, is
    // previewed in place of the stock one.
    TConfigLayoutForm(QWidget* parent, TSettingsValues& settings, bool wide, const FormHooks& hooks,
                      const QString& shippedFolder, const QString& helpFolder,
                      const QString& firstSlide = QString());

    static constexpr int kButtonSize = 24;
    static constexpr int kButtonSpacing = 44; // a button and the gap two buttons keep
    int frameHeight() const { return m_wide ? 405 : 540; }
    QRect areaRect(LayoutArea area) const; // preview coordinates
    // The step buttons' places in frame pixels: previous then next.
    QPoint previousButton() const;
    QPoint nextButton() const;

public slots:
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class LayoutPreview;
    void applyArea(LayoutArea area);
    void onSpin(QSpinBox* changed);
    void moveButton(bool next, QPoint framePos);
    void chooseImage();
    void chooseColour();
    void store();
    void help();
    int selectedTemplate() const;

    TSettingsValues& m_settings;
    bool m_wide;
    FormHooks m_hooks;
    QString m_helpFolder;
    QImage m_demo;
    QStringList m_templates;
    QImage m_previousPicture, m_nextPicture;
    TColor m_colour = kStoredBlack;
    QString m_image;
    bool m_adjusting = false;

    LayoutPreview* m_preview = nullptr;
    QSlider* m_size = nullptr;
    QComboBox* m_buttons = nullptr;
    QSpinBox *m_prevLeft = nullptr, *m_prevTop = nullptr, *m_nextLeft = nullptr, *m_nextTop = nullptr;
    QRadioButton *m_useColour = nullptr, *m_useImage = nullptr;
    QPushButton* m_colourButton = nullptr;
    QLineEdit* m_imageName = nullptr;
    QPushButton* m_imageBrowse = nullptr;
};

} // namespace halvoran::widgets
