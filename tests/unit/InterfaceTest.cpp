// The interface files give every outlet, and every control sends its action to the controller.
#include "ControllerTest.h"
#include "prefs/PathControl.h"
#include "prefs/Popover.h"

#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <functional>
#include <optional>

namespace tolvane::testing {
namespace {

using InterfaceTest = ControllerTest;

// The words a control shows, as Qt draws them and as a screen reader reads them: a mnemonic's "&" is
// not shown, and "&&" shows one "&".
QString shownWords(const QString& text)
{
    // Each "&" that has a character after it is dropped and that character is kept as it is, so
    // "&&" leaves one "&". "Save && &Quit" gives "Save & Quit"; a lone "&" at the very end stays.
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

// The key of a control's mnemonic, lower case; none when it has none.
std::optional<QChar> mnemonic(const QString& text)
{
    // The first "&" not followed by another "&" marks the key, and ++i steps over each "&&" pair.
    // "A&&B &Cut" gives 'c'. An "&" as the last character is never looked at, because of the
    // loop's bound.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (text.at(i + 1) != QLatin1Char('&'))
                return text.at(i + 1).toLower();
            ++i;
        }
    }
    return std::nullopt;
}

TEST_F(InterfaceTest, EveryOutletIsFilled)
{
    // The fixture has loaded the interface, so each outlet below must already be bound to its
    // widget.
    const Outlets& o = controller->outlets;
    EXPECT_TRUE(o.splash);
    EXPECT_TRUE(o.window);
    EXPECT_TRUE(o.startTolvane);
    EXPECT_TRUE(o.stopTolvane);
    EXPECT_TRUE(o.openInBrowserMenu);
    EXPECT_TRUE(o.tolvaneVersion);
    EXPECT_TRUE(o.customTolvaneData);
    EXPECT_TRUE(o.loadOnLogin);
    EXPECT_TRUE(o.startOnLoad);
    EXPECT_TRUE(o.tolvaneDataHelp);
    EXPECT_TRUE(o.popover);
    EXPECT_TRUE(o.popoverMsg);
    EXPECT_TRUE(o.startButton);
    EXPECT_TRUE(o.stopButton);
    EXPECT_TRUE(o.openBrowserButton);
    EXPECT_TRUE(o.statusMenu);
    EXPECT_TRUE(o.taskLogs);
    EXPECT_TRUE(o.deleteTolvaneData);
    EXPECT_TRUE(o.tolvaneUninstallHelp);
    EXPECT_TRUE(o.savePrefs);
    EXPECT_TRUE(o.aView);
    // The status item is made by the launch, not by the interface files.
    EXPECT_FALSE(o.statusItem);
}

TEST_F(InterfaceTest, TheStatusMenuOffersStartStopOpenPreferencesAndQuit)
{
    QStringList titles;
    // Separators carry no text, so they are left out of the list of titles.
    for (QAction* action : controller->outlets.statusMenu->actions()) {
        if (!action->isSeparator())
            titles.append(shownWords(action->text()));
    }
    // The QStringList comparison checks the order of the entries as well as their words.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Start Tolvane"), QStringLiteral("Stop Tolvane"),
                                   QStringLiteral("Open in Browser"), QStringLiteral("Preferences…"),
                                   QStringLiteral("Quit Tolvane")}));
}

TEST_F(InterfaceTest, ControlsNamedByTheMessagesCarryThoseTitles)
{
    // Titles are compared after shownWords, so moving a mnemonic's "&" does not break these
    // checks.
    EXPECT_EQ(shownWords(controller->outlets.startTolvane->text()), QStringLiteral("Start Tolvane"));
    EXPECT_EQ(shownWords(controller->outlets.openInBrowserMenu->text()), QStringLiteral("Open in Browser"));
    EXPECT_EQ(shownWords(controller->outlets.savePrefs->text()), QStringLiteral("Apply"));
    EXPECT_EQ(shownWords(controller->outlets.deleteTolvaneData->text()),
              QStringLiteral("Delete Tolvane data folder"));
}

// Every entry of the menu and every tab, check box and button of a window has a mnemonic, and no two
// that the user sees together share one: the key would go to the first and never reach the other.
void expectMnemonicsOfTheirOwn(AppDelegate& controller)
{
    // taken maps each key to the first control that used it. A control with no mnemonic is
    // reported and then skipped. A clash names both controls. Keys come lower-cased from mnemonic,
    // so "&Save" and "&stop" clash on 's'.
    const auto expectDistinct = [](const QString& where, const QList<QPair<QString, QString>>& controls) {
        QMap<QChar, QString> taken;
        for (const auto& [name, text] : controls) {
            const std::optional<QChar> key = mnemonic(text);
            EXPECT_TRUE(key.has_value())
                << qPrintable(where) << ": " << qPrintable(name) << " has no mnemonic";
            if (!key)
                continue;
            EXPECT_FALSE(taken.contains(*key))
                << qPrintable(where) << ": " << qPrintable(name) << " and " << qPrintable(taken.value(*key))
                << " share Alt+" << qPrintable(QString(*key));
            taken.insert(*key, name);
        }
    };

    // The status menu is checked on its own, apart from the window's controls.
    QList<QPair<QString, QString>> menu;
    for (QAction* action : controller.outlets.statusMenu->actions()) {
        if (!action->isSeparator())
            menu.append({action->objectName(), action->text()});
    }
    expectDistinct(QStringLiteral("status menu"), menu);

    // The window's own controls and the tabs are there whichever tab is shown; each tab adds its own.
    QWidget& window = *controller.outlets.window;
    QTabWidget& tabs = *controller.outlets.tabs;
    QList<QPair<QString, QString>> always;
    for (int index = 0; index < tabs.count(); ++index)
        always.append({tabs.widget(index)->objectName(), tabs.tabText(index)});
    // Buttons outside the tab widget, such as Apply, are shown with every tab, so they join each
    // tab's set.
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!tabs.isAncestorOf(button))
            always.append({button->objectName(), button->text()});
    }
    // Each tab is checked together with the controls that are always shown. Controls on two
    // different tabs may share a key, because they are never in sight at the same time.
    for (int index = 0; index < tabs.count(); ++index) {
        QList<QPair<QString, QString>> shown = always;
        for (QAbstractButton* button : tabs.widget(index)->findChildren<QAbstractButton*>()) {
            // Tool buttons are left out of the check.
            if (!qobject_cast<QToolButton*>(button)) // the "?" help buttons are named for screen readers
                shown.append({button->objectName(), button->text()});
        }
        // Only labels with a buddy are checked, since in Qt a label's mnemonic moves the focus to
        // its buddy.
        for (QLabel* label : tabs.widget(index)->findChildren<QLabel*>()) {
            if (label->buddy())
                shown.append({label->objectName(), label->text()});
        }
        expectDistinct(tabs.widget(index)->objectName(), shown);
    }
}

TEST_F(InterfaceTest, EveryMenuEntryTabCheckBoxAndButtonHasAMnemonicOfItsOwn)
{
    expectMnemonicsOfTheirOwn(*controller);
}

// The German catalogue places mnemonics of its own: they must be as distinct as the English ones.
TEST_F(InterfaceTest, InGermanTooEveryControlHasAMnemonicOfItsOwn)
{
    // The translator is installed before the controller is built, so the texts set while it loads
    // come out in German. It is removed afterwards so that later tests stay English.
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/i18n/tolvane_de.qm")));
    QCoreApplication::installTranslator(&german);
    AppDelegate translated;
    translated.loadInterface();
    QCoreApplication::removeTranslator(&german);
    // The German window title proves the catalogue took effect; without it the test would only
    // check the English texts again.
    ASSERT_EQ(translated.outlets.window->windowTitle(), QStringLiteral("Tolvane-Einstellungen"));
    expectMnemonicsOfTheirOwn(translated);
}

QAction* menuAction(AppDelegate& controller, const char* name)
{
    // The action is found by its object name; findChild returns null when no action has that name.
    return controller.outlets.statusMenu->findChild<QAction*>(QLatin1String(name));
}

QAbstractButton* windowButton(AppDelegate& controller, const char* name)
{
    return controller.outlets.window->findChild<QAbstractButton*>(QLatin1String(name));
}

// One row per control: send works the control, and sent checks, on the controller and the fake
// host, that its action arrived.
struct ActionRow {
    const char* control;
    std::function<void(AppDelegate&)> send;
    std::function<bool(AppDelegate&, FakeHost&)> sent;
};

// gtest prints a failing row by its control name rather than by its raw bytes.
void PrintTo(const ActionRow& row, std::ostream* os)
{
    *os << row.control;
}

class InterfaceActionTest : public ControllerTest, public ::testing::WithParamInterface<ActionRow> {
protected:
    void SetUp() override
    {
        // installExecutable gives start and stop a program to run. Apply is disabled so that the
        // rows expecting it enabled show that their own control enabled it.
        installExecutable();
        controller->outlets.savePrefs->setEnabled(false);
    }
};

TEST_P(InterfaceActionTest, ReachesTheController)
{
    GetParam().send(*controller);
    EXPECT_TRUE(GetParam().sent(*controller, fake)) << GetParam().control;
}

bool launchedPortCheck(AppDelegate&, FakeHost& fake)
{
    // A start is recognised by the port check it launches, a task whose command line ends with
    // -sTCP:LISTEN.
    return fake.runningTask(QStringLiteral("-sTCP:LISTEN")) >= 0;
}
bool launchedStop(AppDelegate&, FakeHost& fake)
{
    // A stop must both launch a task ending in "stop" and deliver a notification with the subtitle
    // "Stopping".
    return fake.runningTask(QStringLiteral("stop")) >= 0 &&
           fake.notificationSubtitles().contains(QStringLiteral("Stopping"));
}
bool openedBrowser(AppDelegate&, FakeHost& fake)
{
    // Exactly one URL must have been opened; a second opening fails the row.
    return fake.openedUrls.size() == 1;
}
bool applyEnabled(AppDelegate& controller, FakeHost&)
{
    return controller.outlets.savePrefs->isEnabled();
}

// Each test's name is its row's control name, which gtest accepts because the names are letters
// only.
INSTANTIATE_TEST_SUITE_P(
    Controls, InterfaceActionTest,
    ::testing::Values(
        ActionRow{"startTolvane", [](AppDelegate& c) { c.outlets.startTolvane->trigger(); },
                  launchedPortCheck},
        ActionRow{"stopTolvane", [](AppDelegate& c) { c.outlets.stopTolvane->trigger(); }, launchedStop},
        ActionRow{"openInBrowserMenu", [](AppDelegate& c) { c.outlets.openInBrowserMenu->trigger(); },
                  openedBrowser},
        ActionRow{"startButton", [](AppDelegate& c) { c.outlets.startButton->click(); }, launchedPortCheck},
        ActionRow{"stopButton", [](AppDelegate& c) { c.outlets.stopButton->click(); }, launchedStop},
        ActionRow{"openBrowserButton", [](AppDelegate& c) { c.outlets.openBrowserButton->click(); },
                  openedBrowser},
        ActionRow{"showPreferencesMenu",
                  [](AppDelegate& c) { menuAction(c, "showPreferencesMenu")->trigger(); },
                  [](AppDelegate& c, FakeHost&) { return c.outlets.window->isVisible(); }},
        ActionRow{"quitMenu", [](AppDelegate& c) { menuAction(c, "quitMenu")->trigger(); },
                  [](AppDelegate&, FakeHost& f) {
                      // Quitting first asks for confirmation: the alert's messages must be exactly
                      // this one question.
                      return f.alertMessages() ==
                             QStringList{QStringLiteral("This will stop and quit Tolvane, are you sure?")};
                  }},
        ActionRow{"savePrefs",
                  [](AppDelegate& c) {
                      // SetUp disabled Apply, and a disabled button ignores click(), so it is
                      // enabled again just before the click.
                      c.outlets.savePrefs->setEnabled(true);
                      c.outlets.savePrefs->click();
                  },
                  launchedStop},
        ActionRow{"discardButton",
                  [](AppDelegate& c) {
                      // The window is shown first, so that the discard button hiding it can be
                      // seen.
                      c.outlets.window->show();
                      windowButton(c, "discardButton")->click();
                  },
                  [](AppDelegate& c, FakeHost&) { return !c.outlets.window->isVisible(); }},
        ActionRow{"customTolvaneData",
                  [](AppDelegate& c) { c.outlets.customTolvaneData->choose(QStringLiteral("/tmp")); },
                  applyEnabled},
        ActionRow{"loadOnLogin", [](AppDelegate& c) { c.outlets.loadOnLogin->click(); }, applyEnabled},
        ActionRow{"startOnLoad", [](AppDelegate& c) { c.outlets.startOnLoad->click(); }, applyEnabled},
        ActionRow{"tolvaneDataHelp",
                  [](AppDelegate& c) {
                      // The window is shown before the help button is clicked, and the check then
                      // looks for a visible popover with the help text.
                      c.outlets.window->show();
                      c.outlets.tolvaneDataHelp->click();
                  },
                  [](AppDelegate& c, FakeHost&) {
                      return c.outlets.popover->isVisible() &&
                             c.outlets.popoverMsg->text().endsWith(
                                 QStringLiteral("refer to the README document."));
                  }},
        ActionRow{"tolvaneUninstallHelp",
                  [](AppDelegate& c) {
                      c.outlets.window->show();
                      c.outlets.tolvaneUninstallHelp->click();
                  },
                  [](AppDelegate& c, FakeHost&) {
                      return c.outlets.popover->isVisible() &&
                             c.outlets.popoverMsg->text().startsWith(QStringLiteral("This will uninstall"));
                  }},
        ActionRow{"uninstallButton", [](AppDelegate& c) { windowButton(c, "uninstallButton")->click(); },
                  [](AppDelegate&, FakeHost& f) {
                      // The click must end in exactly one alert, whose text says that the
                      // uninstall script was not found.
                      return f.alerts.size() == 1 && f.alerts[0].messageText.startsWith(QStringLiteral(
                                                         "The Tolvane uninstall script is not found"));
                  }},
        ActionRow{"clearLogsButton",
                  [](AppDelegate& c) {
                      // The log is filled beforehand, so an empty log afterwards shows that the
                      // button cleared it.
                      c.outlets.taskLogs->setPlainText(QStringLiteral("old output"));
                      windowButton(c, "clearLogsButton")->click();
                  },
                  [](AppDelegate& c, FakeHost&) { return c.outlets.taskLogs->toPlainText().isEmpty(); }},
        ActionRow{
            "closeSplashButton",
            [](AppDelegate& c) {
                // The close button is looked up by name among the splash's own children.
                c.outlets.splash->findChild<QAbstractButton*>(QStringLiteral("closeSplashButton"))->click();
            },
            [](AppDelegate& c, FakeHost&) { return !c.outlets.splash->isVisible(); }}),
    [](const ::testing::TestParamInfo<ActionRow>& row) { return std::string(row.param.control); });

} // namespace
} // namespace tolvane::testing
