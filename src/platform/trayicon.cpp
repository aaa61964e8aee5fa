#include "platform/trayicon.h"
// placeholder until the tray icon lands
TTextTrayIcon::TTextTrayIcon(QObject* parent) : QObject(parent) {}
TTextTrayIcon::~TTextTrayIcon() = default;
void TTextTrayIcon::SetText(const QString& text) {
    m_text = text;
}
void TTextTrayIcon::SetIconVisible(bool visible) {
    m_visible = visible;
}
