// Page 4: the presentations, their order, and how each plays: automatically, by the viewer's
// remote, with index pages; and the menus around them.
#pragma once

#include "halvoran/widgets/pages/WizardPage.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace halvoran::widgets {

class PlayModesPage : public WizardPage {
public:
    explicit PlayModesPage(WizardHost& host);

    void load() override;
    // Presentations there, within the output's count, each with a play mode; numbered in order.
    bool check() override;

    // A presentation added at the end of the list, after its checks; false: not added (said why).
    bool addPresentation(const QString& path);
    // The list again from the project.
    void refreshDeckList();
    // Remove, move, menus, Next and the project's save follow the list and the selection.
    void updateDeckButtons();

private:
    int selectedDeck() const;
    void selectDeck(int index);
    void loadSelectedDeck();
    // The menu dialog for a presentation's menu or the main menu (-1); true after OK.
    bool configureMenu(int target);
    // Files picked or dropped, added in order until one is refused.
    void addPresentations(const QStringList& files);
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool m_loading = false;
    QTreeWidget* m_decks = nullptr;
    QLabel* m_missing = nullptr; // under the list: what Next waits for
    QString m_lastFolder;        // where the last deck added came from
    QPushButton *m_add = nullptr, *m_remove = nullptr, *m_up = nullptr, *m_down = nullptr;
    QWidget* m_modeGroup = nullptr;
    QLabel* m_selected = nullptr;
    QCheckBox *m_automatic = nullptr, *m_loop = nullptr, *m_manual = nullptr, *m_thumbnail = nullptr,
              *m_listView = nullptr;
    QSpinBox* m_duration = nullptr;
    QLabel *m_durationLabel = nullptr, *m_secondsLabel = nullptr;
    QPushButton *m_fileMenu = nullptr, *m_mainMenu = nullptr;
};

} // namespace halvoran::widgets
