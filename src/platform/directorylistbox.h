#pragma once

#include "platform/volumes.h"

#include <QByteArray>
#include <QList>
#include <QListWidget>

class QKeyEvent;

#include <vector>

// The directory list: the root "/", one row for each directory on the path
// down to the open directory, the open directory (marked current), then its
// subdirectories sorted without regard to case, hidden ones left out; rows
// indented by depth. A double-click enters a row's directory, and so does
// Space, so that the keyboard alone reaches every directory; a single click
// or the arrow keys only move the highlight, and Enter is left to the window
// (it presses the window's OK).
//
// Entering makes the directory the process's current directory, so the open
// directory is the current one once the user has entered any.
//
// Paths and names are the file system's bytes, which need not be UTF-8;
// they are decoded only to be shown.
class TDirectoryListBox : public QListWidget {
    Q_OBJECT
  public:
    enum RowKind { RootRow, PathRow, CurrentRow, SubdirectoryRow };

    // Opens the process's current directory, without entering it.
    explicit TDirectoryListBox(QWidget* parent);

    // The open directory: a full path without a trailing "/" except at "/".
    const QByteArray& Directory() const { return m_directory; }
    // Enters `directory`: makes it the current directory, reads the current
    // directory back as the open one and rebuilds the rows, highlighting the
    // open directory. A failure leaves rows and current directory as they
    // were and throws an Exception with the system's reason.
    void SetDirectory(const QByteArray& directory);

    // The volumes that Drive and SetDrive know; the mounted ones at first.
    void SetVolumes(std::vector<Volume> volumes) { m_volumes = std::move(volumes); }
    // The root of the volume the open directory lies on.
    QByteArray Drive() const;
    // Enters `root` unless the open directory already lies on that volume.
    void SetDrive(const QByteArray& root);

    // What a double-click on the row does: enters its directory; nothing on
    // the current row.
    void EnterRow(int row);
    RowKind Kind(int row) const;
    QByteArray RowDirectory(int row) const;

  signals:
    // A directory was entered: Directory() is the new open directory.
    void Entered();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void rebuild(const QByteArray& directory, const QList<QByteArray>& subdirectories);

    QByteArray m_directory;
    std::vector<Volume> m_volumes;
};
