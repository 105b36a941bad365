#ifndef TAVU_PIPELINE_YAMLSCALARS_H
#define TAVU_PIPELINE_YAMLSCALARS_H

// The scalar texts of the application's YAML files, independent of the
// process locale (Qt sets the C locale from the environment at start-up):
// integers in decimal, doubles with a full stop, YAML's own names for the
// special values. Shared by every file format of the application.

#include <string>

namespace yaml_scalars {

// Decimal text of value.
std::string intText(int value);

// The shortest text that reads back to the same double; ".nan", ".inf" and
// "-.inf" for the special values.
std::string shortestDoubleText(double value);

// The text yaml-cpp's own conversion writes: 17 significant digits (enough
// for every double to read back bit for bit), trailing zeros dropped, an
// exponent for very small and very large values; ".nan", ".inf" and "-.inf"
// for the special values.
std::string seventeenDigitText(double value);

// A decimal integer (one leading '+' allowed) that fits in an int.
bool parseInt(const std::string& text, int& value);

// A finite number; one leading '+' allowed. Infinities, not-a-number and
// numbers beyond the range of a double fail.
bool parseFiniteDouble(const std::string& text, double& value);

// A number as yaml-cpp reads it: a finite number as above, or one of YAML's
// names of the special values (".inf", "+.inf", "-.inf", ".nan", in lower
// case, capitalised or upper case).
bool parseDouble(const std::string& text, double& value);

// Whether text is well-formed UTF-8: no stray continuation bytes, no
// truncated, overlong or surrogate sequences, nothing beyond U+10FFFF.
bool isValidUtf8(const std::string& text);

} // namespace yaml_scalars

#endif
