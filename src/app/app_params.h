#pragma once
// Command-line tests and restarting the program.

#include <QString>
#include <QStringList>

// True when one of the parameters (arguments[0], the program, excluded) names the option `text`,
// ignoring case. Both spellings are accepted for either form of `text`: "/Translate" and
// "--translate" (also "-translate").
bool ParamExists(const QStringList& arguments, const QString& text);
// The same for the running program's arguments.
bool ParamExists(const QString& text);

// Starts the program file again with the given parameters (detached) and asks the event loop to
// end with exitCode. Returns false when the new process could not be started (nothing ends then).
bool RestartApplication(const QStringList& parameters, int exitCode = 1);
