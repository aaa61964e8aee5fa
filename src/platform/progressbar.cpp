#include "platform/progressbar.h"

#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <limits>

namespace {

// Fusion draws the bar's chunk as one continuous piece in every desktop;
// some native styles draw blocks.
QStyle* smoothStyle() {
    static QStyle* const style = QStyleFactory::create(QStringLiteral("Fusion"));
    return style;
}

constexpr int64_t kControlLargest = std::numeric_limits<int>::max();

} // namespace

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
    if (QStyle* style = smoothStyle())
        setStyle(style);
    setFocusPolicy(Qt::NoFocus);
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
}

void TProgressBar::SetMax(int64_t maximum) {
    m_maximum = std::max<int64_t>(maximum, 0);
    m_shift = 0;
    while ((m_maximum >> m_shift) > kControlLargest)
        ++m_shift;
    // Qt resets a value that falls outside a new range to "no value"; the
    // bar keeps its position instead, within the new maximum.
    setRange(0, static_cast<int>(m_maximum >> m_shift));
    SetPosition(m_position);
}

void TProgressBar::SetPosition(int64_t position) {
    // With the range 0 to 0 Qt would take any value; the bar holds 0.
    m_position = std::clamp<int64_t>(position, 0, m_maximum);
    setValue(static_cast<int>(m_position >> m_shift));
}
