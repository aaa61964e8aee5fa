// Property: a response head read in pieces of any sizes is the head read in
// one piece: the same status line, code, completeness, header values and
// count of bytes taken, or the same failure. Both agree with a plain reading
// of where the head's lines end (a few empty lines before the status line
// skipped) and of the longest line allowed, and what is
// decided from a head (framing, reuse, Content-Range, whether its body is
// fetched in parts, what it means as the answer to a part) fails, if at all,
// only with one of our own failure kinds.

#include "fuzzing.h"

#include "transfer/http/framing.h"
#include "transfer/http/parts.h"
#include "transfer/http/responsehead.h"
#include "transfer/http/validator.h"
#include "transfer/text/failures.h"

#include <set>

namespace {

// The longest line, counted in bytes before its LF, CR included.
constexpr std::size_t kLongestLine = 16384;
// A lookup walks every header, so a head of thousands of names is checked on
// an even sample of them; all of them would make one run take seconds.
constexpr std::size_t kNamesChecked = 256;

struct Reading {
    ResponseHead head;
    bool hasStatusLine = false;
    std::size_t used = 0;
    std::string failure; // empty for none
};

Reading readWhole(std::string_view bytes) {
    Reading reading;
    ResponseHeadParser parser;
    try {
        reading.used = parser.feed(bytes);
    } catch (const Exception& failure) {
        reading.failure = failureOf(failure);
    }
    reading.head = parser.head();
    reading.hasStatusLine = parser.hasStatusLine();
    return reading;
}

Reading readInPieces(const std::vector<std::vector<char>>& pieces) {
    Reading reading;
    ResponseHeadParser parser;
    try {
        for (const std::vector<char>& piece : pieces) {
            const std::size_t used = parser.feed(viewOf(piece));
            reading.used += used;
            if (parser.done())
                break;
            require(used == piece.size(), "a head not yet done takes all of its piece");
        }
    } catch (const Exception& failure) {
        reading.failure = failureOf(failure);
    }
    reading.head = parser.head();
    reading.hasStatusLine = parser.hasStatusLine();
    return reading;
}

// The head as plain line splitting sees it, and the names of its header
// lines (letter case folded, since lookups ignore it).
struct Expected {
    bool tooLong = false;
    bool complete = false;
    bool hasStatusLine = false;
    std::size_t used = 0;
    std::string statusLine;
    std::set<std::string> names;
};

std::string nameOf(std::string_view line) {
    return lowerCase(trimmed(line.substr(0, line.find(':'))));
}

Expected expectedOf(std::string_view bytes) {
    Expected expected;
    std::size_t at = 0;
    int emptyBeforeStatus = 0;
    while (true) {
        const std::size_t lf = bytes.find('\n', at);
        if ((lf == std::string_view::npos ? bytes.size() : lf) - at > kLongestLine) {
            expected.tooLong = true;
            return expected;
        }
        if (lf == std::string_view::npos) {
            expected.used = bytes.size();
            return expected;
        }
        std::string_view line = bytes.substr(at, lf - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at = lf + 1;
        if (!expected.hasStatusLine && line.empty() &&
            emptyBeforeStatus < kMaxEmptyLinesBeforeStatus) {
            ++emptyBeforeStatus;
        } else if (!expected.hasStatusLine) {
            expected.hasStatusLine = true;
            expected.statusLine = line;
        } else if (line.empty()) {
            expected.complete = true;
            expected.used = at;
            return expected;
        } else {
            expected.names.insert(nameOf(line));
        }
    }
}

void sameHeads(const Reading& whole, const Reading& pieces, const Expected& expected) {
    require(pieces.failure == whole.failure, "the same failure whole and in pieces");
    require(pieces.hasStatusLine == whole.hasStatusLine, "the same status line seen");
    require(pieces.head.statusLine == whole.head.statusLine, "the same status line");
    require(pieces.head.statusCode == whole.head.statusCode, "the same status code");
    require(pieces.head.complete == whole.head.complete, "the same completeness");
    const std::size_t step =
        std::max<std::size_t>(1, (expected.names.size() + kNamesChecked - 1) / kNamesChecked);
    std::size_t index = 0;
    for (const std::string& name : expected.names) {
        if (index++ % step != 0)
            continue;
        const std::vector<std::string> values = whole.head.values(name);
        require(pieces.head.values(name) == values, "the same header values");
        require(whole.head.value(name) ==
                    (values.empty() ? std::nullopt : std::optional<std::string>(values[0])),
                "a header's value is its first occurrence");
    }
}

void agreesWithTheLines(const Reading& whole, const Expected& expected) {
    if (expected.tooLong) {
        require(whole.failure == failureOf(EIdReadLnMaxLineLengthExceeded()),
                "a line past the limit fails as too long");
        return;
    }
    require(whole.failure.empty(), "a head within the limit never fails");
    require(whole.used == expected.used, "the head ends after its empty line");
    require(whole.head.complete == expected.complete, "complete exactly at the empty line");
    require(whole.hasStatusLine == expected.hasStatusLine, "the first whole line is the status");
    require(!expected.hasStatusLine || whole.head.statusLine == expected.statusLine,
            "the status line is the first line without its CR");
}

void decideFrom(const ResponseHead& head) {
    try {
        const FramingDecision decision = decideFraming(head);
        require(decision.framing == BodyFraming::Length ? decision.length >= 1
                                                        : decision.length == 0,
                "only a declared length of 1 or more frames by length");
        if (const std::optional<PartsBody> body = partsBodyOf(head, decision))
            require(body->total == decision.length && body->total >= kMinPartsBody &&
                        !body->validator.text.empty(),
                    "a body in parts has its length and a validator");
        // As the answer to the first byte of a body of its own version.
        const PartsBody own{
            2, resumeValidator(head).value_or(Validator{Validator::Kind::EntityTag, "\"x\""}), ""};
        require(judgePart(own, {0, 1}, head, decision) != PartVerdict::Continue ||
                    head.statusCode == 206,
                "only a 206 continues a part");
    } catch (const Exception&) {
    }
    try {
        head.checkContentRange();
    } catch (const Exception&) {
    }
    static_cast<void>(head.allowsReuse());
    static_cast<void>(head.location());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const PiecewiseInput input = piecewiseInput(data, size);
    const Reading whole = readWhole(input.bytes);
    const Reading pieces = readInPieces(cutPieces(input));
    const Expected expected = expectedOf(input.bytes);
    sameHeads(whole, pieces, expected);
    if (whole.failure.empty())
        require(pieces.used == whole.used, "the same count of bytes taken");
    agreesWithTheLines(whole, expected);
    decideFrom(whole.head);
    return 0;
}
