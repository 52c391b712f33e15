#include "config/config_file.h"
// to be written
