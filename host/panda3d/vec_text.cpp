// float32 components as text: shortest round-trip digits in the engine's layout.
#include "host/panda3d/vec_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace host::panda {
namespace {

/// Splits "%.*e" text of a positive number into its significant digits (trailing zeros
/// dropped) and the decimal exponent k of the value 0.DIGITS x 10^k.
void splitDigits(const char* text, std::string& digits, int& k) {
    digits.clear();
    const char* p = text;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    k = std::atoi(p + 1) + 1;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

/// The shortest digits of a whole number as a double: integral components show all the
/// digits a double needs ("123456792", "100000002004087730000.0").
void wholeDigits(double v, std::string& digits, int& k) {
    char buf[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    splitDigits(buf, digits, k);
}

/// The fewest significant digits that read back as the float32 v > 0. Of several candidates of
/// that length, the engine's conversion was measured to take the one nearest a point a sixth
/// of the float's spacing below v ("0.050000011" for 0.0500000119..., "0.040000002" for
/// 0.0400000028...), not always the one nearest v itself.
void fractionDigits(float v, std::string& digits, int& k) {
    const double target = double(v) - (double(std::nextafter(v, HUGE_VALF)) - double(v)) / 6;
    char buf[40], best[40] = "";
    for (int precision = 1; precision <= 9 && !best[0]; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision - 1, target);
        const double rounded = std::strtod(buf, nullptr);
        const double unit = std::pow(10.0, std::floor(std::log10(rounded)) - (precision - 1));
        double bestDistance = HUGE_VAL;
        for (int step = -1; step <= 1; ++step) {
            char candidate[40];
            std::snprintf(candidate, sizeof candidate, "%.*e", precision - 1, rounded + step * unit);
            const double c = std::strtod(candidate, nullptr);
            if (std::strtof(candidate, nullptr) != v || std::fabs(c - target) >= bestDistance) continue;
            bestDistance = std::fabs(c - target);
            std::snprintf(best, sizeof best, "%s", candidate);
        }
    }
    splitDigits(best, digits, k);
}

}  // namespace

std::string floatText(float f) {
    if (std::isnan(f)) return std::signbit(f) ? "-nan" : "nan";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    if (f == 0.0f) return "0";
    std::string d;
    int k;
    const float magnitude = std::fabs(f);
    if (magnitude < 1e21f && std::floor(magnitude) == magnitude) wholeDigits(magnitude, d, k);
    else fractionDigits(magnitude, d, k);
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
