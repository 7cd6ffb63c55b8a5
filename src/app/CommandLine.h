// The controller's command line: --help and --version print and end the process, as every GNU and Qt
// program does; anything else of its own is a mistake, reported on standard error with exit status 2.
#pragma once

#include <optional>

namespace tolvane {

// QApplication takes Qt's own options (-platform, -display, -style, ...) out of the command line when
// it is made, and it needs a display to be made at all.
enum class CommandLineStage {
    // Before the QApplication: --help and --version answer without a display. What this stage cannot
    // place is left to the next one, since it may be Qt's.
    BeforeQt,
    // After the QApplication took Qt's options: whatever remains unknown is an error.
    AfterQt,
};

// Reads QCoreApplication::arguments(), so an application object must exist. Prints the help or the
// version and ends the process with status 0 when asked for; returns 2 after reporting a command line
// it does not accept; returns nothing when the controller should start.
std::optional<int> answerCommandLine(CommandLineStage stage);

} // namespace tolvane
