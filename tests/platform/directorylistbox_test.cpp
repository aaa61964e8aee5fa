// The directory list: its rows, entering by double-click, and entries that
// fail.

#include "platform/directorylistbox.h"
#include "platform/directorytree.h"
#include "platform/volumes.h"
#include "support/permission_bits.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>

namespace {

struct Row {
    QString text;
    TDirectoryListBox::RowKind kind;
    QString directory;
    bool operator==(const Row& other) const {
        return std::tie(text, kind, directory) == std::tie(other.text, other.kind, other.directory);
    }
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << "{" << row.text.toStdString() << ", " << row.kind << ", " << row.directory.toStdString()
         << "}";
}

std::vector<Row> rowsOf(const TDirectoryListBox& list) {
    std::vector<Row> rows;
    for (int i = 0; i < list.count(); ++i)
        rows.push_back({list.item(i)->text(), list.Kind(i), list.RowDirectory(i)});
    return rows;
}

int rowNamed(const TDirectoryListBox& list, const QString& text) {
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->text() == text)
            return i;
    return -1;
}

void doubleClick(TDirectoryListBox& list, int row) {
    // A real double-click is a press and release followed by a second press
    // that arrives as a double-click; the view enters only that way.
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
}

class DirectoryListBoxTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_temporary.isValid());
        // getcwd reports the physical path, so compare with that.
        m_tree = QDir(m_temporary.path()).canonicalPath() + QStringLiteral("/Tree");
        MakeDirectories(m_tree, {"alpha", "Beta", "gamma", "Zeta/inner", ".hidden"});
        QFile file(m_tree + QStringLiteral("/file.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        m_list.resize(300, 400);
        m_list.show();
    }

    QString at(const QString& relative) const { return m_tree + QLatin1Char('/') + relative; }

    CurrentDirectoryGuard m_cwd;
    FailureRecorder m_failures;
    QTemporaryDir m_temporary;
    QString m_tree;
    TDirectoryListBox m_list{nullptr};
};

TEST_F(DirectoryListBoxTest, OpensTheCurrentDirectoryAtCreation) {
    ASSERT_EQ(chdir(QFile::encodeName(m_tree).constData()), 0);
    TDirectoryListBox list(nullptr);
    EXPECT_EQ(list.Directory(), m_tree);
    EXPECT_EQ(list.Kind(list.currentRow()), TDirectoryListBox::CurrentRow);
    EXPECT_EQ(list.item(list.currentRow())->text(), QStringLiteral("Tree"));
}

TEST_F(DirectoryListBoxTest, RowsShowRootPathCurrentAndSubdirectoriesWithoutRegardToCase) {
    m_list.SetDirectory(m_tree);

    std::vector<Row> expected = {{"/", TDirectoryListBox::RootRow, "/"}};
    QString path;
    const QStringList parts = m_tree.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        expected.push_back(
            {parts[i],
             i + 1 == parts.size() ? TDirectoryListBox::CurrentRow : TDirectoryListBox::PathRow,
             path});
    }
    // ".hidden" and the file are left out.
    for (const char* name : {"alpha", "Beta", "gamma", "Zeta"})
        expected.push_back({name, TDirectoryListBox::SubdirectoryRow, at(name)});
    EXPECT_EQ(rowsOf(m_list), expected);
    EXPECT_EQ(m_list.currentRow(), static_cast<int>(parts.size()));
}

TEST_F(DirectoryListBoxTest, TheRootIsItsOwnCurrentRow) {
    m_list.SetDirectory(QStringLiteral("/"));
    EXPECT_EQ(m_list.Directory(), QStringLiteral("/"));
    ASSERT_GT(m_list.count(), 1);
    EXPECT_EQ(m_list.Kind(0), TDirectoryListBox::CurrentRow);
    EXPECT_EQ(m_list.currentRow(), 0);
    EXPECT_EQ(m_list.Kind(1), TDirectoryListBox::SubdirectoryRow);
    EXPECT_EQ(m_list.RowDirectory(1), QStringLiteral("/") + m_list.item(1)->text());
}

TEST_F(DirectoryListBoxTest, EnteringReadsTheCurrentDirectoryBack) {
    // The open directory is what the system reports, not what was asked.
    m_list.SetDirectory(at(QStringLiteral("Zeta/inner/../")));
    EXPECT_EQ(m_list.Directory(), at(QStringLiteral("Zeta")));
    EXPECT_EQ(CurrentDirectory(), at(QStringLiteral("Zeta")));
}

TEST_F(DirectoryListBoxTest, DoubleClickEntersTheRowAndMakesItCurrent) {
    m_list.SetDirectory(m_tree);
    doubleClick(m_list, rowNamed(m_list, QStringLiteral("Beta")));
    EXPECT_EQ(m_list.Directory(), at(QStringLiteral("Beta")));
    EXPECT_EQ(CurrentDirectory(), at(QStringLiteral("Beta")));
    EXPECT_EQ(m_list.item(m_list.currentRow())->text(), QStringLiteral("Beta"));
    EXPECT_EQ(m_list.Kind(m_list.currentRow()), TDirectoryListBox::CurrentRow);

    // A path row leads back up.
    doubleClick(m_list, rowNamed(m_list, QStringLiteral("Tree")));
    EXPECT_EQ(m_list.Directory(), m_tree);
    EXPECT_EQ(CurrentDirectory(), m_tree);
    EXPECT_TRUE(m_failures.texts.empty());
}

TEST_F(DirectoryListBoxTest, SingleClickAndArrowsOnlyMoveTheHighlight) {
    m_list.SetDirectory(m_tree);
    const std::vector<Row> before = rowsOf(m_list);
    const int gamma = rowNamed(m_list, QStringLiteral("gamma"));
    const QPoint point = m_list.visualItemRect(m_list.item(gamma)).center();
    QTest::mouseClick(m_list.viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(m_list.currentRow(), gamma);
    QTest::keyClick(&m_list, Qt::Key_Down);
    EXPECT_EQ(m_list.currentRow(), gamma + 1);
    EXPECT_EQ(m_list.Directory(), m_tree);
    EXPECT_EQ(CurrentDirectory(), m_tree);
    EXPECT_EQ(rowsOf(m_list), before);
}

TEST_F(DirectoryListBoxTest, DoubleClickOnTheCurrentRowChangesNothing) {
    m_list.SetDirectory(m_tree);
    ASSERT_EQ(chdir("/"), 0);
    doubleClick(m_list, rowNamed(m_list, QStringLiteral("Tree")));
    EXPECT_EQ(m_list.Directory(), m_tree);
    EXPECT_EQ(CurrentDirectory(), QStringLiteral("/"));
}

// Each case spoils the "Beta" row's directory after the rows were built,
// then double-clicks it.
struct FailedEntry {
    const char* name;
    std::function<void(const QString& tree)> spoil;
    const char* text;
};

const FailedEntry kFailedEntries[] = {
    {"removed meanwhile", [](const QString& tree) { QDir(tree).rmdir(QStringLiteral("Beta")); },
     "File not found."},
    {"replaced by a file",
     [](const QString& tree) {
         QDir(tree).rmdir(QStringLiteral("Beta"));
         QFile file(tree + QStringLiteral("/Beta"));
         file.open(QIODevice::WriteOnly);
     },
     "Invalid filename."},
};

TEST_F(DirectoryListBoxTest, AFailedEntryKeepsRowsAndCurrentDirectory) {
    for (const FailedEntry& entry : kFailedEntries) {
        SCOPED_TRACE(entry.name);
        QFile::remove(at(QStringLiteral("Beta")));
        MakeDirectories(m_tree, {"Beta"});
        m_list.SetDirectory(m_tree);
        const std::vector<Row> before = rowsOf(m_list);
        const int beta = rowNamed(m_list, QStringLiteral("Beta"));
        m_failures.texts.clear();

        entry.spoil(m_tree);
        doubleClick(m_list, beta);

        ASSERT_EQ(m_failures.texts.size(), 1u);
        EXPECT_EQ(m_failures.texts[0], QString::fromUtf8(entry.text));
        EXPECT_EQ(rowsOf(m_list), before);
        EXPECT_EQ(m_list.Directory(), m_tree);
        EXPECT_EQ(CurrentDirectory(), m_tree);
    }
}

TEST_F(DirectoryListBoxTest, EnteringBelowARemovedOpenDirectoryIsAnInvalidName) {
    m_list.SetDirectory(at(QStringLiteral("Zeta")));
    const std::vector<Row> before = rowsOf(m_list);
    const auto identity = CurrentDirectoryIdentity();
    ASSERT_TRUE(QDir(at(QStringLiteral("Zeta"))).removeRecursively());

    doubleClick(m_list, rowNamed(m_list, QStringLiteral("inner")));

    ASSERT_EQ(m_failures.texts.size(), 1u);
    EXPECT_EQ(m_failures.texts[0], QStringLiteral("Invalid filename."));
    EXPECT_EQ(rowsOf(m_list), before);
    EXPECT_EQ(CurrentDirectoryIdentity(), identity);
}

// A directory that may not be entered, and one that may be entered but not
// listed: both fail with the same text, and the second must not leave the
// process standing in it.
TEST_F(DirectoryListBoxTest, DirectoriesWithoutPermissionAreDenied) {
    MakeDirectories(m_tree, {"locked", "blind/seen"});
    m_list.SetDirectory(m_tree);
    const std::vector<Row> before = rowsOf(m_list);
    const QByteArray locked = QFile::encodeName(at(QStringLiteral("locked")));
    const QByteArray blind = QFile::encodeName(at(QStringLiteral("blind")));
    // Given back before the temporary tree is removed.
    const std::shared_ptr<void> unlock(nullptr, [&](void*) {
        chmod(locked.constData(), 0755);
        chmod(blind.constData(), 0755);
    });
    ASSERT_EQ(chmod(locked.constData(), 0), 0);
    ASSERT_EQ(chmod(blind.constData(), 0100), 0);
    {
        PermissionBitsApply bits;
        // access() would not tell: for a real root it takes the permitted
        // capabilities again. Opening the directory does tell.
        const int probe = ::open(locked.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (probe >= 0)
            ::close(probe);
        if (!bits.Active() || probe >= 0)
            GTEST_SKIP() << "permission bits cannot be made to apply to this process";
        for (const char* name : {"locked", "blind"}) {
            SCOPED_TRACE(name);
            m_failures.texts.clear();
            doubleClick(m_list, rowNamed(m_list, QString::fromUtf8(name)));
            ASSERT_EQ(m_failures.texts.size(), 1u);
            EXPECT_EQ(m_failures.texts[0], QStringLiteral("File access denied."));
            EXPECT_EQ(rowsOf(m_list), before);
            EXPECT_EQ(m_list.Directory(), m_tree);
            EXPECT_EQ(CurrentDirectory(), m_tree);
        }
    }
}

TEST_F(DirectoryListBoxTest, ADriveIsEnteredOnlyWhenTheListIsNotOnIt) {
    m_list.SetDirectory(at(QStringLiteral("Zeta")));
    const std::vector<Volume> volumes = MountedVolumes();
    const QString own =
        QFile::decodeName(VolumeRootOf(volumes, QFile::encodeName(m_tree).toStdString()).c_str());
    ASSERT_FALSE(own.isEmpty());
    EXPECT_EQ(m_list.Drive(), own);

    m_list.SetDrive(own);
    EXPECT_EQ(m_list.Directory(), at(QStringLiteral("Zeta")));

    // /dev/shm is a volume of its own on nearly every system; nothing else
    // mounted here is ours to enter.
    if (VolumeRootOf(volumes, "/dev/shm") != "/dev/shm" || own == QStringLiteral("/dev/shm"))
        GTEST_SKIP() << "/dev/shm is no volume of its own here";
    m_list.SetDrive(QStringLiteral("/dev/shm"));
    EXPECT_EQ(m_list.Directory(), QStringLiteral("/dev/shm"));
    EXPECT_EQ(CurrentDirectory(), QStringLiteral("/dev/shm"));
    EXPECT_EQ(m_list.Drive(), QStringLiteral("/dev/shm"));
}

} // namespace
