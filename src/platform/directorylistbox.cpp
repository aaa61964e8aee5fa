#include "platform/directorylistbox.h"

#include "core/exception.h"
#include "platform/application.h"
#include "platform/fileerror.h"
#include "platform/volumes.h"

#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The design's item height.
constexpr int kItemHeight = 16;
// How far each level of depth moves a row to the right.
constexpr int kIndent = 8;

constexpr int kKindRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kDepthRole = Qt::UserRole + 2;

[[noreturn]] void fail(int error) {
    throw Exception(fileErrorText(error));
}

QByteArray currentDirectory() {
    // getcwd gives the physical path, with no trailing "/" except at "/".
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer))
        fail(errno);
    return QByteArray(buffer);
}

// The subdirectories of the current directory, hidden (dot) ones left out,
// sorted without regard to case. A directory that may be entered but not
// read fails here.
QList<QByteArray> readSubdirectories() {
    DIR* dir = opendir(".");
    if (!dir)
        fail(errno);
    QList<QByteArray> names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') {
            bool directory = entry->d_type == DT_DIR;
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                struct stat status;
                directory =
                    fstatat(dirfd(dir), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
            }
            if (directory)
                names.append(QByteArray(entry->d_name));
        }
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    if (error != 0)
        fail(error);
    // In the order of the names as shown; names that show alike keep the
    // order of their bytes.
    std::sort(names.begin(), names.end(), [](const QByteArray& a, const QByteArray& b) {
        const int order = QFile::decodeName(a).compare(QFile::decodeName(b), Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

// chdir says ENOENT both for a directory that is gone and for a path whose
// parent is gone; the second is a path that names nothing valid.
int entryError(int error, const QByteArray& target) {
    if (error != ENOENT)
        return error;
    const int slash = target.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : target.left(slash);
    struct stat status;
    if (stat(parent.constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return ENOTDIR;
    return ENOENT;
}

QIcon currentIcon(const QStyle* style) {
    // The open folder with a dark mark in its corner, which stays visible
    // on the highlighted row too.
    QPixmap pixmap = style->standardIcon(QStyle::SP_DirOpenIcon).pixmap(kItemHeight, kItemHeight);
    QPainter painter(&pixmap);
    const int side = pixmap.width() / 2;
    painter.setPen(Qt::white);
    painter.setBrush(Qt::black);
    painter.drawRect(pixmap.width() - side, pixmap.height() - side, side - 1, side - 1);
    return QIcon(pixmap);
}

// Draws a row moved right by its depth, in rows of the design's height.
class IndentingDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem moved(option);
        moved.rect.setLeft(option.rect.left() + index.data(kDepthRole).toInt() * kIndent);
        QStyledItemDelegate::paint(painter, moved, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width() + index.data(kDepthRole).toInt() * kIndent, kItemHeight};
    }
};

} // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new IndentingDelegate(this));
    setUniformItemSizes(true);
    setIconSize(QSize(kItemHeight, kItemHeight));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The list opens where the process stands; an unreadable start
    // directory shows no subdirectories rather than failing the window.
    m_volumes = mountedVolumes();
    QByteArray directory("/");
    QList<QByteArray> subdirectories;
    try {
        directory = currentDirectory();
        subdirectories = readSubdirectories();
    } catch (const Exception&) {
    }
    rebuild(directory, subdirectories);
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const int clicked = row(item);
        Application->Dispatch([this, clicked] { EnterRow(clicked); });
    });
}

void TDirectoryListBox::SetDirectory(const QByteArray& target) {
    // Held so that a failed listing can put the current directory back even
    // if its path has changed meanwhile; O_PATH needs no read permission.
    const int previous = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (previous < 0)
        fail(errno);
    if (chdir(target.constData()) != 0) {
        const int error = entryError(errno, target);
        ::close(previous);
        fail(error);
    }
    try {
        const QByteArray opened = currentDirectory();
        rebuild(opened, readSubdirectories());
    } catch (...) {
        // Nothing sensible is left to do if even the way back fails.
        [[maybe_unused]] const int back = fchdir(previous);
        ::close(previous);
        throw;
    }
    ::close(previous);
    emit Entered();
}

QByteArray TDirectoryListBox::Drive() const {
    return QByteArray::fromStdString(volumeRootOf(m_volumes, m_directory.toStdString()));
}

void TDirectoryListBox::SetDrive(const QByteArray& root) {
    if (Drive() != root)
        SetDirectory(root);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const int highlighted = currentRow();
        Application->Dispatch([this, highlighted] { EnterRow(highlighted); });
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TDirectoryListBox::EnterRow(int row) {
    if (row < 0 || row >= count() || Kind(row) == CurrentRow)
        return;
    SetDirectory(RowDirectory(row));
}

TDirectoryListBox::RowKind TDirectoryListBox::Kind(int row) const {
    return static_cast<RowKind>(item(row)->data(kKindRole).toInt());
}

QByteArray TDirectoryListBox::RowDirectory(int row) const {
    return item(row)->data(kPathRole).toByteArray();
}

void TDirectoryListBox::rebuild(const QByteArray& directory,
                                const QList<QByteArray>& subdirectories) {
    const QIcon openFolder = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const QIcon current = currentIcon(style());
    const auto add = [this](const QIcon& icon, const QByteArray& name, const QByteArray& path,
                            RowKind kind, int depth) {
        auto* row = new QListWidgetItem(icon, QFile::decodeName(name), this);
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        row->setData(kKindRole, kind);
        row->setData(kPathRole, path);
        row->setData(kDepthRole, depth);
    };

    clear();
    QList<QByteArray> parts = directory.split('/');
    parts.removeAll(QByteArray());
    const int depth = static_cast<int>(parts.size());
    add(depth == 0 ? current : openFolder, "/", "/", depth == 0 ? CurrentRow : RootRow, 0);
    QByteArray path;
    for (int level = 1; level <= depth; ++level) {
        path += '/' + parts[level - 1];
        const bool last = level == depth;
        add(last ? current : openFolder, parts[level - 1], path, last ? CurrentRow : PathRow,
            level);
    }
    for (const QByteArray& name : subdirectories)
        add(closed, name, path + '/' + name, SubdirectoryRow, depth + 1);
    m_directory = directory;
    setCurrentRow(depth);
}
