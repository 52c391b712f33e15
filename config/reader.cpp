#include "config/reader.h"
// to be written
