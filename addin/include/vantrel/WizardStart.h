// What the toolbar button does with the active presentation, apart from the office: the checks,
// the questions and the start of the wizard. The office side (Component.cpp) fills the state and
// carries out the host's requests, so every path here is tested without an office.
#pragma once

#include <string>
#include <vector>

namespace vantrel {

inline constexpr const char* kCaption = "Halvoran 2.0 for LibreOffice Impress";
inline constexpr const char* kNoPresentation = "You haven't chosen any PowerPoint files for conversion.";
inline constexpr const char* kNeverSaved =
    "You haven't saved current PowerPoint files.Please save it first before start Halvoran 2.0";
inline constexpr const char* kSaveChanges = "Do you want to save the changes you made to %s ?";
inline constexpr const char* kNotLocal =
    "Halvoran 2.0 converts presentations stored on this computer. Save a copy of this presentation "
    "in a local folder, then start Halvoran 2.0 again.";
inline constexpr const char* kSaveFailed =
    "The presentation could not be saved (%s). Save it with File > Save As, then start Halvoran 2.0 again.";
inline constexpr const char* kStartFailed =
    "Halvoran 2.0 could not be started (%s). Install the halvoran package again, or start Halvoran 2.0 "
    "from the desktop's menu and add the presentation there.";

// The environment variable that names another wizard program (tests hand in a stand-in).
inline constexpr const char* kWizardVariable = "HALVORAN_WIZARD";

enum class Answer { Yes, No, Cancel };
enum class Kind { Information, Question, Error };

// What the button finds in the window it was pressed in.
struct Presentation {
    bool open = false;  // the window shows a presentation
    bool saved = false; // it has a location (a new one has none)
    bool local = false; // that location is a file on this computer
    bool modified = false;
    std::string path; // the file's full path, when local
};

class Host {
public:
    virtual ~Host() = default;
    // Shows a text; for a question, returns the answer (Yes, No or Cancel). Other kinds return Yes.
    virtual Answer show(Kind kind, const std::string& text) = 0;
    // Stores the presentation where it came from; false and a reason when the office refused.
    virtual bool save(std::string& reason) = 0;
    // Starts the wizard with the file; false and a reason when it could not be started.
    virtual bool startWizard(const std::string& file, std::string& reason) = 0;
};

enum class Outcome { NoPresentation, NeverSaved, NotLocal, Cancelled, SaveFailed, StartFailed, Started };
const char* outcomeName(Outcome outcome);

// The button's click: the checks in their order, then the wizard started with the file's path.
Outcome handOver(const Presentation& presentation, Host& host);

// "%s" in `pattern` replaced by `value` (the texts keep their printf form as they stand).
std::string fill(const char* pattern, const std::string& value);

// The wizard: the stand-in named in the environment, else the installed program.
std::string wizardProgram();

// Starts `program` with `arguments` as its own process in a session of its own, with an argument
// vector and no shell, none of the caller's descriptors beyond standard output and error, and
// its exit collected. False and a reason when it did not start.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   std::string& reason);

} // namespace vantrel
