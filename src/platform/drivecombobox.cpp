#include "platform/drivecombobox.h"

#include <QFile>
#include <QIcon>
#include <QStyle>

#include <climits>

#include <unistd.h>

namespace {

QIcon iconOf(const QStyle* style, VolumeKind kind) {
    switch (kind) {
    case VolumeKind::Removable:
        return style->standardIcon(QStyle::SP_DriveFDIcon);
    case VolumeKind::CdRom:
        return style->standardIcon(QStyle::SP_DriveCDIcon);
    case VolumeKind::Network:
        return style->standardIcon(QStyle::SP_DriveNetIcon);
    case VolumeKind::Ram:
        return style->standardIcon(QStyle::SP_ComputerIcon);
    case VolumeKind::Fixed:
        break;
    }
    // Outside the switch, so a value that matches no case gets the hard disk picture too.
    return style->standardIcon(QStyle::SP_DriveHDIcon);
}

} // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setIconSize(QSize(16, 16));
    SetVolumes(mountedVolumes());
    connect(this, &QComboBox::activated, this, [this] { emit Change(); });
}

void TDriveComboBox::SetVolumes(std::vector<Volume> volumes) {
    m_volumes = std::move(volumes);
    clear();
    for (const Volume& volume : m_volumes)
        addItem(iconOf(style(), volume.kind), RowText(volume));
    char current[PATH_MAX];
    // getcwd fails when, for instance, the directory was removed; an empty path is looked up then.
    ShowVolumeOf(getcwd(current, sizeof current) ? QByteArray(current) : QByteArray());
}

void TDriveComboBox::ShowVolumeOf(const QByteArray& directory) {
    SetDrive(QByteArray::fromStdString(volumeRootOf(m_volumes, directory.toStdString())));
}

QByteArray TDriveComboBox::Drive() const {
    const int row = currentIndex();
    if (row < 0 || row >= static_cast<int>(m_volumes.size()))
        return {};
    return QByteArray::fromStdString(m_volumes[row].root);
}

void TDriveComboBox::SetDrive(const QByteArray& root) {
    const std::string wanted = root.toStdString();
    for (size_t row = 0; row < m_volumes.size(); ++row) {
        if (m_volumes[row].root == wanted) {
            setCurrentIndex(static_cast<int>(row));
            return;
        }
    }
    // With no matching root the selection is cleared, and Drive returns an empty array.
    setCurrentIndex(-1);
}

QString TDriveComboBox::RowText(const Volume& volume) {
    const QString root = QFile::decodeName(volume.root.c_str());
    const QString name = QFile::decodeName(volume.name.c_str()).toLower();
    switch (volume.kind) {
    case VolumeKind::Removable:
        return root;
    case VolumeKind::Network:
        return QStringLiteral("%1 %2").arg(root, name);
    default:
        // Root "/data" with name "DISK" gives "/data [disk]"; the root keeps its case because
        // paths are case-sensitive.
        return QStringLiteral("%1 [%2]").arg(root, name);
    }
}
