// The preferences store and the Preferences window: first-run registration, load, Apply and Discard.
#include "ControllerTest.h"
#include "Files.h"
#include "LoginRows.h"
#include "common/BuildInfo.h"
#include "prefs/PathControl.h"

#include <QMap>
#include <QProcess>

namespace tolvane::testing {
namespace {

// Logged on its own when registration finds no data location.
const QString NoDefaultDataPath = QStringLiteral("The default Tolvane data path is nil, please check the "
                                                 "TOLVANE_HOME environment variable value or re-install "
                                                 "Tolvane.");
const QString DataFolderNotFound = QStringLiteral("Tolvane data folder is not found. Click the `Start "
                                                  "Tolvane` button to auto-create the Tolvane data folder.");
const QString CannotSave =
    QStringLiteral("Sorry but your preferences cannot be saved, please check the Console logs.");
// The first notification of every Apply, shown whether or not a stop is launched.
const QString Stopping = QStringLiteral("Stopping");

// The two notifications of a login step that succeeds, used to check what an Apply or a first run
// passed on.
QString settingNotice(const QString& location)
{
    return QStringLiteral("Setting TOLVANE_HOME environment variable to %1...").arg(location);
}
QString successNotice(const QString& location)
{
    return QStringLiteral("Successfully set TOLVANE_HOME env to %1.").arg(location);
}

// Each test builds a store through the fake host, drives the Preferences window through its
// outlets, and checks the store in memory, its file on disk, notifications and shell commands.
class PreferencesTest : public ControllerTest {
protected:
    // The data location that registered() stores and makes on disk.
    QString dataFolder() const { return fake.home + QStringLiteral("/.tolvane"); }
    // The login entry that the login step writes on this platform.
    QString loginEntry() const { return loginRows(fake.home).entryFiles.first(); }

    // Every key of the store with its value, to tell whether anything was stored.
    QMap<QString, QVariant> storeContents()
    {
        // A snapshot of every key and value. Comparing the snapshots taken before and after a call
        // shows any key that was added or changed.
        QMap<QString, QVariant> contents;
        for (const QString& key : fake.userDefaults().allKeys())
            contents.insert(key, fake.userDefaults().value(key));
        return contents;
    }
    // The store file as written on disk.
    QString storeFileText() { return readText(fake.userDefaults().fileName()); }

    // A store past the first run, with the data location in the home folder.
    void registered(const QVariant& autoLoad = true, const QVariant& autoStart = true)
    {
        // The folder must exist, or the stored location does not count as a data location.
        makeFolder(dataFolder());
        fake.userDefaults().setValue(QStringLiteral("version"), ControllerVersion);
        // An invalid QVariant leaves the key out, so rows can test a store without it.
        if (autoLoad.isValid())
            fake.userDefaults().setValue(QStringLiteral("autoLoadOnLogin"), autoLoad);
        if (autoStart.isValid())
            fake.userDefaults().setValue(QStringLiteral("autoStartOnLoad"), autoStart);
        fake.userDefaults().setValue(QStringLiteral("customTolvaneData"), dataFolder());
        // sync writes the store to its file, so it is on disk before the controller reads it.
        fake.userDefaults().sync();
    }

    QCheckBox& loadOnLogin() { return *controller->outlets.loadOnLogin; }
    QCheckBox& startOnLoad() { return *controller->outlets.startOnLoad; }
    PathControl& pathControl() { return *controller->outlets.customTolvaneData; }
    QAbstractButton& apply() { return *controller->outlets.savePrefs; }
    QAbstractButton& discard()
    {
        // Discard has no outlet of its own, so it is found by its object name.
        return *controller->outlets.window->findChild<QAbstractButton*>(QStringLiteral("discardButton"));
    }
};

// --- first-run registration

// Where the data location is looked for; none of these gives one.
struct NoLocation {
    // The rows name the sources of a location that tests can control: a stored path, TOLVANE_HOME,
    // and the version key that marks a store as registered.
    const char* name;
    bool storedMissing;      // "customTolvaneData" names a folder that is not there
    bool environmentMissing; // TOLVANE_HOME names a folder that is not there
    bool versionStored;
};

void PrintTo(const NoLocation& row, std::ostream* os)
{
    *os << row.name;
}

class RegistrationWithoutLocationTest : public PreferencesTest,
                                        public ::testing::WithParamInterface<NoLocation> {};

// With no usable location, registration logs only the nil-path message and returns false. It
// changes nothing in the store, shows no notification, runs no shell, writes no entry and leaves
// the version label as it was.
TEST_P(RegistrationWithoutLocationTest, LogsStoresNothingAndSkipsTheLoginStep)
{
    const NoLocation& c = GetParam();
    if (c.storedMissing)
        fake.userDefaults().setValue(QStringLiteral("customTolvaneData"),
                                     fake.folder.filePath(QStringLiteral("gone")));
    if (c.environmentMissing)
        fake.env.insert(QStringLiteral("TOLVANE_HOME"), fake.folder.filePath(QStringLiteral("also-gone")));
    if (c.versionStored)
        fake.userDefaults().setValue(QStringLiteral("version"), ControllerVersion);
    // A marker text, so that any write to the label shows.
    controller->outlets.tolvaneVersion->setText(QStringLiteral("untouched"));
    const auto before = storeContents();

    EXPECT_FALSE(controller->registerDefaultPreferences());

    EXPECT_EQ(fake.logRecords, QStringList{NoDefaultDataPath});
    EXPECT_EQ(storeContents(), before);
    EXPECT_TRUE(fake.notifications.empty());
    EXPECT_TRUE(fake.systemCommands.isEmpty());
    EXPECT_FALSE(QFile::exists(loginEntry()));
    EXPECT_EQ(controller->outlets.tolvaneVersion->text(), QStringLiteral("untouched"));
}

// Nothing set; both sources naming folders that are gone; and a registered store whose stored
// folder is gone.
INSTANTIATE_TEST_SUITE_P(Sources, RegistrationWithoutLocationTest,
                         ::testing::Values(NoLocation{"Nothing", false, false, false},
                                           NoLocation{"EveryCandidateMissing", true, true, false},
                                           NoLocation{"AlreadyRegistered", true, false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// First run, with the location coming from the environment: exactly four keys are stored and
// synced, and then the login step runs with that location.
TEST_F(PreferencesTest, FirstRunStoresTheDefaultsThenRunsTheLoginStepAndLeavesTheLabel)
{
    // The environment's value is stored as it was found, and the login step is given the same location.
    const QString location = fake.folder.filePath(QStringLiteral("env-data"));
    makeFolder(location);
    fake.env.insert(QStringLiteral("TOLVANE_HOME"), location);
    controller->outlets.tolvaneVersion->setText(QStringLiteral("untouched"));
    // At the login step, the defaults are already in the store.
    QVariant autoLoadAtLoginStep;
    // The hook runs when the login step sets the variable. Reading the store there shows whether
    // the defaults were stored before that point.
    fake.systemAnswer = [&](const QString&) {
        autoLoadAtLoginStep = fake.userDefaults().value(QStringLiteral("autoLoadOnLogin"));
        return 0;
    };

    EXPECT_TRUE(controller->registerDefaultPreferences());

    EXPECT_EQ(fake.userDefaults().value(QStringLiteral("version")).toString(), ControllerVersion);
    EXPECT_EQ(fake.userDefaults().value(QStringLiteral("autoLoadOnLogin")).toBool(), true);
    EXPECT_EQ(fake.userDefaults().value(QStringLiteral("autoStartOnLoad")).toBool(), true);
    EXPECT_EQ(fake.userDefaults().value(QStringLiteral("customTolvaneData")).toString(), location);
    // Only version, the two choices and the location are stored.
    EXPECT_EQ(fake.userDefaults().allKeys().size(), 4);
    // Written to disk, not only held in memory.
    const QString onDisk = storeFileText();
    // The INI file holds "key=value" lines, so finding these texts shows the store was synced.
    EXPECT_TRUE(onDisk.contains(QStringLiteral("version=") + ControllerVersion)) << onDisk.toStdString();
    EXPECT_TRUE(onDisk.contains(QStringLiteral("autoStartOnLoad=true"))) << onDisk.toStdString();

    EXPECT_EQ(autoLoadAtLoginStep.toString(), QStringLiteral("true"));
    ASSERT_EQ(fake.systemCommands.size(), 1);
    EXPECT_TRUE(fake.systemCommands[0].contains(location));
    EXPECT_EQ(fake.notificationSubtitles(), (QStringList{settingNotice(location), successNotice(location)}));
    EXPECT_TRUE(QFile::exists(loginEntry()));
    EXPECT_EQ(controller->outlets.tolvaneVersion->text(), QStringLiteral("untouched"));
}

// On a registered store, registration returns false and only sets the label to the version
// followed by ".x". The stored choices of false are not reset to the defaults.
TEST_F(PreferencesTest, LaterRunsOnlySetTheVersionLabel)
{
    registered(false, false);
    const auto before = storeContents();

    EXPECT_FALSE(controller->registerDefaultPreferences());

    EXPECT_EQ(controller->outlets.tolvaneVersion->text(), ControllerVersion + QStringLiteral(".x"));
    EXPECT_EQ(storeContents(), before);
    EXPECT_TRUE(fake.systemCommands.isEmpty());
    EXPECT_TRUE(fake.notifications.empty());
}

// --- loading into the window

TEST_F(PreferencesTest, TheApplicationIsActivatedBeforeTheWindowIsShown)
{
    // The fixture's window starts hidden, so visibility at activation shows when activation
    // happened.
    registered();
    std::vector<bool> visibleAtActivation;
    // Records the window's visibility each time the application is activated.
    fake.onActivate = [&] { visibleAtActivation.push_back(controller->outlets.window->isVisible()); };

    controller->showPreferences(nullptr);

    // Once, and while the window is not yet on screen, so that it comes up in front with the focus.
    EXPECT_EQ(visibleAtActivation, std::vector<bool>{false});
    EXPECT_TRUE(controller->outlets.window->isVisible());
    controller->outlets.window->hide();
}

// Only the version is stored and no data folder exists, so loading finds no location.
TEST_F(PreferencesTest, WithoutADataLocationTheWindowSaysSoAndShowsNoPath)
{
    fake.userDefaults().setValue(QStringLiteral("version"), ControllerVersion);
    // A path left over from earlier, which loading must clear.
    pathControl().setStringValue(QStringLiteral("/left/over"));

    controller->showPreferences(nullptr);

    EXPECT_EQ(fake.notificationSubtitles(), QStringList{DataFolderNotFound});
    EXPECT_TRUE(pathControl().stringValue().isEmpty());
    // Both the shown text and the URL are cleared, not just one of them.
    EXPECT_TRUE(pathControl().url().isEmpty());
}

TEST_F(PreferencesTest, ThePathControlShowsTheLocationStandardized)
{
    fake.userDefaults().setValue(QStringLiteral("version"), ControllerVersion);
    makeFolder(fake.home + QStringLiteral("/data"));
    // Worked example: "home//./data/" becomes "home/data". The doubled slash, the "." and the
    // trailing slash all go.
    fake.env.insert(QStringLiteral("TOLVANE_HOME"), fake.home + QStringLiteral("//./data/"));

    controller->showPreferences(nullptr);

    EXPECT_EQ(pathControl().stringValue(), fake.home + QStringLiteral("/data"));
    // The location exists, so there is no "not found" notification.
    EXPECT_TRUE(fake.notifications.empty());
}

// Stored values, with an invalid QVariant meaning the key is absent, and the check states each box
// should then show.
struct StoredChoices {
    const char* name;
    QVariant autoLoad;  // invalid: absent
    QVariant autoStart; // invalid: absent
    bool loadOnLoginChecked;
    bool startOnLoadChecked;
};

void PrintTo(const StoredChoices& row, std::ostream* os)
{
    *os << row.name;
}

class LoadChoicesTest : public PreferencesTest, public ::testing::WithParamInterface<StoredChoices> {};

TEST_P(LoadChoicesTest, SetsTheBoxesFromTheStoreAbsentMeaningYes)
{
    const StoredChoices& c = GetParam();
    registered(c.autoLoad, c.autoStart);
    // Whatever the boxes showed before, the store decides.
    loadOnLogin().setCheckState(c.loadOnLoginChecked ? Qt::Unchecked : Qt::PartiallyChecked);
    startOnLoad().setCheckState(c.startOnLoadChecked ? Qt::PartiallyChecked : Qt::Checked);

    controller->showPreferences(nullptr);

    EXPECT_EQ(loadOnLogin().checkState(), c.loadOnLoginChecked ? Qt::Checked : Qt::Unchecked);
    EXPECT_EQ(startOnLoad().checkState(), c.startOnLoadChecked ? Qt::Checked : Qt::Unchecked);
}

// Absent keys show checked boxes. Only a stored false shows an unchecked one.
INSTANTIATE_TEST_SUITE_P(
    Stores, LoadChoicesTest,
    ::testing::Values(StoredChoices{"BothAbsent", QVariant(), QVariant(), true, true},
                      StoredChoices{"BothTrue", true, true, true, true},
                      StoredChoices{"BothFalse", false, false, false, false},
                      StoredChoices{"LoadFalseStartAbsent", false, QVariant(), false, true},
                      StoredChoices{"LoadAbsentStartFalse", QVariant(), false, true, false}),
    [](const auto& row) { return std::string(row.param.name); });

// --- showing, Apply enabling and Discard

TEST_F(PreferencesTest, ShowingHidesTheSplashShowsTheWindowAndDisablesApply)
{
    registered();
    // The fixture starts with the splash visible, so hiding it is something showPreferences does.
    ASSERT_TRUE(controller->outlets.splash->isVisible());
    // Apply starts enabled, so that showing the window has to disable it.
    apply().setEnabled(true);

    controller->showPreferences(nullptr);

    EXPECT_FALSE(controller->outlets.splash->isVisible());
    EXPECT_TRUE(controller->outlets.window->isVisible());
    EXPECT_FALSE(apply().isEnabled());
    EXPECT_EQ(pathControl().stringValue(), dataFolder());
}

enum class EditKind { ChooseFolder, ClickOpenAtLogin, ClickStartOnOpen };

struct Edit {
    const char* name;
    EditKind kind;
};

void PrintTo(const Edit& row, std::ostream* os)
{
    *os << row.name;
}

class ApplyEnablingTest : public PreferencesTest, public ::testing::WithParamInterface<Edit> {};

// Any one of the three edits enables Apply, and the next showing disables it again without
// applying anything.
TEST_P(ApplyEnablingTest, AnEditEnablesApplyUntilTheNextShowing)
{
    registered();
    controller->showPreferences(nullptr);
    ASSERT_FALSE(apply().isEnabled());

    switch (GetParam().kind) {
    case EditKind::ChooseFolder:
        // Choosing through the control, as the user would, rather than setting its value directly.
        pathControl().choose(fake.folder.path());
        break;
    case EditKind::ClickOpenAtLogin:
        loadOnLogin().click();
        break;
    case EditKind::ClickStartOnOpen:
        startOnLoad().click();
        break;
    }
    EXPECT_TRUE(apply().isEnabled());

    controller->showPreferences(nullptr);
    EXPECT_FALSE(apply().isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Edits, ApplyEnablingTest,
                         ::testing::Values(Edit{"ChooseAFolder", EditKind::ChooseFolder},
                                           Edit{"ClickOpenAtLogin", EditKind::ClickOpenAtLogin},
                                           Edit{"ClickStartOnOpen", EditKind::ClickStartOnOpen}),
                         [](const auto& row) { return std::string(row.param.name); });

// The store holds yes and no, and every control is changed before Discard. Discard hides the
// window, stores nothing and launches no task. Reopening then shows the stored values and a
// disabled Apply.
TEST_F(PreferencesTest, DiscardThenReopenShowsTheStoredValuesAgain)
{
    registered(true, false);
    controller->showPreferences(nullptr);
    const QString other = fake.folder.filePath(QStringLiteral("other"));
    makeFolder(other);
    loadOnLogin().click();
    startOnLoad().click();
    pathControl().choose(other);
    const auto before = storeContents();

    discard().click();
    EXPECT_FALSE(controller->outlets.window->isVisible());
    EXPECT_EQ(storeContents(), before);
    EXPECT_TRUE(fake.tasks.empty());

    controller->showPreferences(nullptr);
    EXPECT_EQ(loadOnLogin().checkState(), Qt::Checked);
    EXPECT_EQ(startOnLoad().checkState(), Qt::Unchecked);
    EXPECT_EQ(pathControl().stringValue(), dataFolder());
    EXPECT_FALSE(apply().isEnabled());
}

// --- Apply

struct BoxStates {
    // The states the boxes are given, and the values Apply should then store.
    const char* name;
    Qt::CheckState loadOnLogin;
    Qt::CheckState startOnLoad;
    bool storedAutoLoad;
    bool storedAutoStart;
};

void PrintTo(const BoxStates& row, std::ostream* os)
{
    *os << row.name;
}

class ApplyChoicesTest : public PreferencesTest, public ::testing::WithParamInterface<BoxStates> {};

// The store first holds the opposite of what is expected, so the values checked afterwards can
// only have come from this Apply.
TEST_P(ApplyChoicesTest, StoresYesUnlessTheBoxIsOffAndFlushes)
{
    const BoxStates& c = GetParam();
    registered(!c.storedAutoLoad, !c.storedAutoStart);
    controller->showPreferences(nullptr);
    loadOnLogin().setCheckState(c.loadOnLogin);
    startOnLoad().setCheckState(c.startOnLoad);

    // A disabled button ignores click(), so Apply is enabled directly whatever the check-state
    // changes did to it.
    apply().setEnabled(true);
    apply().click();

    // The values must be correct in memory and, as checked below, in the file as well.
    EXPECT_EQ(fake.userDefaults().value(QStringLiteral("autoLoadOnLogin")).toBool(), c.storedAutoLoad);
    EXPECT_EQ(fake.userDefaults().value(QStringLiteral("autoStartOnLoad")).toBool(), c.storedAutoStart);
    const QString onDisk = storeFileText();
    const auto yesNo = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    EXPECT_TRUE(onDisk.contains(QStringLiteral("autoLoadOnLogin=") + yesNo(c.storedAutoLoad)))
        << onDisk.toStdString();
    EXPECT_TRUE(onDisk.contains(QStringLiteral("autoStartOnLoad=") + yesNo(c.storedAutoStart)))
        << onDisk.toStdString();
}

// Only Unchecked stores false. A partly checked box stores true.
INSTANTIATE_TEST_SUITE_P(Boxes, ApplyChoicesTest,
                         ::testing::Values(BoxStates{"OnOff", Qt::Checked, Qt::Unchecked, true, false},
                                           BoxStates{"OffOn", Qt::Unchecked, Qt::Checked, false, true},
                                           BoxStates{"BothOff", Qt::Unchecked, Qt::Unchecked, false, false},
                                           BoxStates{"MixedCountsAsOn", Qt::PartiallyChecked,
                                                     Qt::PartiallyChecked, true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Apply runs its steps in order: launch the stop, store the choices, run the login step with the
// window still open, then hide the window. Each hook takes a snapshot at one step to prove that
// order.
TEST_F(PreferencesTest, ApplyStopsFirstThenStoresThenRunsTheLoginStepThenHidesTheWindow)
{
    // With the executable in place, Apply can launch the stop task.
    installExecutable();
    registered(true, true);
    controller->showPreferences(nullptr);
    const QString chosen = fake.folder.filePath(QStringLiteral("chosen"));
    makeFolder(chosen);
    pathControl().choose(chosen);
    // The box was checked, so this click stores false.
    loadOnLogin().click();

    // When the stop is launched, nothing is stored yet.
    QVariant autoLoadAtStop;
    QStringList noticesAtStop;
    // Runs when the stop task is launched. At that point the store still holds the old true, and
    // only the Stopping notification has appeared.
    fake.onLaunch = [&](const TaskSpec&) {
        autoLoadAtStop = fake.userDefaults().value(QStringLiteral("autoLoadOnLogin"));
        noticesAtStop = fake.notificationSubtitles();
    };
    // When the login step sets the variable, everything is stored and the window is still open.
    QString storedAtLoginStep;
    bool windowOpenAtLoginStep = false;
    // Runs when the login step sets the variable. At that point the chosen location is already
    // stored.
    fake.systemAnswer = [&](const QString&) {
        storedAtLoginStep = fake.userDefaults().value(QStringLiteral("customTolvaneData")).toString();
        windowOpenAtLoginStep = controller->outlets.window->isVisible();
        return 0;
    };

    apply().click();

    ASSERT_EQ(fake.tasks.size(), 1u);
    // The one task launched is the server's stop command.
    EXPECT_TRUE(fake.tasks[0].commandLine().endsWith(QStringLiteral(" stop")));
    EXPECT_EQ(noticesAtStop, QStringList{Stopping});
    EXPECT_EQ(autoLoadAtStop.toBool(), true);

    EXPECT_EQ(storedAtLoginStep, chosen);
    EXPECT_TRUE(windowOpenAtLoginStep);
    ASSERT_EQ(fake.systemCommands.size(), 1);
    EXPECT_TRUE(fake.systemCommands[0].contains(chosen));
    EXPECT_EQ(fake.notificationSubtitles(),
              (QStringList{Stopping, settingNotice(chosen), successNotice(chosen)}));
    EXPECT_EQ(fake.userDefaults().value(QStringLiteral("autoLoadOnLogin")).toBool(), false);
    EXPECT_TRUE(storeFileText().contains(QStringLiteral("customTolvaneData=") + chosen));
    EXPECT_FALSE(controller->outlets.window->isVisible());
}

// Without the executable, Stopping is still shown but no task is launched. The rest of Apply still
// stores the choice and closes the window.
TEST_F(PreferencesTest, WithoutTheExecutableApplyLaunchesNoStopButStillSaves)
{
    registered(true, true);
    controller->showPreferences(nullptr);
    startOnLoad().click();

    apply().click();

    EXPECT_TRUE(fake.tasks.empty());
    EXPECT_EQ(fake.notificationSubtitles().value(0), Stopping);
    EXPECT_EQ(fake.userDefaults().value(QStringLiteral("autoStartOnLoad")).toBool(), false);
    EXPECT_FALSE(controller->outlets.window->isVisible());
}

// The chosen folder is deleted before Apply. The stored location stays as it was, with no alert,
// and the login step runs with that old location.
TEST_F(PreferencesTest, AChosenFolderThatIsGoneKeepsTheStoredLocationSilently)
{
    installExecutable();
    registered();
    controller->showPreferences(nullptr);
    const QString gone = fake.folder.filePath(QStringLiteral("chosen-then-removed"));
    makeFolder(gone);
    pathControl().choose(gone);
    ASSERT_TRUE(QDir(gone).removeRecursively());

    apply().click();

    EXPECT_EQ(fake.userDefaults().value(QStringLiteral("customTolvaneData")).toString(), dataFolder());
    EXPECT_TRUE(fake.alerts.empty());
    EXPECT_EQ(fake.notificationSubtitles(),
              (QStringList{Stopping, settingNotice(dataFolder()), successNotice(dataFolder())}));
    EXPECT_FALSE(controller->outlets.window->isVisible());
}

// A store whose file cannot be written. Root ignores permission bits, so the file is put under a regular
// file, and failing that in a folder made immutable. Empty when this system writes both all the same.
class UnwritableStoreTest : public PreferencesTest {
protected:
    // Removes the immutable flag again, so the folder can be deleted after the test.
    void TearDown() override
    {
        if (!m_immutable.isEmpty())
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_immutable});
    }

    // Whether a write in the folder fails, judged by the status QSettings reports after a sync.
    static bool refusesWrites(const QString& folder)
    {
        // A probe file of its own, so that its failed write is not shared with the store under test.
        QSettings probe(folder + QStringLiteral("/probe.ini"), QSettings::IniFormat);
        probe.setValue(QStringLiteral("probe"), 1);
        probe.sync();
        return probe.status() != QSettings::NoError;
    }

    // First tries a path under a regular file. If that still gets written, tries chattr +i on a
    // folder, which only succeeds with enough privilege. An empty result means both were written.
    QString unwritableFolder()
    {
        const QString underFile = fake.folder.filePath(QStringLiteral("a-file"));
        makeFile(underFile);
        if (refusesWrites(underFile))
            return underFile;
        const QString immutable = fake.folder.filePath(QStringLiteral("immutable"));
        makeFolder(immutable);
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), immutable}) == 0) {
            // Recorded before probing, so that TearDown clears the flag even when the probe was
            // written anyway.
            m_immutable = immutable;
            if (refusesWrites(immutable))
                return immutable;
        }
        return QString();
    }

private:
    QString m_immutable;
};

// Apply goes on after the save fails: it shows Stopping, CannotSave, and a notice that the login
// items were left alone. It runs no shell command and still closes the window.
TEST_F(UnwritableStoreTest, ApplySaysWhatItDidNotDoChangesNoLoginEntryAndClosesTheWindow)
{
    installExecutable();
    makeFolder(dataFolder());
    const QString folder = unwritableFolder();
    if (folder.isEmpty())
        GTEST_SKIP()
            << "no unwritable store here: a path under a regular file and an immutable folder were both "
               "written";
    fake.useStoreAt(folder + QStringLiteral("/preferences.ini"));
    // These values are set in memory only, because the file cannot be written.
    fake.userDefaults().setValue(QStringLiteral("version"), ControllerVersion);
    fake.userDefaults().setValue(QStringLiteral("customTolvaneData"), dataFolder());
    controller->showPreferences(nullptr);
    startOnLoad().click();

    apply().click();

    EXPECT_EQ(fake.notificationSubtitles(),
              (QStringList{Stopping, CannotSave,
                           QStringLiteral("Tolvane did not change your login items, because your preferences "
                                          "were not saved.")}));
    EXPECT_TRUE(fake.systemCommands.isEmpty());
    EXPECT_FALSE(controller->outlets.window->isVisible());
}

TEST_F(PreferencesTest, AFailedApplyLeavesTheNextApplyToSucceedOnItsOwn)
{
    // A regular file where the store's folder belongs: nothing can be written under it, not even by root.
    const QString storeFolder = fake.folder.filePath(QStringLiteral("store"));
    // registered() below syncs into this store as well, and that write fails too.
    makeFile(storeFolder);
    fake.useStoreAt(storeFolder + QStringLiteral("/preferences.ini"));
    registered();
    installExecutable();
    controller->showPreferences(nullptr);
    loadOnLogin().click();
    apply().click();
    // The first Apply failed to save, and this is the starting point for the second one.
    ASSERT_TRUE(fake.notificationSubtitles().contains(CannotSave));

    // The folder is there now: the next Apply writes, says nothing of a failure, and the file is right.
    ASSERT_TRUE(QFile::remove(storeFolder));
    makeFolder(storeFolder);
    // Earlier notifications are cleared, so only the second Apply's notifications are compared.
    fake.notifications.clear();
    const QString chosen = fake.folder.filePath(QStringLiteral("chosen"));
    makeFolder(chosen);
    controller->showPreferences(nullptr);
    pathControl().choose(chosen);
    apply().click();
    EXPECT_EQ(fake.notificationSubtitles(),
              (QStringList{Stopping, settingNotice(chosen), successNotice(chosen)}));
    // Reads the file afresh, independent of the store in memory.
    const QSettings written(storeFolder + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
    EXPECT_EQ(written.value(QStringLiteral("customTolvaneData")).toString(), chosen);
    // The false comes from the first Apply's click, and the version from registered(). Both had
    // been stored while the folder was missing, and they reach the file with this write.
    EXPECT_EQ(written.value(QStringLiteral("autoLoadOnLogin")).toBool(), false);
    EXPECT_EQ(written.value(QStringLiteral("version")).toString(), ControllerVersion);
}

} // namespace
} // namespace tolvane::testing
