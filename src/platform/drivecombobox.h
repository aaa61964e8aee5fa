#pragma once

#include "platform/volumes.h"

#include <QByteArray>
#include <QComboBox>
#include <QString>

#include <vector>

// The drive box: a drop-down list, not editable, with one row for each
// mounted volume of a real file system, in mount-point order. A removable
// volume shows its root alone, a fixed, CD or RAM volume its root and
// "[label]", a network volume its root and its remote source; each with a
// picture of its kind. At creation it selects the volume of the process's
// current directory.
class TDriveComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit TDriveComboBox(QWidget* parent);

    // Replaces the rows and selects the volume of the current directory.
    void SetVolumes(std::vector<Volume> volumes);
    const std::vector<Volume>& Volumes() const { return m_volumes; }

    // The root of the picked volume (the file system's bytes); empty when no
    // row is picked.
    QByteArray Drive() const;
    // Selects the row of the volume with this root; reports no change.
    void SetDrive(const QByteArray& root);
    // Selects the row of the volume that holds `directory`; reports no
    // change.
    void ShowVolumeOf(const QByteArray& directory);

    // The text of a volume's row; names are shown in lower case.
    static QString RowText(const Volume& volume);

  signals:
    // The user picked a row.
    void Change();

  private:
    std::vector<Volume> m_volumes;
};
