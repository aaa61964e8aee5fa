#pragma once

// A tree of directories for a test to list and enter.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// Creates the directories (relative paths, parents first) below `base`.
inline void MakeDirectories(const QByteArray& base, const QStringList& paths) {
    for (const QString& path : paths)
        QDir(QFile::decodeName(base)).mkpath(path);
}
