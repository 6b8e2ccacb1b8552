#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "core/presentation/WhatsNew.hpp"

class QScrollArea;
class QWidget;

namespace zendry {

class PipClock;
class PipMoment;
class PipSceneWatcher;
class PipSystemState;
class SheetPresenter;
class WhatsNewController;

// The release notes of one or more versions: the title with the bird peeking in, each version's highlights, its
// smaller notes folded under a disclosure row, and Continue. It keeps no state but the bird's.
class WhatsNewSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 520;
    static constexpr int mostNotesHeight = 440;

    WhatsNewSheet(const std::string& version, const std::vector<WhatsNewVersion>& versions, std::function<void()> done,
                  const PipSystemState& system, PipClock& clock, QWidget* parent = nullptr);
    ~WhatsNewSheet() override;

    QScrollArea* notesArea() const { return notes_; }
    PipMoment* moment() const { return moment_; }

private:
    QWidget* makeNotes(const std::vector<WhatsNewVersion>& versions);
    QWidget* makeVersion(const WhatsNewVersion& version, bool headed, QWidget* parent);
    QWidget* makeDisclosure(const std::vector<std::string>& smaller, QWidget* parent);
    // The notes take their natural height up to the most, then scroll.
    void fitNotes();

    std::function<void()> done_;
    QScrollArea* notes_ = nullptr;
    QWidget* content_ = nullptr;
    PipMoment* moment_ = nullptr;
    PipSceneWatcher* scene_ = nullptr;
};

// Shows the controller's sheet over the window while it is presented.
SheetPresenter* presentWhatsNew(QWidget& window, WhatsNewController& whatsNew, const PipSystemState& system);

}  // namespace zendry
