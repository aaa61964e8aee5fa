#include "platform/directorylistbox.h"
#include <QDir>
// placeholder until the directory list lands
TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QListWidget(parent), m_directory(QDir::currentPath()) {}
