#include "file_replace.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

// Renames over an existing file as one step (QFile::rename refuses an existing target).
bool RenameOver(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Copies from to to and checks that every byte arrived.
bool CopyVerified(const QString& from, const QString& to) {
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) return false;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray buf;
    qint64 total = 0;
    for (;;) {
        buf = in.read(1 << 20);
        if (buf.isEmpty()) break;
        if (out.write(buf) != buf.size()) return false;
        total += buf.size();
    }
    if (in.error() != QFileDevice::NoError || !out.flush()) return false;
    out.close();
    if (out.error() != QFileDevice::NoError) return false;
    return total == in.size() && QFileInfo(to).size() == total;
}

struct TStaged {
    TFileMove Move;
    QString Temp;       // the source beside its target
    bool Renamed = false; // true: the source itself was moved; false: a copy
    QString Backup;     // the old target while the new one goes in
    bool Committed = false;
};

void RollBack(QList<TStaged>& staged) {
    for (int i = int(staged.size()) - 1; i >= 0; --i) {
        TStaged& s = staged[i];
        if (s.Committed) {
            // The target holds the source now: a moved source goes back to its place, a copy goes.
            if (s.Renamed)
                RenameOver(s.Move.To, s.Move.From);
            else
                QFile::remove(s.Move.To);
            if (!s.Backup.isEmpty()) RenameOver(s.Backup, s.Move.To);
            continue;
        }
        if (!s.Backup.isEmpty()) RenameOver(s.Backup, s.Move.To);
        if (s.Renamed)
            RenameOver(s.Temp, s.Move.From);
        else
            QFile::remove(s.Temp);
    }
}

} // namespace

QString UniqueSiblingName(const QString& target, const QString& tag) {
    for (int n = 0;; ++n) {
        const QString name = target + QLatin1Char('.') + tag + QString::number(n);
        if (!QFileInfo::exists(name)) return name;
    }
}

TFileReplaceResult ReplaceFiles(const QList<TFileMove>& moves) {
    TFileReplaceResult r;
    for (int i = 0; i < moves.size(); ++i) {
        if (!QFileInfo::exists(moves[i].From)) {
            r.Error = QStringLiteral("The file %1 does not exist.").arg(moves[i].From);
            return r;
        }
        if (QFileInfo(moves[i].To).isDir()) {
            r.Error = QStringLiteral("%1 is a folder.").arg(moves[i].To);
            return r;
        }
        if (QFileInfo(moves[i].From).absoluteFilePath() == QFileInfo(moves[i].To).absoluteFilePath()) {
            r.Error = QStringLiteral("The file %1 cannot be saved onto itself.").arg(moves[i].To);
            return r;
        }
        for (int j = 0; j < i; ++j)
            if (QFileInfo(moves[i].To).absoluteFilePath() == QFileInfo(moves[j].To).absoluteFilePath()) {
                r.Error = QStringLiteral("Two files cannot be saved as %1.").arg(moves[i].To);
                return r;
            }
    }
    QList<TStaged> staged;
    // 1. Every source beside its target.
    for (const TFileMove& m : moves) {
        TStaged s;
        s.Move = m;
        s.Temp = UniqueSiblingName(m.To, QStringLiteral("saving"));
        if (QFile::rename(m.From, s.Temp)) {
            s.Renamed = true;
        } else if (!CopyVerified(m.From, s.Temp)) {
            QFile::remove(s.Temp);
            RollBack(staged);
            r.Error = QStringLiteral("The file %1 cannot be written.").arg(m.To);
            return r;
        }
        staged.append(s);
    }
    // 2. The old targets step aside and the new ones take their names.
    for (TStaged& s : staged) {
        if (QFileInfo::exists(s.Move.To) || QFileInfo(s.Move.To).isSymLink()) {
            s.Backup = UniqueSiblingName(s.Move.To, QStringLiteral("old"));
            if (!QFile::rename(s.Move.To, s.Backup)) {
                s.Backup.clear();
                RollBack(staged);
                r.Error = QStringLiteral("The file %1 cannot be replaced.").arg(s.Move.To);
                return r;
            }
        }
        if (!QFile::rename(s.Temp, s.Move.To)) {
            RollBack(staged);
            r.Error = QStringLiteral("The file %1 cannot be replaced.").arg(s.Move.To);
            return r;
        }
        s.Committed = true;
    }
    // 3. Done: the old targets and the copied sources go.
    for (const TStaged& s : staged) {
        if (!s.Backup.isEmpty()) QFile::remove(s.Backup);
        if (!s.Renamed) QFile::remove(s.Move.From);
    }
    r.Ok = true;
    return r;
}
