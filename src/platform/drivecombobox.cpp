#include "platform/drivecombobox.h"
// placeholder until the drive box lands
TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {}
