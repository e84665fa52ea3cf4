// Saving and loading the bus traffic log: the temporary pair of files is moved to the chosen name,
// a saved pair is shown read-only. Logging only ever writes into the temporary files.
#include "traffic_log.h"

#include "file_replace.h"

#include <QFile>
#include <QFileInfo>

// Replaces the extension of the last path component and keeps the directory part as written:
// "logs/a.b.trf" with ".tre" gives "logs/a.b.tre", and "log" gives "log.tre". A leading dot does
// not start an extension, so ".trf" gives ".trf.tre".
QString TKVXTrafficLog::SiblingName(const QString& name, const QString& ext) {
    const QFileInfo fi(name);
    const QString file = fi.fileName();
    const int dot = int(file.lastIndexOf(QLatin1Char('.')));
    const QString stem = dot > 0 ? file.left(dot) : file;
    const QString dir = name.left(name.size() - file.size());
    return dir + stem + ext;
}

QString TKVXTrafficLog::FileNameProblem(const QString& name, bool forLoad) {
    if (name.isEmpty()) return QStringLiteral("No file name was given.");
    // The extension is compared in lower case, so "X.TRE" is refused as well. An empty result
    // means the name can be used.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("tre"))
        return forLoad ? QStringLiteral("%1 is the edges file of a KVX traffic log.\rPlease choose its traffic file.")
                             .arg(name)
                       : QStringLiteral("%1 cannot be used: the edges file of the log takes the extension "
                                        "\".tre\".")
                             .arg(name);
    // Only saving refuses ".trt", because a successful save deletes the ".trt" sibling of the
    // chosen name.
    if (!forLoad && suffix == QLatin1String("trt"))
        return QStringLiteral("%1 cannot be used: a file with the extension \".trt\" is deleted when saving.")
            .arg(name);
    return QString();
}

bool TKVXTrafficLog::SaveKVXTraffic(const QString& name) {
    FLastFileError = FileNameProblem(name, false);
    if (!FLastFileError.isEmpty()) return false;
    if (!FMenuLogging) {
        FLastFileError = QStringLiteral("Only a log being recorded can be saved.");
        return false;
    }
    const bool wasLogging = FViewMode == vmLogView;
    if (wasLogging) WriteOpenSendCycle();
    // Closing flushes the buffered appends and releases both handles before the files are moved.
    FTrafficFile.Close();
    FEdgesFile.Close();
    const QString edgesName = SiblingName(name, QStringLiteral(".tre"));
    const TFileReplaceResult moved =
        ReplaceFiles({{TrafficFileName(), name}, {EdgesFileName(), edgesName}});
    if (!moved.Ok) {
        FLastFileError = moved.Error;
        // Logging goes on where it was.
        OpenLogFiles();
        return false;
    }
    const QString spare = SiblingName(name, QStringLiteral(".trt"));
    // The ".trt" sibling is removed unless its name is one of the two files just written.
    if (spare != name && spare != edgesName && QFileInfo::exists(spare)) QFile::remove(spare);
    FTrafficFile.Name = name;
    FEdgesFile.Name = edgesName;
    // The saved pair is shown read-only; a missing or headerless edges file only sets
    // FEdgesMissing, the save still succeeds.
    FTrafficFile.OpenReadOnly();
    FEdgesFile.OpenReadOnly();
    FEdgesMissing = !FEdgesFile.HeaderValid();
    FViewMode = vmFileView;
    FChanged = false;
    FActState = acNone;
    FActIndex = -1;
    MenuMode(false);
    // A running search is connected to LogReset and ends with it.
    emit LogReset();
    return true;
}

bool TKVXTrafficLog::LoadKVXTraffic(const QString& name) {
    FLastFileError = FileNameProblem(name, true);
    if (!FLastFileError.isEmpty()) return false;
    {
        // The file is looked at before the log lets go of what it shows.
        QFile probe(name);
        if (!probe.open(QIODevice::ReadOnly)) {
            FLastFileError = QStringLiteral("%1 cannot be opened:\r%2").arg(name, probe.errorString());
            return false;
        }
        // Only the 23 header bytes are compared here; the entries behind them are not checked.
        if (probe.read(TrafficFileHeader) != TrafficFileHeaderBytes()) {
            FLastFileError = QStringLiteral("%1 is not a KVX traffic file.").arg(name);
            return false;
        }
    }
    if (FViewMode == vmLogView) WriteOpenSendCycle();
    FTrafficFile.Close();
    FEdgesFile.Close();
    FTrafficFile.Name = name;
    FEdgesFile.Name = SiblingName(name, QStringLiteral(".tre"));
    if (!FTrafficFile.OpenReadOnly()) {
        FLastFileError = QStringLiteral("%1 cannot be opened:\r%2").arg(name, FTrafficFile.LastError());
        // Back to the temporary log, as it was.
        FTrafficFile.Name = TrafficFileName();
        FEdgesFile.Name = EdgesFileName();
        OpenLogFiles();
        return false;
    }
    FEdgesFile.OpenReadOnly();
    // The traffic file alone is enough to load: an edges file that is absent or has no valid
    // header is only flagged.
    FEdgesMissing = !FEdgesFile.IsOpen() || !FEdgesFile.HeaderValid();
    FViewMode = vmFileView;
    FActState = acNone;
    FActIndex = -1;
    MenuMode(false);
    emit LogReset();
    return true;
}
