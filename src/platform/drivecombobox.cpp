#include "platform/drivecombobox.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStyle>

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
    return style->standardIcon(QStyle::SP_DriveHDIcon);
}

} // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setIconSize(QSize(16, 16));
    SetVolumes(MountedVolumes());
    connect(this, &QComboBox::activated, this, [this] { emit Change(); });
}

void TDriveComboBox::SetVolumes(std::vector<Volume> volumes) {
    m_volumes = std::move(volumes);
    clear();
    for (const Volume& volume : m_volumes)
        addItem(iconOf(style(), volume.kind), RowText(volume));
    const std::string current = QFile::encodeName(QDir::currentPath()).toStdString();
    SetDrive(QFile::decodeName(VolumeRootOf(m_volumes, current).c_str()));
}

QString TDriveComboBox::Drive() const {
    const int row = currentIndex();
    if (row < 0 || row >= static_cast<int>(m_volumes.size()))
        return {};
    return QFile::decodeName(m_volumes[row].root.c_str());
}

void TDriveComboBox::SetDrive(const QString& root) {
    const std::string wanted = QFile::encodeName(root).toStdString();
    for (size_t row = 0; row < m_volumes.size(); ++row) {
        if (m_volumes[row].root == wanted) {
            setCurrentIndex(static_cast<int>(row));
            return;
        }
    }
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
        return QStringLiteral("%1 [%2]").arg(root, name);
    }
}
