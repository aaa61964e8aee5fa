/*
 * Gathers the texts a drop offers, leaves each absent format unset, and lets DroppedLink choose
 * the address or find none.
 */
#include "platform/linkdrop.h"

#include "platform/droppedlink.h"

#include <QMimeData>
#include <QStringDecoder>

namespace {

std::optional<std::string> formatText(const QMimeData& data, const QString& format) {
    if (!data.hasFormat(format))
        return std::nullopt;
    return data.data(format).toStdString();
}

// Browsers give text/x-moz-url in UTF-16 (with or without a byte order
// mark), some programs in UTF-8.
std::optional<std::string> mozUrlText(const QMimeData& data) {
    const QString format = QStringLiteral("text/x-moz-url");
    if (!data.hasFormat(format))
        return std::nullopt;
    const QByteArray bytes = data.data(format);
    // An ASCII character in UTF-16 has a zero byte, as "h" is 68 00 in little-endian order, so a
    // zero byte or a byte order mark selects UTF-16. Other bytes pass through unchanged.
    if (!bytes.contains('\0') && !bytes.startsWith("\xff\xfe") && !bytes.startsWith("\xfe\xff"))
        return bytes.toStdString();
    // The decoder takes the byte order from the mark; without one it assumes the machine's own.
    QStringDecoder utf16(QStringDecoder::Utf16);
    const QString text = utf16(bytes);
    return text.toStdString();
}

} // namespace

std::optional<QString> DroppedLinkOf(const QMimeData& data) {
    DroppedTexts dropped;
    dropped.uriList = formatText(data, QStringLiteral("text/uri-list"));
    dropped.mozUrl = mozUrlText(data);
    if (data.hasText())
        dropped.plainText = data.text().toStdString();
    const std::optional<std::string> link = DroppedLink(dropped);
    if (!link)
        return std::nullopt;
    return QString::fromStdString(*link);
}
