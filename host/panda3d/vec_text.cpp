// float32 components as text: shortest round-trip digits in the engine's layout.
#include "host/panda3d/vec_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host::panda {
namespace {

/// The fewest significant digits of |f| that read back as f, and the decimal exponent k of
/// the value 0.DIGITS x 10^k.
void shortestDigits(float f, std::string& digits, int& k) {
    char buf[32];
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, static_cast<double>(std::fabs(f)));
        if (std::strtof(buf, nullptr) == std::fabs(f)) break;
    }
    digits.clear();
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    k = std::atoi(p + 1) + 1;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

}  // namespace

std::string floatText(float f) {
    if (std::isnan(f)) return std::signbit(f) ? "-nan" : "nan";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    if (f == 0.0f) return "0";
    std::string d;
    int k;
    shortestDigits(f, d, k);
    const int n = static_cast<int>(d.size());
    std::string s = f < 0 ? "-" : "";
    if (n <= k && k <= 21) return s + d + std::string(k - n, '0') + (k > n ? ".0" : "");
    if (0 < k && k <= 21) return s + d.substr(0, k) + "." + d.substr(k);
    if (-6 < k && k <= 0) return s + "0." + std::string(-k, '0') + d;
    std::string exponent = "e" + std::to_string(k - 1);
    if (n == 1) return s + d + (k < 0 ? ".0" : "") + exponent;
    return s + d.substr(0, 1) + "." + d.substr(1) + exponent;
}

}  // namespace host::panda
