#pragma once

#include <string>

namespace nuvos {

// The desktop's open-file dialog, run as `zenity --file-selection` (started directly, no shell).
// The call blocks until the user answers.
class FileDialog {
public:
    enum class Outcome {
        Chosen,       // path holds the chosen existing file
        Cancelled,    // the user closed the dialog without a choice
        Unavailable,  // the dialog program is not installed or could not be started
        Failed,       // the dialog ran but failed (no display, bad answer)
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        std::string path;
    };

    // title: the dialog's title; filterName and pattern: one file filter ("Movie file", "*").
    static Result chooseExistingFile(const std::string& title, const std::string& filterName,
                                     const std::string& pattern);
    // The program that is run ("zenity"); tests may point it elsewhere. Looked up in PATH.
    static void setProgram(const std::string& program);
};

}  // namespace nuvos
