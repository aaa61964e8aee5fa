#include "platform/announcer.h"

#include "platform/accessibility.h"

#include <QAccessible>

TAnnouncer::TAnnouncer(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("Announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
}

void TAnnouncer::Tell(const QString& text) {
    hide();
    setAccessibleName(text);
    show();
    // In a window that is off the screen (the program hidden in the
    // notification area) Qt tells nothing of a control being shown; the
    // user must hear it all the same.
    if (!isVisible()) {
        QAccessibleEvent shown(this, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
}

void announce(QWidget* window, const QString& text) {
    window = window->window();
    auto* announcer = window->findChild<TAnnouncer*>(QString(), Qt::FindDirectChildrenOnly);
    if (!announcer)
        announcer = new TAnnouncer(window);
    announcer->Tell(text);
}
