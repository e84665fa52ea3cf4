#pragma once
// Saving a log by moving its working files to the names the user chose, without ever losing a file:
// every source is first brought beside its target under a temporary name (renamed, or copied and
// checked when the target lies on another file system), and only when all of them are there do the
// targets get replaced. On any failure the targets stay as they were and the sources are back where
// they were, so the caller can go on writing them.

#include <QList>
#include <QString>

struct TFileMove {
    QString From;
    QString To;
};

struct TFileReplaceResult {
    bool Ok = false;
    QString Error; // why it failed, naming the file
};

// Moves each From to its To as one step (see above). A From that is missing, or two moves to the same
// target, fail at once. Files of the same name as a target are replaced.
TFileReplaceResult ReplaceFiles(const QList<TFileMove>& moves);

// A name beside target that no file has yet (target + "." + tag + a number).
QString UniqueSiblingName(const QString& target, const QString& tag);
