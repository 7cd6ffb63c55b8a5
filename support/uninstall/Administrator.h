// The administrator step: the tool itself, run with administrator rights in a fixed mode, removes what the
// plan handed it and nothing else. It reads the planned entries with their identities from its standard
// input (never from the environment or a file), reaches each by descriptor, refuses any that is no longer
// the planned one or is a system folder, and removes them without leaving their file system. The tool and
// its marker it removes only when the user's part of the uninstall has finished, so that a run that fails
// can always be run again.
//
// The conversation, one line each way at a time:
//   user -> administrator  "tolvane-uninstall-administrator 1", then one line an entry:
//                            "now DEVICE INODE PATH [KEEP...]" (removed on "remove", but for the names
//                            KEEP in it) or "last DEVICE INODE PATH" (removed on "finish"), and at most
//                            one "package NAME" (the package this program came with, removed on
//                            "finish" after the "last" entries), then "end";
//                          later "remove", and at the end "finish".
//   administrator -> user  "log TEXT" for each of its log lines; "ready" when every entry was found as
//                          planned; "removed" when the "now" entries are gone; "finished" when the "last"
//                          ones are too.
// Paths, names and texts are their bytes in hexadecimal. The end of the input before a word ends the
// administrator mode at once, with nothing more removed.
#pragma once

#include "Plan.h"
#include "Platform.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane::uninstall {

class Log;

// How long the administrator step may take with its prompt, and how long either side waits for the other.
constexpr std::chrono::minutes AdministratorLimit{10};

// The option that starts the tool in its administrator mode; it takes no other argument.
inline constexpr char AdministratorOption[] = "--remove-as-administrator";

// The administrator mode over the descriptors in and out; answers the exit status.
int runAdministratorMode(int in, int out);

// How the system asks for administrator rights (see Platform.h): a prompt that converses gives the
// administrator mode the run's own input and output; one that does not runs the mode once a step.
struct Prompt {
    bool converses = true;
    std::function<std::optional<Command>(const QStringList& command, QString* missing)> command;
    std::function<std::optional<Command>(const QString& tool, const QByteArray& request,
                                         const QByteArray& lastRequest, const QString& stepFile,
                                         QString* missing)>
        steps;
};
Prompt systemPrompt(const QProcessEnvironment& environment);

// The conversation's first part: the removals (AdminRemove actions, each with its identity), the package
// and "end".
QByteArray administratorRequest(const std::vector<Action>& removals, const std::optional<QString>& package);

// The user's side of the administrator step: one prompt for the whole of it.
class AdministratorStep {
public:
    AdministratorStep(const std::vector<Action>& removals, const std::optional<QString>& package,
                      const QString& tool, Prompt prompt, Log& log);
    // Ends the conversation: an administrator mode that was not told "finish" leaves the tool and its
    // marker where they are.
    ~AdministratorStep();
    AdministratorStep(const AdministratorStep&) = delete;
    AdministratorStep& operator=(const AdministratorStep&) = delete;

    // Asks for the rights and waits until the administrator mode has found every entry as planned; false
    // when the prompt was cancelled or an entry refused (nothing is changed then).
    bool open();
    // Removes the entries of the product but the tool and its marker; false when it could not.
    bool remove();
    // Removes the tool, its marker and their folder, or the package; false when it could not.
    bool finish();

private:
    bool start(const Command& admin);
    // Tells the administrator mode the word and waits for its answer.
    bool step(const QByteArray& word, const QByteArray& answer);
    bool say(const QByteArray& word);
    bool await(const QByteArray& word);
    void handle(const QByteArray& line, const QByteArray& word, bool* found);
    void end();

    QByteArray m_request;
    // The request for the last step alone, for a prompt that runs the mode once a step.
    QByteArray m_lastRequest;
    QString m_tool;
    QString m_asking;
    Prompt m_prompt;
    Log& m_log;
    QProcess m_process;
    // Where the next step's word is handed to a prompt that runs the mode once a step.
    std::unique_ptr<QTemporaryDir> m_steps;
    QDeadlineTimer m_deadline;
    // The run of the mode for the step under way ended without its answer.
    bool m_stepEnded = false;
    // What a prompt that runs the mode once a step said besides the mode's answers.
    QStringList m_said;
    bool m_started = false;
    bool m_ended = false;
    bool m_removed = false;
    bool m_finished = false;
};

} // namespace tolvane::uninstall
