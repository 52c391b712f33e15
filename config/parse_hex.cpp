#include "config/parse_hex.h"
// to be written
