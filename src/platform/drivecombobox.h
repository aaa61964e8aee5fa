#pragma once

#include <QComboBox>

// The drive box: one row for each mounted volume of a real file system.
class TDriveComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit TDriveComboBox(QWidget* parent);
};
