// Property: whatever heads a server sends, no byte of them reaches the next
// request unless it fits its grammar. The input is two heads, the first
// answer's and an attempt's, split at the first byte 0x01. A validator is
// a strong entity tag or an HTTP date, whose text holds no control byte;
// the range lines a resume adds are exactly two lines of the form the
// client writes; an HTTP date read from the input is one a calendar has;
// and judging the attempt's answer fails, if at all, only with one of our
// own failure kinds.

#include "fuzzing.h"

#include "transfer/http/framing.h"
#include "transfer/http/partial.h"
#include "transfer/http/resume.h"
#include "transfer/http/validator.h"
#include "transfer/text/failures.h"

namespace {

ResponseHead headOf(std::string_view bytes) {
    ResponseHeadParser parser;
    try {
        parser.feed(bytes);
    } catch (const Exception&) {
    }
    return parser.head();
}

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

void checkValidator(const ResponseHead& head) {
    const auto validator = resumeValidator(head);
    if (!validator)
        return;
    for (const char c : validator->text)
        require(!isControl(c), "a validator holds no control byte");
    if (validator->kind == Validator::Kind::EntityTag)
        require(isStrongEntityTag(validator->text), "a tag validator is a strong entity tag");
    else
        require(parseHttpDate(validator->text).has_value(), "a date validator is an HTTP date");
}

void checkRequestLines(const std::string& lines, int64_t stored) {
    if (lines.empty())
        return;
    const std::string range = "Range: bytes=" + std::to_string(stored) + "-\r\nIf-Range: ";
    require(lines.starts_with(range) && lines.ends_with("\r\n"), "the range lines' form");
    const std::string_view value(lines.data() + range.size(), lines.size() - range.size() - 2);
    for (const char c : value)
        require(!isControl(c), "If-Range holds no control byte");
}

void checkDate(std::string_view text) {
    const auto seconds = parseHttpDate(text);
    if (!seconds)
        return;
    // Years 1000 to 9999 at the most.
    require(*seconds > -31'000'000'000 && *seconds < 254'000'000'000, "a date within its years");
    require(text.size() >= 24 && text.size() <= 40, "a date of the length of its forms");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t mark = input.find('\x01');
    const std::string_view firstBytes = input.substr(0, mark);
    const std::string_view answerBytes =
        mark == std::string_view::npos ? std::string_view() : input.substr(mark + 1);
    checkDate(firstBytes);

    const ResponseHead first = headOf(firstBytes);
    checkValidator(first);
    FramingDecision framing{BodyFraming::Length, 100000};
    try {
        framing = decideFraming(first);
    } catch (const Exception&) {
    }
    Resumption resumption(first, framing);
    const int64_t stored = resumption.total() / 2;
    checkRequestLines(resumption.requestLines(stored), stored);

    const ResponseHead answer = headOf(answerBytes);
    try {
        const FramingDecision answerFraming = decideFraming(answer);
        const Resumption::Judgement judgement = resumption.judge(answer, answerFraming, stored);
        if (judgement.verdict == Resumption::Verdict::Restart)
            resumption.restarted(answer);
        checkRequestLines(resumption.requestLines(stored), stored);
        partDescription(answer);
        isPartialAnswer(answer);
    } catch (const Exception&) {
    }
    return 0;
}
