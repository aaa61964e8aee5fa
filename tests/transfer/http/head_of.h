#pragma once

// A response head from its text, for the tables of the rules that read one.

#include "transfer/http/responsehead.h"

#include <string>

inline ResponseHead headOf(const std::string& text) {
    ResponseHeadParser parser;
    parser.feed(text);
    return parser.head();
}
