#include "transfer/http/responsehead.h"

#include "transfer/text/failures.h"
#include "transfer/text/textrules.h"

#include <algorithm>

bool isSuccess(int32_t code) {
    return code >= 200 && code <= 299;
}

bool isInterim(int32_t code) {
    return code >= 100 && code <= 199 && code != 101;
}

std::optional<int32_t> strictStatusCode(std::string_view statusLine) {
    const auto digit = [&](std::size_t at) {
        return at < statusLine.size() && statusLine[at] >= '0' && statusLine[at] <= '9';
    };
    constexpr std::size_t kCodeAt = 9; // after "HTTP/1.1 "
    if (!statusLine.starts_with("HTTP/") || !digit(5) || statusLine.substr(6, 1) != "." ||
        !digit(7) || statusLine.substr(8, 1) != " " || !digit(kCodeAt) || !digit(kCodeAt + 1) ||
        !digit(kCodeAt + 2) || (statusLine.size() > kCodeAt + 3 && statusLine[kCodeAt + 3] != ' '))
        return std::nullopt;
    return (statusLine[kCodeAt] - '0') * 100 + (statusLine[kCodeAt + 1] - '0') * 10 +
           (statusLine[kCodeAt + 2] - '0');
}

int32_t statusCodeOf(std::string_view statusLine) {
    const std::size_t space = statusLine.find(' ');
    if (space == std::string_view::npos)
        return -1;
    std::string_view code = statusLine.substr(space + 1);
    code = code.substr(0, code.find(' '));
    return parseDecimal32(code).value_or(-1);
}

void ResponseHead::addHeaderLine(std::string_view line) {
    if ((line.front() == ' ' || line.front() == '\t') && !m_headers.empty()) {
        std::string& value = m_headers.back().second;
        value += ' ';
        value += trimSpaces(line);
        return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
        m_headers.emplace_back(std::string(trimSpaces(line)), std::string());
        return;
    }
    m_headers.emplace_back(std::string(trimSpaces(line.substr(0, colon))),
                           std::string(trimSpaces(line.substr(colon + 1))));
}

std::optional<std::string> ResponseHead::value(std::string_view name) const {
    for (const auto& [headerName, headerValue] : m_headers)
        if (equalsNoCase(headerName, name))
            return headerValue;
    return std::nullopt;
}

std::vector<std::string> ResponseHead::values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [headerName, headerValue] : m_headers)
        if (equalsNoCase(headerName, name))
            found.push_back(headerValue);
    return found;
}

bool ResponseHead::allowsReuse() const {
    for (const char* name : {"Connection", "Proxy-Connection"})
        if (equalsNoCase(trimSpaces(value(name).value_or("")), "close"))
            return false;
    // An HTTP/1.0 server closes after each response unless it says
    // otherwise (RFC 9112, section 9.3).
    if (equalsNoCase(statusLine.substr(0, statusLine.find(' ')), "HTTP/1.0")) {
        const std::string connection = value("Connection").value_or("");
        for (const std::string_view token : listItems(connection))
            if (equalsNoCase(token, "keep-alive"))
                return true;
        return false;
    }
    return true;
}

std::string ResponseHead::location() const {
    return value("Location").value_or("");
}

void ResponseHead::checkContentRange() const {
    // Content-Range = unit " " first "-" last "/" length   (RFC 9110, 14.4)
    const std::string range = value("Content-Range").value_or("");
    if (range.empty())
        return;
    std::string_view rest = range;
    rest.remove_prefix(std::min(rest.find(' ') + 1, rest.size()));
    rest = rest.substr(0, rest.find('/'));
    // RFC 9110, 14.4: 416 answers with "bytes */<length>".
    if (trimSpaces(rest) == "*")
        return;
    const std::size_t dash = std::min(rest.find('-'), rest.size());
    for (std::string_view position :
         {rest.substr(0, dash), rest.substr(std::min(dash + 1, rest.size()))}) {
        position = trimSpaces(position);
        if (!parseDecimal64(position))
            throw EConvertError(std::string(position));
    }
}

void ResponseHeadParser::takeLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (!m_hasStatusLine && line.empty() && m_emptyLinesSkipped < kMaxEmptyLinesBeforeStatus) {
        ++m_emptyLinesSkipped;
        return;
    }
    if (!m_hasStatusLine) {
        m_hasStatusLine = true;
        m_head.statusLine = line;
        m_head.statusCode = statusCodeOf(line);
    } else if (line.empty()) {
        m_head.complete = true;
    } else {
        m_head.addHeaderLine(line);
    }
}

std::size_t ResponseHeadParser::feed(std::string_view bytes) {
    std::size_t used = 0;
    while (!m_head.complete && used < bytes.size()) {
        const std::string_view rest = bytes.substr(used);
        const std::size_t lf = rest.find('\n');
        const std::size_t lineBytes = std::min(lf, rest.size());
        if (m_partial.size() + lineBytes > kMaxLineLength)
            throw EIdReadLnMaxLineLengthExceeded();
        const std::size_t taken = lf == std::string_view::npos ? rest.size() : lf + 1;
        if (taken > m_allowance - m_size)
            throw EIdMaxHeaderSizeExceeded();
        m_size += taken;
        if (lf == std::string_view::npos) {
            m_partial.append(rest);
            return bytes.size();
        }
        used += lf + 1;
        if (m_partial.empty()) {
            takeLine(rest.substr(0, lf));
        } else {
            m_partial.append(rest.substr(0, lf));
            takeLine(m_partial);
            m_partial.clear();
        }
    }
    return used;
}
