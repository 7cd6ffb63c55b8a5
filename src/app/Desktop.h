// What makes the controller at home on the user's desktop, set up once at start, before any window:
// the user's language, the product's icon on every window, and the accessible tree that a screen
// reader walks.
#pragma once

class QCoreApplication;

namespace tolvane {

// Loads the controller's catalogue and Qt's own for the user's locale (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG). English, the source, needs none; a locale without a catalogue stays English.
// The catalogues live as long as the application object.
void installTranslations(QCoreApplication& application);

// Gives every window the product's icon and lets a screen reader reach open popups (the status menu,
// the help popover) from the application, where Qt's own tree leaves them out.
void settleIntoDesktop();

} // namespace tolvane
