#pragma once

#include <QString>

#include <optional>

class QMimeData;

// The web address a drop brings (DroppedLink's rule), from the formats a
// browser or a file manager offers it in.
std::optional<QString> DroppedLinkOf(const QMimeData& data);
