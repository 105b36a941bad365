#ifndef TAVU_VIEW_PREFIXEDUNIT_H
#define TAVU_VIEW_PREFIXEDUNIT_H

#include <QString>

#include <cstdint>
#include <string>

// The prefix symbol of a prefix index ("f" to "P", a blank for none) followed
// by the unit, as the analysis views label their values: "nS", " Ohm". An
// index outside the prefix list gives the unit alone.
QString prefixedUnit(int32_t prefix, const std::string& unit);

#endif
