// Standard error and syslog; the text is passed as an argument, never as a format.
#include "Log.h"

#include "common/NameBytes.h"
#include "uninstall/UninstallTool.h"

#include <cstdio>
#include <syslog.h>

namespace tolvane::uninstall {

namespace {

const QByteArray& ident()
{
    // syslog keeps the ident's address: it lives as long as the program.
    static const QByteArray ident = UninstallLogIdent.toUtf8();
    static const bool opened = [] {
        openlog(ident.constData(), LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    return ident;
}

} // namespace

void systemLogLine(const QString& text)
{
    ident();
    syslog(LOG_NOTICE, "%s", escapedName(text).toUtf8().constData());
}

void Log::line(const QString& text)
{
    // One line each, and two different names never alike: every control character, every byte that is
    // not UTF-8 and the backslash are escaped (the log's own words have none of them).
    const QByteArray bytes = escapedName(text).toUtf8();
    const QByteArray& name = ident();
    syslog(LOG_NOTICE, "%s", bytes.constData());
    std::fprintf(stderr, "%s: %s\n", name.constData(), bytes.constData());
    std::fflush(stderr);
}

} // namespace tolvane::uninstall
