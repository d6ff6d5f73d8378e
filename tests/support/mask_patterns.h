// SPDX-License-Identifier: MIT
// Mask patterns and what the real flatpak does with each for the app
// org.test.Hello/x86_64/stable, as seen with flatpak 1.16.6: whether
// `flatpak mask P` refuses the pattern, and where it takes it, whether
// `flatpak update` then leaves the app alone. The unit tests hold the
// matcher to it, and the real-flatpak tests hold it to flatpak.
#pragma once

#include <string>
#include <vector>

namespace harness {

enum class Masked {
  Held,     // set, and the app is kept from updates
  Free,     // set, yet the app is updated all the same
  Refused,  // `flatpak mask` refuses the pattern
};

struct MaskPattern {
  std::string pattern;
  Masked masked;
};

// For the app "org.test.Hello", arch "x86_64", branch "stable".
inline const std::vector<MaskPattern> kMaskPatterns = {
    {"org.test.Hello", Masked::Held},
    {"org.test.Hello/", Masked::Free},
    {"app/org.test.Hello/", Masked::Free},
    {"org.test.Hello//", Masked::Free},
    {"org.test.Hello///", Masked::Refused},
    {"org.test.Hello/x86_64", Masked::Held},
    {"org.test.Hello/x86_64/", Masked::Free},
    {"org.test.Hello/x86_64/stable", Masked::Held},
    {"org.test.Hello/x86_64/stable/", Masked::Refused},
    {"org.test.Hello//stable", Masked::Held},
    {"org.test.Hello//beta", Masked::Free},
    {"org.test.Hello/aarch64", Masked::Free},
    {"org.test.Hello/*", Masked::Held},
    {"org.test.Hello/*/stable", Masked::Held},
    {"org.test.Hello/*/*", Masked::Held},
    {"org.test.Hello//*", Masked::Held},
    {"org.test.*", Masked::Held},
    {"org.*", Masked::Held},
    {"*", Masked::Held},
    {"*/x86_64", Masked::Held},
    {"*//stable", Masked::Held},
    {"//stable", Masked::Held},
    {"/x86_64/stable", Masked::Held},
    {"org.test.Hell", Masked::Free},
    {"org.test.Hello2", Masked::Free},
    {"rg.test.Hello", Masked::Free},
    {"*Hello", Masked::Held},
    {"*Hell", Masked::Free},
    {"org*Hello", Masked::Held},
    {"org.*.Hello", Masked::Held},
    {"org.test.hello", Masked::Free},
    {"ORG.TEST.HELLO", Masked::Free},
    {"app/org.test.Hello", Masked::Held},
    {"runtime/org.test.Hello", Masked::Free},
    {"app/*", Masked::Held},
    {"runtime/*", Masked::Free},
    {"App/org.test.Hello", Masked::Free},
    {"org.test.Hel?o", Masked::Refused},
    {"org.test.[H]ello", Masked::Refused},
    {"org.test.Hello/x86_6*", Masked::Held},
    {"org.test.Hello/x86_64/st*", Masked::Held},
    {"org.test.Hello/x86_64/*able", Masked::Held},
    {"org.test.Hello/*/st*e", Masked::Held},
    {"org.test.Hello*", Masked::Held},
    {"org.test.Hello/x86_64/stable*", Masked::Held},
    {"org.test.*/", Masked::Free},
    {"org/test", Masked::Free},
    {"**", Masked::Held},
    {"*.*.*", Masked::Held},
    {" org.test.Hello", Masked::Refused},
    {"app/org.test.Hello/x86_64/stable", Masked::Held},
    {"app/", Masked::Refused},
    {"app//", Masked::Free},
    {"/", Masked::Free},
    {"*/*/*", Masked::Held},
    {"org.test.He*o/x86_64/stable", Masked::Held},
    {"org.test.Hello/x86_64/stable/extra", Masked::Refused},
};

}  // namespace harness
