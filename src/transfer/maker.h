#pragma once

// The maker's web domain: it names the program in the User-Agent header and
// stands on the about window's link line. A reserved test domain, so no
// request ever reaches a real site of that name.
inline constexpr char kMakerDomain[] = "quarrow.test";
