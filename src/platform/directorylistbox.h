#pragma once

#include <QListWidget>
#include <QString>

// The directory list: the root, the path down to the open directory, the
// open directory and its subdirectories. Its open directory is the process's
// current directory once the user has entered one.
class TDirectoryListBox : public QListWidget {
    Q_OBJECT
  public:
    explicit TDirectoryListBox(QWidget* parent);
    // The open directory: a full path without a trailing "/" except at "/".
    QString Directory() const { return m_directory; }

  private:
    QString m_directory;
};
