// The run's side of a prompt that cannot converse (the macOS one): one prompt, then the administrator mode
// once a step, each step's word handed over in a file, each run's answer read from the prompt's output. A
// stand-in for the prompt's script does in the shell what that script does, and runs the real tool's
// administrator mode as the test's second user (as this user when the test is not root) over a product
// folder of that user's: nothing here removes files as root.
#include "Administrator.h"
#include "FileIdentity.h"
#include "Log.h"
#include "OtherUser.h"
#include "Programs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolvane::uninstall {
namespace {

// The prompt's script: waits (bounded) for each step's file, gives the mode the request and the step's own
// words, and writes the run's output and "exit STATUS" on its standard error; an unknown step ends it.
// With "cancel" in the sandbox the prompt is cancelled at its first step.
//   script TOOL REQUEST LAST-REQUEST STEP-FILE LOOKS SANDBOX [PREFIX...]
constexpr char PromptScript[] = R"sh(#!/bin/sh
tool=$1 request=$2 last=$3 step=$4 looks=$5 sandbox=$6
shift 6
while :; do
    i=0
    while [ ! -e "$step" ] && [ "$i" -lt "$looks" ]; do sleep 0.2; i=$((i + 1)); done
    word=$(cat "$step" 2>/dev/null)
    rm -f "$step"
    if [ -e "$sandbox/cancel" ]; then echo "execution error: User canceled. (-128)" >&2; exit 1; fi
    case $word in
        check) words=pause ;;
        remove) words='remove
pause' ;;
        finish) words='remove
finish'; request=$last ;;
        *) exit 0 ;;
    esac
    echo "$word" >>"$sandbox/steps"
    output=$(printf '%s%s\n' "$request" "$words" | "$@" "$tool" --remove-as-administrator; echo "exit $?")
    printf '%s\n' "$output" >&2
done
)sh";

class Lines : public Log {
public:
    void line(const QString& text) override { lines.append(text); }
    bool has(const QString& part) const { return !lines.filter(part).isEmpty(); }
    QStringList lines;
};

class AdministratorSteps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        const QDir sandbox(m_sandbox.path());
        // The mode's user reaches the sandbox, and only what the test makes theirs is theirs.
        QFile::setPermissions(sandbox.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup);
        m_tool = sandbox.filePath(QStringLiteral("Tolvane_Uninstall.tool"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_UNINSTALL_TOOL_PATH), m_tool));
        m_script = sandbox.filePath(QStringLiteral("prompt"));
        QFile script(m_script);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(PromptScript);
        script.close();
        // The product folder in a folder of the mode's user, who removes it last.
        const QString prefix = sandbox.filePath(QStringLiteral("prefix"));
        m_product = prefix + QStringLiteral("/product");
        ASSERT_TRUE(QDir().mkpath(m_product + QStringLiteral("/lib")));
        for (const char* name : {"lib/libtolvane.so", ".tolvane-product", "Tolvane_Uninstall.tool"}) {
            QFile file(m_product + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x\n");
        }
        if (const auto other = testing::otherUser(nullptr)) {
            ASSERT_EQ(testing::runProgram(QStringLiteral("chown"),
                                          {QStringLiteral("-R"),
                                           QStringLiteral("%1:%2").arg(other->uid).arg(other->gid), prefix}),
                      0);
            m_prefix = other->command(QStringLiteral("env"), {}).mid(0, 4);
        } else {
            ASSERT_NE(::geteuid(), 0u) << "as root the mode runs as the second user, which could not be made";
        }
    }

    std::vector<Action> plan() const
    {
        const QString marker = m_product + QStringLiteral("/.tolvane-product");
        const QString tool = m_product + QStringLiteral("/Tolvane_Uninstall.tool");
        Action product{Action::Kind::AdminRemove, m_product, {}, {}};
        product.identity = entryIdentityOf(m_product);
        product.keep = {QStringLiteral(".tolvane-product"), QStringLiteral("Tolvane_Uninstall.tool")};
        std::vector<Action> actions{product};
        for (const QString& path : {marker, tool, m_product}) {
            Action last{Action::Kind::AdminRemove, path, {}, {}};
            last.identity = entryIdentityOf(path);
            last.last = true;
            actions.push_back(last);
        }
        return actions;
    }

    Prompt prompt() const
    {
        Prompt prompt;
        prompt.converses = false;
        prompt.command = [](const QStringList&, QString* missing) {
            *missing = QStringLiteral("this prompt does not converse");
            return std::optional<Command>();
        };
        const QString script = m_script;
        const QString sandbox = m_sandbox.path();
        const QStringList prefix = m_prefix;
        prompt.steps = [=](const QString& tool, const QByteArray& request, const QByteArray& lastRequest,
                           const QString& stepFile, QString*) {
            return std::optional<Command>(Command{QStringLiteral("/bin/sh"),
                                                  QStringList{script, tool, QString::fromLatin1(request),
                                                              QString::fromLatin1(lastRequest), stepFile,
                                                              QStringLiteral("3000"), sandbox} +
                                                      prefix,
                                                  false});
        };
        return prompt;
    }

    QString steps() const
    {
        QFile file(m_sandbox.filePath(QStringLiteral("steps")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
    bool exists(const QString& name) const { return QFileInfo::exists(m_product + QLatin1Char('/') + name); }

    QTemporaryDir m_sandbox;
    QString m_tool;
    QString m_script;
    QString m_product;
    // setpriv and its options, when the mode runs as the second user.
    QStringList m_prefix;
    Lines m_log;
};

TEST_F(AdministratorSteps, OnePromptThenEachStepAndTheToolAndItsMarkerLast)
{
    AdministratorStep admin(plan(), std::nullopt, m_tool, prompt(), m_log);
    ASSERT_TRUE(admin.open()) << m_log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(exists(QStringLiteral("lib/libtolvane.so"))) << "the check removed something";

    ASSERT_TRUE(admin.remove()) << m_log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(exists(QStringLiteral("lib")));
    EXPECT_TRUE(exists(QStringLiteral(".tolvane-product")));
    EXPECT_TRUE(exists(QStringLiteral("Tolvane_Uninstall.tool")));

    ASSERT_TRUE(admin.finish()) << m_log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_product));
    EXPECT_EQ(steps(), QStringLiteral("check\nremove\nfinish"));
    EXPECT_TRUE(m_log.has(QStringLiteral("removed %1 with administrator rights").arg(m_product)));
}

TEST_F(AdministratorSteps, ACancelledPromptChangesNothing)
{
    QFile(m_sandbox.filePath(QStringLiteral("cancel"))).open(QIODevice::WriteOnly);
    AdministratorStep admin(plan(), std::nullopt, m_tool, prompt(), m_log);
    EXPECT_FALSE(admin.open());
    EXPECT_TRUE(exists(QStringLiteral("lib/libtolvane.so")));
    EXPECT_TRUE(exists(QStringLiteral("Tolvane_Uninstall.tool")));
    EXPECT_TRUE(m_log.has(QStringLiteral("nothing was changed, and the uninstall can run again")));
    EXPECT_TRUE(m_log.has(QStringLiteral("User canceled")))
        << m_log.lines.join(QLatin1Char('\n')).toStdString();
}

// A step's run that refuses ends without its answer: the step fails then, and the run does not wait for
// an answer that cannot come.
TEST_F(AdministratorSteps, AStepWhoseRunRefusesFailsAtOnce)
{
    AdministratorStep admin(plan(), std::nullopt, m_tool, prompt(), m_log);
    ASSERT_TRUE(admin.open()) << m_log.lines.join(QLatin1Char('\n')).toStdString();
    // The product folder replaced after the prompt: no longer the one planned.
    const QString moved = m_product + QStringLiteral(".before");
    ASSERT_TRUE(QDir().rename(m_product, moved));
    ASSERT_TRUE(QDir().mkpath(m_product + QStringLiteral("/lib")));

    EXPECT_FALSE(admin.remove());
    EXPECT_TRUE(QFileInfo::exists(moved + QStringLiteral("/lib/libtolvane.so")));
    EXPECT_TRUE(exists(QStringLiteral("lib")));
    EXPECT_TRUE(m_log.has(QStringLiteral("refusing the product path")))
        << m_log.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(steps(), QStringLiteral("check\nremove"));
}

} // namespace
} // namespace tolvane::uninstall
