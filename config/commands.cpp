#include "config/commands.h"
// to be written
