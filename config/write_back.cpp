#include "config/write_back.h"
// to be written
