/*
 * Tests the command line for options and restarts the program.
 */
#include "app_params.h"

#include <QCoreApplication>
#include <QProcess>

namespace {
// Strips one prefix: "--x", "-x" and "/x" all give "x". A word without a prefix comes back
// unchanged, which is how ParamExists tells options from bare words.
QString OptionName(const QString& s) {
    if (s.startsWith(QLatin1String("--"))) return s.mid(2);
    if (s.startsWith(QLatin1Char('/')) || s.startsWith(QLatin1Char('-'))) return s.mid(1);
    return s;
}
} // namespace

bool ParamExists(const QStringList& arguments, const QString& text) {
    const QString want = OptionName(text);
    // A text that is only a prefix, such as "--", never matches.
    if (want.isEmpty()) return false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // A bare word is not an option: "translate" alone does not count, only "/translate" or "--translate".
        if (a == OptionName(a)) continue;
        if (OptionName(a).compare(want, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool ParamExists(const QString& text) { return ParamExists(QCoreApplication::arguments(), text); }

bool RestartApplication(const QStringList& parameters, int exitCode) {
    // The current process is asked to end only after the new one has started. exit() ends the
    // event loop rather than returning at once.
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), parameters)) return false;
    QCoreApplication::exit(exitCode);
    return true;
}
