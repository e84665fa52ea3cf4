#pragma once
// The program's data folder: the text lists, XML documents and other files shipped with the tool.
// A file name that is not absolute is taken relative to this folder.
//
// Default: the environment variable KVX_DATA_DIR when set (tests point it at the build's copy of
// data/), else <program folder>/data, else the installed <program folder>/../share/kvxtesttool/data.
// SetKvxDataDir overrides all of these (an empty text returns to the default).

#include <QString>

QString KvxDataDir();
void SetKvxDataDir(const QString& dir);

// The full path of a data file: an absolute name unchanged, any other name inside KvxDataDir().
QString ResolveDataFile(const QString& fileName);
