// The help texts of the Preferences window: in the help popovers and as the help buttons' tooltips.
// Each is an English source of the translation catalogue; `translated` shows it in the user's language.
#pragma once

#include "common/UserText.h"

namespace tolvane {

// The data help's tooltip lacks the README sentence that its popover shows.
inline constexpr const char* DataHelpShort = QT_TRANSLATE_NOOP(
    "Tolvane",
    "This will set the TOLVANE_HOME environment variable to the selected Tolvane data location. \n \nClick "
    "the "
    "'Apply' button to save your changes and click the 'Start Tolvane' button to use your new data location. "
    "\n \nNOTE: To use your existing Tolvane data, manually copy it to the selected Tolvane data location.");
inline constexpr const char* DataHelpReadme =
    QT_TRANSLATE_NOOP("Tolvane", "\n \nFor more information, please refer to the README document.");
inline constexpr const char* UninstallHelp = QT_TRANSLATE_NOOP(
    "Tolvane", "This will uninstall the Tolvane application. \n \nCheck the `Delete Tolvane data folder` "
               "option if you want "
               "to delete your Tolvane data. \n \nNOTE: This will require admin privileges.");

// The data help's popover text: the tooltip's text and the README sentence.
inline QString dataHelpLong()
{
    return translated(DataHelpShort) + translated(DataHelpReadme);
}

} // namespace tolvane
