#pragma once

#include <QString>
#include <QWidget>

// Where a window's announcements are read (announce, accessibility.h): a
// control with no size that draws nothing and takes no focus; assistive
// tools read it as a notification, which they speak as it is shown. It is
// shown, with the text as its name, each time something is told.
class TAnnouncer : public QWidget {
    Q_OBJECT
  public:
    explicit TAnnouncer(QWidget* window);

    void Tell(const QString& text);
};
