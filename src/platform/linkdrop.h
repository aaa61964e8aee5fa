#pragma once

#include <QString>

#include <optional>

class QMimeData;

// The web address a drop brings (droppedLink's rule), from the formats a
// browser or a file manager offers it in.
std::optional<QString> droppedLinkOf(const QMimeData& data);
